#include "services/LaunchAtLoginService.h"

#include "platform/LoginItem.h"

#include <cstdio>

namespace brimly::LaunchAtLoginService {

void setEnabled(LoginItem &item, bool enabled)
{
    const bool isEnabled = item.status() == LoginItem::Status::Enabled;
    if (enabled == isEnabled)
        return;
    QString error;
    const bool ok = enabled ? item.registerItem(&error) : item.unregisterItem(&error);
    if (!ok) {
        std::printf("[Brimly] Launch at login change failed: %s\n", qUtf8Printable(error));
        std::fflush(stdout);
    }
}

} // namespace brimly::LaunchAtLoginService

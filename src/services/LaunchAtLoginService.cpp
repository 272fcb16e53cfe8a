/*
 * Brings the login item in line with the requested state, calling register or unregister only when
 * its current status differs, and logging the error text on failure.
 */
#include "services/LaunchAtLoginService.h"

#include "platform/Logging.h"
#include "platform/LoginItem.h"

namespace brimly::LaunchAtLoginService {

void setEnabled(LoginItem &item, bool enabled)
{
    const bool isEnabled = item.status() == LoginItem::Status::Enabled;
    if (enabled == isEnabled)
        return;
    QString error;
    const bool ok = enabled ? item.registerItem(&error) : item.unregisterItem(&error);
    if (!ok)
        qCWarning(lcServices).noquote() << "Launch at login change failed:" << error;
}

} // namespace brimly::LaunchAtLoginService

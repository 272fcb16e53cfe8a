#pragma once

#include "app/Frontend.h"
#include "ui/AppUsageStoreSource.h"
#include "ui/DesktopShell.h"

namespace brimly {

// The windowed face of a run: the desktop shell over the delegate's objects, the per-app
// interval following the application's activation, and a window that stays open when the
// desktop has no tray.
class DesktopFrontend : public Frontend {
public:
    explicit DesktopFrontend(AppDelegate &delegate);

    void start() override;
    void showMainWindow() override;
    void presentUpdate(const QString &version, const QUrl &downloadUrl) override;

    DesktopShell &shell() { return m_shell; }

    static const DesktopFactory &entry();

private:
    AppDelegate &m_delegate;
    AppUsageStoreSource m_apps;
    DesktopShell m_shell;
};

} // namespace brimly

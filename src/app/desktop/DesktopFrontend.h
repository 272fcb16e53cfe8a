#pragma once

#include "app/Frontend.h"
#include "ui/AppUsageStoreSource.h"
#include "ui/DesktopShell.h"
#include "ui/RouterSettingsModel.h"
#include "ui/SyncCoordinatorSource.h"

#include <memory>

namespace brimly {


// The windowed face of a run: the desktop shell over the delegate's objects, the per-app
// interval following the application's activation, and a window that stays open when the
// desktop has no tray.
class DesktopFrontend : public Frontend {
public:
    explicit DesktopFrontend(AppDelegate &delegate);
    ~DesktopFrontend() override;

    void start() override;
    void showMainWindow() override;
    void presentUpdate(const QString &version, const QUrl &downloadUrl) override;

    DesktopShell &shell() { return m_shell; }
    // The router part of the settings sheet; made on first use, as it reads the secret store.
    RouterSettingsModel &routerSettings();

    static const DesktopFactory &entry();

private:
    AppDelegate &m_delegate;
    AppUsageStoreSource m_apps;
    // Present only when the run has sync.
    std::unique_ptr<SyncCoordinatorSource> m_devices;
    DesktopShell m_shell;
    std::unique_ptr<RouterSettingsModel> m_routerSettings;
};

} // namespace brimly

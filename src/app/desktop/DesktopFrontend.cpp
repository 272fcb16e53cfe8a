/*
 * Builds the windowed frontend: a DesktopShell over the delegate's stores, a device source only
 * when the delegate has a sync coordinator, and a router settings model made on first use. The
 * constructor sends the shell's quit requests to the application and the application's activation
 * state to the delegate. start() opens the window itself, and ties quitting to it, only when no
 * system tray exists. entry() returns the three factory functions the desktop main hands to
 * Launcher::run: a QApplication that does not quit when its last window closes, the icon theme
 * name, and this frontend.
 */
#include "app/desktop/DesktopFrontend.h"

#include "app/AppDelegate.h"
#include "platform/Clock.h"

#include "services/UpdateChecker.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QIcon>
#include <QSystemTrayIcon>

#include <cstdio>

namespace brimly {

// Members are initialised in declaration order, so m_apps and m_devices exist before m_shell
// receives pointers to them; without sync the shell gets a null device source.
DesktopFrontend::DesktopFrontend(AppDelegate &delegate)
    : m_delegate(delegate)
    , m_apps(delegate.appUsageStore())
    , m_devices(delegate.syncCoordinator() ? std::make_unique<SyncCoordinatorSource>(*delegate.syncCoordinator())
                                           : nullptr)
    , m_shell(delegate.usageStore(), delegate.settings(), delegate.navigation(), delegate.usageTables(),
              delegate.peerTables(), SystemClock::instance(), delegate.dataPlan(), &m_apps, m_devices.get(),
              &delegate.notificationPreferences(), nullptr, delegate.routerMonitor())
{
    QObject::connect(&m_shell, &DesktopShell::quitRequested, qApp, &QCoreApplication::quit);
    // The shell calls this only when it needs the router settings, which defers reading the secret
    // store.
    m_shell.setRouterSettingsFactory([this]() -> QObject * { return &routerSettings(); });
    // The delegate is the context object, so the connection is dropped if the delegate is
    // destroyed first; every state other than active counts as resigning.
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, &delegate,
                     [d = &delegate](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive)
                             d->appDidBecomeActive();
                         else
                             d->appDidResignActive();
                     });
}

DesktopFrontend::~DesktopFrontend() = default;

RouterSettingsModel &DesktopFrontend::routerSettings()
{
    // Built once; every later call returns the same model.
    if (!m_routerSettings) {
        // The apply callback re-reads the delegate's router monitor after applying, so the shell
        // and the model both get the one the delegate holds now.
        m_routerSettings = std::make_unique<RouterSettingsModel>(
            m_delegate.settings(), m_delegate.routerSecretStore(),
            [this] {
                m_delegate.applyRouterSettings();
                m_shell.setRouterMonitor(m_delegate.routerMonitor());
                return m_delegate.routerMonitor();
            },
            m_delegate.routerMonitor());
    }
    return *m_routerSettings;
}

void DesktopFrontend::start()
{
    // The shell starts first in both cases; the tray check only decides whether the window opens
    // at once.
    m_shell.start();
    // Without a tray the window is the only way in: show it and quit when it closes.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Flushed so the note shows at once even when standard output is a pipe.
        std::printf("[Brimly] No system tray found: the window stays open while Brimly runs.\n");
        std::fflush(stdout);
        m_shell.openMainWindow();
        // The application does not quit when its last window closes, so with no tray this link
        // makes releasing the window's QML end the run.
        QObject::connect(&m_shell, &DesktopShell::qmlReleased, &m_shell, &DesktopShell::quit);
    }
}

void DesktopFrontend::showMainWindow()
{
    m_shell.openMainWindow();
}

void DesktopFrontend::presentUpdate(const QString &version, const QUrl &downloadUrl)
{
    // Modal: exec() blocks until the user picks a button or closes the box.
    QMessageBox alert;
    alert.setWindowTitle(QStringLiteral("Brimly"));
    alert.setText(QStringLiteral("Update Available"));
    alert.setInformativeText(QStringLiteral("Brimly %1 is available for download.").arg(version));
    QPushButton *download = alert.addButton(QStringLiteral("Download"), QMessageBox::AcceptRole);
    alert.addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
    alert.setDefaultButton(download);
    alert.raise();
    alert.activateWindow();
    alert.exec();
    // The URL opens only after Download and only if the update checker accepts it; Later or
    // closing the box does nothing.
    if (alert.clickedButton() == download && UpdateChecker::isOpenableDownloadUrl(downloadUrl))
        QDesktopServices::openUrl(downloadUrl);
}

const DesktopFactory &DesktopFrontend::entry()
{
    // A function-local static, built on the first call, so the returned reference stays valid for
    // the whole run.
    static const DesktopFactory desktop{
        [](int &argc, char **argv) -> std::unique_ptr<QCoreApplication> {
            auto app = std::make_unique<QApplication>(argc, argv);
            // Otherwise closing the window would quit Brimly even while its tray icon keeps
            // running.
            QApplication::setQuitOnLastWindowClosed(false);
            // Docks and task bars match the window to its launcher by this name, and show the
            // application's own icon (the installed theme icon, else the one built in).
            QGuiApplication::setDesktopFileName(QStringLiteral(BRIMLY_APP_ID));
            QGuiApplication::setWindowIcon(
                QIcon::fromTheme(QStringLiteral(BRIMLY_APP_ID), QIcon(QStringLiteral(":/brimly/icons/brimly.svg"))));
            return app;
        },
        [] { return QIcon::themeName(); },
        [](AppDelegate &delegate) -> std::unique_ptr<Frontend> { return std::make_unique<DesktopFrontend>(delegate); },
    };
    // Every call returns this same factory.
    return desktop;
}

} // namespace brimly

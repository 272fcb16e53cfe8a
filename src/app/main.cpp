#include "app/AppDelegate.h"
#include "app/HeadlessStatus.h"
#include "platform/Clock.h"
#include "ui/AppUsageStoreSource.h"
#include "ui/DesktopShell.h"
#include "usage/Database.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QSystemTrayIcon>

#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen");
}

void printUsage()
{
    std::printf("Usage: brimly [--headless]\n"
                "  --headless   measure, store and share usage without any window\n"
                "               (prints a status line every few seconds on a terminal)\n");
}

int run(QCoreApplication &app, bool headless)
{
    std::unique_ptr<brimly::AppDelegate> delegate;
    brimly::AppDelegate::Options options;
    if (!headless)
        options.iconTheme = QIcon::themeName();
    try {
        delegate = std::make_unique<brimly::AppDelegate>(options);
    } catch (const brimly::DatabaseOpenError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::fprintf(stderr, "[Brimly] %s\n", qUtf8Printable(e.reason()));
        return 1;
    }
    QObject::connect(&app, &QCoreApplication::aboutToQuit, delegate.get(), &brimly::AppDelegate::applicationWillTerminate);

    std::unique_ptr<brimly::HeadlessStatus> status;
    if (headless && ::isatty(STDOUT_FILENO))
        status = std::make_unique<brimly::HeadlessStatus>(delegate->usageStore(), 5000);

    std::unique_ptr<brimly::AppUsageStoreSource> apps;
    std::unique_ptr<brimly::DesktopShell> shell;
    if (!headless) {
        apps = std::make_unique<brimly::AppUsageStoreSource>(delegate->appUsageStore());
        shell = std::make_unique<brimly::DesktopShell>(delegate->usageStore(), delegate->settings(),
                                                       delegate->navigation(), delegate->database(),
                                                       brimly::SystemClock::instance(), apps.get());
        QObject::connect(shell.get(), &brimly::DesktopShell::quitRequested, &app, &QCoreApplication::quit);
        QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, delegate.get(),
                         [d = delegate.get()](Qt::ApplicationState state) {
                             if (state == Qt::ApplicationActive)
                                 d->appDidBecomeActive();
                             else
                                 d->appDidResignActive();
                         });
        shell->start();
        // Without a tray the window is the only way in: show it and quit when it closes.
        if (!QSystemTrayIcon::isSystemTrayAvailable()) {
            std::printf("[Brimly] No system tray found: the window stays open while Brimly runs.\n");
            std::fflush(stdout);
            shell->openMainWindow();
            QObject::connect(shell.get(), &brimly::DesktopShell::qmlReleased, shell.get(),
                             &brimly::DesktopShell::quit);
        }
    }

    delegate->applicationDidFinishLaunching();
    const int exitCode = app.exec();
    shell.reset();
    apps.reset();
    return exitCode;
}

} // namespace

int main(int argc, char **argv)
{
    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) {
            headless = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printUsage();
            return 0;
        } else {
            std::fprintf(stderr, "brimly: unknown option %s\n", argv[i]);
            printUsage();
            return 2;
        }
    }
    if (!headless && !hasDisplay()) {
        std::printf("[Brimly] No display found: running headless. Stop with Ctrl+C.\n");
        std::fflush(stdout);
        headless = true;
    }
    QCoreApplication::setApplicationName(QStringLiteral("Brimly"));
    QCoreApplication::setOrganizationName(QStringLiteral("Brimly"));

    if (headless) {
        // Qt's own dispatcher costs less per wake-up than GLib's, and nothing without a
        // desktop needs GLib's loop (the keyring wait iterates it by itself).
        if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
            qputenv("QT_NO_GLIB", "1");
        QCoreApplication app(argc, argv);
        return run(app, true);
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return run(app, false);
}

/*
 * Shared entry logic for the lean launcher and the desktop binary: it parses options, runs
 * one-shot terminal commands and otherwise starts a long-running instance. The read-only commands
 * (CSV export, devices, plan) run before any lock and need no event loop. The router-password and
 * speed-test commands build their own QCoreApplication. A full run chooses between headless and
 * windowed. It replaces the process with the desktop binary when no desktop factory is linked.
 * Then it takes the single-instance lock in the data directory, builds the AppDelegate and runs
 * the event loop. The pairing options hook a PairingCommand into the delegate's after-launch
 * callback, and that command ends the loop with its exit code.
 */
#include "app/Launcher.h"

#include "app/AppDelegate.h"
#include "app/DevicesCommand.h"
#include "app/PairingCommand.h"
#include "app/DataPlanCommand.h"
#include "app/SingleInstance.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/linux/FileSecureStore.h"
#include "platform/linux/JsonFileKeyValueStore.h"
#include "platform/linux/KeychainSecureStore.h"
#include "platform/linux/UnixSignalWatcher.h"
#include "router/RouterCredentialStore.h"
#include "router/RouterPasswordInput.h"
#include "speedtest/SpeedTestCommand.h"
#include "usage/AppSettings.h"
#include "ui/CsvExporter.h"
#include "storage/SqliteConnection.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace brimly::Launcher {

namespace {

bool hasDisplay()
{
    // An offscreen Qt platform counts as a display, so a windowed run can go ahead without X11 or
    // Wayland.
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen");
}

QString ownBinaryDirectory()
{
    char path[PATH_MAX] = {};
    // readlink does not null-terminate, so one byte is kept back and n gives the length; on
    // failure the current directory stands in.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return QDir::currentPath();
    return QFileInfo(QString::fromLocal8Bit(path, int(n))).absolutePath();
}

// The descriptions here make up the --help output; options that take a value name it in the last
// argument.
struct Options {
    QCommandLineOption exportCsv{QStringLiteral("export-csv"),
                                 QStringLiteral("Write the daily history as CSV to <file> (\"-\" for standard output) "
                                                "and exit. Works beside a running Brimly."),
                                 QStringLiteral("file")};
    QCommandLineOption setRouterPassword{QStringLiteral("set-router-password"),
                                         QStringLiteral("Read the router's password from standard input (not echoed on a "
                                                        "terminal), store it for the configured router address and exit.")};
    QCommandLineOption speedTest{QStringLiteral("speed-test"),
                                 QStringLiteral("Measure latency, download and upload speed without a window, print the "
                                                "results and exit.")};
    QCommandLineOption config{QStringLiteral("config"),
                              QStringLiteral("With --speed-test: the speed-test configuration file to use instead of "
                                             "the built-in one."),
                              QStringLiteral("url")};
    QCommandLineOption json{QStringLiteral("json"),
                            QStringLiteral("With --speed-test, --devices or --plan: print the results as one JSON object.")};
    QCommandLineOption devices{QStringLiteral("devices"),
                               QStringLiteral("Print the paired devices (name, platform, id, last known address, last "
                                              "seen, today's download and upload) and exit. Works beside a running "
                                              "Brimly.")};
    QCommandLineOption pairShowCode{QStringLiteral("pair-show-code"),
                                    QStringLiteral("Run headless and show a pairing code, its pairing text and QR code; "
                                                   "a request with the code is answered on standard input (y/N).")};
    QCommandLineOption pairJoin{QStringLiteral("pair-join"),
                                QStringLiteral("Run headless and pair with the device showing a code. <text> is its "
                                               "pairing text (brimly-pair://…) or just the code, when exactly one "
                                               "device nearby is showing one."),
                                QStringLiteral("text")};
    QCommandLineOption plan{QStringLiteral("plan"),
                            QStringLiteral("Print the data plan's use so far, allowance, days left and projection, "
                                           "and exit. Works beside a running Brimly.")};
    QCommandLineOption headless{QStringLiteral("headless"),
                                QStringLiteral("Measure, store and share usage without any window (prints a status "
                                               "line every few seconds on a terminal). Used by itself when there is "
                                               "no display.")};
};

// Replaces this process with the desktop binary and passes the same arguments, with argv[0]
// pointing at the binary's path. execv returns only on failure, so everything after it is the
// error path.
int execDesktop(char **argv)
{
    const QByteArray path = QFile::encodeName(desktopBinaryPath());
    argv[0] = const_cast<char *>(path.constData());
    ::execv(path.constData(), argv);
    std::fprintf(stderr, "brimly: cannot start the desktop interface %s: %s\n"
                         "Run 'brimly --headless' to measure without a window.\n",
                 path.constData(), std::strerror(errno));
    return 1;
}

// The address is the one the settings name (the default router address until one is set).
int setRouterPassword(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The fallback store may create the data directory: the legacy one moves first.
    AppPaths::moveLegacyDataDirectory();
    // The router address is read straight from settings.json; a value that is not a string, or is
    // empty, falls back to the default address.
    JsonFileKeyValueStore defaults(AppPaths::configDirectory() + QStringLiteral("/settings.json"));
    const QVariant configured = defaults.value(QStringLiteral("routerLanAddress"));
    const QString address = configured.typeId() == QMetaType::QString && !configured.toString().isEmpty()
        ? configured.toString()
        : AppSettings::kDefaultRouterLanAddress;
    std::unique_ptr<FileSecureStore> fallback;
    // fallback is passed by reference so the call can create a file store; it is kept here for as
    // long as the command runs.
    std::unique_ptr<KeychainSecureStore> keychain = AppDelegate::makeRouterSecretStore(fallback);
    RouterCredentialStore credentials(*keychain);
    // RouterPasswordInput gets the descriptor only when stdin is a terminal and -1 for piped
    // input; the prompt is also shown only on a terminal.
    const bool terminal = ::isatty(STDIN_FILENO);
    if (terminal) {
        std::fprintf(stderr, "Password for the router at %s: ", qUtf8Printable(address));
        std::fflush(stderr);
    }
    QFile input;
    input.open(stdin, QIODevice::ReadOnly);
    const RouterPasswordInput::Result result =
        RouterPasswordInput::readAndStore(input, terminal ? STDIN_FILENO : -1, credentials, address);
    // This ends the prompt's line after input that was not echoed, so the result message starts on
    // a line of its own.
    if (terminal)
        std::fputc('\n', stderr);
    const QString said = RouterPasswordInput::describe(result);
    // The success message goes to stdout and every other result to stderr; the exit status is 0
    // only when the password was stored.
    std::fprintf(result == RouterPasswordInput::Result::stored ? stdout : stderr, "%s\n", qUtf8Printable(said));
    return result == RouterPasswordInput::Result::stored ? 0 : 1;
}

} // namespace

QString launcherPath()
{
    // The path to a brimly binary in the same directory comes first. Otherwise the build-time
    // relative path BRIMLY_DESKTOP_TO_LAUNCHER is resolved from this directory.
    const QString dir = ownBinaryDirectory();
    const QString beside = dir + QStringLiteral("/brimly");
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QDir::cleanPath(dir + QStringLiteral("/" BRIMLY_DESKTOP_TO_LAUNCHER));
}

QString desktopBinaryPath()
{
    // This follows launcherPath's pattern, with the relative path BRIMLY_LAUNCHER_TO_DESKTOP as
    // the fallback.
    const QString dir = ownBinaryDirectory();
    const QString beside = dir + QStringLiteral("/brimly-desktop");
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QDir::cleanPath(dir + QStringLiteral("/" BRIMLY_LAUNCHER_TO_DESKTOP));
}

int run(int argc, char **argv, const DesktopFactory *desktop)
{
    // Before anything else: from here on SIGTERM/SIGINT wait for the flush.
    UnixSignalWatcher::installHandlers();

    // Diagnostics keep the console prefix the program has always used.
    qSetMessagePattern(QStringLiteral("[Brimly] %{if-category}%{category}: %{endif}%{message}"));
    QCoreApplication::setApplicationName(QStringLiteral("Brimly"));
    QCoreApplication::setOrganizationName(QStringLiteral("Brimly"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BRIMLY_VERSION));

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    Options options;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Brimly measures how much data this computer downloads and uploads."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addOption(options.headless);
    parser.addOption(options.exportCsv);
    parser.addOption(options.setRouterPassword);
    parser.addOption(options.speedTest);
    parser.addOption(options.config);
    parser.addOption(options.json);
    parser.addOption(options.devices);
    parser.addOption(options.pairShowCode);
    parser.addOption(options.pairJoin);
    parser.addOption(options.plan);
    // A parse error exits with 2, the status every usage error here returns.
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "brimly: %s\nRun 'brimly --help' for the options.\n", qUtf8Printable(parser.errorText()));
        return 2;
    }
    // Either help option prints the help; otherwise "brimly <version>" is printed.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all")) || parser.isSet(version)) {
        QCoreApplication app(argc, argv); // the help text names the program from it
        std::fputs(qUtf8Printable(!parser.isSet(version) ? parser.helpText()
                                                     : QStringLiteral("brimly %1\n").arg(QStringLiteral(BRIMLY_VERSION))),
                   stdout);
        return 0;
    }
    // No positional arguments are accepted; only the first unexpected one is named.
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "brimly: unexpected argument %s\nRun 'brimly --help' for the options.\n",
                     qUtf8Printable(parser.positionalArguments().constFirst()));
        return 2;
    }

    // Commands that only read: no lock, no window, no event loop.
    if (parser.isSet(options.exportCsv)) {
        // stdout is wrapped in a QFile so exportCsvCommand can write to it when the file argument
        // is "-".
        QFile out;
        out.open(stdout, QIODevice::WriteOnly);
        QTextStream err(stderr);
        const QString database = AppPaths::dataDirectory() + QStringLiteral("/usage.sqlite3");
        return exportCsvCommand(database, parser.value(options.exportCsv), out, err);
    }

    if (parser.isSet(options.devices)) {
        const QString database = AppPaths::dataDirectory() + QStringLiteral("/usage.sqlite3");
        return devicesCommand(database, parser.isSet(options.json), SystemClock::instance().now(), stdout, stderr);
    }

    if (parser.isSet(options.setRouterPassword))
        return setRouterPassword(argc, argv);
    // --plan together with --speed-test or --config does not run here. It falls through to the
    // --config error or to the speed test.
    if (parser.isSet(options.plan) && !parser.isSet(options.speedTest) && !parser.isSet(options.config)) {
        QTextStream out(stdout);
        QTextStream err(stderr);
        const JsonFileKeyValueStore settings(AppPaths::configDirectory() + QStringLiteral("/settings.json"));
        return dataPlanCommand(AppPaths::dataDirectory() + QStringLiteral("/usage.sqlite3"), settings,
                               parser.isSet(options.json), SystemClock::instance().now(), out, err);
    }
    if (parser.isSet(options.config) && !parser.isSet(options.speedTest)) {
        std::fprintf(stderr, "brimly: --config goes with --speed-test\nRun 'brimly --help' for the options.\n");
        return 2;
    }
    // --devices and --plan have already returned, so at this point --json is valid only with
    // --speed-test.
    if (parser.isSet(options.json) && !parser.isSet(options.speedTest)) {
        std::fprintf(stderr, "brimly: --json goes with --speed-test, --devices or --plan\nRun 'brimly --help' for the options.\n");
        return 2;
    }
    const bool showCode = parser.isSet(options.pairShowCode);
    const bool joinPairing = parser.isSet(options.pairJoin);
    if (showCode && joinPairing) {
        std::fprintf(stderr, "brimly: --pair-show-code and --pair-join cannot be used together\n");
        return 2;
    }
    // The join text is checked before anything starts, so a malformed text fails at once with
    // usage status 2.
    if (joinPairing && !PairingCommand::isJoinText(parser.value(options.pairJoin))) {
        std::fprintf(stderr, "brimly: --pair-join needs the pairing text (brimly-pair://…) or the six-character code "
                             "the other device shows\n");
        return 2;
    }
    if (parser.isSet(options.speedTest)) {
        QCoreApplication app(argc, argv);
        // Ctrl+C stops the test; unwatched it would only wait in the signal pipe.
        UnixSignalWatcher interrupts;
        QObject::connect(&interrupts, &UnixSignalWatcher::signalReceived, [] { SpeedTestCommand::cancel(); });
        interrupts.watch();
        return SpeedTestCommand::run(parser.value(options.config), parser.isSet(options.json), stdout, stderr);
    }

    // Pairing from a terminal is a headless run.
    bool headless = parser.isSet(options.headless) || showCode || joinPairing;
    // With no display and no --headless, the run turns headless by itself instead of failing to
    // open a window.
    if (!headless && !hasDisplay()) {
        std::printf("[Brimly] No display found: running headless. Stop with Ctrl+C.\n");
        std::fflush(stdout);
        headless = true;
    }
    // The lean binary has no desktop factory, so a windowed run hands over to the desktop binary
    // here.
    if (!headless && !desktop)
        return execDesktop(argv);

    std::unique_ptr<QCoreApplication> app;
    if (headless) {
        // Qt's own dispatcher costs less per wake-up than GLib's, and nothing without a
        // desktop needs GLib's loop (the keyring wait iterates it by itself).
        if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
            qputenv("QT_NO_GLIB", "1");
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        app = desktop->createApplication(argc, argv);
    }

    // The lock file creates the data directory, so the legacy one moves first.
    AppPaths::moveLegacyDataDirectory();
    // heldElsewhere means another process holds the lock; without it, a missing instance means the
    // lock could not be taken at all.
    SingleInstance::Acquired acquired = SingleInstance::acquire(AppPaths::dataDirectory());
    if (acquired.heldElsewhere) {
        // A windowed run first asks the running instance to come forward and exits with 0 if that
        // works. A headless run always reports and exits with 1.
        if (!headless && SingleInstance::activateRunningInstance())
            return 0;
        if (acquired.runningPid > 0)
            std::fprintf(stderr, "Brimly is already running (process %lld).\n", acquired.runningPid);
        else
            std::fprintf(stderr, "Brimly is already running.\n");
        return 1;
    }
    // An unlocked run goes on, but a second Brimly would go unnoticed; the warning waits until the
    // database has opened.
    const bool unlocked = !acquired.instance;
    AppDelegate::Options delegateOptions;
    // The status line is shown only for a headless run whose stdout is a terminal, so redirected
    // output stays free of it.
    delegateOptions.statusLine = headless && ::isatty(STDOUT_FILENO);
    if (!headless) {
        delegateOptions.frontend = desktop->createFrontend;
        delegateOptions.iconTheme = desktop->iconTheme();
    }
    std::unique_ptr<PairingCommand> pairing;
    if (showCode || joinPairing) {
        const QString joinText = parser.value(options.pairJoin);
        // pairing and app are locals of run that live past exec, which keeps the by-reference
        // captures valid while the loop runs.
        delegateOptions.afterLaunch = [&pairing, &app, showCode, joinText](SyncCoordinator *coordinator) {
            if (!coordinator) {
                std::fprintf(stderr, "Pairing is unavailable: this device's sync identity could not be loaded "
                                     "(see the log above).\n");
                // The exit is queued so the event loop carries it out, rather than inside this
                // callback.
                QMetaObject::invokeMethod(app.get(), [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
                return;
            }
            pairing = std::make_unique<PairingCommand>(*coordinator, stdout, stderr);
            // finished is also queued, so the exit code takes effect from the event loop after the
            // command's own output.
            QObject::connect(pairing.get(), &PairingCommand::finished, app.get(),
                             [](int code) { QCoreApplication::exit(code); }, Qt::QueuedConnection);
            if (showCode)
                pairing->showCode();
            else
                pairing->join(joinText);
        };
    }
    std::unique_ptr<AppDelegate> delegate;
    try {
        // A database that cannot be opened ends the run with status 1 before any lock warning or
        // event loop.
        delegate = std::make_unique<AppDelegate>(std::move(delegateOptions), std::move(acquired.instance));
    } catch (const DatabaseOpenError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::fprintf(stderr, "[Brimly] %s\n", qUtf8Printable(e.reason()));
        return 1;
    }
    // Said only once the database opened: when neither can be made, its error says why.
    if (unlocked)
        std::fprintf(stderr, "[Brimly] Cannot lock the data directory (%s); a second Brimly would not be noticed.\n",
                     qUtf8Printable(acquired.error));
    // aboutToQuit lets the delegate finish its work while the application object and the event
    // loop still exist.
    QObject::connect(app.get(), &QCoreApplication::aboutToQuit, delegate.get(),
                     &AppDelegate::applicationWillTerminate);
    delegate->applicationDidFinishLaunching();
    const int exitCode = app->exec();
    // pairing goes first, since it holds a reference to the coordinator the delegate's launch
    // handed it.
    pairing.reset();
    delegate.reset();
    return exitCode;
}

} // namespace brimly::Launcher

// Runs the desktop shell on a temporary data directory filled with a week of usage.
//   --screenshot DIR [--dark] [--empty]   save the main window and the panel as PNG files
//                                         (run on a tall screen: xvfb-run -s '-screen 0 1400x1500x24')
//   --cost SECONDS                        print resident memory and CPU time: tray only, with the
//                                         dashboard open, after closing it, and the time from
//                                         opening the window to its first frame
#include "platform/Clock.h"
#include "platform/LoginItem.h"
#include "platform/linux/JsonFileKeyValueStore.h"
#include "platform/linux/ProcNetDevReader.h"
#include "ui/AppNavigation.h"
#include "ui/AppUsageSource.h"
#include "ui/DesktopShell.h"
#include "usage/DataPlanTracker.h"
#include "usage/AppSettings.h"
#include "support/TestDatabase.h"
#include "usage/NetworkByteCounter.h"
#include "usage/UsageStore.h"

#include "support/SampleUsage.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPalette>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace brimly;

namespace {

// Returns the first number on the "field:" line of /proc/self/status, or -1 when the file can't be
// read or the field is absent. For example, "VmRSS:   123456 kB" gives 123456.
long statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The colon is part of the key, so a field whose name starts with another field's name does
    // not match it.
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

long residentKb()
{
    return statusKb("VmRSS");
}

// Resident memory with shared pages divided among the processes that map them.
long proportionalKb()
{
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    if (!rollup.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : rollup.readAll().split('\n')) {
        // Only the total line starts with "Pss:", because the breakdown lines continue with an
        // underscore.
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // Adds user and system time. The two microsecond parts may sum past a million, and dividing
    // the sum handles that.
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs a nested event loop instead of sleeping, so timers, sampling and rendering go on during the
// pause.
void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Milliseconds from asking for the window to its first frame.
double openToFirstFrame(DesktopShell &shell)
{
    QElapsedTimer timer;
    timer.start();
    shell.openMainWindow();
    QQuickWindow *window = shell.mainWindow();
    if (!window)
        return -1;
    QEventLoop loop;
    double ms = -1;
    // Queued, so the handler runs on the thread of the local loop, and only there does it set `ms`
    // and quit.
    QObject::connect(window, &QQuickWindow::frameSwapped, &loop, [&] {
        // Only the first swapped frame is recorded. Later ones just quit the loop again.
        if (ms < 0)
            ms = timer.nsecsElapsed() / 1e6;
        loop.quit();
    }, Qt::QueuedConnection);
    // The wait is capped at 10 s. If no frame arrives, the result stays -1.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return ms;
}

void closeAndRelease(DesktopShell &shell)
{
    QEventLoop loop;
    // Connected before the window is closed, so the release signal isn't missed if it comes
    // quickly. The wait is capped at 5 s.
    QObject::connect(&shell, &DesktopShell::qmlReleased, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    shell.closeMainWindow();
    loop.exec();
}

// Threads by name with their CPU time in ms, to see what runs while idle.
QString threadCpu()
{
    QStringList parts;
    // One directory per thread of this process. Threads whose files can't be opened are skipped.
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        QFile sched(QStringLiteral("/proc/self/task/%1/schedstat").arg(task));
        if (!comm.open(QIODevice::ReadOnly) || !sched.open(QIODevice::ReadOnly))
            continue;
        // The first schedstat field is time on the CPU in nanoseconds, and dividing by 1,000,000
        // below gives milliseconds.
        const qint64 ns = sched.readAll().split(' ').value(0).toLongLong();
        parts.append(QStringLiteral("%1=%2").arg(QString::fromLatin1(comm.readAll().trimmed())).arg(ns / 1000000));
    }
    return parts.join(QLatin1Char(' '));
}

void measureIdle(const char *what, int seconds)
{
    // Per-thread CPU is printed only when this environment variable is set.
    if (qEnvironmentVariableIsSet("BRIMLY_THREADS"))
        std::printf("  threads before: %s\n", qPrintable(threadCpu()));
    const double c0 = cpuSeconds();
    wait(seconds * 1000);
    if (qEnvironmentVariableIsSet("BRIMLY_THREADS"))
        std::printf("  threads after:  %s\n", qPrintable(threadCpu()));
    const double cpu = cpuSeconds() - c0;
    std::printf("%-26s %6ld kB resident (%ld kB heap, %ld kB mapped files, PSS %ld kB); "
                "%.3f s CPU over %d s => %.2f s CPU per hour\n",
                what, residentKb(), statusKb("RssAnon"), statusKb("RssFile"), proportionalKb(), cpu,
                seconds, cpu * 3600.0 / seconds);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption screenshot(QStringLiteral("screenshot"), QStringLiteral("Save PNGs to DIR."), QStringLiteral("DIR"));
    const QCommandLineOption dark(QStringLiteral("dark"), QStringLiteral("Use a dark desktop palette."));
    const QCommandLineOption empty(QStringLiteral("empty"), QStringLiteral("Start with no usage."));
    const QCommandLineOption cost(QStringLiteral("cost"), QStringLiteral("Measure, SECONDS per phase."), QStringLiteral("SECONDS"));
    parser.addOptions({screenshot, dark, empty, cost});
    parser.addHelpOption();
    parser.process(app);

    QTemporaryDir dir;
    if (parser.isSet(dark))
        QApplication::setPalette(test::darkPalette());
    // All data lives in the temporary directory and is removed when `dir` goes out of scope at
    // exit.
    test::TestDatabase database(dir.filePath(QStringLiteral("usage.sqlite3")));
    test::FakeAppSource apps(database, SystemClock::instance());
    if (!parser.isSet(empty))
        test::populateSampleUsage(database, apps, SystemClock::instance().now());
    ProcNetDevReader proc;
    NetworkByteCounter counter(proc);
    UsageStore usage(database, counter, SystemClock::instance());
    JsonFileKeyValueStore defaults(dir.filePath(QStringLiteral("settings.json")));
    test::FakeLoginItem loginItem;
    AppSettings settings(defaults, loginItem);
    // Onboarding is marked complete before the shell is built.
    settings.setHasCompletedOnboarding(true);
    AppNavigation navigation;
    DataPlanTracker plan(settings, usage, SystemClock::instance());
    DesktopShell shell(usage, settings, navigation, database, database, SystemClock::instance(), plan, &apps);
    // A quit request from the shell ends the event loop that app.exec() runs.
    QObject::connect(&shell, &DesktopShell::quitRequested, &app, &QCoreApplication::quit);
    shell.start();

    if (parser.isSet(screenshot)) {
        const QString out = parser.value(screenshot);
        QDir().mkpath(out);
        // For example, the defaults give "week-light.png" and --empty --dark gives
        // "empty-dark.png".
        const QString suffix = QStringLiteral("%1-%2.png").arg(parser.isSet(empty) ? QStringLiteral("empty") : QStringLiteral("week"),
                                                              parser.isSet(dark) ? QStringLiteral("dark") : QStringLiteral("light"));
        wait(2500); // one sample, so the speed card shows a live rate
        QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight()); // nothing hovered
        shell.openMainWindow();
        // Tall enough for the whole dashboard when the screen allows it.
        shell.mainWindow()->resize(1000, std::min(1400, shell.mainWindow()->screen()->availableGeometry().height()));
        wait(1500);
        shell.mainWindow()->grabWindow().save(out + QStringLiteral("/window-") + suffix);
        shell.showPanel();
        wait(800);
        shell.panelWindow()->grabWindow().save(out + QStringLiteral("/panel-") + suffix);
        for (int size : {22, 44}) {
            const QImage icon = MenuBarLabel::renderIcon(MenuBarLabel::activityLevel(1.5 * 1048576),
                                                         MenuBarLabel::activityLevel(98 * 1024), size);
            // Enlarged eightfold without smoothing, so single pixels stay visible. For example, 22
            // px becomes 176 px.
            icon.scaled(size * 8, size * 8, Qt::KeepAspectRatio, Qt::FastTransformation)
                .save(out + QStringLiteral("/tray-%1px-zoomed.png").arg(size));
        }
        return 0;
    }

    if (parser.isSet(cost)) {
        const int seconds = parser.value(cost).toInt();
        // Lets start-up work finish before the first idle measurement.
        wait(3000);
        measureIdle("tray only:", seconds);
        const double first = openToFirstFrame(shell);
        std::printf("open window, first frame:    %.1f ms (engine and QML created)\n", first);
        wait(2000);
        measureIdle("dashboard open:", seconds);
        closeAndRelease(shell);
        wait(2000);
        measureIdle("tray only after closing:", seconds);
        std::vector<double> opens;
        // Five more open and close cycles after the first open, timing only the open each time.
        for (int i = 0; i < 5; ++i) {
            opens.push_back(openToFirstFrame(shell));
            wait(500);
            closeAndRelease(shell);
            wait(300);
        }
        std::sort(opens.begin(), opens.end());
        // After sorting five values, index 2 is the median and index 4 the maximum. A timed-out
        // open gives -1 and sorts first.
        std::printf("reopen to first frame:       median %.1f ms, max %.1f ms over 5\n", opens[2], opens[4]);
        wait(2000);
        std::printf("resident after 6 open/close: %ld kB\n", residentKb());
        return 0;
    }
    return app.exec();
}

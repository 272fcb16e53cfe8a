/*
 * Runs an end-to-end check of FreedesktopNotificationCenter against a real dunst process rather
 * than a fake. A private D-Bus daemon and a headless Xvfb display are started, and dunst is
 * launched on them with an isolated HOME. The test then waits until dunst owns the notification
 * service name before posting through the centre. NotificationDaemon records a problem string
 * instead of failing, so missing tools or a daemon that exits early become skips rather than
 * failures.
 */
#include "platform/linux/FreedesktopNotificationCenter.h"

#include "NotificationTestSupport.h"
#include "apps/Wait.h"

#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

// A real notification daemon (dunst) on a virtual X display and a bus of its own.
class NotificationDaemon {
public:
    explicit NotificationDaemon(const PrivateBus &bus, const QString &home)
    {
        // Both executables are checked before anything starts, so this early return leaves no
        // process to clean up.
        if (QStandardPaths::findExecutable(QStringLiteral("dunst")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
            m_problem = QStringLiteral("dunst or Xvfb is not installed");
            return;
        }
        // -displayfd picks a free display and writes its number to stdout.
        m_x.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                           QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                           QStringLiteral("640x480x24")});
        // waitForReadyRead waits for the display number Xvfb writes to fd 1 once it has chosen a
        // free display; readLine then yields it, so "99" becomes ":99" below.
        if (!m_x.waitForStarted(5000) || !m_x.waitForReadyRead(10000)) {
            m_problem = QStringLiteral("Xvfb did not start");
            return;
        }
        const QString display = QLatin1Char(':') + QString::fromLatin1(m_x.readLine()).trimmed();
        // dunst inherits the test's environment but is pointed at the private bus, the temporary
        // home and the new display.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        env.insert(QStringLiteral("HOME"), home);
        // Removing WAYLAND_DISPLAY leaves dunst only the X display set above.
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_dunst.setProcessEnvironment(env);
        // With stderr merged into stdout, output() also carries dunst's error messages, which the
        // skip message below prints.
        m_dunst.setProcessChannelMode(QProcess::MergedChannels);
        m_dunst.start(QStringLiteral("dunst"), {});
        // A failure here leaves Xvfb running; the destructor still stops it, because it checks
        // each process's state.
        if (!m_dunst.waitForStarted(5000))
            m_problem = QStringLiteral("dunst did not start");
    }
    ~NotificationDaemon()
    {
        // dunst is stopped before Xvfb, the display it is a client of. Each process gets
        // terminate, then kill if it has not exited within 5 s, then one more wait.
        for (QProcess *process : {&m_dunst, &m_x}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
            process->waitForFinished(5000);
        }
    }
    QString problem() const { return m_problem; }
    // Returns only the output accumulated since the previous read, because readAll consumes it.
    QString output() { return QString::fromLocal8Bit(m_dunst.readAll()); }
    bool running() const { return m_dunst.state() == QProcess::Running; }

private:
    QProcess m_x;
    QProcess m_dunst;
    QString m_problem;
};

} // namespace

TEST(DesktopNotificationDaemon, RealDaemonReturnsAnId)
{
    TempHome home;
    PrivateBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "dbus-daemon cannot start";
    QDBusConnection client = bus.connect(QStringLiteral("client"));
    ASSERT_TRUE(client.isConnected());

    NotificationDaemon daemon(bus, home.path());
    if (!daemon.problem().isEmpty())
        GTEST_SKIP() << daemon.problem().toStdString();
    // The predicate also turns true when dunst exits, so a crashed daemon ends the 15 s wait
    // early; the check that follows tells the two outcomes apart.
    const bool owned = processEventsUntil([&] {
        return !daemon.running()
            || client.interface()->isServiceRegistered(QLatin1String(FreedesktopNotificationCenter::kService)).value();
    }, 15000);
    if (!owned || !daemon.running())
        GTEST_SKIP() << "dunst did not take the notification service: " << daemon.output().toStdString();

    FreedesktopNotificationCenter center(client);
    EXPECT_TRUE(center.isReachable());
    // error starts as a non-empty value, so the EXPECT_FALSE below passes only if the completion
    // really delivered nullopt.
    std::optional<QString> error = QStringLiteral("no answer");
    bool done = false;
    center.add({QStringLiteral("dailySummary-2024-03-14"), QStringLiteral("Brimly"),
                QStringLiteral("Pretty quiet day 👀 You've used 12.0 MB today."), {{QStringLiteral("route"), QStringLiteral("analytics")}}},
               [&](const std::optional<QString> &e) { error = e; done = true; });
    ASSERT_TRUE(processEventsUntil([&] { return done; }));
    EXPECT_FALSE(error) << error->toStdString();
    // serverId maps the client identifier to the id the server returned from Notify; a real daemon
    // hands out positive ids.
    EXPECT_GT(center.serverId(QStringLiteral("dailySummary-2024-03-14")), 0u);
}

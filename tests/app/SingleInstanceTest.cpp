/*
 * Checks that one home directory allows only one writing Brimly run at a time, by driving the real
 * binary through QProcess with environmentFor(home). A second headless run must name the holder's
 * process id and exit 1; a lock file left by a killed run must be taken over; a second windowed
 * launch must hand off to the first over a private D-Bus and exit 0. The last test calls
 * SingleInstance::acquire and exportActivation directly and answers an Activate call from a second
 * bus connection. Each test waits for the first run to be up before starting the next.
 */
#include "app/SingleInstance.h"

#include "BrimlyProcess.h"
#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

// Waits up to 15 s, then returns stderr followed by stdout so a check can search both; on timeout
// the EXPECT fails but whatever was read is still returned.
QByteArray finish(QProcess &process)
{
    EXPECT_TRUE(process.waitForFinished(15000));
    return process.readAllStandardError() + process.readAllStandardOutput();
}

} // namespace

TEST(SingleInstance, SecondHeadlessRunSaysWhoRunsAndExitsOne)
{
    TempHome home;
    QProcess first;
    first.setProcessEnvironment(environmentFor(home));
    first.start(brimlyBinary(), {QStringLiteral("--headless")});
    ASSERT_TRUE(first.waitForStarted(5000));
    // The second run starts only after the first is up, so the result does not depend on which
    // process reaches the lock first.
    waitUntilRunning(home);

    QProcess second;
    second.setProcessEnvironment(environmentFor(home));
    second.start(brimlyBinary(), {QStringLiteral("--headless")});
    const QByteArray said = finish(second);
    EXPECT_EQ(second.exitCode(), 1);
    // The message carries the first run's own process id, so the refusal has to report who holds
    // the lock.
    EXPECT_TRUE(said.contains(QStringLiteral("Brimly is already running (process %1).\n").arg(first.processId()).toUtf8()))
        << said.toStdString();
    // Being refused must leave the first run untouched.
    EXPECT_EQ(first.state(), QProcess::Running);

    // Commands that only read need no lock.
    QProcess help;
    help.setProcessEnvironment(environmentFor(home));
    help.start(brimlyBinary(), {QStringLiteral("--help")});
    EXPECT_TRUE(finish(help).contains("--headless"));
    EXPECT_EQ(help.exitCode(), 0);

    terminate(first);
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 0);
}

TEST(SingleInstance, LockOfAKilledRunIsTakenOver)
{
    TempHome home;
    QProcess crashed;
    crashed.setProcessEnvironment(environmentFor(home));
    crashed.start(brimlyBinary(), {QStringLiteral("--headless")});
    ASSERT_TRUE(crashed.waitForStarted(5000));
    waitUntilRunning(home);
    // SIGKILL gives the run no chance to clean up, and the next assertion confirms the lock file
    // is still there, so the takeover is tested against a stale file.
    terminate(crashed, SIGKILL);
    ASSERT_TRUE(crashed.waitForFinished(5000));
    ASSERT_TRUE(QFileInfo::exists(home.dataDir() + QStringLiteral("/brimly.lock")));

    QProcess next;
    next.setProcessEnvironment(environmentFor(home));
    next.start(brimlyBinary(), {QStringLiteral("--headless")});
    ASSERT_TRUE(next.waitForStarted(5000));
    // Gives a refused run time to exit; still Running after the pause means this run took over the
    // lock.
    QThread::msleep(1500);
    EXPECT_EQ(next.state(), QProcess::Running) << next.readAllStandardError().toStdString();
    terminate(next);
    ASSERT_TRUE(next.waitForFinished(10000));
    EXPECT_EQ(next.exitCode(), 0);
}

TEST(SingleInstance, SecondWindowedLaunchAsksTheFirstToShowItsWindow)
{
    PrivateBus privateBus;
    if (!privateBus.isRunning())
        GTEST_SKIP() << "cannot start a dbus-daemon";
    QDBusConnection bus = privateBus.connect(QStringLiteral("watcher"));
    TempHome home;
    QProcessEnvironment env = environmentFor(home);
    // Offscreen lets the windowed launch run with no display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Both runs share the private bus, so the second can find the first by application id.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), privateBus.address());
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(brimlyBinary(), {});
    ASSERT_TRUE(first.waitForStarted(5000));
    waitUntilRunning(home);
    // The first run owns the application id on the bus once launching has finished.
    for (int i = 0; i < 100 && !bus.interface()->isServiceRegistered(SingleInstance::applicationId()); ++i)
        QThread::msleep(50);
    ASSERT_TRUE(bus.interface()->isServiceRegistered(SingleInstance::applicationId()));

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(brimlyBinary(), {});
    const QByteArray said = finish(second);
    // Unlike the headless case, a windowed second launch hands off and exits 0.
    EXPECT_EQ(second.exitCode(), 0) << said.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);

    terminate(first);
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 0);
}

TEST(SingleInstance, ActivateCallsBackTheRunningInstance)
{
    PrivateBus privateBus;
    if (!privateBus.isRunning())
        GTEST_SKIP() << "cannot start a dbus-daemon";
    TempHome home;
    SingleInstance::Acquired held = SingleInstance::acquire(home.dataDir());
    ASSERT_TRUE(held.instance);
    // A second acquire in the same process is refused and reports this process's own pid as the
    // holder.
    SingleInstance::Acquired again = SingleInstance::acquire(home.dataDir());
    EXPECT_FALSE(again.instance);
    EXPECT_TRUE(again.heldElsewhere);
    EXPECT_EQ(again.runningPid, QCoreApplication::applicationPid());

    int activations = 0;
    ASSERT_TRUE(held.instance->exportActivation([&] { ++activations; }, privateBus.connect(QStringLiteral("first-launch"))));
    // Asked from another connection, as a second process would.
    QDBusConnection other = privateBus.connect(QStringLiteral("second-launch"));
    QDBusMessage call = QDBusMessage::createMethodCall(SingleInstance::applicationId(), SingleInstance::objectPath(),
                                                       QStringLiteral("org.freedesktop.Application"),
                                                       QStringLiteral("Activate"));
    // Activate takes one a{sv} platform-data argument, so an empty map is sent.
    call << QVariantMap();
    QDBusPendingCall pending = other.asyncCall(call);
    QDBusPendingCallWatcher watcher(pending);
    QSignalSpy done(&watcher, &QDBusPendingCallWatcher::finished);
    // QSignalSpy::wait runs the event loop, which lets the exported object in this same process
    // receive the call and reply.
    ASSERT_TRUE(done.wait(5000));
    EXPECT_FALSE(pending.isError()) << pending.error().message().toStdString();
    // The callback ran exactly once for one call.
    EXPECT_EQ(activations, 1);
}

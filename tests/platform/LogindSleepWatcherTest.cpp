#include "platform/linux/LogindSleepWatcher.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace brimly;

// logind is played by this process on the session bus: it owns the well-known name and
// emits PrepareForSleep as logind does.
TEST(LogindSleepWatcher, PrepareForSleepTrueMeansAboutToSleep)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.login1")));

    LogindSleepWatcher watcher(bus);
    ASSERT_TRUE(watcher.isConnected());
    QSignalSpy sleeping(&watcher, &LogindSleepWatcher::aboutToSleep);
    QSignalSpy resumed(&watcher, &LogindSleepWatcher::resumed);

    for (bool start : {true, false}) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << start;
        ASSERT_TRUE(bus.send(signal));
    }
    EXPECT_TRUE(resumed.wait(5000));
    EXPECT_EQ(sleeping.count(), 1);
    EXPECT_EQ(resumed.count(), 1);
    bus.unregisterService(QStringLiteral("org.freedesktop.login1"));
}

#include "platform/linux/LogindSleepWatcher.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace brimly;

namespace {

// logind as far as the watcher uses it: hands out delay locks as pipe write ends and keeps
// the read ends, so the test sees when a lock is released (EOF on the read end).
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    ~FakeLogind() override
    {
        for (int fd : readEnds)
            ::close(fd);
    }

    QStringList whats;
    QList<int> readEnds;

    // True when every holder of lock number i has closed it.
    bool released(int i) const
    {
        pollfd p{readEnds.at(i), POLLIN, 0};
        if (::poll(&p, 1, 0) != 1)
            return false;
        char byte;
        return ::read(readEnds.at(i), &byte, 1) == 0;
    }

public Q_SLOTS:
    Q_SCRIPTABLE QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why,
                                                 const QString &mode)
    {
        whats << QStringLiteral("%1|%2|%3|%4").arg(what, who, why, mode);
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return {};
        readEnds << fds[0];
        QDBusUnixFileDescriptor handed(fds[1]); // a duplicate
        ::close(fds[1]);
        return handed;
    }
};

void sendPrepareForSleep(QDBusConnection &bus, bool start)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PrepareForSleep"));
    signal << start;
    ASSERT_TRUE(bus.send(signal));
}

} // namespace

// logind is played by a second connection of this process on the session bus.
TEST(LogindSleepWatcher, HoldsDelayLockUntilFlushedAndRetakesItAfterResume)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    QDBusConnection logindBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-logind"));
    FakeLogind logind;
    ASSERT_TRUE(logindBus.registerObject(QStringLiteral("/org/freedesktop/login1"), &logind,
                                         QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(logindBus.registerService(QStringLiteral("org.freedesktop.login1")));

    QDBusConnection bus = QDBusConnection::sessionBus();
    LogindSleepWatcher watcher(bus);
    ASSERT_TRUE(watcher.isConnected());
    QTRY_VERIFY_WITH_TIMEOUT(watcher.holdsInhibitor(), 5000);
    ASSERT_EQ(logind.whats, QStringList{QStringLiteral("sleep|Brimly|Saving usage before sleep|delay")});
    EXPECT_FALSE(logind.released(0));

    // The lock must still be held while the receivers of aboutToSleep run (the flush).
    bool heldDuringFlush = false;
    QObject::connect(&watcher, &LogindSleepWatcher::aboutToSleep, &watcher,
                     [&] { heldDuringFlush = watcher.holdsInhibitor() && !logind.released(0); });
    QSignalSpy resumed(&watcher, &LogindSleepWatcher::resumed);

    sendPrepareForSleep(logindBus, true);
    QTRY_VERIFY_WITH_TIMEOUT(!watcher.holdsInhibitor(), 5000);
    EXPECT_TRUE(heldDuringFlush);
    EXPECT_TRUE(logind.released(0));

    sendPrepareForSleep(logindBus, false);
    EXPECT_TRUE(resumed.wait(5000));
    QTRY_VERIFY_WITH_TIMEOUT(watcher.holdsInhibitor(), 5000);
    EXPECT_EQ(logind.whats.size(), 2);
    EXPECT_FALSE(logind.released(1));

    logindBus.unregisterService(QStringLiteral("org.freedesktop.login1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
}

TEST(LogindSleepWatcher, WithoutLogindStillReportsSleep)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.login1")));
    LogindSleepWatcher watcher(bus); // nobody answers Inhibit: no lock, but signals still arrive
    QSignalSpy sleeping(&watcher, &LogindSleepWatcher::aboutToSleep);
    QSignalSpy resumed(&watcher, &LogindSleepWatcher::resumed);
    sendPrepareForSleep(bus, true);
    sendPrepareForSleep(bus, false);
    EXPECT_TRUE(resumed.wait(5000));
    EXPECT_EQ(sleeping.count(), 1);
    EXPECT_FALSE(watcher.holdsInhibitor());
    bus.unregisterService(QStringLiteral("org.freedesktop.login1"));
}

#include "LogindSleepWatcherTest.moc"

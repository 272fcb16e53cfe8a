// Before any Qt header: GLib's headers use "signals" as a name, which Qt defines as a macro.
#include <gio/gio.h>

#include "platform/linux/FileSecureStore.h"
#include "platform/linux/KeychainSecureStore.h"

#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>

using namespace brimly;
using namespace brimly::test;

namespace {

// A session bus of the test's own, made this process's session bus, so a test that owns the
// Secret Service name never meets another test doing the same on the shared bus. Works only
// before anything in the process has connected to the session bus, which holds when ctest
// runs the test in a process of its own; otherwise usable() is false.
class OwnSessionBus {
public:
    OwnSessionBus()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + qEnvironmentVariable("BRIMLY_SOURCE_DIR")
                            + QStringLiteral("/tests/dbus-session.conf"),
                        QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(5000) || !m_daemon.waitForReadyRead(5000))
            return;
        const QByteArray address = m_daemon.readLine().trimmed();
        m_previousAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        m_addressSet = true;
        // The keyring library keeps the first session connection it made; it must be this bus.
        GDBusConnection *keyringBus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        m_usable = keyringBus && address.contains(g_dbus_connection_get_guid(keyringBus));
        if (keyringBus)
            g_object_unref(keyringBus);
        m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("own-session-bus"));
        m_usable = m_usable && m_bus.isConnected();
    }
    ~OwnSessionBus()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("own-session-bus"));
        if (m_addressSet)
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_previousAddress);
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }

    bool usable() const { return m_usable; }
    QDBusConnection &connection() { return m_bus; }

private:
    QProcess m_daemon;
    QByteArray m_previousAddress;
    bool m_addressSet = false;
    bool m_usable = false;
    QDBusConnection m_bus {QString()};
};

} // namespace

// Whether or not a Secret Service answers on this bus, an item written through the store
// reads back, and a missing item reads as nothing.
TEST(KeychainSecureStore, RoundTripsThroughTheKeyringOrItsFallback)
{
    TempHome home;
    FileSecureStore files(home.file(QStringLiteral("secure")));
    KeychainSecureStore store(files, 3000);
    const QString service = QStringLiteral("com.tarnfox.brimly.router");
    const QString account = QStringLiteral("192.168.0.1-test-%1").arg(QCoreApplication::applicationPid());

    EXPECT_TRUE(store.read(service, account).isNotFound());
    ASSERT_TRUE(store.write(service, account, QByteArray("s3cret")));
    EXPECT_EQ(store.read(service, account).data, QByteArray("s3cret"));
    EXPECT_TRUE(store.remove(service, account));
    EXPECT_TRUE(store.read(service, account).isNotFound());
}

TEST(KeychainSecureStore, ReadsAFallbackItemWhenTheKeyringHasNone)
{
    TempHome home;
    FileSecureStore files(home.file(QStringLiteral("secure")));
    const QString service = QStringLiteral("com.tarnfox.brimly.router");
    const QString account = QStringLiteral("10.0.0.1-test-%1").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(files.write(service, account, QByteArray("from-file")));
    KeychainSecureStore store(files, 3000);
    EXPECT_EQ(store.read(service, account).data, QByteArray("from-file"));
}

// With a real Secret Service on the bus, items live in the keyring, not in the fallback files.
TEST(KeychainSecureStore, UsesTheSecretServiceWhenOneIsRunning)
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (daemon.isEmpty())
        GTEST_SKIP() << "needs gnome-keyring-daemon";
    OwnSessionBus bus;
    if (!bus.usable())
        GTEST_SKIP() << "needs a session bus of its own; run the test in a process of its own";
    TempHome home;
    const QString runtime = home.file(QStringLiteral("run"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcess keyring;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    keyring.setProcessEnvironment(env);
    keyring.setProcessChannelMode(QProcess::MergedChannels);
    keyring.start(daemon, {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    ASSERT_TRUE(keyring.waitForStarted(5000));
    keyring.write("test-password");
    keyring.waitForBytesWritten(5000);
    keyring.closeWriteChannel();
    const auto stop = qScopeGuard([&] {
        keyring.terminate();
        keyring.waitForFinished(5000);
    });
    QDBusConnectionInterface *names = bus.connection().interface();
    for (int i = 0; i < 100 && !names->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")); ++i)
        QThread::msleep(50);
    if (!names->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")))
        GTEST_SKIP() << "the keyring did not come up on this bus: " << keyring.readAll().toStdString();

    FileSecureStore files(home.file(QStringLiteral("secure")));
    KeychainSecureStore store(files, 5000);
    const QString service = QStringLiteral("com.tarnfox.brimly.router");
    const QString account = QStringLiteral("192.168.0.1");
    ASSERT_TRUE(store.write(service, account, QByteArray("in-the-keyring")));
    EXPECT_TRUE(files.read(service, account).isNotFound());
    EXPECT_EQ(store.read(service, account).data, QByteArray("in-the-keyring"));
    EXPECT_TRUE(store.remove(service, account));
    EXPECT_TRUE(store.read(service, account).isNotFound());
}

namespace {

// Owns the Secret Service name on the private bus and holds every call without answering,
// like a keyring whose unlock prompt nobody answers, until told to answer them all with an
// error.
class SilentSecretService final : public QDBusVirtualObject {
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const std::lock_guard lock(m_mutex);
        if (m_answering)
            connection.send(message.createErrorReply(QDBusError::Failed, QStringLiteral("answered late")));
        else
            m_held.append(message);
        return true;
    }
    void answerEverything(const QDBusConnection &connection)
    {
        const std::lock_guard lock(m_mutex);
        m_answering = true;
        for (const QDBusMessage &message : std::as_const(m_held))
            connection.send(message.createErrorReply(QDBusError::Failed, QStringLiteral("answered late")));
        m_held.clear();
    }

private:
    std::mutex m_mutex;
    QList<QDBusMessage> m_held;
    bool m_answering = false;
};

} // namespace

// A keyring that never answers: every call gives up after the time-out and uses the file
// store; the abandoned jobs stay alive, finish when the keyring finally answers and clean up
// after themselves without touching anything the caller has since freed.
TEST(KeychainSecureStore, SilentKeyringTimesOutToTheFileStoreAndLateAnswersAreHarmless)
{
    OwnSessionBus ownBus;
    if (!ownBus.usable())
        GTEST_SKIP() << "needs a session bus of its own; run the test in a process of its own";
    const QString name = QStringLiteral("org.freedesktop.secrets");
    QDBusConnection &bus = ownBus.connection();
    SilentSecretService service;
    ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/"), &service, QDBusConnection::SubPath));
    ASSERT_TRUE(bus.registerService(name));
    const auto unregister = qScopeGuard([&] {
        bus.unregisterService(name);
        bus.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
    });

    TempHome home;
    const QString item = QStringLiteral("com.tarnfox.brimly.router");
    const QString account = QStringLiteral("192.168.0.1");
    {
        FileSecureStore files(home.file(QStringLiteral("secure")));
        KeychainSecureStore store(files, 300);
        ASSERT_TRUE(store.write(item, account, QByteArray("pw")));
        EXPECT_EQ(files.read(item, account).data, QByteArray("pw"));
        EXPECT_EQ(store.read(item, account).data, QByteArray("pw"));
        EXPECT_GT(KeychainSecureStore::unfinishedJobs(), 0);
    } // the stores and the caller's stack are gone before the keyring answers

    service.answerEverything(bus);
    const QDeadlineTimer deadline(60000);
    while (KeychainSecureStore::unfinishedJobs() > 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(KeychainSecureStore::unfinishedJobs(), 0);

    EXPECT_EQ(FileSecureStore(home.file(QStringLiteral("secure"))).read(item, account).data, QByteArray("pw"));
}

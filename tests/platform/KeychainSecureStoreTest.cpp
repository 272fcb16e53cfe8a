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
    if (daemon.isEmpty() || !QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs gnome-keyring-daemon and a session bus";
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
    QDBusConnectionInterface *names = QDBusConnection::sessionBus().interface();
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
    const QString name = QStringLiteral("org.freedesktop.secrets");
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("silent-secrets"));
    const auto disconnect = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("silent-secrets")); });
    if (!bus.isConnected())
        GTEST_SKIP() << "needs a session bus";
    if (bus.interface()->isServiceRegistered(name))
        GTEST_SKIP() << "another Secret Service is running on this bus";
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

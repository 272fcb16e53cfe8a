#include "platform/linux/FileSecureStore.h"
#include "platform/linux/KeychainSecureStore.h"

#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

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

#include "platform/linux/FileSecureStore.h"
#include "platform/linux/KeychainSecureStore.h"

#include "support/TempDir.h"

#include <QCoreApplication>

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

    EXPECT_FALSE(store.read(service, account));
    ASSERT_TRUE(store.write(service, account, QByteArray("s3cret")));
    EXPECT_EQ(store.read(service, account), QByteArray("s3cret"));
    EXPECT_TRUE(store.remove(service, account));
    EXPECT_FALSE(store.read(service, account));
}

TEST(KeychainSecureStore, ReadsAFallbackItemWhenTheKeyringHasNone)
{
    TempHome home;
    FileSecureStore files(home.file(QStringLiteral("secure")));
    const QString service = QStringLiteral("com.tarnfox.brimly.router");
    const QString account = QStringLiteral("10.0.0.1-test-%1").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(files.write(service, account, QByteArray("from-file")));
    KeychainSecureStore store(files, 3000);
    EXPECT_EQ(store.read(service, account), QByteArray("from-file"));
}

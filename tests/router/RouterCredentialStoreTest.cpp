/*
 * Tests RouterCredentialStore on top of a file-backed secure store. Passwords are kept per router
 * address under one service name and read back as text. An item that can't be read counts as an
 * absent password, and a write that fails is refused. The fixture builds three pieces in member
 * order: a temporary directory, the secure store inside it, and the credential store over that.
 */
#include "router/RouterCredentialStore.h"

#include "platform/linux/FileSecureStore.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brimly;

namespace {

class RouterCredentialStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Declared after dir so the directory exists when its path is taken. store comes last because
    // it is built on secure.
    FileSecureStore secure {dir.filePath(QStringLiteral("secure"))};
    RouterCredentialStore store {secure};
};

TEST_F(RouterCredentialStoreTest, PasswordIsKeptPerAddressUnderTheRouterService)
{
    EXPECT_FALSE(store.password(QStringLiteral("192.168.0.1")));
    EXPECT_TRUE(store.setPassword(QStringLiteral("192.168.0.1"), QStringLiteral("pä55")));
    EXPECT_TRUE(store.setPassword(QStringLiteral("router.lan:8080"), QStringLiteral("other")));
    EXPECT_EQ(store.password(QStringLiteral("192.168.0.1")), QStringLiteral("pä55"));
    EXPECT_EQ(store.password(QStringLiteral("router.lan:8080")), QStringLiteral("other"));
    // The item is the router service's, under the address as the account.
    ASSERT_TRUE(secure.write(QStringLiteral("com.tarnfox.brimly.router"), QStringLiteral("10.0.0.9"), QByteArray("p\xc3\xa4" "55")));
    EXPECT_EQ(store.password(QStringLiteral("10.0.0.9")), QStringLiteral("pä55"));
    // An item under a different service name is not seen, even though its account has the same
    // form as the others.
    ASSERT_TRUE(secure.write(QStringLiteral("com.tarnfox.brimly.other"), QStringLiteral("10.0.0.8"), QByteArray("x")));
    EXPECT_FALSE(store.password(QStringLiteral("10.0.0.8")));

    // A second setPassword for the same address replaces the earlier value.
    EXPECT_TRUE(store.setPassword(QStringLiteral("192.168.0.1"), QStringLiteral("new")));
    EXPECT_EQ(store.password(QStringLiteral("192.168.0.1")), QStringLiteral("new"));
}

TEST_F(RouterCredentialStoreTest, ItemsThatAreNotAPasswordReadAsAbsent)
{
    // Raw bytes that are not a readable password come back as absent, not as a garbled string.
    ASSERT_TRUE(secure.write(RouterCredentialStore::service(), QStringLiteral("10.0.0.1"), QByteArray("\xff\xfe", 2)));
    EXPECT_FALSE(store.password(QStringLiteral("10.0.0.1")));
    // An empty address can be neither read nor written, and an empty password is refused.
    EXPECT_FALSE(store.password(QString()));
    EXPECT_FALSE(store.setPassword(QString(), QStringLiteral("x")));
    EXPECT_FALSE(store.setPassword(QStringLiteral("10.0.0.1"), QString()));
}

TEST(RouterCredentialStoreFailureTest, AFailingStoreReadsAsAbsentAndRefusesWrites)
{
    // A store whose directory can never exist: below a regular file.
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    FileSecureStore broken(dir.filePath(QStringLiteral("file/secure")));
    RouterCredentialStore store(broken);
    // Both the read and the write fail inside the secure store. The credential store reports that
    // as an absent password and a false result.
    EXPECT_FALSE(store.password(QStringLiteral("192.168.0.1")));
    EXPECT_FALSE(store.setPassword(QStringLiteral("192.168.0.1"), QStringLiteral("x")));
}

} // namespace

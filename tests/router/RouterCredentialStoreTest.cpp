#include "router/RouterCredentialStore.h"

#include "platform/linux/FileSecureStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brimly;

namespace {

// A store that refuses everything, standing in for a broken keyring.
class BrokenStore final : public SecureStore {
public:
    std::optional<QByteArray> read(const QString &, const QString &) const override { return std::nullopt; }
    bool write(const QString &, const QString &, const QByteArray &) override { return false; }
    bool remove(const QString &, const QString &) override { return false; }
};

class RouterCredentialStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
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
    EXPECT_EQ(secure.read(QStringLiteral("com.tarnfox.brimly.router"), QStringLiteral("192.168.0.1")), QByteArray("p\xc3\xa4" "55"));

    EXPECT_TRUE(store.setPassword(QStringLiteral("192.168.0.1"), QStringLiteral("new")));
    EXPECT_EQ(store.password(QStringLiteral("192.168.0.1")), QStringLiteral("new"));
}

TEST_F(RouterCredentialStoreTest, ItemsThatAreNotAPasswordReadAsAbsent)
{
    ASSERT_TRUE(secure.write(RouterCredentialStore::service(), QStringLiteral("10.0.0.1"), QByteArray("\xff\xfe", 2)));
    EXPECT_FALSE(store.password(QStringLiteral("10.0.0.1")));
    EXPECT_FALSE(store.password(QString()));
    EXPECT_FALSE(store.setPassword(QString(), QStringLiteral("x")));
    EXPECT_FALSE(store.setPassword(QStringLiteral("10.0.0.1"), QString()));
}

TEST(RouterCredentialStoreFailureTest, AFailingStoreReadsAsAbsentAndRefusesWrites)
{
    BrokenStore broken;
    RouterCredentialStore store(broken);
    EXPECT_FALSE(store.password(QStringLiteral("192.168.0.1")));
    EXPECT_FALSE(store.setPassword(QStringLiteral("192.168.0.1"), QStringLiteral("x")));
}

} // namespace

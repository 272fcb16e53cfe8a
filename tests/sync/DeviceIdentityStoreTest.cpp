#include "platform/linux/FileSecureStore.h"
#include "sync/DeviceIdentityStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brimly;

namespace {

const QString kService = DeviceIdentityStore::service;

} // namespace

TEST(DeviceIdentityStore, FirstStartCreatesAndSecondStartLoadsTheSameIdentity)
{
    QTemporaryDir dir;
    FileSecureStore store(dir.filePath(QStringLiteral("secure")));
    const DeviceIdentity first = DeviceIdentityStore(store).loadOrCreate();
    const DeviceIdentity second = DeviceIdentityStore(store).loadOrCreate();
    EXPECT_EQ(first.deviceId, second.deviceId);
    EXPECT_EQ(first.signingKey.publicKeyRawRepresentation(), second.signingKey.publicKeyRawRepresentation());
    EXPECT_EQ(first.signingKey.publicKeyRawRepresentation().size(), 64);

    const QByteArray storedId = *store.read(kService, QStringLiteral("deviceId"));
    EXPECT_EQ(storedId, first.deviceId.toString(QUuid::WithoutBraces).toUpper().toUtf8());
    EXPECT_EQ(store.read(kService, QStringLiteral("signingKey"))->size(), 32);
    EXPECT_EQ(*store.read(kService, QStringLiteral("signingKeyKind")), QByteArray("software"));
    EXPECT_EQ(first.deviceIdString(), first.deviceId.toString(QUuid::WithoutBraces).toLower());
}

TEST(DeviceIdentityStore, LowerCaseStoredIdLoadsAsTheSameUuid)
{
    QTemporaryDir dir;
    FileSecureStore store(dir.path());
    const DeviceIdentity created = DeviceIdentityStore(store).loadOrCreate();
    store.write(kService, QStringLiteral("deviceId"), created.deviceIdString().toUtf8());
    const auto loaded = DeviceIdentityStore(store).load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->deviceId, created.deviceId);
}

TEST(DeviceIdentityStore, AnyKindOtherThanSecureEnclaveIsASoftwareKey)
{
    QTemporaryDir dir;
    FileSecureStore store(dir.path());
    const DeviceIdentity created = DeviceIdentityStore(store).loadOrCreate();
    store.write(kService, QStringLiteral("signingKeyKind"), "whatever");
    const auto loaded = DeviceIdentityStore(store).load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->signingKey.publicKeyRawRepresentation(), created.signingKey.publicKeyRawRepresentation());
    // Without an enclave an enclave blob cannot be rebuilt: the identity is unreadable.
    store.write(kService, QStringLiteral("signingKeyKind"), "secureEnclave");
    EXPECT_FALSE(DeviceIdentityStore(store).load());
}

TEST(DeviceIdentityStore, AMissingOrBrokenPieceRecreatesTheWholeIdentity)
{
    struct Case {
        const char *name;
        const char *account;
        std::optional<QByteArray> value;
    };
    const Case cases[] = {
        {"kind missing", "signingKeyKind", std::nullopt},
        {"key missing", "signingKey", std::nullopt},
        {"id missing", "deviceId", std::nullopt},
        {"id not a uuid", "deviceId", QByteArray("not-a-uuid")},
        {"id in braces", "deviceId", QByteArray("{3F2504E0-4F89-41D3-9A0C-0305E82C3301}")},
        {"id not utf-8", "deviceId", QByteArray("3F2504E0-4F89-41D3-9A0C-0305E82C330\xff")},
        {"kind not utf-8", "signingKeyKind", QByteArray("\xc3")},
        {"key too short", "signingKey", QByteArray(31, '\x01')},
        {"key zero", "signingKey", QByteArray(32, '\0')},
        {"key above order", "signingKey", QByteArray(32, '\xff')},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        FileSecureStore store(dir.path());
        const DeviceIdentity created = DeviceIdentityStore(store).loadOrCreate();
        if (c.value)
            store.write(kService, QString::fromLatin1(c.account), *c.value);
        else
            store.remove(kService, QString::fromLatin1(c.account));
        EXPECT_FALSE(DeviceIdentityStore(store).load()) << c.name;
        const DeviceIdentity recreated = DeviceIdentityStore(store).loadOrCreate();
        EXPECT_NE(recreated.deviceId, created.deviceId) << c.name;
        EXPECT_NE(recreated.signingKey.publicKeyRawRepresentation(), created.signingKey.publicKeyRawRepresentation())
            << c.name;
        EXPECT_EQ(DeviceIdentityStore(store).load(), recreated) << c.name;
    }
}

TEST(DeviceIdentityStore, RawScalarRoundTripsAndGeneratedKeysAreCompact)
{
    for (int i = 0; i < 8; ++i) {
        const P256SigningKey key = P256SigningKey::generate();
        const auto rebuilt = P256SigningKey::fromRawScalar(key.rawRepresentation());
        ASSERT_TRUE(rebuilt);
        EXPECT_EQ(rebuilt->publicKeyRawRepresentation(), key.publicKeyRawRepresentation());
        // Y is the smaller root: p - Y >= Y, so the top bit of Y below p/2 holds.
        const QByteArray y = key.publicKeyRawRepresentation().mid(32);
        const QByteArray halfP = QByteArray::fromHex("7fffffff800000008000000000000000000000007fffffffffffffffffffffff");
        EXPECT_LE(y.toHex(), halfP.toHex());
    }
}

/*
 * Tests DeviceIdentityStore over a file-backed secure store, where an identity is three items
 * (device id, signing key, key kind) under one service, created on first start and loaded
 * afterwards. The tests check that failing reads or writes throw DeviceIdentityStoreError without
 * changing or deleting what is stored, that a missing or damaged item makes load() fail and
 * loadOrCreate() replace the whole identity, and that the stored formats are as expected.
 * FailingSecureStore wraps the real store to inject failures and count the writes and removes made
 * through it.
 */
#include "SyncTestSupport.h"
#include "platform/linux/FileSecureStore.h"
#include "sync/DeviceIdentityStore.h"

#include "support/ExhaustedDescriptors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brimly;
using brimly::test::ExhaustedDescriptors;
using brimly::test::FailingSecureStore;

namespace {

const QString kService = DeviceIdentityStore::service;
const QStringList kAccounts {QStringLiteral("deviceId"), QStringLiteral("signingKey"), QStringLiteral("signingKeyKind")};

// Snapshots the raw bytes of every identity item in kAccounts order, so two snapshots compare
// equal only if no item changed.
QList<QByteArray> storedItems(const FileSecureStore &store)
{
    QList<QByteArray> items;
    for (const QString &account : kAccounts)
        items.append(store.read(kService, account).data);
    return items;
}

} // namespace

// Running out of descriptors at start-up must not look like a first start: the stored
// identity stays as it is and is loaded again once the store can be read.
TEST(DeviceIdentityStore, UnreadableStoreFailsInsteadOfMakingANewIdentity)
{
    QTemporaryDir dir;
    FileSecureStore files(dir.filePath(QStringLiteral("secure")));
    const DeviceIdentity created = DeviceIdentityStore(files).loadOrCreate();
    // The baseline is taken after creation, so any later change to the stored items shows up as a
    // difference.
    const QList<QByteArray> before = storedItems(files);
    {
        ExhaustedDescriptors descriptors;
        ASSERT_TRUE(descriptors.exhausted());
        // With no descriptors left the items cannot be read; loadOrCreate must throw instead of
        // treating them as absent and writing a new identity.
        EXPECT_THROW(DeviceIdentityStore(files).loadOrCreate(), DeviceIdentityStoreError);
    }
    // The inner scope has released the descriptors, so the store is readable again and the
    // original identity loads unchanged.
    EXPECT_EQ(storedItems(files), before);
    EXPECT_EQ(DeviceIdentityStore(files).loadOrCreate(), created);

    FailingSecureStore failing(files);
    failing.failReads = true;
    EXPECT_THROW(DeviceIdentityStore(failing).loadOrCreate(), DeviceIdentityStoreError);
    // The counters prove that after the failed read no write or remove was even attempted.
    EXPECT_EQ(failing.writes, 0);
    EXPECT_EQ(failing.removes, 0);
    EXPECT_EQ(storedItems(files), before);
}

// A new identity that cannot be saved is not used, and saving never deletes an item first.
TEST(DeviceIdentityStore, NewIdentityIsUsedOnlyOnceSavedAndSavingNeverDeletes)
{
    QTemporaryDir dir;
    FileSecureStore files(dir.filePath(QStringLiteral("secure")));
    FailingSecureStore failing(files);
    failing.failWrites = true;
    EXPECT_THROW(DeviceIdentityStore(failing).loadOrCreate(), DeviceIdentityStoreError);
    // The failed save leaves nothing loadable in the underlying store, so the unsaved identity is
    // never picked up later.
    EXPECT_FALSE(DeviceIdentityStore(files).load());

    failing.failWrites = false;
    const DeviceIdentity created = DeviceIdentityStore(failing).loadOrCreate();
    // Saving over an existing identity must rewrite its items in place; the remove counter staying
    // at zero shows no item was deleted first.
    EXPECT_TRUE(DeviceIdentityStore(failing).save(DeviceIdentity {QUuid::createUuid(), P256SigningKey::generate()}));
    EXPECT_EQ(failing.removes, 0);
    // The underlying store now holds the second identity, not the one loadOrCreate made.
    EXPECT_NE(DeviceIdentityStore(files).load(), created);
}

TEST(DeviceIdentityStore, FirstStartCreatesAndSecondStartLoadsTheSameIdentity)
{
    QTemporaryDir dir;
    FileSecureStore store(dir.filePath(QStringLiteral("secure")));
    const DeviceIdentity first = DeviceIdentityStore(store).loadOrCreate();
    const DeviceIdentity second = DeviceIdentityStore(store).loadOrCreate();
    EXPECT_EQ(first.deviceId, second.deviceId);
    EXPECT_EQ(first.signingKey.publicKeyRawRepresentation(), second.signingKey.publicKeyRawRepresentation());
    // The raw public key is 64 bytes, X then Y at 32 bytes each, which the mid(32) split in the
    // last test also relies on.
    EXPECT_EQ(first.signingKey.publicKeyRawRepresentation().size(), 64);

    const QByteArray storedId = store.read(kService, QStringLiteral("deviceId")).data;
    // The stored id is upper case without braces, while deviceIdString() is lower case; both name
    // the same UUID.
    EXPECT_EQ(storedId, first.deviceId.toString(QUuid::WithoutBraces).toUpper().toUtf8());
    EXPECT_EQ(store.read(kService, QStringLiteral("signingKey")).data.size(), 32);
    EXPECT_EQ(store.read(kService, QStringLiteral("signingKeyKind")).data, QByteArray("software"));
    EXPECT_EQ(first.deviceIdString(), first.deviceId.toString(QUuid::WithoutBraces).toLower());
}

TEST(DeviceIdentityStore, LowerCaseStoredIdLoadsAsTheSameUuid)
{
    QTemporaryDir dir;
    FileSecureStore store(dir.path());
    const DeviceIdentity created = DeviceIdentityStore(store).loadOrCreate();
    // The id is rewritten in lower case; loading must still parse it as the same UUID.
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
    // Each case damages one item of a freshly created identity, removing it when value is nullopt
    // and otherwise overwriting it with the bad bytes.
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
        // loadOrCreate replaces all three items, not just the damaged one: both the id and the key
        // differ from the originals.
        EXPECT_NE(recreated.deviceId, created.deviceId) << c.name;
        EXPECT_NE(recreated.signingKey.publicKeyRawRepresentation(), created.signingKey.publicKeyRawRepresentation())
            << c.name;
        // The replacement was persisted: a new store object reads back the same identity.
        EXPECT_EQ(DeviceIdentityStore(store).load(), recreated) << c.name;
    }
}

TEST(DeviceIdentityStore, RawScalarRoundTripsAndGeneratedKeysAreCompact)
{
    for (int i = 0; i < 8; ++i) {
        const P256SigningKey key = P256SigningKey::generate();
        // Rebuilding from the 32-byte scalar must give back the same public key.
        const auto rebuilt = P256SigningKey::fromRawScalar(key.rawRepresentation());
        ASSERT_TRUE(rebuilt);
        EXPECT_EQ(rebuilt->publicKeyRawRepresentation(), key.publicKeyRawRepresentation());
        // Y is the smaller root: p - Y >= Y, so the top bit of Y below p/2 holds.
        const QByteArray y = key.publicKeyRawRepresentation().mid(32);
        const QByteArray halfP = QByteArray::fromHex("7fffffff800000008000000000000000000000007fffffffffffffffffffffff");
        // Both sides are 64 lower-case hex digits, so comparing them as text orders them as
        // numbers.
        EXPECT_LE(y.toHex(), halfP.toHex());
    }
}

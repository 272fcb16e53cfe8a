/*
 * These tests check SyncCrypto against fixed outputs and against the openssl command-line tool.
 * They cover HKDF-SHA256, the pairing confirmation tag, P-256 signatures checked against raw
 * 64-byte public keys, and strict base64. Small file helpers and publicKeyPem move keys, messages
 * and signatures between the library and the openssl tool through a temporary directory.
 * Signatures made here are verified by the tool, and a key and signature made by the tool are
 * verified here.
 */
#include "sync/DeviceIdentityStore.h"
#include "sync/OpenSslUtil.h"
#include "sync/SyncCrypto.h"
#include "support/NetworkSandbox.h"

#include <QFile>
#include <QTemporaryDir>

#include <openssl/pem.h>

#include <gtest/gtest.h>

using namespace brimly;

namespace {

// This turns a hex literal into bytes for the fixed test inputs.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// This is true only if the file opened and every byte was written.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// If the file cannot be opened, this returns an empty array, which looks the same as an empty
// file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// This builds an OpenSSL key from the raw 64-byte form and writes it as a PEM
// SubjectPublicKeyInfo, the form that openssl dgst -verify reads.
QByteArray publicKeyPem(const QByteArray &raw)
{
    const openssl::PkeyPtr key = openssl::publicKeyFromRaw(raw);
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key.get());
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    // The bytes are copied out before BIO_free, because data points into the BIO's own buffer.
    QByteArray pem(data, static_cast<qsizetype>(length));
    BIO_free(bio);
    return pem;
}

} // namespace

// The three byte strings and the 42-byte output length must produce exactly this output.
TEST(SyncCrypto, HkdfMatchesRfc5869TestCase1)
{
    const QByteArray okm = SyncCrypto::hkdfSha256(hex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b"),
                                                  hex("000102030405060708090a0b0c"), hex("f0f1f2f3f4f5f6f7f8f9"), 42);
    EXPECT_EQ(okm.toHex(), QByteArray("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf3400720"
                                      "8d5b887185865"));
}

TEST(SyncCrypto, ConfirmationTagKnownAnswer)
{
    // Computed independently with: openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt key:K7PX2M
    //   -kdfopt hexsalt:000102...1f -kdfopt info:<initiator><responder> HKDF
    const QByteArray salt = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const QString initiator = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
    const QString responder = QStringLiteral("c56a4180-65aa-42ec-a945-5fd21dec0538");
    const QByteArray expected = hex("fbf957ecba76dfc3a96eedc917f1291b72e5383c5339108437f4c447d86f3304");
    // The upper-case and lower-case forms of the code must give the same tag, so the code's case
    // is normalised. Swapping initiator and responder must change the tag.
    EXPECT_EQ(SyncCrypto::confirmationTag(QStringLiteral("K7PX2M"), salt, initiator, responder), expected);
    EXPECT_EQ(SyncCrypto::confirmationTag(QStringLiteral("k7px2m"), salt, initiator, responder), expected);
    EXPECT_NE(SyncCrypto::confirmationTag(QStringLiteral("K7PX2M"), salt, responder, initiator), expected);
    EXPECT_EQ(SyncCrypto::confirmationTag(QStringLiteral("K7PX2M"), QByteArray(), initiator, responder).size(), 32);
}

// A signature made with a fresh key verifies against the raw public key. It stops verifying if one
// character of the payload changes or if another key is used.
TEST(SyncCrypto, SignatureVerifiesAgainstRawPublicKey)
{
    const P256SigningKey key = P256SigningKey::generate();
    const UnpairPayload payload {QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301")};
    const QByteArray signature = key.signature(SyncCrypto::canonicalBytes(payload));
    // The signature is DER-encoded: it starts with the SEQUENCE tag 0x30 and is at most 72 bytes
    // long.
    EXPECT_LE(signature.size(), 72);
    EXPECT_EQ(static_cast<unsigned char>(signature.at(0)), 0x30);
    EXPECT_TRUE(SyncCrypto::verify(payload, signature, key.publicKeyRawRepresentation()));

    UnpairPayload changed = payload;
    changed.deviceId[0] = QLatin1Char('4');
    EXPECT_FALSE(SyncCrypto::verify(changed, signature, key.publicKeyRawRepresentation()));
    EXPECT_FALSE(SyncCrypto::verify(payload, signature, P256SigningKey::generate().publicKeyRawRepresentation()));
}

// Each malformed input must make verify return false rather than fail some other way. The cases
// are a key with a flipped bit in its last byte, a 63-byte key, an empty signature, a signature
// missing its last byte, one with an extra trailing byte, and plain text.
TEST(SyncCrypto, VerifyReturnsFalseForBadKeysAndSignatures)
{
    const P256SigningKey key = P256SigningKey::generate();
    const UnpairPayload payload {QStringLiteral("x")};
    const QByteArray signature = key.signature(SyncCrypto::canonicalBytes(payload));
    QByteArray offCurve = key.publicKeyRawRepresentation();
    offCurve[63] = static_cast<char>(offCurve[63] ^ 1);
    EXPECT_FALSE(SyncCrypto::verify(payload, signature, offCurve));
    EXPECT_FALSE(SyncCrypto::verify(payload, signature, key.publicKeyRawRepresentation().left(63)));
    EXPECT_FALSE(SyncCrypto::verify(payload, signature, QByteArray(64, '\0')));
    EXPECT_FALSE(SyncCrypto::verify(payload, QByteArray(), key.publicKeyRawRepresentation()));
    EXPECT_FALSE(SyncCrypto::verify(payload, signature.left(signature.size() - 1), key.publicKeyRawRepresentation()));
    EXPECT_FALSE(SyncCrypto::verify(payload, signature + '\0', key.publicKeyRawRepresentation()));
    EXPECT_FALSE(SyncCrypto::verify(payload, QByteArray("garbage"), key.publicKeyRawRepresentation()));
}

// A key and signature made here must pass the openssl tool's own check, which prints "Verified
// OK".
TEST(SyncCrypto, SignatureMadeHereVerifiesWithOpenSslCommand)
{
    QTemporaryDir dir;
    const P256SigningKey key = P256SigningKey::generate();
    const QByteArray message = "{\"deviceId\":\"3f2504e0-4f89-41d3-9a0c-0305e82c3301\"}";
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("msg")), message));
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("sig")), key.signature(message)));
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("pub.pem")), publicKeyPem(key.publicKeyRawRepresentation())));
    QString output;
    EXPECT_TRUE(test::runCommand({QStringLiteral("openssl"), QStringLiteral("dgst"), QStringLiteral("-sha256"),
                                  QStringLiteral("-verify"), dir.filePath(QStringLiteral("pub.pem")),
                                  QStringLiteral("-signature"), dir.filePath(QStringLiteral("sig")),
                                  dir.filePath(QStringLiteral("msg"))},
                                 &output))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Verified OK")));
}

// Here the key and signature come from the openssl tool, and verifyBytes must accept them against
// the raw form of the public key.
TEST(SyncCrypto, SignatureMadeByOpenSslCommandVerifiesHere)
{
    QTemporaryDir dir;
    const QString keyPath = dir.filePath(QStringLiteral("key.pem"));
    const QString pubPath = dir.filePath(QStringLiteral("pub.der"));
    const QString msgPath = dir.filePath(QStringLiteral("msg"));
    const QString sigPath = dir.filePath(QStringLiteral("sig"));
    const QByteArray message = "{\"deviceId\":\"c56a4180-65aa-42ec-a945-5fd21dec0538\"}";
    ASSERT_TRUE(writeFile(msgPath, message));
    ASSERT_TRUE(test::runCommand({QStringLiteral("openssl"), QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                                  QStringLiteral("EC"), QStringLiteral("-pkeyopt"),
                                  QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-out"), keyPath}));
    ASSERT_TRUE(test::runCommand({QStringLiteral("openssl"), QStringLiteral("pkey"), QStringLiteral("-in"), keyPath,
                                  QStringLiteral("-pubout"), QStringLiteral("-outform"), QStringLiteral("DER"),
                                  QStringLiteral("-out"), pubPath}));
    ASSERT_TRUE(test::runCommand({QStringLiteral("openssl"), QStringLiteral("dgst"), QStringLiteral("-sha256"),
                                  QStringLiteral("-sign"), keyPath, QStringLiteral("-out"), sigPath, msgPath}));
    const QByteArray spki = readFile(pubPath);
    // A P-256 public key in DER SubjectPublicKeyInfo form is 91 bytes long. Byte 26 is the 0x04
    // marker of an uncompressed point, so the last 64 bytes are the raw x and y coordinates.
    ASSERT_EQ(spki.size(), 91);
    ASSERT_EQ(static_cast<unsigned char>(spki.at(26)), 0x04);
    const QByteArray raw = spki.right(64);
    EXPECT_TRUE(SyncCrypto::verifyBytes(message, readFile(sigPath), raw));
    // A single appended space in the message must make verification fail.
    EXPECT_FALSE(SyncCrypto::verifyBytes(message + ' ', readFile(sigPath), raw));
}

// Only standard-alphabet input with correct padding decodes. Inputs with missing or short padding,
// whitespace anywhere, padding in the middle or in excess, the URL-safe characters, stray symbols,
// or a last character that re-encoding the decoded bytes would not produce all give nullopt.
TEST(SyncCrypto, StrictBase64)
{
    struct Case {
        const char *text;
        std::optional<QByteArray> expected;
    };
    const Case cases[] = {
        {"", QByteArray()},
        {"Zg==", QByteArray("f")},
        {"Zm8=", QByteArray("fo")},
        {"Zm9v", QByteArray("foo")},
        {"+/+/", QByteArray::fromHex("fbffbf")},
        {"Zg", std::nullopt},
        {"Zg=", std::nullopt},
        {"Zm9v\n", std::nullopt},
        {" Zm9v", std::nullopt},
        {"Zm 9v", std::nullopt},
        {"Z===", std::nullopt},
        {"Zg==Zg==", std::nullopt},
        {"=Zg=", std::nullopt},
        {"-_-_", std::nullopt},
        {"Zm9v!", std::nullopt},
        {"Zh==", std::nullopt},
        {"cG+=", std::nullopt},
        {"Zm9=", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SyncCrypto::decodeBase64Strict(QString::fromLatin1(c.text)), c.expected) << c.text;
    // A character outside Latin-1, here é, is rejected.
    EXPECT_EQ(SyncCrypto::decodeBase64Strict(QStringLiteral("Zm9\u00e9")), std::nullopt);
    // The encoder adds padding, so two bytes come out as four characters ending in '='.
    EXPECT_EQ(SyncCrypto::base64(QByteArray("fo")), QStringLiteral("Zm8="));
}

/*
 * Tests how TLSIdentity::loadOrCreate creates, stores and repairs a P-256 TLS key and its
 * self-signed certificate in a FileSecureStore kept in a per-test temporary directory. Most tests
 * first call loadOrCreate on the empty store to create the identity. They then overwrite, remove
 * or block the stored items and call it again. The result is judged by whether
 * publicKeyRawRepresentation stayed the same (key kept) or changed (key regenerated), by the
 * certificate DER, and by the lines found in syncLog(). The last tests parse the certificate with
 * OpenSSL to check its exact fields and time encodings, and pin the wording of every error
 * description.
 */
#include "SyncTestSupport.h"

#include "support/ExhaustedDescriptors.h"
#include "support/TempDir.h"
#include "sync/OpenSslUtil.h"
#include "sync/SyncCrypto.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>

using namespace brimly;
using namespace brimly::test;

namespace {

// The tests read and write the store items directly by this tag, key service and certificate
// label. If these stop matching what loadOrCreate uses for the tag, the tests would damage items
// the code never reads.
const QString kTag = QStringLiteral("v2");
const QString kKeyService = QStringLiteral("com.tarnfox.brimly.tlsIdentity.v2");
const QString kLabel = QStringLiteral("Brimly TLS Identity (v2)");

// Returns a null X509Ptr when the bytes are not a DER certificate, so callers assert on it before
// use.
openssl::X509Ptr parse(const QByteArray &der)
{
    // d2i_X509 advances the pointer it is given, so a local cursor is passed rather than the
    // QByteArray's own data pointer.
    const auto *cursor = reinterpret_cast<const unsigned char *>(der.constData());
    return openssl::X509Ptr(d2i_X509(nullptr, &cursor, der.size()));
}

// The buffer starts zeroed, so a name without a common name yields an empty string rather than
// stack garbage. A longer common name is cut to fit the 256 bytes.
QString commonName(const X509_NAME *name)
{
    char buffer[256] = {};
    X509_NAME_get_text_by_NID(name, NID_commonName, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

// Produces a fresh, unencrypted P-256 private key in PEM form that is unrelated to the stored
// identity. It is used to make certificates that belong to a different key.
QByteArray newKeyPem()
{
    const openssl::PkeyPtr key = openssl::generateP256Key();
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    // BIO_get_mem_data only points into the BIO's own buffer, so the bytes are copied into the
    // QByteArray before BIO_free releases them.
    const long length = BIO_get_mem_data(bio, &data);
    QByteArray pem(data, static_cast<qsizetype>(length));
    BIO_free(bio);
    return pem;
}

// Each test gets a fresh temporary directory, so every test starts with an empty secure store.
class TLSIdentityTest : public ::testing::Test {
protected:
    TempHome home;
    QTemporaryDir dir;
    // dir is declared before store and is therefore constructed first, so dir.filePath is valid
    // when the store is built.
    FileSecureStore store {dir.filePath(QStringLiteral("secure"))};
};

} // namespace

TEST_F(TLSIdentityTest, FirstStartCreatesAndSecondStartLoadsTheSameKey)
{
    const TLSIdentity first = TLSIdentity::loadOrCreate(store, kTag);
    // 64 bytes is the uncompressed P-256 point without its leading format byte: 32 bytes of X and
    // 32 bytes of Y.
    ASSERT_EQ(first.publicKeyRawRepresentation().size(), 64);
    const QString hex = SyncCrypto::hexPrefix(first.publicKeyRawRepresentation());
    EXPECT_EQ(hex.size(), 12);
    // The expected line ends in the newline, so the logged prefix must be exactly those 12 hex
    // characters and nothing more.
    EXPECT_TRUE(syncLog().contains(QStringLiteral("Z TLSIdentity loaded, pubkey ") + hex + QLatin1Char('\n')))
        << syncLog().toStdString();

    // A second start must load the stored identity. It must give the same key and byte-identical
    // certificate, and log no repair.
    const TLSIdentity second = TLSIdentity::loadOrCreate(store, kTag);
    EXPECT_EQ(second.publicKeyRawRepresentation(), first.publicKeyRawRepresentation());
    EXPECT_EQ(second.certificateDer(), first.certificateDer());
    EXPECT_FALSE(syncLog().contains(QStringLiteral("self-healing")));

    // Both stored files must be readable and writable only by their owner. Masking st_mode with
    // 0777 drops the file-type bits before comparing with 0600. The file names must carry the tag
    // so that identities of other tags do not share files.
    for (const QString &path : {store.itemPath(kKeyService, QStringLiteral("privateKey")),
                                store.itemPath(kLabel, QStringLiteral("certificate"))}) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_TRUE(QFileInfo(path).fileName().contains(QStringLiteral("v2")));
    }
}

TEST_F(TLSIdentityTest, CertificateOfAnotherKeyIsRegenerated)
{
    const TLSIdentity original = TLSIdentity::loadOrCreate(store, kTag);
    // A certificate that parses but was made for another key stands in place of the stored one.
    // The fixed second count only gives the certificate a definite validity start.
    const QByteArray foreign = TLSIdentity::createCertificate(newKeyPem(), kLabel, 1'700'000'000);
    ASSERT_FALSE(foreign.isEmpty());
    store.write(kLabel, QStringLiteral("certificate"), foreign);

    // A key and certificate that do not belong together count as a broken identity. The whole
    // identity is regenerated under a new key, and the resolve failure and the regeneration are
    // both logged.
    const TLSIdentity healed = TLSIdentity::loadOrCreate(store, kTag);
    EXPECT_NE(healed.publicKeyRawRepresentation(), original.publicKeyRawRepresentation());
    const QString log = syncLog();
    EXPECT_TRUE(log.contains(QStringLiteral(
        "TLSIdentity resolve failed (Couldn't look up the TLS identity (status -25300).), self-healing \u2014 TLS key "
        "will change, pairings must be redone\n")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("TLSIdentity regenerated, pubkey ")
                             + SyncCrypto::hexPrefix(healed.publicKeyRawRepresentation()) + QLatin1Char('\n')));
    // A third start loads the healed identity unchanged, which shows the regenerated key and
    // certificate were written back to the store.
    EXPECT_EQ(TLSIdentity::loadOrCreate(store, kTag).publicKeyRawRepresentation(), healed.publicKeyRawRepresentation());
}

TEST_F(TLSIdentityTest, UnreadableKeyIsReplacedAndTheIdentityHealed)
{
    const TLSIdentity original = TLSIdentity::loadOrCreate(store, kTag);
    // Bytes that do not parse as a key make the stored key unusable, so a new key replaces it.
    store.write(kKeyService, QStringLiteral("privateKey"), "not a key");
    const TLSIdentity healed = TLSIdentity::loadOrCreate(store, kTag);
    EXPECT_NE(healed.publicKeyRawRepresentation(), original.publicKeyRawRepresentation());
    EXPECT_TRUE(syncLog().contains(QStringLiteral("TLSIdentity regenerated, pubkey ")));
}

TEST_F(TLSIdentityTest, UnreadableCertificateIsRemadeForTheSameKey)
{
    const TLSIdentity original = TLSIdentity::loadOrCreate(store, kTag);
    // A certificate that does not parse is only remade for the existing key. Unlike a certificate
    // of another key, this is not logged as self-healing and the key survives.
    store.write(kLabel, QStringLiteral("certificate"), "garbage");
    const TLSIdentity reloaded = TLSIdentity::loadOrCreate(store, kTag);
    EXPECT_EQ(reloaded.publicKeyRawRepresentation(), original.publicKeyRawRepresentation());
    EXPECT_NE(reloaded.certificateDer(), original.certificateDer());
    EXPECT_FALSE(syncLog().contains(QStringLiteral("self-healing")));
}

TEST_F(TLSIdentityTest, OtherTagsAreLeftAloneAndLegacyCertificatesRemoved)
{
    // The v1 identity is created first. Creating it must not count as a legacy clean-up.
    const TLSIdentity v1 = TLSIdentity::loadOrCreate(store, QStringLiteral("v1"));
    EXPECT_FALSE(syncLog().contains(QStringLiteral("legacy")));
    // An item under the old device label stands for a certificate left by earlier releases.
    // Loading v2 must delete it and log the removal.
    store.write(QStringLiteral("Brimly Device"), QStringLiteral("certificate"), "old");
    const TLSIdentity v2 = TLSIdentity::loadOrCreate(store, kTag);
    EXPECT_NE(v1.publicKeyRawRepresentation(), v2.publicKeyRawRepresentation());
    EXPECT_TRUE(store.read(QStringLiteral("Brimly Device"), QStringLiteral("certificate")).isNotFound());
    EXPECT_TRUE(syncLog().contains(QStringLiteral("TLSIdentity removed legacy \"Brimly Device\" certificates\n")));
    // The v1 key still loads unchanged after v2 was created, so work on one tag leaves the items
    // of other tags alone.
    EXPECT_EQ(TLSIdentity::loadOrCreate(store, QStringLiteral("v1")).publicKeyRawRepresentation(),
              v1.publicKeyRawRepresentation());
}

// A store that cannot be read is not a broken identity: nothing is deleted or regenerated,
// loading fails, and the same key is found once the store reads again.
TEST_F(TLSIdentityTest, UnreadableStoreFailsWithoutRegenerating)
{
    const QString keyPath = store.itemPath(kKeyService, QStringLiteral("privateKey"));
    const QString certificatePath = store.itemPath(kLabel, QStringLiteral("certificate"));
    // Each case makes the store unreadable in a different way. One exhausts the process's file
    // descriptors; the other puts a directory where the certificate file should be.
    struct Case {
        const char *name;
        bool exhaustDescriptors;
        bool directoryForCertificate;
    };
    const Case cases[] = {
        {"descriptors exhausted", true, false},
        {"directory in place of the certificate", false, true},
    };
    const TLSIdentity original = TLSIdentity::loadOrCreate(store, kTag);
    for (const Case &c : cases) {
        // The stored key bytes are captured before each case so the test can prove afterwards that
        // the case did not rewrite the key.
        const QByteArray key = store.read(kKeyService, QStringLiteral("privateKey")).data;
        if (c.directoryForCertificate) {
            ASSERT_TRUE(QFile::remove(certificatePath));
            // The directory gets an entry inside it, so the path still cannot be opened or
            // replaced as a plain file.
            ASSERT_TRUE(QDir().mkpath(certificatePath + QStringLiteral("/inside")));
        }
        {
            // The descriptors are held only inside this block. They are released before the checks
            // below, which need to open the store files themselves.
            std::optional<ExhaustedDescriptors> descriptors;
            if (c.exhaustDescriptors) {
                descriptors.emplace();
                ASSERT_TRUE(descriptors->exhausted());
            }
            // Only a TLSIdentityError of kind storeUnavailable passes. Returning normally reaches
            // ADD_FAILURE, and any other exception escapes and fails the test.
            try {
                TLSIdentity::loadOrCreate(store, kTag);
                ADD_FAILURE() << c.name << ": loaded although the store could not be read";
            } catch (const TLSIdentityError &error) {
                EXPECT_EQ(error.kind(), TLSIdentityError::Kind::storeUnavailable) << c.name;
            }
        }
        EXPECT_EQ(store.read(kKeyService, QStringLiteral("privateKey")).data, key) << c.name;
        EXPECT_FALSE(syncLog().contains(QStringLiteral("self-healing"))) << c.name;
        // The certificate file is restored from the original DER so the next load can find the
        // same identity.
        if (c.directoryForCertificate) {
            ASSERT_TRUE(QDir(certificatePath).removeRecursively());
            ASSERT_TRUE(store.write(kLabel, QStringLiteral("certificate"), original.certificateDer()));
        }
        // Once the store reads again, the original key is found and its file still exists, so the
        // failed load deleted nothing.
        EXPECT_EQ(TLSIdentity::loadOrCreate(store, kTag).publicKeyRawRepresentation(),
                  original.publicKeyRawRepresentation())
            << c.name;
        EXPECT_TRUE(QFile::exists(keyPath));
    }
}

// A certificate that cannot be stored is not a reason to throw away the stored key.
TEST_F(TLSIdentityTest, FailedWriteKeepsTheStoredKey)
{
    const TLSIdentity original = TLSIdentity::loadOrCreate(store, kTag);
    const QByteArray key = store.read(kKeyService, QStringLiteral("privateKey")).data;
    // With the certificate gone, loadOrCreate must write a new one, and FailingSecureStore makes
    // that write fail.
    ASSERT_TRUE(store.remove(kLabel, QStringLiteral("certificate")));
    FailingSecureStore failing(store);
    failing.failWrites = true;
    EXPECT_THROW(TLSIdentity::loadOrCreate(failing, kTag), TLSIdentityError);
    // A failed certificate write must neither remove any item nor change the stored key, and it is
    // not logged as self-healing.
    EXPECT_EQ(failing.removes, 0);
    EXPECT_EQ(store.read(kKeyService, QStringLiteral("privateKey")).data, key);
    EXPECT_FALSE(syncLog().contains(QStringLiteral("self-healing")));

    // With writes allowed again, the certificate is written for the same stored key.
    failing.failWrites = false;
    EXPECT_EQ(TLSIdentity::loadOrCreate(failing, kTag).publicKeyRawRepresentation(),
              original.publicKeyRawRepresentation());
}

TEST_F(TLSIdentityTest, CertificateHasExactlyTheRequiredShape)
{
    const TLSIdentity identity = TLSIdentity::loadOrCreate(store, kTag);
    const openssl::X509Ptr certificate = parse(identity.certificateDer());
    ASSERT_TRUE(certificate);
    // X509_get_version is zero-based, so X509_VERSION_3 stands for a version 3 certificate.
    EXPECT_EQ(X509_get_version(certificate.get()), X509_VERSION_3);

    // Serial: positive INTEGER in minimal form of at most 20 significant bytes.
    const ASN1_INTEGER *serial = X509_get0_serialNumber(certificate.get());
    unsigned char *serialDer = nullptr;
    // The DER form is tag byte, length byte, then the content bytes. Reading serialDer[1] as the
    // length assumes the short length form, which holds for content of up to 127 bytes. A total
    // above 2 guarantees at least one content byte.
    const int serialLength = i2d_ASN1_INTEGER(serial, &serialDer);
    ASSERT_GT(serialLength, 2);
    const QByteArray content(reinterpret_cast<const char *>(serialDer) + 2, serialDer[1]);
    OPENSSL_free(serialDer);
    // 21 allows 20 significant bytes plus one leading zero byte that keeps the value positive.
    EXPECT_LE(content.size(), 21);
    EXPECT_EQ(static_cast<unsigned char>(content[0]) & 0x80, 0);
    // A leading zero byte is allowed only when the next byte has its high bit set. For example,
    // the serial 0x80 must be encoded as 00 80, while 00 7F would not be minimal.
    if (content[0] == 0) {
        EXPECT_NE(static_cast<unsigned char>(content[1]) & 0x80, 0);
    }

    EXPECT_EQ(commonName(X509_get_subject_name(certificate.get())), kLabel);
    // Subject equals issuer, so the certificate is self-signed. The name holds just the common
    // name, and the certificate carries no extensions and no unique IDs.
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(certificate.get()), X509_get_issuer_name(certificate.get())), 0);
    EXPECT_EQ(X509_NAME_entry_count(X509_get_subject_name(certificate.get())), 1);
    EXPECT_EQ(X509_get_ext_count(certificate.get()), 0);
    const ASN1_BIT_STRING *issuerUid = nullptr;
    const ASN1_BIT_STRING *subjectUid = nullptr;
    X509_get0_uids(certificate.get(), &issuerUid, &subjectUid);
    EXPECT_EQ(issuerUid, nullptr);
    EXPECT_EQ(subjectUid, nullptr);
    EXPECT_EQ(X509_get_signature_nid(certificate.get()), NID_ecdsa_with_SHA256);
    // The signature must verify with the certificate's own public key, and that key must be the
    // identity's key.
    EXPECT_EQ(X509_verify(certificate.get(), X509_get0_pubkey(certificate.get())), 1);
    EXPECT_EQ(openssl::rawPublicKey(X509_get0_pubkey(certificate.get())), identity.publicKeyRawRepresentation());

    int days = 0;
    int seconds = 0;
    // ASN1_TIME_diff returns 1 on success and splits the span into whole days plus leftover
    // seconds, so a validity of exactly 3650 days gives 3650 and 0.
    ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(certificate.get()),
                             X509_get0_notAfter(certificate.get())),
              1);
    EXPECT_EQ(days, 3650);
    EXPECT_EQ(seconds, 0);
    EXPECT_EQ(ASN1_STRING_type(X509_get0_notBefore(certificate.get())), V_ASN1_UTCTIME);
}

TEST_F(TLSIdentityTest, ValidityUsesGeneralizedTimeFrom2050)
{
    const QByteArray keyPem = newKeyPem();
    // 2045-01-01: not before in UTCTime, not after (2054-12-30) in GeneralizedTime.
    const openssl::X509Ptr late = parse(TLSIdentity::createCertificate(keyPem, kLabel, 2'366'841'600));
    ASSERT_TRUE(late);
    EXPECT_EQ(ASN1_STRING_type(X509_get0_notBefore(late.get())), V_ASN1_UTCTIME);
    EXPECT_EQ(ASN1_STRING_type(X509_get0_notAfter(late.get())), V_ASN1_GENERALIZEDTIME);
    // The GeneralizedTime text is YYYYMMDDHHMMSSZ and lands on midnight, as the start time does.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(X509_get0_notAfter(late.get())))),
              QByteArray("20541230000000Z"));
    // 2024-03-07T21:04:05Z: both in UTCTime, to the second.
    const openssl::X509Ptr early = parse(TLSIdentity::createCertificate(keyPem, kLabel, 1'709'845'445));
    ASSERT_TRUE(early);
    // The UTCTime text is YYMMDDHHMMSSZ and keeps the start time to the second, with no rounding.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(X509_get0_notBefore(early.get())))),
              QByteArray("240307210405Z"));
    EXPECT_EQ(ASN1_STRING_type(X509_get0_notAfter(early.get())), V_ASN1_UTCTIME);
}

TEST_F(TLSIdentityTest, ErrorTextsReadAsSpecified)
{
    // An empty reason is written as "unknown".
    EXPECT_EQ(TLSIdentityError::keyGenerationFailed({}).description(), QStringLiteral("Couldn't generate a TLS key: unknown"));
    EXPECT_EQ(TLSIdentityError::keyGenerationFailed(QStringLiteral("boom")).description(),
              QStringLiteral("Couldn't generate a TLS key: boom"));
    // Status codes are printed as given, including negative values and zero.
    EXPECT_EQ(TLSIdentityError::keychainAddFailed(-25299).description(),
              QStringLiteral("Couldn't store the TLS certificate (status -25299)."));
    EXPECT_EQ(TLSIdentityError::identityLookupFailed(0).description(),
              QStringLiteral("Couldn't look up the TLS identity (status 0)."));
    EXPECT_EQ(TLSIdentityError::publicKeyExtractionFailed().description(),
              QStringLiteral("Couldn't read the TLS public key."));
    EXPECT_EQ(TLSIdentityError::storeUnavailable(QStringLiteral("disk gone")).description(),
              QStringLiteral("Couldn't read the TLS identity from the secure store: disk gone"));
}

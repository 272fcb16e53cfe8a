/*
 * Loads the device's TLS private key and self-signed certificate from the secure store, and
 * creates or replaces them when needed. loadOrCreate drives a TLSIdentityResolver, which reads or
 * generates a PEM key, reads or builds a DER certificate, checks that the certificate carries that
 * key, and extracts the raw public key. If a step throws and the store itself did not fail, both
 * stored pieces are deleted and resolution runs once more from scratch. A second failure is
 * rethrown. Failures are TLSIdentityError values whose description() gives the user-facing text.
 */
#include "sync/TLSIdentity.h"

#include "platform/Logging.h"
#include "platform/SecureStore.h"
#include "sync/OpenSslUtil.h"
#include "sync/SyncCrypto.h"
#include "sync/SyncDebugLog.h"

#include <QRandomGenerator>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <ctime>

namespace brimly {

using namespace openssl;

namespace {

const QString kPrivateKeyAccount = QStringLiteral("privateKey");
const QString kCertificateAccount = QStringLiteral("certificate");
const QString kLegacyLabel = QStringLiteral("Brimly Device");
// Added to the creation time to set notAfter. 315,360,000 seconds is 3,650 days of 86,400 seconds
// each.
constexpr std::int64_t kValiditySeconds = 315'360'000;

// Writes the key as unencrypted PEM (no cipher, no passphrase) into a memory BIO. An empty result
// tells the caller it failed.
QByteArray privateKeyToPem(EVP_PKEY *key)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // data belongs to the BIO, so it is copied into the QByteArray before bio is freed on return.
    return QByteArray(data, static_cast<qsizetype>(length));
}

} // namespace

TLSIdentityError::TLSIdentityError(Kind kind, int status, QString message)
    : m_kind(kind)
    , m_status(status)
    , m_message(std::move(message))
{
    // Built once at construction, so what() returns a pointer that lives as long as the error.
    m_what = description().toStdString();
}

TLSIdentityError TLSIdentityError::keyGenerationFailed(const QString &platformMessage)
{
    return TLSIdentityError(Kind::keyGenerationFailed, 0, platformMessage);
}

TLSIdentityError TLSIdentityError::keychainAddFailed(int status)
{
    return TLSIdentityError(Kind::keychainAddFailed, status, {});
}

TLSIdentityError TLSIdentityError::identityLookupFailed(int status)
{
    return TLSIdentityError(Kind::identityLookupFailed, status, {});
}

TLSIdentityError TLSIdentityError::publicKeyExtractionFailed()
{
    return TLSIdentityError(Kind::publicKeyExtractionFailed, 0, {});
}

TLSIdentityError TLSIdentityError::storeUnavailable(const QString &storeMessage)
{
    return TLSIdentityError(Kind::storeUnavailable, 0, storeMessage);
}

QString TLSIdentityError::description() const
{
    switch (m_kind) {
    case Kind::keyGenerationFailed:
        return QStringLiteral("Couldn't generate a TLS key: ")
            + (m_message.isEmpty() ? QStringLiteral("unknown") : m_message);
    case Kind::keychainAddFailed:
        // The status comes from the caller, for example storeRefused from
        // createAndStoreCertificate.
        return QStringLiteral("Couldn't store the TLS certificate (status %1).").arg(m_status);
    case Kind::identityLookupFailed:
        return QStringLiteral("Couldn't look up the TLS identity (status %1).").arg(m_status);
    case Kind::publicKeyExtractionFailed:
        return QStringLiteral("Couldn't read the TLS public key.");
    case Kind::storeUnavailable:
        return QStringLiteral("Couldn't read the TLS identity from the secure store: ") + m_message;
    }
    return {};
}

TLSIdentity::TLSIdentity(QByteArray privateKeyPem, QByteArray certificateDer, QByteArray publicKeyRaw)
    : m_privateKeyPem(std::move(privateKeyPem))
    , m_certificateDer(std::move(certificateDer))
    , m_publicKeyRaw(std::move(publicKeyRaw))
{
}

QString TLSIdentity::applicationTag(const QString &tag)
{
    return QStringLiteral("com.tarnfox.brimly.tlsIdentity.") + tag;
}

QString TLSIdentity::certificateLabel(const QString &tag)
{
    return QStringLiteral("Brimly TLS Identity (") + tag + QLatin1Char(')');
}

QByteArray TLSIdentity::createCertificate(const QByteArray &privateKeyPem, const QString &label,
                                          std::int64_t creationTime)
{
    // Any failure from here on returns an empty array, which the resolver reports as
    // keychainAddFailed.
    const PkeyPtr key = privateKeyFromPem(privateKeyPem);
    X509Ptr certificate(X509_new());
    if (!key || !certificate)
        return {};

    // 20 random bytes read as a positive integer; DER keeps it minimal (leading zero bytes
    // dropped, one zero byte added when the top bit is set).
    BnPtr serial;
    // Repeats only while the random value is zero, because the serial must be positive. If
    // BN_bin2bn fails, serial is null, the loop ends, and the build fails below.
    do {
        quint32 words[5];
        QRandomGenerator::system()->fillRange(words);
        serial.reset(BN_bin2bn(reinterpret_cast<const unsigned char *>(words), sizeof words, nullptr));
    } while (serial && BN_is_zero(serial.get()));
    // A null here makes built false before any setter is called.
    ASN1_INTEGER *serialNumber = serial ? BN_to_ASN1_INTEGER(serial.get(), nullptr) : nullptr;

    const QByteArray cn = label.toUtf8();
    // The same name is used as both subject and issuer, and the certificate is signed with its own
    // key below, so it is self-signed.
    X509_NAME *name = X509_NAME_new();
    const bool built = serialNumber && name && X509_set_version(certificate.get(), X509_VERSION_3) == 1
        && X509_set_serialNumber(certificate.get(), serialNumber) == 1
        && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(cn.constData()),
                                      static_cast<int>(cn.size()), -1, 0)
            == 1
        && X509_set_subject_name(certificate.get(), name) == 1 && X509_set_issuer_name(certificate.get(), name) == 1
        // ASN1_TIME_set writes UTCTime up to 2049 and GeneralizedTime from 2050, as RFC 5280 asks.
        && ASN1_TIME_set(X509_getm_notBefore(certificate.get()), static_cast<time_t>(creationTime))
        && ASN1_TIME_set(X509_getm_notAfter(certificate.get()), static_cast<time_t>(creationTime + kValiditySeconds))
        && X509_set_pubkey(certificate.get(), key.get()) == 1
        && X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0;
    // Freed whether or not the build succeeded, because the set functions store their own copies.
    ASN1_INTEGER_free(serialNumber);
    X509_NAME_free(name);
    if (!built) {
        // Empties the thread's OpenSSL error queue so this failure does not linger for later
        // OpenSSL calls.
        ERR_clear_error();
        return {};
    }
    unsigned char *der = nullptr;
    // Given a null pointer, i2d_X509 allocates der itself. It is copied into out and then released
    // with OPENSSL_free.
    const int length = i2d_X509(certificate.get(), &der);
    if (length <= 0)
        return {};
    QByteArray out(reinterpret_cast<const char *>(der), length);
    OPENSSL_free(der);
    return out;
}

// The individual steps of finding, creating and repairing the identity in the store.
class TLSIdentityResolver {
public:
    TLSIdentityResolver(SecureStore &store, const QString &tag)
        : m_store(store)
        , m_applicationTag(TLSIdentity::applicationTag(tag))
        , m_label(TLSIdentity::certificateLabel(tag))
    {
    }

    // Each piece is reused or created on its own. If the key was missing but an old certificate
    // remains, the new key and the old certificate do not match, queryIdentity throws, and
    // loadOrCreate heals.
    TLSIdentity resolve()
    {
        QByteArray keyPem = findPrivateKey();
        if (keyPem.isEmpty())
            keyPem = createPrivateKey();
        QByteArray certificateDer = findCertificate();
        if (certificateDer.isEmpty())
            certificateDer = createAndStoreCertificate(keyPem);
        queryIdentity(keyPem, certificateDer);
        const X509Ptr certificate = certificateFromDer(certificateDer);
        const QByteArray raw = certificate ? rawPublicKey(X509_get0_pubkey(certificate.get())) : QByteArray();
        // Any length other than 64 bytes is publicKeyExtractionFailed. That includes the empty
        // array given when the certificate does not parse.
        if (raw.size() != 64)
            throw TLSIdentityError::publicKeyExtractionFailed();
        return TLSIdentity(keyPem, certificateDer, raw);
    }

    // Empty when there is no usable key; throws when the store cannot say.
    QByteArray findPrivateKey() const
    {
        const QByteArray pem = readItem(m_applicationTag, kPrivateKeyAccount);
        // A stored item that does not parse as a key counts as absent, so resolve generates a new
        // key and writes it over that item.
        return privateKeyFromPem(pem) ? pem : QByteArray();
    }

    QByteArray createPrivateKey()
    {
        const PkeyPtr key = generateP256Key();
        const QByteArray pem = key ? privateKeyToPem(key.get()) : QByteArray();
        if (pem.isEmpty())
            throw TLSIdentityError::keyGenerationFailed(QString::fromLatin1(lastErrorText()));
        // A refused write sets m_storeFailed through writeItem, so this failure is not healed.
        if (!writeItem(m_applicationTag, kPrivateKeyAccount, pem))
            throw TLSIdentityError::keyGenerationFailed(QStringLiteral("the secure store refused the key"));
        return pem;
    }

    QByteArray findCertificate() const
    {
        const QByteArray der = readItem(m_label, kCertificateAccount);
        return certificateFromDer(der) ? der : QByteArray();
    }

    QByteArray createAndStoreCertificate(const QByteArray &keyPem)
    {
        // The current wall-clock time becomes notBefore.
        const QByteArray der = TLSIdentity::createCertificate(keyPem, m_label, static_cast<std::int64_t>(std::time(nullptr)));
        // A failed build and a refused write both report keychainAddFailed with storeRefused. Only
        // the refused write sets storeFailed.
        if (der.isEmpty() || !writeItem(m_label, kCertificateAccount, der))
            throw TLSIdentityError::keychainAddFailed(TLSIdentityError::storeRefused);
        return der;
    }

    // The key and certificate form an identity only when the certificate carries the key's
    // public half.
    void queryIdentity(const QByteArray &keyPem, const QByteArray &certificateDer) const
    {
        const PkeyPtr key = privateKeyFromPem(keyPem);
        const X509Ptr certificate = certificateFromDer(certificateDer);
        if (!key || !certificate)
            throw TLSIdentityError::identityLookupFailed(0);
        // EVP_PKEY_eq returns 1 only when the keys match. 0 and the negative results for keys that
        // cannot be compared both count as a mismatch.
        const bool match = EVP_PKEY_eq(X509_get0_pubkey(certificate.get()), key.get()) == 1;
        ERR_clear_error();
        if (!match)
            throw TLSIdentityError::identityLookupFailed(TLSIdentityError::itemNotFound);
    }

    // The removal results are ignored. Any piece that was not removed is read back by the next
    // resolve and checked as before.
    void deleteExisting()
    {
        m_store.remove(m_applicationTag, kPrivateKeyAccount);
        m_store.remove(m_label, kCertificateAccount);
    }

    void deleteLegacyCertificates()
    {
        // Logs only when the legacy item existed and its removal succeeded.
        if (m_store.read(kLegacyLabel, kCertificateAccount).isFound() && m_store.remove(kLegacyLabel, kCertificateAccount))
            SyncDebugLog::write(QStringLiteral("TLSIdentity removed legacy \"Brimly Device\" certificates"));
    }

    // Whether a failure came from the store itself rather than from what it held.
    bool storeFailed() const { return m_storeFailed; }

private:
    bool writeItem(const QString &service, const QString &account, const QByteArray &data)
    {
        const bool written = m_store.write(service, account, data);
        // Once any write fails, the flag stays set for the rest of the resolver's life, including
        // the healing pass.
        m_storeFailed |= !written;
        return written;
    }

    QByteArray readItem(const QString &service, const QString &account) const
    {
        const SecureReadResult item = m_store.read(service, account);
        // A read error throws storeUnavailable and marks the store as failed. Otherwise the item's
        // data is returned, and the finders treat data that does not parse as absent.
        if (item.isError()) {
            m_storeFailed = true;
            throw TLSIdentityError::storeUnavailable(item.error);
        }
        return item.data;
    }

    SecureStore &m_store;
    QString m_applicationTag;
    QString m_label;
    // mutable because readItem is const but must still record a failed read.
    mutable bool m_storeFailed = false;
};

TLSIdentity TLSIdentity::loadOrCreate(SecureStore &store, const QString &tag)
{
    TLSIdentityResolver resolver(store, tag);
    try {
        TLSIdentity identity = resolver.resolve();
        // Legacy certificates are removed only after a successful resolve, so a run that throws
        // leaves them in place.
        resolver.deleteLegacyCertificates();
        SyncDebugLog::write(QStringLiteral("TLSIdentity loaded, pubkey ")
                            + SyncCrypto::hexPrefix(identity.publicKeyRawRepresentation()));
        return identity;
    } catch (const TLSIdentityError &error) {
        // Healing deletes the stored pieces; a store that fails to read or write may well
        // hold an intact identity, so it is never healed.
        if (resolver.storeFailed()) {
            qCWarning(lcSync) << "TLS identity not loaded, sync is unavailable for this run:" << error.description();
            throw;
        }
        SyncDebugLog::write(QStringLiteral("TLSIdentity resolve failed (") + error.description()
                            + QStringLiteral("), self-healing \u2014 TLS key will change, pairings must be redone"));
    }
    // Reached only after a failure that did not come from the store. The next resolve generates a
    // new key and certificate, so the public key changes.
    resolver.deleteExisting();
    // A lambda, so that a second failure can be logged before it is rethrown while a success
    // initialises identity directly.
    TLSIdentity identity = [&] {
        try {
            return resolver.resolve();
        } catch (const TLSIdentityError &error) {
            qCWarning(lcSync) << "TLS identity not regenerated, sync is unavailable for this run:" << error.description();
            throw;
        }
    }();
    resolver.deleteLegacyCertificates();
    SyncDebugLog::write(QStringLiteral("TLSIdentity regenerated, pubkey ")
                        + SyncCrypto::hexPrefix(identity.publicKeyRawRepresentation()));
    return identity;
}

} // namespace brimly

#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <exception>
#include <string>

namespace brimly {

class SecureStore;

// Failures of the TLS identity, each with the text shown to the user.
class TLSIdentityError : public std::exception {
public:
    enum class Kind {
        keyGenerationFailed,
        keychainAddFailed,
        identityLookupFailed,
        publicKeyExtractionFailed,
        // The store could not be read (as opposed to holding nothing): never healed by
        // regenerating, since the stored identity may well be intact.
        storeUnavailable,
    };

    static TLSIdentityError keyGenerationFailed(const QString &platformMessage);
    static TLSIdentityError keychainAddFailed(int status);
    static TLSIdentityError identityLookupFailed(int status);
    static TLSIdentityError publicKeyExtractionFailed();
    static TLSIdentityError storeUnavailable(const QString &storeMessage);

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    QString description() const;
    const char *what() const noexcept override { return m_what.c_str(); }

    // Store statuses in the keychain's numbering: "not found" and "refused".
    static constexpr int itemNotFound = -25300;
    static constexpr int storeRefused = -1;

private:
    TLSIdentityError(Kind kind, int status, QString message);

    Kind m_kind;
    int m_status;
    QString m_message;
    std::string m_what;
};

// This device's TLS key pair and self-signed certificate. Kept in the secure store: the
// PKCS#8 PEM private key under service "com.tarnfox.brimly.tlsIdentity.<tag>", account
// "privateKey"; the DER certificate under service "Brimly TLS Identity (<tag>)", account
// "certificate" (with FileSecureStore these are two 0600 files named after the tag).
class TLSIdentity {
public:
    // Finds or creates the identity for the tag, healing once by regenerating everything for
    // the tag when the stored pieces are malformed or do not belong together. Throws
    // TLSIdentityError when the second attempt fails too, and storeUnavailable at once when
    // the store cannot be read: then nothing is deleted or created.
    static TLSIdentity loadOrCreate(SecureStore &store, const QString &tag);

    static QString applicationTag(const QString &tag);
    static QString certificateLabel(const QString &tag);

    // The DER certificate for the PEM private key: X.509 v3, random positive 20-byte serial,
    // CN = label as issuer and subject, valid from creationTime for 3,650 days, ECDSA-SHA256,
    // no extensions. Empty on failure.
    static QByteArray createCertificate(const QByteArray &privateKeyPem, const QString &label,
                                        std::int64_t creationTime);

    // An identity from its stored forms, unchecked (loadOrCreate checks what it returns).
    TLSIdentity(QByteArray privateKeyPem, QByteArray certificateDer, QByteArray publicKeyRaw);

    QByteArray privateKeyPem() const { return m_privateKeyPem; }
    QByteArray certificateDer() const { return m_certificateDer; }
    QByteArray publicKeyRawRepresentation() const { return m_publicKeyRaw; }

private:
    QByteArray m_privateKeyPem;
    QByteArray m_certificateDer;
    QByteArray m_publicKeyRaw;
};

} // namespace brimly

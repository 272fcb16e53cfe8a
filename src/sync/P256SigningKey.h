#pragma once

#include <QByteArray>

#include <memory>
#include <optional>
#include <stdexcept>

typedef struct evp_pkey_st EVP_PKEY;

namespace brimly {

// Raised when the platform cannot sign; the caller abandons that message.
class SigningError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// This device's message-signing key: ECDSA over P-256 with SHA-256. Linux has no secure
// enclave, so every key here is a software key whose stored form is the 32-byte raw scalar.
class P256SigningKey {
public:
    enum class Kind { secureEnclave, software };

    // A new random key whose public key also has a compact (X-only) form.
    static P256SigningKey generate();
    // Rebuilds a software key from its 32-byte raw scalar; nothing when the bytes are no key.
    static std::optional<P256SigningKey> fromRawScalar(const QByteArray &scalar);

    Kind kind() const { return Kind::software; }
    // The 32-byte raw private scalar (the stored form of a software key).
    QByteArray rawRepresentation() const;
    // X then Y, 32 bytes each, without the 0x04 prefix.
    QByteArray publicKeyRawRepresentation() const { return m_publicRaw; }
    // DER-encoded ECDSA-SHA256 signature of the message bytes (hashed here). Throws SigningError.
    QByteArray signature(const QByteArray &message) const;

    bool operator==(const P256SigningKey &other) const { return rawRepresentation() == other.rawRepresentation(); }

private:
    explicit P256SigningKey(std::shared_ptr<EVP_PKEY> key);

    std::shared_ptr<EVP_PKEY> m_key;
    QByteArray m_publicRaw;
};

} // namespace brimly

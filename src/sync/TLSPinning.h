#pragma once

#include "sync/TLSIdentity.h"

#include <QByteArray>
#include <QSet>

#include <functional>
#include <memory>

#include <openssl/types.h>

namespace brimly {

// Which peer certificates a TLS handshake accepts: by the 64-byte raw public key of the
// peer's leaf certificate, never by chain, name or date.
class TLSPinning {
public:
    enum class Mode { exact, anyOf, acceptAny };
    using KeyProvider = std::function<QSet<QByteArray>()>;

    static TLSPinning exact(QByteArray publicKeyRawRepresentation);
    // The provider is asked afresh on every handshake.
    static TLSPinning anyOf(KeyProvider provider);
    static TLSPinning acceptAny();

    Mode mode() const { return m_mode; }
    // The pin check; a mismatch is written to the sync log. A missing leaf key (empty) rejects.
    bool accepts(const QByteArray &leafPublicKeyRawRepresentation) const;

private:
    TLSPinning(Mode mode, QByteArray key, KeyProvider provider);

    Mode m_mode;
    QByteArray m_key;
    KeyProvider m_provider;
};

namespace SyncTransportTrust {
// The 64-byte raw public key of a P-256 certificate; empty for anything else.
QByteArray leafPublicKeyRawRepresentation(const X509 *leaf);
} // namespace SyncTransportTrust

// TLS settings shared by the connecting and the listening side: TLS 1.3 only, this device's
// certificate, a certificate demanded from the peer, and the pin check as the only test.
class TLSParameters {
public:
    const TLSPinning &pinning() const { return m_pinning; }
    // The context every stream of this identity and side is made from: building one costs more
    // than the handshake itself.
    SSL_CTX *context(bool server) const;

    struct Contexts;

private:
    friend TLSParameters makeTLSParameters(const TLSIdentity &identity, const TLSPinning &pinning);
    TLSParameters(TLSPinning pinning, std::shared_ptr<Contexts> contexts);

    TLSPinning m_pinning;
    std::shared_ptr<Contexts> m_contexts;
};

// Throws SyncTransportError(tlsSetupFailed) when the identity is unusable for TLS.
TLSParameters makeTLSParameters(const TLSIdentity &identity, const TLSPinning &pinning);

} // namespace brimly

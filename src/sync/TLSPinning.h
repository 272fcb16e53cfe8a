#pragma once

#include "sync/TLSIdentity.h"

#include <QByteArray>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <functional>
#include <memory>

class QSslSocket;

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
QByteArray leafPublicKeyRawRepresentation(const QSslCertificate &leaf);
} // namespace SyncTransportTrust

// TLS settings shared by the connecting and the listening side: TLS 1.3 only, this device's
// certificate, a certificate demanded from the peer, and the pin check as the only test.
class TLSParameters {
public:
    QSslConfiguration configuration() const { return m_configuration; }
    const TLSPinning &pinning() const { return m_pinning; }

    // Configures the socket and installs the pin check in its handshake error handler, so an
    // unpinned peer never reaches the frame layer. Sockets of one identity and side share one
    // TLS context: building a context costs more than the handshake itself.
    void applyTo(QSslSocket &socket, QSslSocket::SslMode side) const;
    // Whether the socket's peer has passed the pin check.
    static bool peerPinned(const QSslSocket &socket);

    struct SharedContexts;

private:
    friend TLSParameters makeTLSParameters(const TLSIdentity &identity, const TLSPinning &pinning);
    TLSParameters(QSslConfiguration configuration, TLSPinning pinning, std::shared_ptr<SharedContexts> contexts);

    QSslConfiguration m_configuration;
    TLSPinning m_pinning;
    std::shared_ptr<SharedContexts> m_contexts;
};

// Throws SyncTransportError(tlsSetupFailed) when the identity is unusable for TLS.
TLSParameters makeTLSParameters(const TLSIdentity &identity, const TLSPinning &pinning);

} // namespace brimly

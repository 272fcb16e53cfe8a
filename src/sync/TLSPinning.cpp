#include "sync/TLSPinning.h"

#include "sync/OpenSslUtil.h"
#include "sync/SyncCrypto.h"
#include "sync/SyncDebugLog.h"
#include "sync/SyncTransportError.h"

#include <QMutex>
#include <QMutexLocker>
#include <QNetworkProxy>
#include <QSslKey>
#include <QSslSocket>
#include <QtNetwork/private/qsslsocket_p.h>

#include <openssl/err.h>

#include <algorithm>

namespace brimly {

namespace {

// Set on a socket once its peer passed the pin check.
constexpr char kPinnedProperty[] = "brimlyPeerPinned";

} // namespace

TLSPinning::TLSPinning(Mode mode, QByteArray key, KeyProvider provider)
    : m_mode(mode)
    , m_key(std::move(key))
    , m_provider(std::move(provider))
{
}

TLSPinning TLSPinning::exact(QByteArray publicKeyRawRepresentation)
{
    return TLSPinning(Mode::exact, std::move(publicKeyRawRepresentation), {});
}

TLSPinning TLSPinning::anyOf(KeyProvider provider)
{
    return TLSPinning(Mode::anyOf, {}, std::move(provider));
}

TLSPinning TLSPinning::acceptAny()
{
    return TLSPinning(Mode::acceptAny, {}, {});
}

bool TLSPinning::accepts(const QByteArray &leaf) const
{
    if (leaf.isEmpty())
        return false;
    switch (m_mode) {
    case Mode::exact:
        if (leaf == m_key)
            return true;
        SyncDebugLog::write(QStringLiteral("TLS pin mismatch (.exact): presented ") + SyncCrypto::hexPrefix(leaf)
                            + QStringLiteral(", expected ") + SyncCrypto::hexPrefix(m_key));
        return false;
    case Mode::anyOf: {
        const QSet<QByteArray> pinned = m_provider ? m_provider() : QSet<QByteArray>();
        if (pinned.contains(leaf))
            return true;
        QStringList prefixes;
        for (const QByteArray &key : pinned)
            prefixes.append(SyncCrypto::hexPrefix(key));
        std::sort(prefixes.begin(), prefixes.end());
        SyncDebugLog::write(QStringLiteral("TLS pin mismatch (.anyOf): presented ") + SyncCrypto::hexPrefix(leaf)
                            + QStringLiteral(", pinned set [") + prefixes.join(QStringLiteral(", "))
                            + QLatin1Char(']'));
        return false;
    }
    case Mode::acceptAny:
        return true;
    }
    return false;
}

QByteArray SyncTransportTrust::leafPublicKeyRawRepresentation(const QSslCertificate &leaf)
{
    if (leaf.isNull())
        return {};
    // The TLS library's own copy of the certificate already holds the parsed key; decoding the
    // DER again costs more than the rest of the pin check.
    if (const auto *parsed = static_cast<const X509 *>(leaf.handle()))
        return openssl::rawPublicKey(X509_get0_pubkey(parsed));
    const QByteArray der = leaf.toDer();
    const auto *cursor = reinterpret_cast<const unsigned char *>(der.constData());
    const openssl::X509Ptr certificate(d2i_X509(nullptr, &cursor, der.size()));
    ERR_clear_error();
    return certificate ? openssl::rawPublicKey(X509_get0_pubkey(certificate.get())) : QByteArray();
}

// The contexts the first connections of each side made, handed to the later ones. The pin
// check stays per socket, so sharing a context shares nothing about which peer is accepted.
struct TLSParameters::SharedContexts {
    QMutex mutex;
    std::shared_ptr<QSslContext> client;
    std::shared_ptr<QSslContext> server;

    std::shared_ptr<QSslContext> &slot(QSslSocket::SslMode side)
    {
        return side == QSslSocket::SslServerMode ? server : client;
    }
};

TLSParameters::TLSParameters(QSslConfiguration configuration, TLSPinning pinning,
                             std::shared_ptr<SharedContexts> contexts)
    : m_configuration(std::move(configuration))
    , m_pinning(std::move(pinning))
    , m_contexts(std::move(contexts))
{
}

void TLSParameters::applyTo(QSslSocket &socket, QSslSocket::SslMode side) const
{
    socket.setSslConfiguration(m_configuration);
    // Peers are on the local network and pinned end to end: a proxy has no place here, and
    // asking the system for one costs more than the handshake.
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.setProperty(kPinnedProperty, false);
    QSslSocket *s = &socket;
    const TLSPinning pinning = m_pinning;
    // Qt reports every self-signed peer here; ignoring the errors is what lets the handshake
    // finish, so the pin is the only test and runs before any application data.
    QObject::connect(s, &QSslSocket::sslErrors, s, [s, pinning](const QList<QSslError> &) {
        const bool pinned = pinning.accepts(SyncTransportTrust::leafPublicKeyRawRepresentation(s->peerCertificate()));
        s->setProperty(kPinnedProperty, pinned);
        if (pinned)
            s->ignoreSslErrors();
    });
    if (m_contexts) {
        const QMutexLocker lock(&m_contexts->mutex);
        if (const std::shared_ptr<QSslContext> &shared = m_contexts->slot(side))
            QSslSocketPrivate::checkSettingSslContext(s, shared);
    }
    const std::weak_ptr<SharedContexts> contexts = m_contexts;
    QObject::connect(s, &QSslSocket::encrypted, s, [s, side, contexts] {
        if (const auto shared = contexts.lock()) {
            const QMutexLocker lock(&shared->mutex);
            if (!shared->slot(side))
                shared->slot(side) = QSslSocketPrivate::sslContext(s);
        }
    });
    // A handshake that somehow raised no errors still has to pass the pin check.
    QObject::connect(s, &QSslSocket::encrypted, s, [s, pinning] {
        if (s->property(kPinnedProperty).toBool())
            return;
        if (pinning.accepts(SyncTransportTrust::leafPublicKeyRawRepresentation(s->peerCertificate())))
            s->setProperty(kPinnedProperty, true);
        else
            s->abort();
    });
}

bool TLSParameters::peerPinned(const QSslSocket &socket)
{
    return socket.property(kPinnedProperty).toBool();
}

namespace {

// The configuration of one identity, built once: parsing the key is most of the cost of
// setting up a connection, and every exchange opens one.
std::pair<QSslConfiguration, std::shared_ptr<TLSParameters::SharedContexts>> configurationFor(const TLSIdentity &identity)
{
    struct Cache {
        QMutex mutex;
        QByteArray pem;
        QByteArray certificate;
        QSslConfiguration configuration;
        std::shared_ptr<TLSParameters::SharedContexts> contexts;
    };
    // Never destroyed: the key must not be freed after the TLS library has shut down at exit.
    static Cache *const cache = new Cache;
    const QMutexLocker lock(&cache->mutex);
    if (!cache->pem.isEmpty() && cache->pem == identity.privateKeyPem()
        && cache->certificate == identity.certificateDer())
        return {cache->configuration, cache->contexts};
    const QSslKey key(identity.privateKeyPem(), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    const QSslCertificate certificate(identity.certificateDer(), QSsl::Der);
    if (key.isNull() || certificate.isNull())
        throw SyncTransportError(SyncTransportError::Kind::tlsSetupFailed);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_3);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    // No authority is trusted, so every peer certificate reaches the pin check as an error.
    configuration.setCaCertificates({});
    // Every exchange is a fresh, fully pinned handshake: tickets would only be issued, encoded
    // and parsed to go unused, and one context's cached session belongs to whichever peer
    // came last.
    configuration.setSslOption(QSsl::SslOptionDisableSessionTickets, true);
    configuration.setSslOption(QSsl::SslOptionDisableSessionSharing, true);
    cache->pem = identity.privateKeyPem();
    cache->certificate = identity.certificateDer();
    cache->configuration = configuration;
    // A new identity starts new contexts: they hold its key.
    cache->contexts = std::make_shared<TLSParameters::SharedContexts>();
    return {configuration, cache->contexts};
}

} // namespace

TLSParameters makeTLSParameters(const TLSIdentity &identity, const TLSPinning &pinning)
{
    auto [configuration, contexts] = configurationFor(identity);
    return TLSParameters(std::move(configuration), pinning, std::move(contexts));
}

} // namespace brimly

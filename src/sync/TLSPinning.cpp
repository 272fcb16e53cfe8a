/*
 * Decides which peer certificates a TLS handshake accepts, and builds the OpenSSL client and
 * server contexts that carry this device's identity. TLSPinning compares the peer's leaf key with
 * one fixed key, with a set fetched from a provider on each check, or accepts any key, and logs
 * each mismatch with hex prefixes. makeTLSParameters pairs a pinning with contexts from
 * contextsFor. contextsFor keeps the last pair it built under a mutex and returns the same
 * shared_ptr while the PEM key and DER certificate stay unchanged.
 */
#include "sync/TLSPinning.h"

#include "sync/OpenSslUtil.h"
#include "sync/SyncCrypto.h"
#include "sync/SyncDebugLog.h"
#include "sync/SyncTransportError.h"

#include "sync/TlsStream.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>

namespace brimly {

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

// An empty key, which is what a null leaf yields below, is rejected before the mode is consulted.
// So even acceptAny needs a key to be present.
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
        // The provider is asked on every call, so a change to the pinned set takes effect at the
        // next handshake. With no provider the set is empty and every key is rejected.
        const QSet<QByteArray> pinned = m_provider ? m_provider() : QSet<QByteArray>();
        if (pinned.contains(leaf))
            return true;
        QStringList prefixes;
        for (const QByteArray &key : pinned)
            prefixes.append(SyncCrypto::hexPrefix(key));
        // QSet iterates in no fixed order, so sorting keeps the logged sets comparable between
        // mismatches.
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

QByteArray SyncTransportTrust::leafPublicKeyRawRepresentation(const X509 *leaf)
{
    return leaf ? openssl::rawPublicKey(X509_get0_pubkey(leaf)) : QByteArray();
}

struct TLSParameters::Contexts {
    SSL_CTX *client = nullptr;
    SSL_CTX *server = nullptr;

    Contexts() = default;
    Contexts(const Contexts &) = delete;
    Contexts &operator=(const Contexts &) = delete;
    // Either pointer may still be null when contextsFor throws after a partial build, and
    // SSL_CTX_free ignores null.
    ~Contexts()
    {
        SSL_CTX_free(client);
        SSL_CTX_free(server);
    }
};

TLSParameters::TLSParameters(TLSPinning pinning, std::shared_ptr<Contexts> contexts)
    : m_pinning(std::move(pinning))
    , m_contexts(std::move(contexts))
{
}

SSL_CTX *TLSParameters::context(bool server) const
{
    // m_contexts is never null here: the only constructor is reached through makeTLSParameters,
    // and contextsFor either returns both contexts built or throws.
    return server ? m_contexts->server : m_contexts->client;
}

namespace {

SSL_CTX *makeContext(bool server, EVP_PKEY *key, X509 *certificate)
{
    SSL_CTX *context = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
    if (!context)
        return nullptr;
    // Each step runs only if the one before it succeeded. SSL_CTX_check_private_key rejects a key
    // that does not match the certificate, so a mismatched identity fails here rather than during
    // a handshake.
    const bool ok = SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION) == 1
        && SSL_CTX_use_certificate(context, certificate) == 1 && SSL_CTX_use_PrivateKey(context, key) == 1
        && SSL_CTX_check_private_key(context) == 1;
    if (!ok) {
        SSL_CTX_free(context);
        return nullptr;
    }
    // Both sides demand a certificate, and the pin check is the only test it has to pass.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    TlsStream::installPinCheck(context);
    // Every exchange is a fresh, fully pinned handshake: tickets and cached sessions would only
    // be made to go unused.
    SSL_CTX_set_options(context, SSL_OP_NO_TICKET);
    SSL_CTX_set_num_tickets(context, 0);
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    return context;
}

// The contexts of one identity, built once: parsing the key is most of the cost of setting up
// a connection, and every exchange opens one.
std::shared_ptr<TLSParameters::Contexts> contextsFor(const TLSIdentity &identity)
{
    struct Cache {
        QMutex mutex;
        QByteArray pem;
        QByteArray certificate;
        std::shared_ptr<TLSParameters::Contexts> contexts;
    };
    // Never destroyed: the contexts must not be freed after the TLS library has shut down at exit.
    static Cache *const cache = new Cache;
    const QMutexLocker lock(&cache->mutex);
    // Only one identity is cached. A call with a different key or certificate rebuilds the
    // contexts and replaces the cached ones. Any TLSParameters still holding the old contexts keep
    // them alive through their shared_ptr.
    if (cache->contexts && cache->pem == identity.privateKeyPem() && cache->certificate == identity.certificateDer())
        return cache->contexts;
    const QByteArray pem = identity.privateKeyPem();
    const QByteArray der = identity.certificateDer();
    const openssl::PkeyPtr key = openssl::privateKeyFromPem(pem);
    const openssl::X509Ptr certificate = openssl::certificateFromDer(der);
    auto contexts = std::make_shared<TLSParameters::Contexts>();
    if (key && certificate) {
        contexts->client = makeContext(false, key.get(), certificate.get());
        contexts->server = makeContext(true, key.get(), certificate.get());
    }
    // A failed parse or set-up step leaves entries on this thread's OpenSSL error queue. Clearing
    // them stops them from appearing in the text of a later, unrelated TLS error.
    ERR_clear_error();
    if (!contexts->client || !contexts->server)
        throw SyncTransportError(SyncTransportError::Kind::tlsSetupFailed);
    cache->pem = pem;
    cache->certificate = der;
    cache->contexts = contexts;
    return contexts;
}

} // namespace

TLSParameters makeTLSParameters(const TLSIdentity &identity, const TLSPinning &pinning)
{
    return TLSParameters(pinning, contextsFor(identity));
}

} // namespace brimly

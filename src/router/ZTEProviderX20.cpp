/*
 * Talks to the router by posting JSON commands to one CGI endpoint and reading the answers through
 * ZTEResponse. Login takes two steps: a token request, then an authentication command that carries
 * a fresh client session id and the SHA-256 of token plus password. The session id the router
 * returns is stored in m_sessionID; the traffic and quota polls require it, and logout clears it.
 * setCredentials bumps a generation counter, so a login still in flight when the address or
 * password changes throws instead of keeping a stale session. Every request goes through send,
 * which refuses to run when the address did not parse into an endpoint.
 */
#include "router/ZTEProviderX20.h"

#include "platform/Clock.h"
#include "platform/Logging.h"
#include "router/RouterError.h"
#include "router/ZTEResponse.h"

#include <QUrl>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace brimly {

namespace {

// The command endpoint, or nothing when the address is not just a host with an optional port:
// user info, a path, a query or a fragment smuggled in through the setting are refused.
std::optional<QUrl> endpoint(const QString &lanAddress)
{
    const QUrl url(QStringLiteral("http://") + lanAddress + QStringLiteral("/cgi-bin/http.cgi"), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()
        || url.path() != QStringLiteral("/cgi-bin/http.cgi"))
        return std::nullopt;
    return url;
}

QString hexDigest(const EVP_MD *md, const QByteArray &data)
{
    // EVP_MAX_MD_SIZE fits any digest, and length receives the real size: 32 bytes for SHA-256 and
    // 16 for MD5, so the hex text is 64 or 32 characters.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), digest, &length, md, nullptr) != 1)
        throw RouterTransportError(QStringLiteral("The password could not be hashed."));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), static_cast<int>(length)).toHex());
}

// Every command carries "cmd", "method" and "sessionId". Built outside co_await expressions:
// g++ 12 cannot keep brace-initialised string literals in a coroutine frame.
nlohmann::json command(int cmd, const std::string &method, const std::string &sessionId)
{
    nlohmann::json body = nlohmann::json::object();
    body["cmd"] = cmd;
    body["method"] = method;
    body["sessionId"] = sessionId;
    return body;
}

} // namespace

// An invalid address still constructs; the failure surfaces only when send first runs.
ZTEProviderX20::ZTEProviderX20(const QString &lanAddress, const QString &password, const Clock &clock,
                               std::chrono::milliseconds requestTimeout)
    : m_lanAddress(lanAddress)
    , m_password(password)
    , m_clock(clock)
    , m_requestTimeout(requestTimeout)
    , m_endpoint(endpoint(lanAddress))
{
}

void ZTEProviderX20::setCredentials(const QString &lanAddress, const QString &password)
{
    m_lanAddress = lanAddress;
    m_endpoint = endpoint(lanAddress);
    m_password = password;
    m_sessionID.reset();
    // The counter only grows, so each change gives a value that any pending login can detect.
    ++m_credentialsGeneration;
    m_session.closeIdleConnections();
}

QString ZTEProviderX20::hashedPassword(const QString &token, const QString &password)
{
    // The bytes are concatenated before hashing: token "ab" with password "cd" hashes the four
    // bytes "abcd".
    return hexDigest(EVP_sha256(), token.toUtf8() + password.toUtf8());
}

QString ZTEProviderX20::makeClientSessionId()
{
    QString id;
    // Two rounds of 16 random bytes, each hashed to 32 hex digits, give the 64-digit id.
    for (int part = 0; part < 2; ++part) {
        QByteArray random(16, '\0');
        if (RAND_bytes(reinterpret_cast<unsigned char *>(random.data()), static_cast<int>(random.size())) != 1)
            throw RouterTransportError(QStringLiteral("No secure random source is available."));
        id += hexDigest(EVP_md5(), random);
    }
    return id;
}

QCoro::Task<nlohmann::json> ZTEProviderX20::send(nlohmann::json body)
{
    if (!m_endpoint)
        throw RouterError::invalidAddress();

    // Only the command number and the host are logged, not the body, which can carry the password
    // hash.
    qCDebug(lcRouter) << "command" << body.value("cmd", 0) << "to" << m_endpoint->host();
    QByteArray payload = QByteArray::fromStdString(body.dump());
    const QByteArray answer = co_await m_session.post(*m_endpoint, std::move(payload), m_requestTimeout);
    co_return ZTEResponse::parseObject(answer);
}

QCoro::Task<> ZTEProviderX20::login()
{
    const quint64 generation = m_credentialsGeneration;
    // Step 1 sends an empty session id. The generation captured above is checked after each await.
    const nlohmann::json step1 = co_await send(command(232, "GET", std::string()));
    const QString token = ZTEResponse::token(step1);
    if (generation != m_credentialsGeneration)
        throw RouterError::notAuthenticated();

    // Each login attempt makes a new random client id.
    nlohmann::json authenticate = command(100, "POST", makeClientSessionId().toStdString());
    authenticate["username"] = "admin";
    authenticate["passwd"] = hashedPassword(token, m_password).toStdString();
    authenticate["isAutoUpgrade"] = "1";
    const nlohmann::json step2 = co_await send(std::move(authenticate));
    const QString session = ZTEResponse::sessionId(step2);
    // A session obtained with credentials that were replaced meanwhile belongs to nobody.
    if (generation != m_credentialsGeneration)
        throw RouterError::notAuthenticated();
    m_sessionID = session;
}

QCoro::Task<RouterTrafficSample> ZTEProviderX20::pollLiveTraffic()
{
    if (!m_sessionID)
        throw RouterError::notAuthenticated();
    const nlohmann::json answer = co_await send(command(205, "GET", m_sessionID->toStdString()));
    // The timestamp is taken after the answer arrives.
    co_return ZTEResponse::trafficSample(answer, m_clock.now());
}

QCoro::Task<RouterQuotaSample> ZTEProviderX20::pollQuota()
{
    if (!m_sessionID)
        throw RouterError::notAuthenticated();
    const nlohmann::json answer = co_await send(command(355, "GET", m_sessionID->toStdString()));
    co_return ZTEResponse::quotaSample(answer);
}

QCoro::Task<> ZTEProviderX20::logout()
{
    if (!m_sessionID)
        co_return;
    // Copied before awaiting, because m_sessionID can change while the post is in flight.
    const QString session = *m_sessionID;
    try {
        co_await send(command(101, "POST", session.toStdString()));
    } catch (...) {
        // Logging out is best effort: the router forgets idle sessions on its own.
    }
    // A login that finished meanwhile keeps its newer session.
    if (m_sessionID == session)
        m_sessionID.reset();
}

} // namespace brimly

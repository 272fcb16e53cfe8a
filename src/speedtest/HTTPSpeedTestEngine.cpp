/*
 * Implements the HTTP speed test engine. Latency is timed as a run of uncached GETs on one fresh
 * session. Download and upload are handed to a TransferProbe, which uses its own socket transfer
 * when no system proxy applies and a fresh QNetworkAccessManager when one does. Each measurement
 * validates its configured URL before any network activity, so a bad setting throws invalidConfig
 * first. cancel() sets a flag that is checked after each await, and forwards the abort to
 * whichever probe or latency reply is live; both are held as QPointers, so they read null once
 * destroyed.
 */
#include "speedtest/HTTPSpeedTestEngine.h"

#include "speedtest/SpeedTestError.h"
#include "speedtest/TransferProbe.h"
#include "speedtest/ZeroFilledDevice.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopedPointer>

#include <QCoroNetworkReply>

#include <memory>

namespace brimly {

namespace {

// One minute. It is applied as a transfer timeout, so a latency request aborts only when no bytes
// move for that long.
constexpr int kRequestTimeoutMs = 60000;

QNetworkRequest uncachedRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    // AlwaysNetwork skips any cache, so every sample is a real round trip to the server.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(kRequestTimeoutMs);
    return request;
}

// A download or upload is cut by the probe's own cap long before the transfer timeout could
// strike, and the reply restarts that timeout's timer for every chunk that moves.
QNetworkRequest cappedTransferRequest(const QUrl &url)
{
    QNetworkRequest request = uncachedRequest(url);
    // Zero turns the transfer timeout off entirely.
    request.setTransferTimeout(0);
    return request;
}

// The system's proxy settings, which a session does not follow unless told to.
class SystemProxies final : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override { return systemProxyForQuery(query); }
};

// Every measurement has a session of its own, so nothing (connections, cookies) carries over
// from one to the next; a new manager has no disk cache.
std::unique_ptr<QNetworkAccessManager> ephemeralSession()
{
    auto session = std::make_unique<QNetworkAccessManager>();
    // The manager takes ownership of the factory, so the raw new is freed along with the session.
    session->setProxyFactory(new SystemProxies);
    return session;
}

} // namespace

HTTPSpeedTestEngine::HTTPSpeedTestEngine(SpeedTestEndpointConfig config)
    : m_config(std::move(config))
{
}

QUrl HTTPSpeedTestEngine::validURL(const QString &text)
{
    // StrictMode rejects malformed text instead of repairing it. The scheme is lowered first, so
    // "HTTPS" passes the check.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw SpeedTestError(SpeedTestError::Kind::invalidConfig);
    return url;
}

bool HTTPSpeedTestEngine::usesProxy(const QUrl &url)
{
    // Only the first entry decides: a list beginning with NoProxy counts as direct, even when a
    // real proxy follows it.
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url));
    return !proxies.isEmpty() && proxies.constFirst().type() != QNetworkProxy::NoProxy;
}

void HTTPSpeedTestEngine::cancel()
{
    // The flag is set before any abort. A measurement resuming from an aborted reply then throws
    // cancelled rather than reporting a transfer error.
    m_cancelled = true;
    if (m_probe)
        m_probe->cancel();
    if (m_latencyReply)
        QMetaObject::invokeMethod(m_latencyReply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
}

void HTTPSpeedTestEngine::throwIfCancelled() const
{
    if (m_cancelled)
        throw SpeedTestError(SpeedTestError::Kind::cancelled);
}

QCoro::Task<LatencyResult> HTTPSpeedTestEngine::measureLatency()
{
    const QUrl url = validURL(m_config.latencyURL);
    throwIfCancelled();
    const auto session = ephemeralSession();
    LatencyResult result;
    for (int i = 0; i < m_config.latencySamples; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QNetworkRequest request = uncachedRequest(url);
        // The reply is released with deleteLater when the iteration ends, including when it ends
        // by a throw.
        const QScopedPointer<QNetworkReply, QScopedPointerDeleteLater> reply(session->get(request));
        m_latencyReply = reply.get();
        co_await qCoro(reply.get()).waitForFinished();
        // Nanoseconds become milliseconds: 12,500,000 ns gives 12.5.
        const double millis = double(timer.nsecsElapsed()) / 1e6;
        throwIfCancelled();
        if (reply->error() != QNetworkReply::NoError)
            throw SpeedTestError(SpeedTestError::Kind::transferFailed, reply->errorString());
        result.samplesMillis.append(millis);
    }
    // With latencySamples at 0 the loop never runs, and median receives an empty list.
    result.medianMillis = LatencyResult::median(result.samplesMillis);
    co_return result;
}

QCoro::Task<ThroughputResult> HTTPSpeedTestEngine::measureDownload(ProgressHandler progress)
{
    // The size travels as a query parameter, e.g. a size of 25000000 appends "?bytes=25000000" to
    // the base URL.
    const QUrl url = validURL(m_config.downloadBaseURL + QStringLiteral("?bytes=") + QString::number(m_config.downloadSizeBytes));
    throwIfCancelled();
    TransferProbe probe(m_config.sampleIntervalMillis, kMaxTransferSeconds, std::move(progress));
    // The probe lives in this coroutine frame; the QPointer lets cancel() reach it while it is
    // awaited and reads null after.
    m_probe = &probe;
    if (!usesProxy(url)) {
        auto transfer = probe.runSocketDownload(url);
        // The task is kept in a local while awaited, so the probe stays alive for the whole
        // transfer.
        co_return co_await transfer;
    }
    const auto session = ephemeralSession();
    const QNetworkRequest request = cappedTransferRequest(url);
    auto transfer = probe.runDownload(request, *session);
    co_return co_await transfer;
}

QCoro::Task<ThroughputResult> HTTPSpeedTestEngine::measureUpload(ProgressHandler progress)
{
    const QUrl url = validURL(m_config.uploadURL);
    throwIfCancelled();
    TransferProbe probe(m_config.sampleIntervalMillis, kMaxTransferSeconds, std::move(progress));
    m_probe = &probe;
    if (!usesProxy(url)) {
        // The upload is sized by downloadSizeBytes, the same figure the download uses.
        auto transfer = probe.runSocketUpload(url, m_config.downloadSizeBytes);
        co_return co_await transfer;
    }
    // Outlives the session, whose reply reads it.
    ZeroFilledDevice body(m_config.downloadSizeBytes);
    body.open(QIODevice::ReadOnly);
    const auto session = ephemeralSession();
    const QNetworkRequest request = cappedTransferRequest(url);
    auto transfer = probe.runUpload(request, &body, *session);
    co_return co_await transfer;
}

QCoro::Task<std::unique_ptr<SpeedTestEngine>> HTTPSpeedTestEngine::fromFetchedConfig(QNetworkAccessManager &shared,
                                                                                     QUrl configURL)
{
    // Uses the caller's shared session, unlike the measurements, which each get an ephemeral one.
    auto fetching = SpeedTestEndpointConfig::fetch(shared, configURL);
    SpeedTestEndpointConfig config = co_await fetching;
    co_return std::make_unique<HTTPSpeedTestEngine>(std::move(config));
}

} // namespace brimly

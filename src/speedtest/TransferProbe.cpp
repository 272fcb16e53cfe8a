#include "speedtest/TransferProbe.h"

#include "platform/Logging.h"
#include "speedtest/SpeedTestError.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopedPointer>
#include <QTimer>

#include <QCoroNetworkReply>
#include <QCoroSignal>

#include <algorithm>

namespace brimly {

namespace {

// All the HTTP stack may hold ahead of the reader: enough that its thread need not wait for the
// reader between drains, small enough that a download is never held in memory.
constexpr qint64 kReadAheadBytes = 2 * 1024 * 1024;
// The body is dropped in batches of at least this much, not at every chunk the HTTP thread
// hands over: each drain frees the HTTP thread's budget, which wakes that thread once more.
constexpr qint64 kDrainBytes = 256 * 1024;
// What arrived in smaller amounts is dropped and counted at this pace.
constexpr int kDrainTickMs = 50;
constexpr double kRampUpSeconds = 1;

} // namespace

TransferProbe::TransferProbe(int sampleIntervalMillis, double maxDuration, ProgressHandler onProgress, QObject *parent)
    : QObject(parent)
    , m_sampleIntervalMillis(sampleIntervalMillis)
    , m_maxDuration(maxDuration)
    , m_onProgress(std::move(onProgress))
{
    m_start.start();
}

QCoro::Task<ThroughputResult> TransferProbe::runDownload(QNetworkRequest request, QNetworkAccessManager &session)
{
    m_start.start();
    QNetworkReply *reply = session.get(request);
    reply->setReadBufferSize(kReadAheadBytes);
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply->bytesAvailable() >= kDrainBytes)
            drain(reply);
    });
    auto *tick = new QTimer(reply);
    connect(tick, &QTimer::timeout, this, [this, reply] { drain(reply); });
    tick->start(kDrainTickMs);
    return run(reply);
}

QCoro::Task<ThroughputResult> TransferProbe::runUpload(QNetworkRequest request, QIODevice *body,
                                                        QNetworkAccessManager &session)
{
    m_start.start();
    request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    QNetworkReply *reply = session.post(request, body);
    reply->setReadBufferSize(kReadAheadBytes);
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
        if (sent > m_bytesSentSoFar) {
            const qint64 added = sent - m_bytesSentSoFar;
            m_bytesSentSoFar = sent;
            recordProgress(added);
        }
    });
    // The reply to an upload is not counted, but must not pile up either.
    connect(reply, &QNetworkReply::readyRead, this, [reply] { reply->skip(reply->bytesAvailable()); });
    return run(reply);
}

QCoro::Task<ThroughputResult> TransferProbe::runSocketDownload(QUrl url)
{
    return runSocket(SocketHTTPTransfer::Direction::download, std::move(url), 0);
}

QCoro::Task<ThroughputResult> TransferProbe::runSocketUpload(QUrl url, qint64 bodyBytes)
{
    return runSocket(SocketHTTPTransfer::Direction::upload, std::move(url), bodyBytes);
}

void TransferProbe::cancel()
{
    if (!m_pending)
        return;
    m_cancelled = true;
    if (m_socketTransfer)
        m_socketTransfer->stop();
    else if (m_task)
        QMetaObject::invokeMethod(m_task.data(), &QNetworkReply::abort, Qt::QueuedConnection);
}

QCoro::Task<ThroughputResult> TransferProbe::runSocket(SocketHTTPTransfer::Direction direction, QUrl url, qint64 bodyBytes)
{
    m_start.start();
    SocketHTTPTransfer transfer(direction, std::move(url), bodyBytes, m_start);
    // Batches carry the time their last bytes moved, so the counts are as exact as the socket's.
    connect(&transfer, &SocketHTTPTransfer::progressed, this,
            [this](qint64 bytes, double seconds) { recordProgress(bytes, seconds); });
    m_socketTransfer = &transfer;
    m_pending = true;
    QTimer cap;
    cap.setSingleShot(true);
    cap.setTimerType(Qt::PreciseTimer);
    connect(&cap, &QTimer::timeout, this, [this, &transfer] {
        if (m_pending) {
            m_stoppedForTimeCap = true;
            // What had arrived is still counted: the socket is drained before it ends.
            transfer.stop();
        }
    });
    cap.start(int(m_maxDuration * 1000));
    transfer.start();
    auto finishing = qCoro(&transfer, &SocketHTTPTransfer::finished);
    co_await finishing;
    cap.stop();
    m_pending = false;
    m_socketTransfer = nullptr;

    const SocketHTTPTransfer::Outcome &outcome = transfer.outcome();
    const double elapsed = outcome.endSeconds;
    if (m_cancelled || (outcome.kind == SocketHTTPTransfer::Outcome::Kind::stopped && !m_stoppedForTimeCap))
        throw SpeedTestError(SpeedTestError::Kind::cancelled);
    if (outcome.kind == SocketHTTPTransfer::Outcome::Kind::failed) {
        qCDebug(lcSpeedTest) << "transfer failed:" << outcome.error;
        throw SpeedTestError(SpeedTestError::Kind::transferFailed, outcome.error);
    }
    if (m_stoppedForTimeCap && m_totalBytes == 0)
        throw SpeedTestError(SpeedTestError::Kind::transferFailed,
                             QStringLiteral("No data was transferred within %1 seconds.").arg(m_maxDuration));
    co_return ThroughputResult {averageMbps(m_totalBytes, m_bytesInFirstSecond, elapsed, m_lastByteTime), m_totalBytes, elapsed};
}

QCoro::Task<ThroughputResult> TransferProbe::run(QNetworkReply *started)
{
    // The reply may be finishing inside one of its own signals when the result is delivered.
    const QScopedPointer<QNetworkReply, QScopedPointerDeleteLater> reply(started);
    m_task = reply.get();
    m_pending = true;
    QTimer cap;
    cap.setSingleShot(true);
    cap.setTimerType(Qt::PreciseTimer); // a coarse timer may fire 5 % early
    connect(&cap, &QTimer::timeout, this, [this] {
        if (m_pending && m_task) {
            m_stoppedForTimeCap = true;
            // What arrived before the cap counts; an aborted reply drops its buffer.
            if (m_task->operation() == QNetworkAccessManager::GetOperation)
                drain(m_task.data());
            // Queued, so the result is not delivered from inside this timer's own signal.
            QMetaObject::invokeMethod(m_task.data(), &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });
    cap.start(int(m_maxDuration * 1000));

    co_await qCoro(reply.get()).waitForFinished();
    cap.stop();
    m_pending = false;
    const bool download = reply->operation() == QNetworkAccessManager::GetOperation;
    // The last bytes are counted before the clock stops.
    if (!m_stoppedForTimeCap && reply->error() == QNetworkReply::NoError && download)
        drain(reply.get());
    const double elapsed = now();
    if (m_stoppedForTimeCap || reply->error() == QNetworkReply::NoError) {
        if (!m_stoppedForTimeCap && download) {
            // The HTTP stack can report a connection reset in mid-body as a normal end; a body
            // shorter than announced is a failed transfer, not a slow one.
            const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
            if (announced.isValid() && m_totalBytes < announced.toLongLong())
                throw SpeedTestError(SpeedTestError::Kind::transferFailed,
                                     QStringLiteral("The connection closed before the transfer was complete."));
        }
        // A transfer that never got going is a failure, not a speed of zero.
        if (m_stoppedForTimeCap && m_totalBytes == 0)
            throw SpeedTestError(SpeedTestError::Kind::transferFailed,
                                 QStringLiteral("No data was transferred within %1 seconds.").arg(m_maxDuration));
        co_return ThroughputResult {averageMbps(m_totalBytes, m_bytesInFirstSecond, elapsed, m_lastByteTime), m_totalBytes, elapsed};
    }
    qCDebug(lcSpeedTest) << "transfer failed:" << reply->error() << reply->errorString();
    if (m_cancelled || reply->error() == QNetworkReply::OperationCanceledError)
        throw SpeedTestError(SpeedTestError::Kind::cancelled);
    throw SpeedTestError(SpeedTestError::Kind::transferFailed, reply->errorString());
}

void TransferProbe::drain(QNetworkReply *reply)
{
    // Skipping drops what is buffered without copying it out.
    const qint64 skipped = reply->skip(reply->bytesAvailable());
    qint64 read = std::max<qint64>(skipped, 0);
    // Reading past the buffered bytes is what hands the freed room back to the HTTP thread; it
    // normally returns nothing.
    char overflow[4096];
    qint64 more = 0;
    while ((more = reply->read(overflow, sizeof overflow)) > 0)
        read += more;
    if (read > 0)
        recordProgress(read);
}

double TransferProbe::now() const
{
    return double(m_start.nsecsElapsed()) / 1e9;
}

void TransferProbe::recordProgress(qint64 newBytes)
{
    recordProgress(newBytes, now());
}

void TransferProbe::recordProgress(qint64 newBytes, double elapsedSeconds)
{
    m_totalBytes += newBytes;
    if (newBytes > 0)
        m_lastByteTime = elapsedSeconds;
    if (elapsedSeconds <= kRampUpSeconds)
        m_bytesInFirstSecond = m_totalBytes;
    const double dt = elapsedSeconds - m_lastSampleTime;
    if (dt * 1000 < m_sampleIntervalMillis || dt <= 0)
        return;
    const double mbps = double(m_totalBytes - m_lastSampleBytes) * 8 / 1e6 / dt;
    m_lastSampleTime = elapsedSeconds;
    m_lastSampleBytes = m_totalBytes;
    if (m_onProgress)
        m_onProgress(ThroughputSample {elapsedSeconds, m_totalBytes, mbps});
}

double TransferProbe::averageMbps(qint64 totalBytes, qint64 bytesInFirstSecond, double elapsedSeconds,
                                  double lastByteSeconds)
{
    // Without bytes after the first second there is no steady span to measure.
    if (elapsedSeconds > 2 * kRampUpSeconds && totalBytes > bytesInFirstSecond && lastByteSeconds > kRampUpSeconds) {
        const double seconds = std::min(lastByteSeconds, elapsedSeconds) - kRampUpSeconds;
        return double(totalBytes - bytesInFirstSecond) * 8 / 1e6 / std::max(seconds, 0.001);
    }
    return double(totalBytes) * 8 / 1e6 / std::max(elapsedSeconds, 0.001);
}

} // namespace brimly

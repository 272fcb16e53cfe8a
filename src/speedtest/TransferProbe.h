#pragma once

#include "speedtest/SocketHTTPTransfer.h"
#include "speedtest/SpeedTestModels.h"

#include <QElapsedTimer>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <functional>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;

namespace brimly {

// The bookkeeping of one transfer: counts the bytes as they are received or sent, reports
// progress at most every sampleIntervalMillis, cuts the transfer at maxDuration (a success
// with the bytes counted so far) and delivers exactly one result.
class TransferProbe : public QObject {
    Q_OBJECT
public:
    using ProgressHandler = std::function<void(const ThroughputSample &)>;

    TransferProbe(int sampleIntervalMillis, double maxDuration, ProgressHandler onProgress, QObject *parent = nullptr);

    // The response body is dropped in batches as it arrives and counted.
    QCoro::Task<ThroughputResult> runDownload(QNetworkRequest request, QNetworkAccessManager &session);
    // POSTs the body, which must stay open until the result is in.
    QCoro::Task<ThroughputResult> runUpload(QNetworkRequest request, QIODevice *body, QNetworkAccessManager &session);
    // The same two over a connection of the probe's own on a worker thread (no proxy can be
    // used): see SocketHTTPTransfer. The upload sends bodyBytes zeros.
    QCoro::Task<ThroughputResult> runSocketDownload(QUrl url);
    QCoro::Task<ThroughputResult> runSocketUpload(QUrl url, qint64 bodyBytes);

    // Stops the running transfer, which then throws cancelled.
    void cancel();

    // Adds bytes received or sent now; the second form takes the time since the start.
    void recordProgress(qint64 newBytes);
    void recordProgress(qint64 newBytes, double elapsedSeconds);

    // Average over the transfer. On transfers longer than two seconds the first second is
    // ramp-up and left out, its bytes as well as its time, and the time runs to the last byte
    // counted: an upload's bytes are counted as the network stack takes them, ahead of the
    // wire by what it buffers, so both ends of the span carry the same lead. Shorter transfers
    // count whole, to completion. The time is at least a millisecond.
    static double averageMbps(qint64 totalBytes, qint64 bytesInFirstSecond, double elapsedSeconds,
                              double lastByteSeconds);

    qint64 totalBytes() const { return m_totalBytes; }
    bool stoppedForTimeCap() const { return m_stoppedForTimeCap; }

private:
    QCoro::Task<ThroughputResult> run(QNetworkReply *reply);
    QCoro::Task<ThroughputResult> runSocket(SocketHTTPTransfer::Direction direction, QUrl url, qint64 bodyBytes);
    void drain(QNetworkReply *reply);
    double now() const;

    int m_sampleIntervalMillis;
    double m_maxDuration;
    ProgressHandler m_onProgress;
    QElapsedTimer m_start;
    double m_lastSampleTime = 0;
    qint64 m_totalBytes = 0;
    qint64 m_lastSampleBytes = 0;
    qint64 m_bytesInFirstSecond = 0;
    double m_lastByteTime = 0;
    qint64 m_bytesSentSoFar = 0;
    bool m_pending = false;
    bool m_stoppedForTimeCap = false;
    bool m_cancelled = false;
    QPointer<QNetworkReply> m_task;
    SocketHTTPTransfer *m_socketTransfer = nullptr; // while a socket transfer runs
};

} // namespace brimly

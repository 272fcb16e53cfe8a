#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QSocketNotifier;

namespace brimly {

struct SocketTransferState;

// One speed-test transfer on a socket of its own: a hand-written HTTP/1.1 GET (download) or
// POST of zero bytes (upload), plain or over TLS, run with blocking calls on a thread of its
// own, so moving the bytes costs the process little beyond the kernel's work. A download's
// body is dropped as it arrives (over plain TCP inside the kernel). Redirects are followed as
// the HTTP stack follows them, never from https to http. Progress and the end reach the
// thread that made this object in batches, never more often than every kBatchMillis.
class SocketHTTPTransfer : public QObject {
    Q_OBJECT
public:
    enum class Direction { download, upload };

    struct Outcome {
        enum class Kind { completed, stopped, failed };
        Kind kind = Kind::failed;
        QString error;         // with failed
        double endSeconds = 0; // on the transfer's clock
    };

    static constexpr int kBatchMillis = 50;
    static constexpr int kMaxRedirects = 50;

    // clock is the transfer's start; every time reported is measured on it.
    SocketHTTPTransfer(Direction direction, QUrl url, qint64 uploadBytes, QElapsedTimer clock, QObject *parent = nullptr);
    // Stops the transfer without waiting for its thread, which ends by itself.
    ~SocketHTTPTransfer() override;

    void start();
    // Ends the transfer at once: a download still counts what had arrived.
    void stop();

    bool isFinished() const { return m_outcome.has_value(); }
    const Outcome &outcome() const { return *m_outcome; }

Q_SIGNALS:
    // bytes moved since the previous report; seconds: when the last of them moved.
    void progressed(qint64 bytes, double seconds);
    // outcome() is set.
    void finished();

private:
    void collect();

    Direction m_direction;
    QUrl m_url;
    qint64 m_uploadBytes;
    QElapsedTimer m_clock;
    std::shared_ptr<SocketTransferState> m_state;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::optional<Outcome> m_outcome;
};

} // namespace brimly

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace brimly {

// Reads one HTTP/1.x answer from the bytes of a connection as they arrive: status line,
// headers, and a body framed by Content-Length, chunked transfer coding, or the end of the
// connection. Interim 1xx answers are skipped. Anything larger than the limit is refused
// without being kept.
class HttpResponseReader {
public:
    enum class State { reading, complete, failed };

    explicit HttpResponseReader(qint64 maxBodyBytes);

    // Starts over for the next answer on the same connection.
    void reset();
    // Takes the next bytes the connection delivered.
    State feed(QByteArrayView bytes);
    // The connection ended: completes a body that runs to the end, fails anything else.
    State finish();

    State state() const { return m_state; }
    // Some byte of the answer arrived (a kept connection that closes before that may be retried).
    bool hasStarted() const { return m_started; }
    // Failed because the answer, its headers or a chunk exceeded the limit.
    bool tooLarge() const { return m_tooLarge; }
    // Why it failed, when not too large.
    QString error() const { return m_error; }
    int status() const { return m_status; }
    // The connection may carry the next request: HTTP/1.1 without "close" (or 1.0 with
    // "keep-alive"), a body with a known end, and nothing more after it.
    bool keepAlive() const;
    QByteArray takeBody() { return std::move(m_body); }

    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;

private:
    enum class Phase { head, body, chunkSize, chunkData, chunkEnd, trailers, untilClose, done };

    // One step of reading; false when it needs more bytes or has failed.
    bool step();
    bool readHead();
    bool readChunkSize();
    bool readTrailers();
    bool takeLine(QByteArray *line);
    void appendBody(QByteArrayView bytes);
    State fail(const QString &why);
    State refuseAsTooLarge();
    State complete();

    qint64 m_maxBodyBytes;
    State m_state = State::reading;
    Phase m_phase = Phase::head;
    // Received and not yet read.
    QByteArray m_pending;
    QByteArray m_body;
    // Head and trailer bytes so far, against kMaxHeadBytes.
    qsizetype m_headBytes = 0;
    // Bytes left of the body or of the current chunk.
    qint64 m_remaining = 0;
    int m_status = 0;
    qint64 m_contentLength = -1;
    bool m_transferCoded = false;
    bool m_chunked = false;
    bool m_untilClose = false;
    bool m_http11 = false;
    bool m_closeRequested = false;
    bool m_keepAliveRequested = false;
    bool m_trailingBytes = false;
    bool m_started = false;
    bool m_tooLarge = false;
    QString m_error;
};

} // namespace brimly

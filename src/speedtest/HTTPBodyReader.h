#pragma once

#include "speedtest/HTTPResponseHead.h"

#include <QString>

#include <limits>

namespace brimly {

// Follows the framing of a response body as its bytes go by, and tells the caller how many of
// the coming bytes are plain body data that can be dropped unseen, so a reader only looks at
// the bytes that carry the framing (chunk sizes, trailers).
class HTTPBodyReader {
public:
    static constexpr qint64 kUnbounded = std::numeric_limits<qint64>::max();

    explicit HTTPBodyReader(const HTTPResponseHead &head);

    // Body bytes that come next without any framing between them; 0 when the next bytes must
    // go through take(). kUnbounded for a body that runs to the end of the connection.
    qint64 dataAhead() const;
    // Accounts for count bytes (at most dataAhead()) dropped unseen.
    void skip(qint64 count);
    // Reads bytes as they come and returns how many of them are body data. Bytes after the end
    // of the body are ignored.
    qint64 take(const char *data, qint64 size);
    // The connection has ended; a body that needed more bytes fails.
    void endOfStream();

    bool complete() const { return m_state == State::done; }
    bool failed() const { return m_state == State::failed; }
    QString error() const { return m_error; }

    static QString closedEarlyText();

private:
    enum class State { data, sizeLine, dataEnd, trailers, done, failed };

    void fail(const QString &error);
    // Takes one framing line (chunk size or trailer) from data; returns the bytes used.
    qint64 takeLine(const char *data, qint64 size);
    void lineComplete();

    HTTPResponseHead::Framing m_framing;
    State m_state = State::data;
    qint64 m_left = 0; // of the body (length) or of the current chunk
    QByteArray m_line;
    qsizetype m_trailerBytes = 0;
    QString m_error;
};

} // namespace brimly

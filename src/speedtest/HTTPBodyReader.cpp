/*
 * Tracks where a response body ends under the three framings the head can choose: a fixed
 * Content-Length, chunked coding, or reading until the connection closes. A caller asks dataAhead
 * how many bytes are plain body, drops them with skip, and feeds the rest to take. take steps
 * through chunk-size lines, the CRLF after each chunk and the trailer lines, buffering one line at
 * a time. For each chunk the state moves data, dataEnd, sizeLine; it ends in trailers, then done.
 * A malformed line sets failed with a message.
 */
#include "speedtest/HTTPBodyReader.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace brimly {

namespace {

// A chunk-size line with its extensions, or one trailer field.
constexpr qsizetype kMaxLine = 8 * 1024;

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

QString badChunk()
{
    return QStringLiteral("The server's answer is not valid HTTP: a malformed chunk.");
}

} // namespace

HTTPBodyReader::HTTPBodyReader(const HTTPResponseHead &head)
    : m_framing(head.framing)
{
    switch (m_framing) {
    case HTTPResponseHead::Framing::length:
        m_left = head.contentLength;
        // A zero length is complete before any byte arrives.
        m_state = m_left == 0 ? State::done : State::data;
        break;
    case HTTPResponseHead::Framing::chunked:
        m_state = State::sizeLine;
        break;
    case HTTPResponseHead::Framing::untilClose:
        // Until-close stays in data with an unbounded count; only endOfStream finishes it.
        m_left = kUnbounded;
        break;
    }
}

QString HTTPBodyReader::closedEarlyText()
{
    return QStringLiteral("The connection closed before the transfer was complete.");
}

qint64 HTTPBodyReader::dataAhead() const
{
    return m_state == State::data ? m_left : 0;
}

void HTTPBodyReader::skip(qint64 count)
{
    if (m_state != State::data || count <= 0)
        return;
    // m_left stays kUnbounded for until-close bodies, so skipping never counts down to done.
    if (m_framing == HTTPResponseHead::Framing::untilClose)
        return;
    m_left -= std::min(count, m_left);
    if (m_left == 0)
        m_state = m_framing == HTTPResponseHead::Framing::chunked ? State::dataEnd : State::done;
}

qint64 HTTPBodyReader::take(const char *data, qint64 size)
{
    qint64 body = 0;
    while (size > 0 && m_state != State::done && m_state != State::failed) {
        if (m_state == State::data) {
            // At most the rest of the current chunk is body: with 10 bytes given and 4 left, 4 are
            // counted and the other 6 go to framing.
            const qint64 n = std::min(size, m_left);
            skip(n);
            body += n;
            data += n;
            size -= n;
        } else {
            const qint64 used = takeLine(data, size);
            data += used;
            size -= used;
        }
    }
    return body;
}

qint64 HTTPBodyReader::takeLine(const char *data, qint64 size)
{
    const char *newline = static_cast<const char *>(std::memchr(data, '\n', size_t(size)));
    const qint64 used = newline ? newline - data + 1 : size;
    // The cap includes bytes buffered from earlier calls, so a line split across reads is still
    // bounded.
    if (m_line.size() + used > kMaxLine) {
        fail(badChunk());
        return used;
    }
    m_line.append(data, used);
    if (newline)
        lineComplete();
    return used;
}

void HTTPBodyReader::lineComplete()
{
    const QByteArray line = std::exchange(m_line, {});
    // A bare LF without CR is refused.
    if (!line.endsWith("\r\n")) {
        fail(badChunk());
        return;
    }
    const QByteArrayView text = QByteArrayView(line).chopped(2);
    switch (m_state) {
    case State::dataEnd:
        if (!text.isEmpty())
            fail(badChunk());
        else
            m_state = State::sizeLine;
        return;
    case State::sizeLine: {
        qint64 chunk = 0;
        qsizetype digits = 0;
        for (; digits < text.size() && hexValue(text[digits]) >= 0; ++digits) {
            // Fifteen hex digits fit a qint64, and a sixteenth fails. Example: "1a;ext" reads 26
            // and passes, because ';' starts an extension.
            if (digits >= 15) { // more would overflow
                fail(badChunk());
                return;
            }
            chunk = chunk * 16 + hexValue(text[digits]);
        }
        QByteArrayView after = text.sliced(digits);
        while (!after.isEmpty() && (after.front() == ' ' || after.front() == '\t'))
            after = after.sliced(1);
        if (digits == 0 || (!after.isEmpty() && after.front() != ';')) {
            fail(badChunk());
            return;
        }
        if (chunk == 0) {
            m_state = State::trailers;
        } else {
            m_left = chunk;
            m_state = State::data;
        }
        return;
    }
    case State::trailers:
        // Trailer bytes are summed across lines and held to the same limit as a response head.
        m_trailerBytes += line.size();
        if (text.isEmpty())
            m_state = State::done;
        else if (m_trailerBytes > HTTPResponseHead::kMaxSize)
            fail(QStringLiteral("The server's response header is too large."));
        return;
    default:
        return;
    }
}

void HTTPBodyReader::endOfStream()
{
    // Only an until-close body ends normally at end of stream; any other unfinished state fails.
    if (m_framing == HTTPResponseHead::Framing::untilClose && m_state == State::data)
        m_state = State::done;
    else if (m_state != State::done)
        fail(closedEarlyText());
}

void HTTPBodyReader::fail(const QString &error)
{
    m_state = State::failed;
    m_error = error;
}

} // namespace brimly

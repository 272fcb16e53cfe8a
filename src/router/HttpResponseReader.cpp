/*
 * Reads one HTTP/1.x answer incrementally. feed appends bytes to m_pending and calls step until it
 * needs more bytes or the state leaves reading; step dispatches on m_phase, going from the head
 * through one body framing (fixed length, chunk size/data/line end/trailers, or until close) to
 * done. takeLine counts every head, chunk-size, chunk-end and trailer line against kMaxHeadBytes,
 * and appendBody counts body bytes against m_maxBodyBytes. fail drops everything buffered, and
 * finish must be called when the connection ends.
 */
#include "router/HttpResponseReader.h"

#include <QList>

#include <algorithm>
#include <limits>

namespace brimly {

namespace {

QString notHttp()
{
    return QStringLiteral("The router's answer is not valid HTTP.");
}

// Comma-separated header tokens, trimmed and in lower case.
QList<QByteArray> tokens(const QByteArray &value)
{
    QList<QByteArray> list = value.split(',');
    for (QByteArray &token : list)
        token = token.trimmed().toLower();
    return list;
}

// A decimal or hexadecimal count with no sign, no spaces and no overflow; -1 when it is not one.
qint64 parseCount(const QByteArray &text, int base)
{
    // Fifteen digits keep value * base + digit below the qint64 maximum even in base 16 (16^15 =
    // 2^60), so no overflow check is needed; "1A" in base 16 gives 1*16+10 = 26, and an empty text
    // gives -1.
    if (text.isEmpty() || text.size() > 15)
        return -1;
    qint64 value = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return -1;
        value = value * base + digit;
    }
    return value;
}

} // namespace

HttpResponseReader::HttpResponseReader(qint64 maxBodyBytes)
    : m_maxBodyBytes(maxBodyBytes)
{
}

// Rebuilding from a fresh object keeps only the limit and drops status, flags, the error and the
// pending bytes, which is why the interim-answer path in readHead saves and restores m_pending and
// m_headBytes around it.
void HttpResponseReader::reset()
{
    *this = HttpResponseReader(m_maxBodyBytes);
}

HttpResponseReader::State HttpResponseReader::feed(QByteArrayView bytes)
{
    // An empty delivery does not set m_started, so it never blocks a retry of a kept connection.
    if (bytes.isEmpty())
        return m_state;
    if (m_state != State::reading) {
        // Bytes after a complete answer: the connection is no longer in step with its requests.
        m_trailingBytes = true;
        return m_state;
    }
    m_started = true;
    m_pending.append(bytes);
    // step returns false when it needs more bytes or has failed, and the state check stops the
    // loop once the answer completes.
    while (m_state == State::reading && step()) {
    }
    // Bytes left over after a complete answer mean extra data arrived, which keepAlive then
    // refuses.
    if (m_state == State::complete && !m_pending.isEmpty())
        m_trailingBytes = true;
    return m_state;
}

bool HttpResponseReader::step()
{
    switch (m_phase) {
    case Phase::head:
        return readHead();
    case Phase::body:
    case Phase::chunkData: {
        if (m_pending.isEmpty())
            return false;
        // Takes no more than the body or chunk still needs; with 10 bytes remaining and 4 pending
        // it appends 4, leaves 6 and the next step stops on the empty buffer.
        const qsizetype n = static_cast<qsizetype>(std::min<qint64>(m_remaining, m_pending.size()));
        appendBody(QByteArrayView(m_pending).first(n));
        m_pending.remove(0, n);
        m_remaining -= n;
        if (m_remaining > 0)
            return true;
        // A Content-Length body ends the answer here; chunk data must still be followed by its own
        // empty line.
        if (m_phase == Phase::body)
            complete();
        else
            m_phase = Phase::chunkEnd;
        return true;
    }
    case Phase::chunkSize:
        return readChunkSize();
    case Phase::chunkEnd: {
        QByteArray line;
        if (!takeLine(&line))
            return false;
        // Anything between a chunk's data and its line ending breaks the framing.
        if (!line.isEmpty()) {
            fail(notHttp());
            return false;
        }
        m_phase = Phase::chunkSize;
        return true;
    }
    case Phase::trailers:
        return readTrailers();
    // Everything received belongs to the body; only finish can end this phase.
    case Phase::untilClose:
        appendBody(m_pending);
        m_pending.clear();
        return false;
    case Phase::done:
        return false;
    }
    return false;
}

HttpResponseReader::State HttpResponseReader::finish()
{
    if (m_state != State::reading)
        return m_state;
    // Only a body framed by the end of the connection can complete here; an unfinished head, chunk
    // or counted body fails.
    if (m_phase == Phase::untilClose)
        return complete();
    return fail(QStringLiteral("The connection closed before the router's answer was complete."));
}

bool HttpResponseReader::keepAlive() const
{
    return m_state == State::complete && !m_untilClose && !m_trailingBytes && !m_closeRequested
        && (m_http11 || m_keepAliveRequested);
}

bool HttpResponseReader::takeLine(QByteArray *line)
{
    // Lines end at LF, with an optional CR before it removed below.
    const qsizetype end = m_pending.indexOf('\n');
    if (end < 0) {
        // An unfinished line already counts: with 65000 head bytes read and 600 pending, 65600
        // exceeds 65536 and the answer is refused without waiting for the LF.
        if (m_headBytes + m_pending.size() > kMaxHeadBytes)
            refuseAsTooLarge();
        return false;
    }
    m_headBytes += end + 1;
    if (m_headBytes > kMaxHeadBytes) {
        refuseAsTooLarge();
        return false;
    }
    *line = m_pending.left(end);
    if (line->endsWith('\r'))
        line->chop(1);
    m_pending.remove(0, end + 1);
    return true;
}

bool HttpResponseReader::readHead()
{
    QByteArray line;
    while (takeLine(&line)) {
        if (m_status == 0) {
            // "HTTP/1.x NNN reason"
            if (line.size() < 12 || !line.startsWith("HTTP/1.") || line[8] != ' ' || (line.size() > 12 && line[12] != ' ')) {
                fail(notHttp());
                return false;
            }
            if (line[7] != '0' && line[7] != '1') {
                fail(notHttp());
                return false;
            }
            m_http11 = line[7] == '1';
            // A non-digit gives -1 and anything below 100 is refused, so "HTTP/1.1 099" fails.
            const qint64 status = parseCount(line.mid(9, 3), 10);
            if (status < 100) {
                fail(notHttp());
                return false;
            }
            m_status = static_cast<int>(status);
            continue;
        }
        if (!line.isEmpty()) {
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                fail(notHttp());
                return false;
            }
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                const qint64 length = parseCount(value, 10);
                // Repeated Content-Length headers are accepted only when they all agree.
                if (length < 0 || (m_contentLength >= 0 && m_contentLength != length)) {
                    fail(notHttp());
                    return false;
                }
                m_contentLength = length;
            } else if (name == "transfer-encoding") {
                m_transferCoded = true;
                // Only a last coding of chunked frames the body: "gzip, chunked" is chunked,
                // "chunked, gzip" reads until close.
                m_chunked = tokens(value).constLast() == "chunked";
            } else if (name == "connection") {
                const QList<QByteArray> options = tokens(value);
                // Options accumulate over repeated Connection headers.
                m_closeRequested = m_closeRequested || options.contains("close");
                m_keepAliveRequested = m_keepAliveRequested || options.contains("keep-alive");
            }
            continue;
        }

        // The end of the head.
        if (m_status < 200) {
            if (m_status == 101) {
                fail(notHttp());
                return false;
            }
            // An interim answer: the real one follows on the same connection.
            const qsizetype headBytes = m_headBytes;
            QByteArray pending = std::move(m_pending);
            reset();
            m_started = true;
            m_headBytes = headBytes;
            m_pending = std::move(pending);
            continue;
        }
        // These statuses have no body whatever the headers say.
        if (m_status == 204 || m_status == 304) {
            complete();
        } else if (m_transferCoded) {
            // A length next to a transfer coding is ignored, and the connection not trusted again.
            if (m_contentLength >= 0)
                m_closeRequested = true;
            m_phase = m_chunked ? Phase::chunkSize : Phase::untilClose;
            m_untilClose = !m_chunked;
        } else if (m_contentLength > m_maxBodyBytes) {
            refuseAsTooLarge();
        } else if (m_contentLength == 0) {
            complete();
        } else if (m_contentLength > 0) {
            m_remaining = m_contentLength;
            m_phase = Phase::body;
        } else {
            m_phase = Phase::untilClose;
            m_untilClose = true;
        }
        // True keeps feed's loop running in the phase just chosen.
        return true;
    }
    return false;
}

bool HttpResponseReader::readChunkSize()
{
    QByteArray line;
    if (!takeLine(&line))
        return false;
    // Chunk extensions after ';' are ignored: "1A;x=y" gives a 26-byte chunk.
    const qsizetype extension = line.indexOf(';');
    const qint64 size = parseCount((extension < 0 ? line : line.left(extension)).trimmed(), 16);
    if (size < 0) {
        fail(notHttp());
        return false;
    }
    if (size == 0) {
        m_phase = Phase::trailers;
        return true;
    }
    // The whole chunk is checked against the limit before any of its bytes arrive.
    if (m_body.size() + size > m_maxBodyBytes) {
        refuseAsTooLarge();
        return false;
    }
    m_remaining = size;
    m_phase = Phase::chunkData;
    return true;
}

bool HttpResponseReader::readTrailers()
{
    QByteArray line;
    // Trailer lines are read and discarded until the empty line.
    while (takeLine(&line)) {
        if (line.isEmpty()) {
            complete();
            return true;
        }
    }
    return false;
}

void HttpResponseReader::appendBody(QByteArrayView bytes)
{
    // A piece that would pass the limit is refused whole rather than partly kept.
    if (m_body.size() + bytes.size() > m_maxBodyBytes) {
        refuseAsTooLarge();
        return;
    }
    m_body.append(bytes);
}

HttpResponseReader::State HttpResponseReader::fail(const QString &why)
{
    m_state = State::failed;
    m_error = why;
    // Clearing the buffers keeps nothing of a refused answer and leaves no trailing bytes behind.
    m_pending.clear();
    m_body.clear();
    return m_state;
}

HttpResponseReader::State HttpResponseReader::refuseAsTooLarge()
{
    // Lets callers tell a size refusal apart from malformed HTTP.
    m_tooLarge = true;
    return fail(QStringLiteral("The router's answer is too large."));
}

HttpResponseReader::State HttpResponseReader::complete()
{
    m_state = State::complete;
    // Phase done makes any further step return false.
    m_phase = Phase::done;
    return m_state;
}

} // namespace brimly

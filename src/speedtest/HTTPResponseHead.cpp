/*
 * Parses an HTTP/1.x response head from a buffer that may still be growing. parse returns an empty
 * result while the blank line is missing and what has arrived is still plausible. It fails early
 * on a wrong start or a bare LF. Otherwise it validates the status line and every header, keeping
 * the status, reason, Content-Length, Transfer-Encoding and Location. It then chooses the body
 * framing, forcing an empty length-framed body for responses that carry none.
 */
#include "speedtest/HTTPResponseHead.h"

#include <QByteArrayView>

#include <algorithm>
#include <cstring>

namespace brimly {

namespace {

bool isTokenChar(char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    // The nonzero test matters because strchr also matches the terminating NUL, which would let a
    // zero byte pass as a token character.
    return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Field values and reason phrases: visible characters, spaces, tabs and obs-text; no controls.
bool isValueChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u != 0x7f);
}

bool allOf(QByteArrayView text, bool (*test)(char))
{
    return std::all_of(text.begin(), text.end(), test);
}

QByteArrayView trimmedSpace(QByteArrayView text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}

std::optional<qint64> decimal(QByteArrayView text)
{
    // At most 18 digits keeps value*10 within qint64: 999999999999999999 is below its maximum of
    // about 9.2e18.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

HTTPResponseHead::Parsed invalid(const QString &why)
{
    HTTPResponseHead::Parsed parsed;
    parsed.state = HTTPResponseHead::Parsed::State::invalid;
    parsed.error = why;
    return parsed;
}

QString notHTTP(const char *detail)
{
    return QStringLiteral("The server's answer is not valid HTTP: %1.").arg(QLatin1String(detail));
}

} // namespace

bool HTTPResponseHead::isRedirect() const
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

HTTPResponseHead::Parsed HTTPResponseHead::parse(const char *data, qsizetype size)
{
    // Only the first kMaxSize bytes are searched, so a head must end within them.
    const QByteArrayView all(data, std::min(size, kMaxSize));
    const qsizetype end = all.indexOf(QByteArrayView("\r\n\r\n"));
    if (end < 0) {
        if (size >= kMaxSize)
            return invalid(QStringLiteral("The server's response header is too large."));
        // A head that is already wrong need not wait for the rest.
        const QByteArrayView start = all.first(std::min<qsizetype>(all.size(), 7));
        // The prefix test works on partial input: "HTT" is a prefix of "HTTP/1." and waits for
        // more, while "HTX" fails at once.
        if (!QByteArrayView("HTTP/1.").startsWith(start))
            return invalid(notHTTP("no status line"));
        // Each LF received so far must follow a CR; an LF at offset 0 has none.
        for (qsizetype i = all.indexOf('\n'); i >= 0; i = all.indexOf('\n', i + 1)) {
            if (i == 0 || all[i - 1] != '\r')
                return invalid(notHTTP("a line not ended by CRLF"));
        }
        return {};
    }

    Parsed parsed;
    HTTPResponseHead &head = parsed.head;
    // The size includes the blank line's CRLF CRLF, which is where the body starts.
    parsed.size = end + 4;
    // Keeping the final CRLF means the last line also ends in one, so every loop pass finds an
    // eol.
    QByteArrayView rest = all.first(end + 2); // every line with its CRLF
    bool first = true;
    bool sawLength = false;
    bool sawCoding = false;
    while (!rest.isEmpty()) {
        const qsizetype eol = rest.indexOf(QByteArrayView("\r\n"));
        const QByteArrayView line = rest.first(eol);
        rest = rest.sliced(eol + 2);
        if (line.contains('\r') || line.contains('\n'))
            return invalid(notHTTP("a line break inside a line"));
        if (first) {
            first = false;
            // HTTP/1.x SP 3DIGIT [SP reason]
            if (line.size() < 12 || !line.startsWith("HTTP/1.") || line[7] < '0' || line[7] > '9' || line[8] != ' '
                || (line.size() > 12 && line[12] != ' '))
                return invalid(notHTTP("a malformed status line"));
            // In "HTTP/1.1 200 OK", index 7 is the minor digit, 8 a space, 9 to 11 the code, and
            // 12 a space before the reason. "HTTP/1.1 200" with no reason is accepted too.
            const std::optional<qint64> status = decimal(line.sliced(9, 3));
            // Codes 100 to 999 pass; decimal has already rejected non-digits such as "2x0".
            if (!status || *status < 100)
                return invalid(notHTTP("a malformed status code"));
            head.status = int(*status);
            const QByteArrayView reason = line.size() > 13 ? line.sliced(13) : QByteArrayView();
            if (!allOf(reason, isValueChar))
                return invalid(notHTTP("control characters in the status line"));
            head.reason = reason.toByteArray();
            continue;
        }
        if (line.front() == ' ' || line.front() == '\t')
            return invalid(notHTTP("a folded header line"));
        const qsizetype colon = line.indexOf(':');
        // An empty name (colon first) or a name with a space, as in "Host :", is refused.
        if (colon <= 0 || !allOf(line.first(colon), isTokenChar))
            return invalid(notHTTP("a malformed header field"));
        const QByteArrayView name = line.first(colon);
        const QByteArrayView value = trimmedSpace(line.sliced(colon + 1));
        if (!allOf(value, isValueChar))
            return invalid(notHTTP("control characters in a header field"));
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            const std::optional<qint64> length = decimal(value);
            if (!length)
                return invalid(notHTTP("a malformed Content-Length"));
            // Repeated Content-Length fields are allowed only with the same value.
            if (sawLength && *length != head.contentLength)
                return invalid(notHTTP("conflicting Content-Length fields"));
            sawLength = true;
            head.contentLength = *length;
        } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            // Only one "chunked" is accepted; a second field, or "gzip, chunked", fails with the
            // value in the message.
            if (sawCoding || value.compare("chunked", Qt::CaseInsensitive) != 0)
                return invalid(QStringLiteral("The server sent the body in a transfer coding that is not supported (%1).")
                                   .arg(QString::fromLatin1(value.toByteArray())));
            sawCoding = true;
        } else if (name.compare("Location", Qt::CaseInsensitive) == 0) {
            head.location = value.toByteArray();
        }
    }
    // Both at once is how requests are smuggled past proxies; no honest server sends it.
    if (sawLength && sawCoding)
        return invalid(notHTTP("both Content-Length and Transfer-Encoding"));
    // Transfer-Encoding chooses chunked; otherwise Content-Length chooses length; otherwise the
    // body runs until close.
    head.framing = sawCoding ? Framing::chunked : sawLength ? Framing::length : Framing::untilClose;
    // Bodiless and interim responses get length 0, so the body reader starts done, whatever the
    // fields said.
    if (!head.hasBody() || head.isInterim()) {
        head.framing = Framing::length;
        head.contentLength = 0;
    }
    parsed.state = Parsed::State::complete;
    return parsed;
}

} // namespace brimly

#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace brimly {

// The status line and header fields of an HTTP/1.x response, read strictly: lines end in
// CRLF, field names are tokens, Content-Length is one decimal number, and the only transfer
// coding understood is chunked alone.
struct HTTPResponseHead {
    // Larger heads are refused rather than buffered.
    static constexpr qsizetype kMaxSize = 64 * 1024;

    enum class Framing { length, chunked, untilClose };

    int status = 0;
    QByteArray reason;
    Framing framing = Framing::untilClose;
    qint64 contentLength = -1; // with Framing::length
    QByteArray location;       // empty when absent

    struct Parsed;

    // Reads a head at the start of data (which may hold body bytes after it).
    static Parsed parse(const char *data, qsizetype size);

    bool isInterim() const { return status >= 100 && status < 200; }
    bool isSuccess() const { return status >= 200 && status < 300; }
    bool isRedirect() const;
    // Whether a body follows at all: not after 204 or 304.
    bool hasBody() const { return status != 204 && status != 304; }
};

struct HTTPResponseHead::Parsed {
    enum class State { incomplete, complete, invalid } state = State::incomplete;
    HTTPResponseHead head;
    qsizetype size = 0; // bytes of the head, blank line included
    QString error;      // why it is invalid
};

} // namespace brimly

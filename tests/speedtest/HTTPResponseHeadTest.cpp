/*
 * Checks the response-head parser against whole, partial and malformed heads. Each case in the
 * first table is parsed with body bytes after it, and must report the exact size of the head
 * alone, its status and its framing. Every prefix of a valid head must report incomplete. Each
 * broken text must report invalid with a non-empty error. The local parse helper passes a
 * QByteArray's data pointer and size to the static parser.
 */
#include "speedtest/HTTPResponseHead.h"

#include <gtest/gtest.h>

using namespace brimly;

namespace {

using State = HTTPResponseHead::Parsed::State;
using Framing = HTTPResponseHead::Framing;

// The size is passed on its own, so the parser sees only that many bytes; the prefix loop below
// relies on this to feed slices of one buffer.
HTTPResponseHead::Parsed parse(const QByteArray &text)
{
    return HTTPResponseHead::parse(text.constData(), text.size());
}

} // namespace

TEST(HTTPResponseHead, ReadsStatusFramingAndLocation)
{
    struct Case {
        const char *name;
        QByteArray text;
        int status;
        Framing framing;
        qint64 length;
    };
    // The 204, 304 and 100 rows expect length framing with a length of 0 and no body. For 304 this
    // holds even though the head announces 99, so the parser must ignore Content-Length for that
    // status.
    const Case cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 42\r\n\r\n", 200, Framing::length, 42},
        {"case and spaces", "HTTP/1.1 206 Partial Content\r\ncontent-length:\t 7 \r\n\r\n", 206, Framing::length, 7},
        {"repeated equal length", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\n", 200, Framing::length, 3},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n", 200, Framing::chunked, -1},
        {"to the close", "HTTP/1.0 200 OK\r\nServer: x\r\n\r\n", 200, Framing::untilClose, -1},
        {"no reason", "HTTP/1.1 204\r\n\r\n", 204, Framing::length, 0},
        {"not modified has no body", "HTTP/1.1 304 Not Modified\r\nContent-Length: 99\r\n\r\n", 304, Framing::length, 0},
        {"interim", "HTTP/1.1 100 Continue\r\n\r\n", 100, Framing::length, 0},
        {"redirect", "HTTP/1.1 302 Found\r\nLocation: /next?a=1\r\nContent-Length: 0\r\n\r\n", 302, Framing::length, 0},
    };
    for (const Case &c : cases) {
        // The appended "body bytes" check that parsing stops at the blank line. For the first
        // case, size must be 39 (15 + 2 + 18 + 2 + 2), not the 49 bytes passed in.
        const auto parsed = parse(c.text + "body bytes");
        ASSERT_EQ(parsed.state, State::complete) << c.name << ": " << parsed.error.toStdString();
        EXPECT_EQ(parsed.size, c.text.size()) << c.name;
        EXPECT_EQ(parsed.head.status, c.status) << c.name;
        EXPECT_EQ(parsed.head.framing, c.framing) << c.name;
        // For chunked and until-close framing the expected length column is not compared.
        if (c.framing == Framing::length) {
            EXPECT_EQ(parsed.head.contentLength, c.length) << c.name;
        }
    }
    // Location is expected with its surrounding spaces trimmed, and the reason phrase keeps its
    // inner space.
    const auto redirect = parse("HTTP/1.1 308 Permanent Redirect\r\nLocation:  https://b.test/x \r\n\r\n");
    EXPECT_EQ(redirect.head.location, "https://b.test/x");
    EXPECT_TRUE(redirect.head.isRedirect());
    EXPECT_EQ(redirect.head.reason, "Permanent Redirect");
}

TEST(HTTPResponseHead, WaitsForTheBlankLineAndRefusesWhatCannotBecomeAHead)
{
    const QByteArray whole = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n";
    // Every shorter prefix, including the empty one, must be incomplete rather than invalid,
    // because the final CRLF has not arrived yet.
    for (qsizetype size = 0; size < whole.size(); ++size)
        EXPECT_EQ(HTTPResponseHead::parse(whole.constData(), size).state, State::incomplete) << size;

    struct Case {
        const char *name;
        QByteArray text;
    };
    // Several texts here never reach a blank line, such as "not HTTP" and "bare line feed". The
    // parser must reject them from what it has seen so far instead of waiting for more. The "too
    // large" text is one field of kMaxSize letters with no end, so it has to fail as invalid
    // rather than stay incomplete.
    const Case cases[] = {
        {"not HTTP", "<html>"},
        {"HTTP/2", "HTTP/2 200\r\n\r\n"},
        {"bare line feed", "HTTP/1.1 200 OK\nContent"},
        {"carriage return alone", "HTTP/1.1 200 OK\rX: y\r\n\r\n"},
        {"short status", "HTTP/1.1 20 OK\r\n\r\n"},
        {"status below 100", "HTTP/1.1 099 Odd\r\n\r\n"},
        {"letters in status", "HTTP/1.1 2x0 OK\r\n\r\n"},
        {"control in reason", QByteArray("HTTP/1.1 200 O\x01K\r\n\r\n")},
        {"empty field name", "HTTP/1.1 200 OK\r\n: x\r\n\r\n"},
        {"space in field name", "HTTP/1.1 200 OK\r\nContent Length: 1\r\n\r\n"},
        {"folded", "HTTP/1.1 200 OK\r\nX: a\r\n\tb\r\n\r\n"},
        {"control in value", QByteArray("HTTP/1.1 200 OK\r\nX: a\x7f\r\n\r\n")},
        {"length with sign", "HTTP/1.1 200 OK\r\nContent-Length: +1\r\n\r\n"},
        {"length list", "HTTP/1.1 200 OK\r\nContent-Length: 1, 1\r\n\r\n"},
        {"length too long", "HTTP/1.1 200 OK\r\nContent-Length: 1234567890123456789\r\n\r\n"},
        {"empty length", "HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n"},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n"},
        {"length and coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n"},
        {"two codings", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n"},
        {"compressed", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n"},
        {"too large", "HTTP/1.1 200 OK\r\nX: " + QByteArray(HTTPResponseHead::kMaxSize, 'a')},
    };
    for (const Case &c : cases) {
        const auto parsed = parse(c.text);
        EXPECT_EQ(parsed.state, State::invalid) << c.name;
        EXPECT_FALSE(parsed.error.isEmpty()) << c.name;
    }
}

/*
 * Table-driven tests for the HTTP response reader: each case is fed once whole and once a byte at
 * a time, with finish() afterwards when the case says the connection closes, and the state,
 * status, body, keep-alive flag and size flag are compared. The cases cover length, chunked and
 * close-delimited bodies, interim 1xx answers, HTTP/1.0 defaults, malformed heads and the body and
 * head limits. A second test checks that reset() lets one reader parse two answers in turn.
 */
#include "router/HttpResponseReader.h"

#include <gtest/gtest.h>

using namespace brimly;

namespace {

using State = HttpResponseReader::State;

// Body limit for every reader here: 64 bytes, so 65 is the smallest body counted as too large.
constexpr qint64 kLimit = 64;

// The defaults describe a failed case with no body, keep-alive off and no size overrun; status and
// body are compared only for complete cases.
struct Case {
    const char *what;
    QByteArray bytes;
    bool connectionEnds; // the router closes the connection after these bytes
    State state;
    QByteArray body = {};
    int status = 200;
    bool keepAlive = false;
    bool tooLarge = false;
};

const QByteArray kOk = "HTTP/1.1 200 OK\r\n";

// Extra bytes after a complete answer, or a Content-Length beside chunking, still complete but
// turn keep-alive off. In the chunked size case, chunks of 0x20 and 0x21 bytes add up to 65, one
// over kLimit, so the reader fails once the second size line arrives, before any of its data.
const Case kCases[] = {
    {"length", kOk + "Content-Length: 5\r\n\r\nhello", false, State::complete, "hello", 200, true},
    {"status is not examined", "HTTP/1.1 500 Oops\r\nContent-Length: 2\r\n\r\n{}", false, State::complete, "{}", 500, true},
    {"no reason phrase, bare line feeds", "HTTP/1.1 200\nContent-Length: 2\n\nok", false, State::complete, "ok", 200, true},
    {"empty body by length", kOk + "Content-Length: 0\r\n\r\n", false, State::complete, "", 200, true},
    {"chunks with an extension and a trailer",
     kOk + "Transfer-Encoding: chunked\r\n\r\n5;a=b\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: y\r\n\r\n", false,
     State::complete, "hello world", 200, true},
    {"body up to the end of the connection", kOk + "\r\nabc", true, State::complete, "abc", 200, false},
    {"body up to an end that has not come", kOk + "\r\nabc", false, State::reading, "", 0, false},
    {"connection close", kOk + "Connection: close\r\nContent-Length: 2\r\n\r\nok", false, State::complete, "ok", 200, false},
    {"HTTP/1.0 closes by default", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", false, State::complete, "ok", 200, false},
    {"HTTP/1.0 asking to keep alive", "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 2\r\n\r\nok", false,
     State::complete, "ok", 200, true},
    {"interim answer skipped", "HTTP/1.1 100 Continue\r\n\r\n" + kOk + "Content-Length: 2\r\n\r\nok", false,
     State::complete, "ok", 200, true},
    {"no content", "HTTP/1.1 204 No Content\r\n\r\n", false, State::complete, "", 204, true},
    {"bytes after the answer", kOk + "Content-Length: 2\r\n\r\nokEXTRA", false, State::complete, "ok", 200, false},
    {"a length next to a transfer coding", kOk + "Transfer-Encoding: chunked\r\nContent-Length: 99\r\n\r\n2\r\nok\r\n0\r\n\r\n",
     false, State::complete, "ok", 200, false},
    {"not HTTP", "<html>please log in</html>\r\n", false, State::failed},
    {"not HTTP and no line end", "{\"flow_dl\": 1}", true, State::failed},
    {"nothing at all", "", true, State::failed},
    {"unknown version", "HTTP/1.x 200 OK\r\n\r\n", false, State::failed},
    {"status not a number", "HTTP/1.1 2x0 OK\r\n\r\n", false, State::failed},
    {"header without a colon", kOk + "Content-Length 2\r\n\r\nok", false, State::failed},
    {"two different lengths", kOk + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nok", false, State::failed},
    {"negative length", kOk + "Content-Length: -1\r\n\r\n", false, State::failed},
    {"chunk size not hexadecimal", kOk + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", false, State::failed},
    {"chunk longer than its size", kOk + "Transfer-Encoding: chunked\r\n\r\n2\r\nokX\r\n", false, State::failed},
    {"switching protocols", "HTTP/1.1 101 Switching Protocols\r\n\r\n", false, State::failed},
    {"connection ends inside the body", kOk + "Content-Length: 10\r\n\r\nabc", true, State::failed},
    {"connection ends inside the head", kOk + "Content-Le", true, State::failed},
    {"too large by length", kOk + "Content-Length: 65\r\n\r\n", false, State::failed, "", 200, false, true},
    {"too large in chunks", kOk + "Transfer-Encoding: chunked\r\n\r\n20\r\n" + QByteArray(32, 'a') + "\r\n21\r\n", false,
     State::failed, "", 200, false, true},
    {"too large up to the end", kOk + "\r\n" + QByteArray(65, 'a'), true, State::failed, "", 200, false, true},
    {"head too large", kOk + "X: " + QByteArray(HttpResponseReader::kMaxHeadBytes, 'a') + "\r\n\r\n", false, State::failed,
     "", 200, false, true},
    {"endless line", QByteArray(HttpResponseReader::kMaxHeadBytes + 1, 'a'), false, State::failed, "", 0, false, true},
};

// finish() stands for the connection closing and runs after all bytes, so a body delimited by the
// close completes only then; a failure not caused by size must also carry an error text.
void expectCase(HttpResponseReader &reader, const Case &c, const char *how)
{
    if (c.connectionEnds)
        reader.finish();
    EXPECT_EQ(reader.state(), c.state) << c.what << how;
    EXPECT_EQ(reader.tooLarge(), c.tooLarge) << c.what << how;
    EXPECT_EQ(reader.keepAlive(), c.keepAlive) << c.what << how;
    if (c.state == State::complete) {
        EXPECT_EQ(reader.status(), c.status) << c.what << how;
        EXPECT_EQ(reader.takeBody(), c.body) << c.what << how;
    }
    if (c.state == State::failed && !c.tooLarge)
        EXPECT_FALSE(reader.error().isEmpty()) << c.what << how;
}

} // namespace

// Feeding byte by byte splits the input at every point, inside CRLF pairs and chunk sizes too, and
// must reach the same result as feeding it at once.
TEST(HttpResponseReaderTest, FramingsLimitsAndMalformedAnswers)
{
    for (const Case &c : kCases) {
        HttpResponseReader whole(kLimit);
        whole.feed(c.bytes);
        expectCase(whole, c, " (at once)");

        // The same bytes as a connection may deliver them: one at a time.
        HttpResponseReader piecewise(kLimit);
        for (const char byte : c.bytes)
            piecewise.feed(QByteArrayView(&byte, 1));
        expectCase(piecewise, c, " (byte by byte)");
    }
}

// After takeBody and reset, hasStarted is false again and the same reader parses a chunked answer;
// feed returns the state it reached.
TEST(HttpResponseReaderTest, ResetReadsTheNextAnswerOnTheSameConnection)
{
    HttpResponseReader reader(kLimit);
    EXPECT_FALSE(reader.hasStarted());
    reader.feed(kOk + "Content-Length: 3\r\n\r\none");
    EXPECT_TRUE(reader.hasStarted());
    EXPECT_EQ(reader.takeBody(), "one");
    reader.reset();
    EXPECT_FALSE(reader.hasStarted());
    EXPECT_EQ(reader.feed(kOk + "Transfer-Encoding: chunked\r\n\r\n3\r\ntwo\r\n0\r\n\r\n"), State::complete);
    EXPECT_EQ(reader.takeBody(), "two");
    EXPECT_TRUE(reader.keepAlive());
}

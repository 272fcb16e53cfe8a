/*
 * Tests HTTPBodyReader's byte counting under chunked, Content-Length and read-to-close framing.
 * Each input is fed three ways: whole, byte by byte, and by skipping the runs that dataAhead
 * announces. All three must give the same count and end state. complete and failed tell the feeder
 * when to stop, and endOfStream settles bodies that depend on the connection closing.
 */
#include "speedtest/HTTPBodyReader.h"

#include <gtest/gtest.h>

using namespace brimly;

namespace {

// Wraps the header lines in a status line and the closing blank line, then keeps only the parsed
// head.
HTTPResponseHead headFor(const QByteArray &fields)
{
    const QByteArray text = "HTTP/1.1 200 OK\r\n" + fields + "\r\n";
    return HTTPResponseHead::parse(text.constData(), text.size()).head;
}

enum class Feeding { whole, byteByByte, skippingData };

// Feeds the raw bytes the way a reader would, and returns the body bytes counted.
qint64 feed(HTTPBodyReader &reader, const QByteArray &raw, Feeding feeding)
{
    qint64 body = 0;
    qsizetype at = 0;
    // Stops at completion or failure, so bytes after the body are never offered.
    while (at < raw.size() && !reader.complete() && !reader.failed()) {
        const qint64 ahead = reader.dataAhead();
        // Known plain data is skipped rather than taken, capped at what input remains.
        if (feeding == Feeding::skippingData && ahead > 0) {
            const qint64 n = std::min<qint64>(ahead, raw.size() - at);
            reader.skip(n);
            body += n;
            at += n;
        } else {
            // take returns only the body bytes among those given, so framing bytes go uncounted.
            const qint64 n = feeding == Feeding::byteByByte ? 1 : raw.size() - at;
            body += reader.take(raw.constData() + at, n);
            at += n;
        }
    }
    return body;
}

constexpr Feeding kFeedings[] = {Feeding::whole, Feeding::byteByByte, Feeding::skippingData};

} // namespace

TEST(HTTPBodyReader, ChunkedBodyCountsOnlyTheDataHoweverItArrives)
{
    // Chunks of 5, hex 1A (26) and 3 bytes give 34. The extension holds a quoted semicolon, and
    // the third size has leading zeros and a trailing space. The trailers and the text after the
    // end must not count.
    const QByteArray raw = "5\r\nhello\r\n"
                           "1A;name=\"quoted;value\"\r\n" + QByteArray(26, 'x') + "\r\n"
                           "0003 \r\nabc\r\n"
                           "0\r\nExpires: never\r\nX-Check: 1\r\n\r\n"
                           "after the end";
    for (Feeding feeding : kFeedings) {
        HTTPBodyReader reader(headFor("Transfer-Encoding: chunked\r\n"));
        EXPECT_EQ(feed(reader, raw, feeding), 5 + 26 + 3) << int(feeding);
        EXPECT_TRUE(reader.complete()) << int(feeding) << reader.error().toStdString();
    }
}

TEST(HTTPBodyReader, MalformedOrCutChunksFail)
{
    struct Case {
        const char *name;
        QByteArray raw;
        bool endsEarly; // fails only when the stream ends
    };
    // The first seven fail while being read: "10000000000000000" is 2^64 in hex and overflows, and
    // 9000 digits with no line end already fail. The cut inputs only fail at endOfStream, with
    // closedEarlyText.
    const Case cases[] = {
        {"not hex", "zz\r\n", false},
        {"negative", "-5\r\nhello\r\n0\r\n\r\n", false},
        {"junk after the size", "5 x\r\nhello\r\n0\r\n\r\n", false},
        {"size overflow", "10000000000000000\r\n", false},
        {"data longer than its size", "5\r\nhelloX\r\n0\r\n\r\n", false},
        {"bare line feed", "5\nhello\r\n0\r\n\r\n", false},
        {"endless size line", QByteArray(9000, '1'), false},
        {"cut inside data", "10\r\nhello", true},
        {"cut before the last chunk", "5\r\nhello\r\n", true},
        {"cut in the trailers", "0\r\nX: y\r\n", true},
    };
    for (Feeding feeding : kFeedings) {
        for (const Case &c : cases) {
            HTTPBodyReader reader(headFor("Transfer-Encoding: chunked\r\n"));
            feed(reader, c.raw, feeding);
            EXPECT_FALSE(reader.complete()) << c.name;
            EXPECT_EQ(reader.failed(), !c.endsEarly) << c.name << " " << int(feeding);
            reader.endOfStream();
            EXPECT_TRUE(reader.failed()) << c.name;
            if (c.endsEarly) {
                EXPECT_EQ(reader.error(), HTTPBodyReader::closedEarlyText()) << c.name;
            }
        }
    }
}

TEST(HTTPBodyReader, LengthAndCloseFramings)
{
    for (Feeding feeding : kFeedings) {
        HTTPBodyReader exact(headFor("Content-Length: 10\r\n"));
        EXPECT_EQ(feed(exact, "0123456789 and more", feeding), 10);
        EXPECT_TRUE(exact.complete());

        HTTPBodyReader shorter(headFor("Content-Length: 10\r\n"));
        EXPECT_EQ(feed(shorter, "01234", feeding), 5);
        shorter.endOfStream();
        EXPECT_EQ(shorter.error(), HTTPBodyReader::closedEarlyText());

        // Without length or chunked framing, dataAhead is kUnbounded and only endOfStream
        // completes the body.
        HTTPBodyReader toTheClose(headFor(""));
        EXPECT_EQ(toTheClose.dataAhead(), HTTPBodyReader::kUnbounded);
        EXPECT_EQ(feed(toTheClose, "any number of bytes", feeding), 19);
        toTheClose.endOfStream();
        EXPECT_TRUE(toTheClose.complete());
    }
    // A zero length is complete before any byte arrives.
    HTTPBodyReader empty(headFor("Content-Length: 0\r\n"));
    EXPECT_TRUE(empty.complete());
    EXPECT_EQ(empty.dataAhead(), 0);
}

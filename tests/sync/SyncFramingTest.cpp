/*
 * Tests the length-prefixed frame format: a four-byte big-endian length followed by the payload,
 * with at most 1,000,000 payload bytes. The plain tests drive SyncFraming and SyncFrameReader over
 * in-memory QBuffer devices and check both the returned status and how far the device was read.
 * The fixture tests run a real TLS listener on loopback, with a raw QSslSocket as the peer so any
 * byte sequence can be sent. They check the listener-side SyncConnection's receive errors,
 * per-phase timeouts, cancellation and send timeouts.
 */
#include "SyncTestSupport.h"

#include "support/TempDir.h"
#include "sync/SyncConnection.h"
#include "sync/SyncFraming.h"
#include "sync/SyncListener.h"
#include "sync/SyncTransportError.h"
#include "sync/TLSPinning.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QSslSocket>
#include <QTimer>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;
using namespace std::chrono_literals;

namespace {

using Kind = SyncTransportError::Kind;
using Status = SyncFrameReader::Status;

// Prints the length as hex, left-pads it to eight digits and decodes that back to bytes, e.g. 256
// gives "00000100", i.e. bytes 00 00 01 00.
QByteArray header(std::uint32_t length)
{
    return QByteArray::fromHex(QByteArray::number(length, 16).rightJustified(8, '0'));
}

// A listener-side connection fed by a raw TLS socket, so a test can send any bytes.
class FramingOverTlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        listener.setListenAddress(QHostAddress::LocalHost);
        // Keeps the one accepted connection; tests reach it through incoming.
        listener.onNewConnection = [this](std::unique_ptr<SyncConnection> c) { incoming = std::move(c); };
        // Any client key is accepted, so the raw socket's test identity needs no pinning.
        const quint16 port = listener.start(server.identity, TLSPinning::acceptAny(), std::nullopt);
        presentIdentity(raw, client.identity);
        raw.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        // Both the raw client's TLS handshake and the listener's hand-off must finish before a
        // test body runs, since every test dereferences incoming.
        ASSERT_TRUE(spinUntil([this] { return raw.isEncrypted() && incoming; }));
    }

    void rawWrite(const QByteArray &bytes)
    {
        raw.write(bytes);
        // Waits until the plaintext and encrypted buffers have both drained, so the bytes are on
        // the wire before the test acts, e.g. before disconnectFromHost in the close tests.
        ASSERT_TRUE(spinUntil([this] { return raw.bytesToWrite() == 0 && raw.encryptedBytesToWrite() == 0; }));
    }

    // Returns the kind of SyncTransportError thrown by the next receive; if a frame arrives
    // instead, the failure is recorded and invalidFrame is returned only so the function has a
    // value.
    Kind receiveError(SyncConnection::Seconds timeout = 5s)
    {
        try {
            await(incoming->receiveFrame(timeout));
            ADD_FAILURE() << "a frame was received";
        } catch (const SyncTransportError &error) {
            return error.kind();
        }
        return Kind::invalidFrame;
    }

    TempHome home;
    TestTLSIdentity server;
    TestTLSIdentity client;
    SyncListener listener;
    std::unique_ptr<SyncConnection> incoming;
    QSslSocket raw;
};

} // namespace

TEST(SyncFraming, HeaderIsBigEndianLength)
{
    EXPECT_EQ(SyncFraming::frame("abc"), QByteArray("\0\0\0\3abc", 7));
    EXPECT_EQ(SyncFraming::frame(QByteArray(256, 'x')).left(4), QByteArray("\0\0\1\0", 4));
    EXPECT_EQ(SyncFraming::frame(QByteArray()), QByteArray(4, '\0'));
    EXPECT_EQ(SyncFraming::parseLength(QByteArray("\0\0\1\0", 4)), 256u);
    EXPECT_EQ(SyncFraming::parseLength(QByteArray("\xff\xff\xff\xff", 4)), 4294967295u);
    EXPECT_EQ(SyncFraming::parseLength(QByteArray("\0\x0f\x42\x40", 4)), 1'000'000u);
}

TEST(SyncFrameReader, RefusesAnOversizedLengthWithoutReadingOn)
{
    // 1,000,001 is one past the limit; the 64 trailing bytes let the test show none of the payload
    // is consumed.
    QByteArray bytes = header(1'000'001) + QByteArray(64, 'p');
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    SyncFrameReader reader;
    EXPECT_EQ(reader.readFrom(device), Status::frameTooLarge);
    // Only the header's four bytes are read, and a second call returns the same status without
    // reading further.
    EXPECT_EQ(device.pos(), 4);
    EXPECT_EQ(reader.readFrom(device), Status::frameTooLarge);
    EXPECT_EQ(device.pos(), 4);
}

TEST(SyncFrameReader, ZeroLengthIsAnEmptyFrameAndNothingMoreIsRead)
{
    // A zero-length frame is complete right after its header, so "next" must stay unread.
    QByteArray bytes = header(0) + "next";
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    SyncFrameReader reader;
    EXPECT_EQ(reader.readFrom(device), Status::frameReady);
    EXPECT_EQ(reader.takePayload(), QByteArray());
    EXPECT_EQ(device.pos(), 4);
}

TEST(SyncFrameReader, AssemblesAcrossPiecesAndStopsAtTheFrameEnd)
{
    QByteArray bytes;
    QBuffer device(&bytes);
    device.open(QIODevice::ReadWrite);
    SyncFrameReader reader;
    const QByteArray stream = SyncFraming::frame("payload") + SyncFraming::frame("second");
    // Feeds one byte per call. Bytes 0 to 2 leave the header short (needHeader), and byte 3
    // completes the length 7. Bytes 4 to 9 are only part of "payload" (needPayload). Appending at
    // the end and seeking back keeps the read position where the reader stopped.
    for (int i = 0; i < 10; ++i) {
        const qint64 pos = device.pos();
        device.seek(bytes.size());
        device.write(stream.mid(i, 1));
        device.seek(pos);
        EXPECT_EQ(reader.readFrom(device), i < 3 ? Status::needHeader : Status::needPayload) << i;
    }
    device.seek(bytes.size());
    device.write(stream.mid(10));
    // Position 10 is where the reader stopped. The rest holds the last payload byte and the whole
    // second frame, yet this call yields only the first frame; the second comes from the next
    // call.
    device.seek(10);
    EXPECT_EQ(reader.readFrom(device), Status::frameReady);
    EXPECT_EQ(reader.takePayload(), QByteArray("payload"));
    EXPECT_EQ(reader.readFrom(device), Status::frameReady);
    EXPECT_EQ(reader.takePayload(), QByteArray("second"));
}

TEST_F(FramingOverTlsTest, ExactlyTheLimitIsAccepted)
{
    // Each byte is i*7 truncated to char, so a dropped or misplaced byte would fail the
    // comparison.
    QByteArray payload(1'000'000, '\0');
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(i * 7);
    // The write is left buffered; the event loop run inside await sends it while receiveFrame
    // waits.
    raw.write(SyncFraming::frame(payload));
    EXPECT_EQ(await(incoming->receiveFrame(10s)), payload);
}

TEST_F(FramingOverTlsTest, OneByteOverTheLimitIsRefused)
{
    rawWrite(header(1'000'001) + "xyz");
    EXPECT_EQ(receiveError(), Kind::frameTooLarge);
}

TEST_F(FramingOverTlsTest, ZeroLengthFrameYieldsEmptyBytes)
{
    rawWrite(header(0) + SyncFraming::frame("after"));
    EXPECT_EQ(await(incoming->receiveFrame(5s)), QByteArray());
    EXPECT_EQ(await(incoming->receiveFrame(5s)), QByteArray("after"));
}

TEST_F(FramingOverTlsTest, HalfAHeaderThenCloseIsConnectionClosed)
{
    // Two of the four header bytes, then a close: a truncated header is reported as
    // connectionClosed.
    rawWrite(QByteArray("\0\0", 2));
    raw.disconnectFromHost();
    EXPECT_EQ(receiveError(), Kind::connectionClosed);
}

TEST_F(FramingOverTlsTest, PartOfAPayloadThenCloseIsConnectionClosed)
{
    rawWrite(header(10) + "abc");
    raw.disconnectFromHost();
    EXPECT_EQ(receiveError(), Kind::connectionClosed);
}

TEST_F(FramingOverTlsTest, HeaderThenSilenceTimesOutAndClosesTheConnection)
{
    rawWrite(header(5));
    QElapsedTimer clock;
    clock.start();
    // The header promises five bytes that never come, and the receive is given 500 ms.
    const Kind kind = receiveError(500ms);
    // A timeout surfaces as connectionFailed with the generic connection message, and the listener
    // also closes the socket, which the raw peer sees as UnconnectedState.
    EXPECT_EQ(kind, Kind::connectionFailed);
    EXPECT_EQ(SyncTransportError(kind).description(), QStringLiteral("Couldn't connect to the peer."));
    EXPECT_GE(clock.elapsed(), 450);
    EXPECT_TRUE(spinUntil([this] { return raw.state() == QAbstractSocket::UnconnectedState; }));
}

TEST_F(FramingOverTlsTest, HeaderPhaseAndPayloadPhaseEachGetTheFullTimeout)
{
    // The header arrives at 400 ms and the payload at 800 ms. With a 600 ms timeout, this only
    // succeeds if the clock restarts after the header, since 800 exceeds 600 but each gap is 400.
    QTimer::singleShot(400, &raw, [this] { raw.write(header(3)); });
    QTimer::singleShot(800, &raw, [this] { raw.write("abc"); });
    EXPECT_EQ(await(incoming->receiveFrame(600ms)), QByteArray("abc"));
}

TEST_F(FramingOverTlsTest, ReceiveExactlyReturnsTheCountAndEmptyBelowOne)
{
    // Counts of zero or below return empty bytes without waiting on the peer.
    EXPECT_EQ(await(incoming->receiveExactly(0, 1s)), QByteArray());
    EXPECT_EQ(await(incoming->receiveExactly(-3, 1s)), QByteArray());
    rawWrite("abcdef");
    // Reads take exactly the count asked for: four of the six bytes, then the remaining two.
    EXPECT_EQ(await(incoming->receiveExactly(4, 1s)), QByteArray("abcd"));
    EXPECT_EQ(await(incoming->receiveExactly(2, 1s)), QByteArray("ef"));
}

TEST_F(FramingOverTlsTest, CancelFailsThePendingReceive)
{
    // Cancels 100 ms into a five-second wait; any exception type is accepted, and the raw peer
    // must then see the socket closed.
    QTimer::singleShot(100, &raw, [this] { incoming->cancel(); });
    try {
        await(incoming->receiveFrame(5s));
        ADD_FAILURE() << "a frame was received";
    } catch (const std::exception &) {
    }
    EXPECT_TRUE(spinUntil([this] { return raw.state() == QAbstractSocket::UnconnectedState; }));
}

TEST_F(FramingOverTlsTest, SendTimesOutWhenThePeerStopsReading)
{
    // The raw peer never reads; its buffers and ours fill up and the send cannot finish.
    raw.setReadBufferSize(1);
    // Each send stays under the frame limit. Up to 64 of them, about 57.6 MB, are sent to a peer
    // that never reads, so some send cannot finish within 300 ms and fails as connectionFailed.
    const QByteArray big(900'000, 'b');
    try {
        for (int i = 0; i < 64; ++i)
            await(incoming->send(big, 300ms));
        ADD_FAILURE() << "every send completed";
    } catch (const SyncTransportError &error) {
        EXPECT_EQ(error.kind(), Kind::connectionFailed);
    }
}

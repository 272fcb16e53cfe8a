// The transfers on a socket of their own, through the probe that runs them, against loopback
// peers speaking plain HTTP and TLS.
#include "speedtest/HTTPBodyReader.h"
#include "speedtest/SpeedTestError.h"
#include "speedtest/TransferProbe.h"

#include "AwaitTask.h"
#include "ScriptedHTTPPeer.h"
#include "TestCertificates.h"

#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>

using namespace brimly;
using namespace brimly::test;

namespace {

using Answer = ScriptedHTTPPeer::Answer;
using Request = ScriptedHTTPPeer::Request;

// Each test runs once per transport; the TLS peer uses the test certificates trusted in SetUp.
enum class Transport { plain, tls };

const char *name(Transport transport)
{
    return transport == Transport::plain ? "plain" : "TLS";
}

constexpr Transport kTransports[] = {Transport::plain, Transport::tls};

// A 200 answer whose literal is only the head announcing zeros bytes. The peer then sends that
// many zero bytes and ends the connection as end says.
Answer ok(qint64 zeros, ScriptedHTTPPeer::Answer::End end = ScriptedHTTPPeer::Answer::End::close)
{
    return {ScriptedHTTPPeer::head(200, "OK", "Content-Length: " + QByteArray::number(zeros) + "\r\n"), zeros, end};
}

class SocketHTTPTransferTest : public ::testing::Test {
protected:
    // Trusts the test authority before any TLS peer starts, so TLS transfers can complete their
    // handshake.
    void SetUp() override { certificates.trust(); }

    // The peer is returned owned so it outlives the awaited transfer. A failed listen is recorded,
    // but the test goes on.
    std::unique_ptr<ScriptedHTTPPeer> peer(Transport transport, ScriptedHTTPPeer::Script script)
    {
        std::optional<QSslConfiguration> tls;
        if (transport == Transport::tls)
            tls = certificates.serverConfiguration();
        auto started = std::make_unique<ScriptedHTTPPeer>(std::move(script), tls);
        EXPECT_TRUE(started->listen());
        return started;
    }

    // A fresh probe per transfer, with a cap of 8 seconds unless given, reporting progress into
    // samples.
    ThroughputResult download(const QString &url, double cap = 8)
    {
        TransferProbe probe(0, cap, record);
        return awaitTask(probe.runSocketDownload(QUrl(url)));
    }

    // The upload sends bytes of body under the same 8-second cap.
    ThroughputResult upload(const QString &url, qint64 bytes)
    {
        TransferProbe probe(0, 8, record);
        return awaitTask(probe.runSocketUpload(QUrl(url), bytes));
    }

    // The failure text of a download, or "succeeded".
    std::string failureOf(const std::function<ThroughputResult()> &transfer)
    {
        // Only SpeedTestError is caught; any other exception propagates out of the test.
        try {
            const ThroughputResult result = transfer();
            return "succeeded with " + std::to_string(result.bytesTransferred) + " bytes";
        } catch (const SpeedTestError &error) {
            EXPECT_EQ(error.kind(), SpeedTestError::Kind::transferFailed) << error.what();
            return error.what();
        }
    }

    TestCertificates certificates;
    QList<ThroughputSample> samples;
    TransferProbe::ProgressHandler record = [this](const ThroughputSample &s) { samples.append(s); };
};

// Writes each size in hex followed by that many zero bytes, adds an extension after the size of a
// 1-byte chunk, and ends with a trailer field. The data sizes are summed into total. For {1,
// 0x10}: "1;note=first", CRLF, 1 zero, CRLF, "10", CRLF, 16 zeros, CRLF, then the last chunk and
// trailer, with total 17.
QByteArray chunkedBody(const QList<qint64> &sizes, qint64 &total)
{
    QByteArray body;
    total = 0;
    for (qint64 size : sizes) {
        body += QByteArray::number(size, 16) + (size == 1 ? ";note=first" : "") + "\r\n" + QByteArray(size, '\0') + "\r\n";
        total += size;
    }
    return body + "0\r\nX-Trailer: done\r\n\r\n";
}

} // namespace

TEST_F(SocketHTTPTransferTest, EveryFramingOfADownloadIsCountedWhole)
{
    qint64 chunkedTotal = 0;
    // total = 1 + 16 + 300000 + 70000 = 370017. Only these data bytes must be counted, not the
    // size lines, CRLFs or trailer.
    const QByteArray chunks = chunkedBody({1, 0x10, 300000, 70000}, chunkedTotal);
    struct Case {
        const char *name;
        Answer answer;
        qint64 body;
        const char *host;
    };
    // The chunked and interim cases put their whole body in the literal. The to-the-close case
    // announces no length, so its body ends when the peer closes.
    const Case cases[] = {
        {"Content-Length", ok(3'000'000), 3'000'000, "127.0.0.1"},
        {"by name", ok(100'000), 100'000, "localhost"},
        {"chunked", {ScriptedHTTPPeer::head(200, "OK", "Transfer-Encoding: chunked\r\n") + chunks}, chunkedTotal, "127.0.0.1"},
        {"to the close", {ScriptedHTTPPeer::head(200, "OK"), 2'000'000}, 2'000'000, "127.0.0.1"},
        {"no reason phrase", {"HTTP/1.1 200\r\nContent-Length: 5\r\n\r\n", 5}, 5, "127.0.0.1"},
        {"after an interim answer",
         {"HTTP/1.1 100 Continue\r\n\r\n" + ScriptedHTTPPeer::head(200, "OK", "Content-Length: 7\r\n"), 7}, 7, "127.0.0.1"},
    };
    for (Transport transport : kTransports) {
        for (const Case &c : cases) {
            // A new peer per case, answering every request with that case's answer.
            const auto server = peer(transport, [&](const Request &) { return c.answer; });
            samples.clear();
            const ThroughputResult result = download(server->url(QStringLiteral("/__down?bytes=9"), QString::fromLatin1(c.host)));
            EXPECT_EQ(result.bytesTransferred, c.body) << name(transport) << " " << c.name;
            EXPECT_GT(result.duration, 0) << c.name;
            // A short body may finish before any sample, but when samples exist the last one must
            // show the whole body.
            if (!samples.isEmpty()) {
                EXPECT_EQ(samples.constLast().bytesTransferred, c.body) << name(transport) << " " << c.name;
            }

            ASSERT_EQ(server->requests().size(), 1) << c.name;
            const Request &request = server->requests().constFirst();
            EXPECT_EQ(request.method, "GET");
            EXPECT_EQ(request.target, "/__down?bytes=9");
            // Host must carry the name used in the URL plus the port, for example localhost with
            // the peer's port for the by-name case.
            EXPECT_EQ(request.header("Host"), QByteArray(c.host) + ':' + QByteArray::number(server->port()));
            // Every request must ask for Connection: close, matching the peer's one answer per
            // connection.
            EXPECT_EQ(request.header("Connection"), "close");
            EXPECT_TRUE(request.header("User-Agent").startsWith("Brimly/")) << request.header("User-Agent").constData();
        }
    }
}

TEST_F(SocketHTTPTransferTest, UploadSendsTheAnnouncedZerosAndReadsTheAnswer)
{
    for (Transport transport : kTransports) {
        const auto server = peer(transport, [](const Request &) {
            // The two-byte body of the answer is read but not counted; the result counts only the
            // 5,000,000 uploaded bytes.
            return Answer {ScriptedHTTPPeer::head(200, "OK", "Content-Length: 2\r\n") + "ok"};
        });
        samples.clear();
        const ThroughputResult result = upload(server->url(QStringLiteral("/__up")), 5'000'000);
        EXPECT_EQ(result.bytesTransferred, 5'000'000) << name(transport);
        ASSERT_EQ(server->requests().size(), 1);
        const Request &request = server->requests().constFirst();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.header("Content-Length"), "5000000");
        EXPECT_EQ(request.header("Content-Type"), "application/octet-stream");
        // bodyBytes is what the peer actually received, so this proves the whole body went out.
        EXPECT_EQ(request.bodyBytes, 5'000'000) << name(transport);
        ASSERT_FALSE(samples.isEmpty());
        // Upload samples may trail the final count but must never exceed it.
        EXPECT_LE(samples.constLast().bytesTransferred, 5'000'000);
    }
}

TEST_F(SocketHTTPTransferTest, BrokenAnswersFailTheTransferWithAClearText)
{
    using End = Answer::End;
    // Cases that end before the announced body is complete must produce this same text.
    const QByteArray closedEarly = HTTPBodyReader::closedEarlyText().toUtf8();
    struct Case {
        const char *name;
        Answer answer;
        QByteArray text; // part of the failure text; empty: any text
    };
    // Cases ending in stall keep the connection open, so the client has to reject them from the
    // bytes alone rather than wait for a close. The "head too large" case sends a head of over
    // 70,000 bytes that must be refused for its size.
    const Case cases[] = {
        {"body shorter than announced", {ScriptedHTTPPeer::head(200, "OK", "Content-Length: 100000\r\n"), 50'000}, closedEarly},
        {"reset in mid-body", {ScriptedHTTPPeer::head(200, "OK", "Content-Length: 1000000\r\n"), 300'000, End::reset}, {}},
        {"closed before answering", {}, closedEarly},
        {"not found", {ScriptedHTTPPeer::head(404, "Not Found", "Content-Length: 0\r\n")}, "server replied: Not Found"},
        {"server error", {ScriptedHTTPPeer::head(503, "Service Unavailable", "Content-Length: 0\r\n")},
         "server replied: Service Unavailable"},
        {"space before the colon", {ScriptedHTTPPeer::head(200, "OK", "Content-Length : 5\r\n"), 5}, "not valid HTTP"},
        {"folded header line", {ScriptedHTTPPeer::head(200, "OK", "X-A: 1\r\n  2\r\nContent-Length: 0\r\n")}, "not valid HTTP"},
        {"four-digit status", {"HTTP/1.1 2000 OK\r\nContent-Length: 0\r\n\r\n"}, "not valid HTTP"},
        {"not HTTP at all", {"SSH-2.0-OpenSSH_9.2\r\n", 0, End::stall}, "not valid HTTP"},
        {"bare line feeds", {"HTTP/1.1 200 OK\nContent-Length: 0\n\n", 0, End::stall}, "not valid HTTP"},
        {"length not a number", {ScriptedHTTPPeer::head(200, "OK", "Content-Length: 12a\r\n")}, "not valid HTTP"},
        {"negative length", {ScriptedHTTPPeer::head(200, "OK", "Content-Length: -1\r\n")}, "not valid HTTP"},
        {"conflicting lengths", {ScriptedHTTPPeer::head(200, "OK", "Content-Length: 5\r\nContent-Length: 6\r\n"), 6},
         "not valid HTTP"},
        {"length and chunked", {ScriptedHTTPPeer::head(200, "OK", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n")},
         "not valid HTTP"},
        {"unsupported coding", {ScriptedHTTPPeer::head(200, "OK", "Transfer-Encoding: gzip, chunked\r\n")},
         "transfer coding that is not supported"},
        {"head too large", {ScriptedHTTPPeer::head(200, "OK", "X-Filler: " + QByteArray(70'000, 'a') + "\r\n"), 0, End::stall},
         "too large"},
        {"malformed chunk size", {ScriptedHTTPPeer::head(200, "OK", "Transfer-Encoding: chunked\r\n") + "zz\r\n"}, "malformed chunk"},
        {"chunk cut short", {ScriptedHTTPPeer::head(200, "OK", "Transfer-Encoding: chunked\r\n") + "10\r\n12345"}, closedEarly},
        {"redirect without a location", {ScriptedHTTPPeer::head(302, "Found", "Content-Length: 0\r\n")}, "without saying where"},
        {"protocol switch", {ScriptedHTTPPeer::head(101, "Switching Protocols", "Upgrade: websocket\r\n"), 0, End::stall},
         "another protocol"},
    };
    for (Transport transport : kTransports) {
        for (const Case &c : cases) {
            const auto server = peer(transport, [&](const Request &) { return c.answer; });
            const std::string failure = failureOf([&] { return download(server->url(QStringLiteral("/__down"))); });
            // An empty c.text is found at position 0 of any string, so those cases accept any
            // failure text.
            EXPECT_NE(failure.find(c.text.toStdString()), std::string::npos) << name(transport) << " " << c.name << ": " << failure;
            // A success fails here too, because the text failureOf returns for it contains
            // "succeeded".
            EXPECT_EQ(failure.find("succeeded"), std::string::npos) << name(transport) << " " << c.name << ": " << failure;
        }
    }
}

TEST_F(SocketHTTPTransferTest, RedirectsAreFollowedAsTheHTTPStackFollowsThem)
{
    constexpr qint64 kBody = 200'000;
    // Routes by target: each redirect path answers with an empty body, and any unlisted path gets
    // the 200,000-byte answer.
    const auto server = peer(Transport::plain, [](const Request &request) -> Answer {
        const QByteArray path = request.target;
        auto redirect = [](int status, const QByteArray &to) {
            return Answer {ScriptedHTTPPeer::head(status, "Moved", "Location: " + to + "\r\nContent-Length: 0\r\n")};
        };
        if (path == "/moved")
            return redirect(302, "/final");
        if (path == "/loop")
            return redirect(302, "/loop");
        if (path == "/temporary")
            return redirect(307, "/sink");
        if (path == "/see-other")
            return redirect(303, "/page");
        if (path == "/page")
            return ok(1000);
        if (path == "/sink")
            return Answer {ScriptedHTTPPeer::head(200, "OK", "Content-Length: 2\r\n") + "ok"};
        return ok(kBody);
    });
    auto methodsAndTargets = [&] {
        QList<QByteArray> seen;
        for (const Request &request : server->requests())
            seen.append(request.method + ' ' + request.target + ' ' + QByteArray::number(request.bodyBytes));
        return seen;
    };

    // /moved answers 302 to /final, which falls through to the default 200,000-byte answer. Both
    // GETs are recorded with no body.
    EXPECT_EQ(download(server->url(QStringLiteral("/moved"))).bytesTransferred, kBody);
    EXPECT_EQ(methodsAndTargets(), (QList<QByteArray> {"GET /moved 0", "GET /final 0"}));

    // 307 repeats the POST with its body; the bytes are counted once.
    EXPECT_EQ(upload(server->url(QStringLiteral("/temporary")), kBody).bytesTransferred, kBody);
    // mid(2) skips the two requests of the download above; each entry reads as method, target and
    // bodyBytes.
    EXPECT_EQ(methodsAndTargets().mid(2), (QList<QByteArray> {"POST /temporary 200000", "POST /sink 200000"}));

    // 303 fetches the other page, whose body is not counted as upload.
    EXPECT_EQ(upload(server->url(QStringLiteral("/see-other")), kBody).bytesTransferred, kBody);
    // The POST carries the body, and the redirect is then followed with a bodiless GET. The 1000
    // bytes of /page are not in the result.
    EXPECT_EQ(methodsAndTargets().mid(4), (QList<QByteArray> {"POST /see-other 200000", "GET /page 0"}));

    // /loop redirects to itself, so the client must give up at its redirect limit with a failure
    // saying so.
    const std::string failure = failureOf([&] { return download(server->url(QStringLiteral("/loop"))); });
    EXPECT_NE(failure.find("too many times"), std::string::npos) << failure;

    // Never from https down to http.
    const auto secure = peer(Transport::tls, [&](const Request &) {
        return Answer {ScriptedHTTPPeer::head(301, "Moved", "Location: " + server->url(QStringLiteral("/final")).toUtf8() + "\r\n")};
    });
    const qsizetype before = server->requests().size();
    const std::string downgrade = failureOf([&] { return download(secure->url(QStringLiteral("/x"))); });
    EXPECT_NE(downgrade.find("not followed"), std::string::npos) << downgrade;
    // The plain peer's request count is unchanged, so the http target was never contacted.
    EXPECT_EQ(server->requests().size(), before);
}

TEST_F(SocketHTTPTransferTest, CapEndsTheTransferCountingWhatHadArrived)
{
    for (Transport transport : kTransports) {
        const auto server = peer(transport, [](const Request &) {
            // 300,000 of the 100,000,000 announced bytes are sent, then the connection stalls.
            // With a 1 s cap the probe must stop at the cap and report exactly those 300,000
            // bytes.
            return Answer {ScriptedHTTPPeer::head(200, "OK", "Content-Length: 100000000\r\n"), 300'000, Answer::End::stall};
        });
        TransferProbe probe(0, 1.0, record);
        const ThroughputResult result = awaitTask(probe.runSocketDownload(QUrl(server->url(QStringLiteral("/__down")))));
        EXPECT_TRUE(probe.stoppedForTimeCap()) << name(transport);
        EXPECT_EQ(result.bytesTransferred, 300'000) << name(transport);
        EXPECT_GE(result.duration, 1.0);
    }
}

TEST_F(SocketHTTPTransferTest, TransferThatNeverStartsIsAFailureAtTheCap)
{
    for (Transport transport : kTransports) {
        // An empty answer ending in stall leaves the connection open and silent. After the 0.5 s
        // cap the transfer fails with the no-data text and without any sample.
        const auto server = peer(transport, [](const Request &) { return Answer {{}, 0, Answer::End::stall}; });
        samples.clear();
        const std::string failure = failureOf([&] { return download(server->url(QStringLiteral("/__down")), 0.5); });
        EXPECT_NE(failure.find("No data was transferred within 0.5 seconds."), std::string::npos) << name(transport) << ": " << failure;
        EXPECT_TRUE(samples.isEmpty());
    }
}

TEST_F(SocketHTTPTransferTest, CancelStopsTheTransferMidway)
{
    for (Transport transport : kTransports) {
        for (const bool uploading : {false, true}) {
            // The download stalls after a megabyte and the upload is larger than loopback moves
            // in the test's life: neither can finish before the cancel.
            const auto server = peer(transport, [](const Request &) {
                return Answer {ScriptedHTTPPeer::head(200, "OK", "Content-Length: 100000000\r\n"), 1'000'000, Answer::End::stall};
            });
            TransferProbe *running = nullptr;
            // The handler cancels through running, which is set on the next line because probe
            // does not exist yet when the lambda is built. The first sample stops the transfer.
            TransferProbe probe(0, 8, [&](const ThroughputSample &) { running->cancel(); });
            running = &probe;
            const QUrl url(server->url(QStringLiteral("/x")));
            try {
                // 1 << 40 bytes, 1 TiB, is the upload size.
                awaitTask(uploading ? probe.runSocketUpload(url, qint64(1) << 40) : probe.runSocketDownload(url));
                ADD_FAILURE() << name(transport) << (uploading ? " upload" : " download") << " not cancelled";
            } catch (const SpeedTestError &error) {
                EXPECT_EQ(error.kind(), SpeedTestError::Kind::cancelled) << error.what();
            }
            // The cancel ended the transfer, not the cap, and some bytes had moved before the
            // first sample triggered it.
            EXPECT_FALSE(probe.stoppedForTimeCap());
            EXPECT_GT(probe.totalBytes(), 0);
        }
    }
}

TEST_F(SocketHTTPTransferTest, ClosedPortFailsWithTheSocketError)
{
    QTcpServer closedPort; // bound, then closed: nothing listens there
    ASSERT_TRUE(closedPort.listen(QHostAddress::LocalHost));
    const QString url = QStringLiteral("http://127.0.0.1:%1/__down").arg(closedPort.serverPort());
    // Closing before the download means the connection is refused, and the socket's error text
    // must appear in the failure.
    closedPort.close();
    const std::string failure = failureOf([&] { return download(url); });
    EXPECT_NE(failure.find("Connection refused"), std::string::npos) << failure;
}

TEST_F(SocketHTTPTransferTest, CertificateProblemsFailTheHandshake)
{
    // stranger's authority was never trusted. otherName's authority is trusted, but its
    // certificate names another host, so connecting as localhost must fail.
    TestCertificates stranger; // not trusted
    TestCertificates otherName("elsewhere.test");
    otherName.trust();
    struct Case {
        const char *name;
        const TestCertificates &server;
        const char *host;
    };
    const Case cases[] = {
        {"untrusted authority", stranger, "127.0.0.1"},
        {"name not in the certificate", otherName, "localhost"},
    };
    for (const Case &c : cases) {
        ScriptedHTTPPeer server([](const Request &) { return ok(1000); }, c.server.serverConfiguration());
        ASSERT_TRUE(server.listen());
        const std::string failure = failureOf([&] { return download(server.url(QStringLiteral("/x"), QString::fromLatin1(c.host))); });
        EXPECT_NE(failure.find("SSL handshake failed"), std::string::npos) << c.name << ": " << failure;
        // The handshake fails before any request head reaches the peer.
        EXPECT_TRUE(server.requests().isEmpty()) << c.name;
    }
}

/*
 * Runs the HTTP speed-test engine end to end against a local SpeedTestServer. The fixture points
 * an endpoint config at the server with a 4 MiB transfer size and builds a fresh engine per call
 * from the current config. A handler records every progress sample. Tests check byte counts, the
 * time cap, error kinds for failed transfers and invalid URLs, routing through an http_proxy taken
 * from the environment, and that a cancel stops the running measurement and every later one. Two
 * tests drive TransferProbe directly with short caps and their own network session.
 */
#include "speedtest/HTTPSpeedTestEngine.h"
#include "speedtest/SpeedTestError.h"
#include "speedtest/TransferProbe.h"

#include "AwaitTask.h"
#include "support/SpeedTestServer.h"

#include <QNetworkAccessManager>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <functional>

using namespace brimly;
using namespace brimly::test;

namespace {

// 4 × 1024 × 1024 = 4,194,304 bytes, the size each download and upload test expects to move.
constexpr qint64 kSize = 4 * 1024 * 1024;

class HTTPSpeedTestEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ASSERT ends SetUp on failure, so no test body runs against a server that is not
        // listening.
        ASSERT_TRUE(server.listen());
        config = *SpeedTestEndpointConfig::decode(server.configPointingHere(kSize, 0, 5));
    }

    // Built anew from config on each call, so a test that edits config first gets the edited
    // values.
    HTTPSpeedTestEngine engine() const { return HTTPSpeedTestEngine(config); }

    SpeedTestServer server;
    SpeedTestEndpointConfig config;
    QList<ThroughputSample> samples;
    // Appends every progress sample to samples, so tests can check them after the measurement
    // ends.
    SpeedTestEngine::ProgressHandler record = [this](const ThroughputSample &s) { samples.append(s); };
};

// Byte counts in the samples must never decrease. No sample may be stamped later than the result's
// duration. The last count may not exceed the final total, and the average rate must be positive.
void expectConsistent(const QList<ThroughputSample> &samples, const ThroughputResult &result)
{
    qint64 previous = 0;
    for (const ThroughputSample &sample : samples) {
        EXPECT_GE(sample.bytesTransferred, previous);
        EXPECT_LE(sample.elapsedSeconds, result.duration);
        previous = sample.bytesTransferred;
    }
    EXPECT_LE(previous, result.bytesTransferred);
    EXPECT_GT(result.averageMbps, 0);
}

// Sets an environment variable for as long as it lives.
class ScopedEnvironment {
public:
    // Records whether the variable existed and its old value before overwriting it, so the
    // destructor can put back exactly what was there.
    ScopedEnvironment(const char *name, const QByteArray &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_previous(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        // A variable that did not exist is removed again rather than set to empty, since an empty
        // value would still count as set.
        if (m_had)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_previous;
};

// An address on loopback where nothing listens.
QString closedAddress()
{
    // The listener binds a free loopback port only to learn its number. It is destroyed on return,
    // so nothing listens at the returned address afterwards.
    QTcpServer closedPort;
    closedPort.listen(QHostAddress::LocalHost);
    return QStringLiteral("http://127.0.0.1:%1").arg(closedPort.serverPort());
}

} // namespace

TEST_F(HTTPSpeedTestEngineTest, DownloadCountsEveryByteOfTheBody)
{
    const ThroughputResult result = awaitTask(engine().measureDownload(record));
    EXPECT_EQ(result.bytesTransferred, kSize);
    EXPECT_FALSE(samples.isEmpty());
    expectConsistent(samples, result);
    // Exactly one request reached /__down, so the body came in a single transfer.
    EXPECT_EQ(server.requestCount(QStringLiteral("/__down")), 1);
}

TEST_F(HTTPSpeedTestEngineTest, UploadSendsABodyOfTheConfiguredSize)
{
    const ThroughputResult result = awaitTask(engine().measureUpload(record));
    EXPECT_EQ(result.bytesTransferred, kSize);
    EXPECT_EQ(server.bytesUploaded(), kSize);
    EXPECT_FALSE(samples.isEmpty());
    expectConsistent(samples, result);
    EXPECT_EQ(server.requestCount(QStringLiteral("/__up")), 1);
}

TEST_F(HTTPSpeedTestEngineTest, LatencyTakesTheConfiguredNumberOfSamples)
{
    // A 20 ms answer delay gives a lower bound that every round-trip sample must meet.
    server.setResponseDelayMillis(20);
    const LatencyResult result = awaitTask(engine().measureLatency());
    ASSERT_EQ(result.samplesMillis.size(), 5);
    // The reported median must match the median recomputed from the same samples.
    EXPECT_EQ(result.medianMillis, LatencyResult::median(result.samplesMillis));
    for (double sample : result.samplesMillis)
        EXPECT_GE(sample, 20);
    EXPECT_EQ(server.requestCount(QStringLiteral("/__down")), 5);
}

TEST_F(HTTPSpeedTestEngineTest, TransferStillRunningAtEightSecondsEndsAsASuccess)
{
    // 1 MB/s against 100 MB: far from done when the cap strikes.
    config.downloadSizeBytes = 100'000'000;
    server.setDownload(SpeedTestServer::Behaviour::slow, 1'000'000);
    const ThroughputResult result = awaitTask(engine().measureDownload(record));
    // Reaching the cap is not an error. The result comes back with at least kMaxTransferSeconds of
    // duration and only part of the 100,000,000 bytes.
    EXPECT_GE(result.duration, HTTPSpeedTestEngine::kMaxTransferSeconds);
    EXPECT_GT(result.bytesTransferred, 0);
    EXPECT_LT(result.bytesTransferred, config.downloadSizeBytes);
    expectConsistent(samples, result);
}

TEST_F(HTTPSpeedTestEngineTest, FailedTransfersThrowTheNetworkError)
{
    struct Case {
        const char *name;
        std::function<void()> arrange;
        std::function<QCoro::Task<ThroughputResult>(HTTPSpeedTestEngine &)> measure;
    };
    const Case cases[] = {
        {"download reset",
         [&] { server.setDownload(SpeedTestServer::Behaviour::reset); },
         [&](HTTPSpeedTestEngine &e) { return e.measureDownload(record); }},
        {"upload reset",
         [&] { server.setUpload(SpeedTestServer::Behaviour::reset); },
         [&](HTTPSpeedTestEngine &e) { return e.measureUpload(record); }},
        {"download not found",
         [&] { config.downloadBaseURL = server.baseURL() + QStringLiteral("/missing"); },
         [&](HTTPSpeedTestEngine &e) { return e.measureDownload(record); }},
    };
    // Each case starts from the working config and from normal server behaviour, so one case's
    // breakage cannot leak into the next.
    const SpeedTestEndpointConfig working = config;
    for (const Case &c : cases) {
        config = working;
        server.setDownload(SpeedTestServer::Behaviour::normal);
        server.setUpload(SpeedTestServer::Behaviour::normal);
        c.arrange();
        HTTPSpeedTestEngine e = engine();
        try {
            // A case that returns instead of throwing is reported along with the byte count it
            // reached.
            const ThroughputResult result = awaitTask(c.measure(e));
            ADD_FAILURE() << c.name << ": no error after " << result.bytesTransferred << " bytes";
        } catch (const SpeedTestError &error) {
            EXPECT_EQ(error.kind(), SpeedTestError::Kind::transferFailed) << c.name;
            EXPECT_FALSE(error.description().isEmpty()) << c.name;
        }
    }
}

TEST_F(HTTPSpeedTestEngineTest, InvalidConfiguredURLFailsTheMeasurementThatNeedsIt)
{
    const QString invalid[] = {QStringLiteral("not a url"), QStringLiteral("http://"), QStringLiteral(""),
                               QStringLiteral("file:///etc/passwd"), QStringLiteral("http://exa mple.com/x")};
    // Each invalid URL goes in turn into the latency, download or upload slot. Only the
    // measurement that reads that slot is run, and it must throw invalidConfig.
    for (const QString &url : invalid) {
        for (int which = 0; which < 3; ++which) {
            SpeedTestEndpointConfig bad = config;
            (which == 0 ? bad.latencyURL : which == 1 ? bad.downloadBaseURL : bad.uploadURL) = url;
            HTTPSpeedTestEngine e(bad);
            try {
                if (which == 0)
                    awaitTask(e.measureLatency());
                else
                    awaitTask(which == 1 ? e.measureDownload(record) : e.measureUpload(record));
                ADD_FAILURE() << url.toStdString() << " accepted";
            } catch (const SpeedTestError &error) {
                EXPECT_EQ(error.kind(), SpeedTestError::Kind::invalidConfig) << url.toStdString();
            }
        }
    }
    // No request reached the server, so each invalid URL was rejected before any connection was
    // made.
    EXPECT_EQ(server.requestCount(QStringLiteral("/__down")) + server.requestCount(QStringLiteral("/__up")), 0);
}

TEST_F(HTTPSpeedTestEngineTest, StalledTransferIsCutAtTheCapWithWhatArrived)
{
    // The stalling server sends part of the 1,000,000-byte body and then stops. With a 1-second
    // cap the probe must report the cap and keep the partial count as its result.
    server.setDownload(SpeedTestServer::Behaviour::stall);
    QNetworkAccessManager session;
    TransferProbe probe(0, 1.0, record);
    const QUrl url(server.baseURL() + QStringLiteral("/__down?bytes=1000000"));
    const ThroughputResult result = awaitTask(probe.runDownload(QNetworkRequest(url), session));
    EXPECT_TRUE(probe.stoppedForTimeCap());
    EXPECT_GT(result.bytesTransferred, 0);
    EXPECT_LT(result.bytesTransferred, 1'000'000);
}

TEST_F(HTTPSpeedTestEngineTest, TransferThatNeverStartsIsAFailureAtTheCap)
{
    // The 5000 ms delay is ten times the 0.5 s cap, so no byte arrives in time. A cap reached with
    // zero bytes throws instead of returning, and no sample is ever reported.
    server.setResponseDelayMillis(5000);
    QNetworkAccessManager session;
    TransferProbe probe(0, 0.5, record);
    const QUrl url(server.baseURL() + QStringLiteral("/__down?bytes=1000"));
    EXPECT_THROW(awaitTask(probe.runDownload(QNetworkRequest(url), session)), SpeedTestError);
    EXPECT_TRUE(samples.isEmpty());
}

TEST_F(HTTPSpeedTestEngineTest, ProxiedAddressesAreMeasuredThroughTheProxy)
{
    // Only the proxy (the local peer, which also answers absolute request targets) can reach
    // the configured host.
    const QString unreachable = closedAddress();
    config.downloadBaseURL = unreachable + QStringLiteral("/__down");
    config.uploadURL = unreachable + QStringLiteral("/__up");
    // Without http_proxy this loopback URL is not proxied. Once the variable points at the server,
    // usesProxy must report true for the same URL.
    EXPECT_FALSE(HTTPSpeedTestEngine::usesProxy(QUrl(config.uploadURL)));
    const ScopedEnvironment proxy("http_proxy", server.baseURL().toUtf8());
    ASSERT_TRUE(HTTPSpeedTestEngine::usesProxy(QUrl(config.uploadURL)));

    HTTPSpeedTestEngine e = engine();
    // Both transfers succeed even though nothing listens at the configured host, which is only
    // possible if they go through the proxy.
    EXPECT_EQ(awaitTask(e.measureDownload(record)).bytesTransferred, kSize);
    EXPECT_EQ(awaitTask(e.measureUpload(record)).bytesTransferred, kSize);
    EXPECT_EQ(server.requestCount(QStringLiteral("/__down")), 1);
    EXPECT_EQ(server.bytesUploaded(), kSize);
}

TEST_F(HTTPSpeedTestEngineTest, CancelStopsTheRunningMeasurementAndEveryLaterOne)
{
    config.downloadSizeBytes = 100'000'000;
    server.setDownload(SpeedTestServer::Behaviour::slow, 1'000'000);
    for (const bool proxied : {false, true}) {
        std::optional<ScopedEnvironment> proxy;
        if (proxied) {
            config.downloadBaseURL = closedAddress() + QStringLiteral("/__down");
            proxy.emplace("http_proxy", server.baseURL().toUtf8());
        }
        HTTPSpeedTestEngine e = engine();
        // The handler cancels on the first sample, so the download throws cancelled in
        // mid-transfer. The upload and latency calls after it must fail too.
        const SpeedTestEngine::ProgressHandler cancelAtOnce = [&](const ThroughputSample &) { e.cancel(); };
        std::function<QCoro::Task<ThroughputResult>()> measurements[] = {
            [&] { return e.measureDownload(cancelAtOnce); },
            [&] { return e.measureUpload(record); },
        };
        for (auto &measure : measurements) {
            try {
                awaitTask(measure());
                ADD_FAILURE() << (proxied ? "proxied: " : "") << "not cancelled";
            } catch (const SpeedTestError &error) {
                EXPECT_EQ(error.kind(), SpeedTestError::Kind::cancelled) << error.what();
            }
        }
        EXPECT_THROW(awaitTask(e.measureLatency()), SpeedTestError);
    }
    // The later measurements never reached the peer.
    EXPECT_EQ(server.requestCount(QStringLiteral("/__up")), 0);
    // Two downloads reached the server, one per pass of the loop, the second through the proxy; no
    // upload ever did.
    EXPECT_EQ(server.requestCount(QStringLiteral("/__down")), 2);
}

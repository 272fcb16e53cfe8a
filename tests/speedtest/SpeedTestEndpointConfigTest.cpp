/*
 * Checks SpeedTestEndpointConfig in three ways: its default-constructed values; decode, which
 * accepts only a JSON object with every key present, of the right type and in range; and fetch,
 * which replaces every field when the served file decodes and returns the defaults on any failure.
 * fetch runs against a local SpeedTestServer through a QNetworkAccessManager, and awaitTask waits
 * for its result.
 */
#include "speedtest/SpeedTestEndpointConfig.h"

#include "AwaitTask.h"
#include "support/SpeedTestServer.h"

#include <QNetworkAccessManager>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

// Every key with a valid value; these tests only decode the URLs and never request them.
const QByteArray kComplete = R"({"downloadBaseURL": "http://127.0.0.1:1/d", "uploadURL": "http://127.0.0.1:1/u",
"latencyURL": "http://127.0.0.1:1/l", "downloadSizeBytes": 1000, "sampleIntervalMillis": 50, "latencySamples": 3})";

// Copies kComplete before the in-place replace, so the shared constant stays intact; replacing
// with an empty string removes a key.
QByteArray replaced(const char *from, const char *to)
{
    return QByteArray(kComplete).replace(from, to);
}

} // namespace

TEST(SpeedTestEndpointConfig, DefaultsAreTheServiceEndpoints)
{
    const SpeedTestEndpointConfig config;
    EXPECT_EQ(config.downloadBaseURL, QStringLiteral("https://speed.cloudflare.com/__down"));
    EXPECT_EQ(config.uploadURL, QStringLiteral("https://speed.cloudflare.com/__up"));
    EXPECT_EQ(config.latencyURL, QStringLiteral("https://speed.cloudflare.com/__down?bytes=0"));
    EXPECT_EQ(config.downloadSizeBytes, 26214400);
    EXPECT_EQ(config.sampleIntervalMillis, 150);
    EXPECT_EQ(config.latencySamples, 5);
    EXPECT_EQ(SpeedTestEndpointConfig::defaultConfigURL().path(), QStringLiteral("/speedtest-config.json"));
    EXPECT_EQ(SpeedTestEndpointConfig::defaultConfigURL().scheme(), QStringLiteral("https"));
}

TEST(SpeedTestEndpointConfig, DecodesOnlyACompleteFileOfTheRightTypes)
{
    struct Case {
        const char *name;
        QByteArray body;
        bool decodes;
    };
    // Sizes must be whole numbers, counts and sizes must be above zero and the interval must fit
    // in an int, so 1000.5, 0, -2 and 99999999999 are all refused, as are a non-object, cut-off
    // JSON, HTML and an empty body.
    const Case cases[] = {
        {"complete", kComplete, true},
        {"missing latencySamples", replaced(R"(, "latencySamples": 3)", ""), false},
        {"size as text", replaced(R"("downloadSizeBytes": 1000)", R"("downloadSizeBytes": "1000")"), false},
        {"size as fraction", replaced(R"("downloadSizeBytes": 1000)", R"("downloadSizeBytes": 1000.5)"), false},
        {"URL as number", replaced(R"("uploadURL": "http://127.0.0.1:1/u")", R"("uploadURL": 5)"), false},
        {"no latency samples", replaced(R"("latencySamples": 3)", R"("latencySamples": 0)"), false},
        {"negative latency samples", replaced(R"("latencySamples": 3)", R"("latencySamples": -2)"), false},
        {"empty transfer", replaced(R"("downloadSizeBytes": 1000)", R"("downloadSizeBytes": 0)"), false},
        {"interval beyond int", replaced(R"("sampleIntervalMillis": 50)", R"("sampleIntervalMillis": 99999999999)"), false},
        {"array", "[1, 2]", false},
        {"truncated", kComplete.left(40), false},
        {"HTML error page", "<html><body>Not found</body></html>", false},
        {"empty", "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SpeedTestEndpointConfig::decode(c.body).has_value(), c.decodes) << c.name;

    // Each key lands in the field of the same name.
    const auto config = SpeedTestEndpointConfig::decode(kComplete);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->downloadBaseURL, QStringLiteral("http://127.0.0.1:1/d"));
    EXPECT_EQ(config->uploadURL, QStringLiteral("http://127.0.0.1:1/u"));
    EXPECT_EQ(config->latencyURL, QStringLiteral("http://127.0.0.1:1/l"));
    EXPECT_EQ(config->downloadSizeBytes, 1000);
    EXPECT_EQ(config->sampleIntervalMillis, 50);
    EXPECT_EQ(config->latencySamples, 3);
}

TEST(SpeedTestEndpointConfig, FetchedFileReplacesAllValues)
{
    SpeedTestServer server;
    ASSERT_TRUE(server.listen());
    server.setConfigBody(kComplete);
    QNetworkAccessManager session;
    const SpeedTestEndpointConfig config = awaitTask(SpeedTestEndpointConfig::fetch(session, QUrl(server.configURL())));
    // Comparing with decode's result shows that no default value survived the fetch.
    EXPECT_EQ(config, *SpeedTestEndpointConfig::decode(kComplete));
    // One fetch makes exactly one request for the file.
    EXPECT_EQ(server.requestCount(QStringLiteral("/speedtest-config.json")), 1);
}

TEST(SpeedTestEndpointConfig, AnyProblemWithTheFileGivesTheDefaults)
{
    SpeedTestServer server;
    ASSERT_TRUE(server.listen());
    QTcpServer closedPort; // bound, then closed: nothing listens there
    ASSERT_TRUE(closedPort.listen(QHostAddress::LocalHost));
    // The port number is read while the server is still listening, since serverPort gives none
    // after close.
    const QString unreachable = QStringLiteral("http://127.0.0.1:%1/speedtest-config.json").arg(closedPort.serverPort());
    closedPort.close();

    struct Case {
        const char *name;
        QByteArray body; // empty: the server answers 404
        QString url;
    };
    const Case cases[] = {
        {"missing latencySamples", replaced(R"(, "latencySamples": 3)", ""), server.configURL()},
        {"malformed", "{\"downloadBaseURL\":", server.configURL()},
        {"not found", QByteArray(), server.configURL()},
        {"unreachable", kComplete, unreachable},
    };
    QNetworkAccessManager session;
    for (const Case &c : cases) {
        // The body is set for each case; in the unreachable case the URL points elsewhere, so the
        // complete file the server holds is never read.
        server.setConfigBody(c.body);
        const SpeedTestEndpointConfig config = awaitTask(SpeedTestEndpointConfig::fetch(session, QUrl(c.url)));
        // A default-constructed config is the expected result whatever went wrong.
        EXPECT_EQ(config, SpeedTestEndpointConfig()) << c.name;
    }
}

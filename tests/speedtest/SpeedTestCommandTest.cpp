/*
 * Drives SpeedTestCommand::run end to end against a local SpeedTestServer whose config file points
 * back at itself, with temporary files standing in for the output and error streams. A successful
 * run returns 0 and writes JSON or labelled text to the output stream. A failed or cancelled run
 * returns 1, leaves the output stream empty and starts the error stream with
 * SpeedTestRun::failureMessage(). configPointingHere takes the transfer size, the sample interval
 * and the latency sample count, as the JSON checks on 2,000,000 bytes and three samples show.
 */
#include "speedtest/SpeedTestCommand.h"
#include "speedtest/SpeedTestError.h"
#include "speedtest/SpeedTestRun.h"

#include "support/SpeedTestServer.h"

#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>

using namespace brimly;
using namespace brimly::test;

namespace {

// The whole content of a temporary stream.
std::string contents(FILE *stream)
{
    // run leaves each stream's position at the end of what it wrote, so reading has to start again
    // from the beginning.
    std::rewind(stream);
    std::string text;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        text.append(buffer, n);
    return text;
}

// Two anonymous temporary files; closing them in the destructor also removes them.
struct Streams {
    FILE *out = std::tmpfile();
    FILE *err = std::tmpfile();
    ~Streams()
    {
        std::fclose(out);
        std::fclose(err);
    }
};

} // namespace

TEST(SpeedTestCommand, JsonHoldsTheThreeResults)
{
    SpeedTestServer server;
    ASSERT_TRUE(server.listen());
    server.setConfigBody(server.configPointingHere(2'000'000, 150, 3));
    Streams streams;
    // The error stream is printed if run fails, since it holds the reason.
    ASSERT_EQ(SpeedTestCommand::run(server.configURL(), true, streams.out, streams.err), 0) << contents(streams.err);

    const nlohmann::json object = nlohmann::json::parse(contents(streams.out));
    ASSERT_EQ(object["latency"]["samplesMillis"].size(), 3u);
    EXPECT_TRUE(object["latency"]["medianMillis"].is_number());
    for (const char *direction : {"download", "upload"}) {
        EXPECT_EQ(object[direction]["bytesTransferred"], 2'000'000) << direction;
        EXPECT_GT(object[direction]["averageMbps"].get<double>(), 0) << direction;
        EXPECT_GT(object[direction]["duration"].get<double>(), 0) << direction;
    }
    // Not a terminal: no progress line.
    EXPECT_EQ(contents(streams.err), "");
}

TEST(SpeedTestCommand, TextNamesEachResult)
{
    SpeedTestServer server;
    ASSERT_TRUE(server.listen());
    server.setConfigBody(server.configPointingHere(1'000'000, 150, 1));
    Streams streams;
    ASSERT_EQ(SpeedTestCommand::run(server.configURL(), false, streams.out, streams.err), 0);
    const std::string text = contents(streams.out);
    for (const char *label : {"Download speed: ", "Upload speed: ", "Latency: "})
        EXPECT_NE(text.find(label), std::string::npos) << label;
}

TEST(SpeedTestCommand, FailureReturnsOneWithTheFailureText)
{
    SpeedTestServer server;
    ASSERT_TRUE(server.listen());
    server.setConfigBody(server.configPointingHere(1'000'000, 150, 1));
    server.setUpload(SpeedTestServer::Behaviour::reset);
    Streams streams;
    EXPECT_EQ(SpeedTestCommand::run(server.configURL(), true, streams.out, streams.err), 1);
    EXPECT_EQ(contents(streams.out), "");
    // rfind with position 0 can only match at the start, so this checks that the error text begins
    // with the failure message.
    EXPECT_EQ(contents(streams.err).rfind(SpeedTestRun::failureMessage().toStdString(), 0), 0u) << contents(streams.err);
}

TEST(SpeedTestCommand, CancelEndsTheRunWithTheCancelledText)
{
    SpeedTestServer server;
    ASSERT_TRUE(server.listen());
    server.setConfigBody(server.configPointingHere(100'000'000, 150, 1));
    server.setDownload(SpeedTestServer::Behaviour::slow, 1'000'000);
    Streams streams;
    // Well into the download, which would run to its 8-second cap.
    QTimer::singleShot(1500, [] { SpeedTestCommand::cancel(); });
    // The timer can fire only while run processes Qt events, which is how cancel reaches the
    // download in progress.
    EXPECT_EQ(SpeedTestCommand::run(server.configURL(), true, streams.out, streams.err), 1);
    EXPECT_EQ(contents(streams.out), "");
    const std::string err = contents(streams.err);
    EXPECT_EQ(err.rfind(SpeedTestRun::failureMessage().toStdString(), 0), 0u) << err;
    EXPECT_NE(err.find(SpeedTestError::describe(SpeedTestError::Kind::cancelled).toStdString()), std::string::npos) << err;
    // Cancelling during the download ends the run before any upload request reaches the server.
    EXPECT_EQ(server.requestCount(QStringLiteral("/__up")), 0);
}

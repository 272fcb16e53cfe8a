/*
 * Runs the built binary through its terminal commands and checks exit codes and what it prints.
 * Mistakes exit 2 and failures to complete exit 1. CSV export works while a `--headless` instance
 * runs on the same home. `--set-router-password` reads the password from standard input and never
 * echoes it. A speed test runs against an in-process SpeedTestServer and can be stopped with
 * SIGINT. Tests that talk to that server pump this process's event loop while the child runs.
 */
#include "BrimlyProcess.h"
#include "support/SpeedTestServer.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <csignal>

using namespace brimly::test;

TEST(CommandLine, HelpListsEveryOptionAndMistakesExitNonZero)
{
    TempHome home;
    const CommandRun help = runBrimly(home, {QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    for (const char *option : {"--headless", "--export-csv <file>", "--version", "--help"})
        EXPECT_TRUE(help.out.contains(option)) << option;

    const CommandRun unknown = runBrimly(home, {QStringLiteral("--frobnicate")});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.err.contains("Unknown option 'frobnicate'")) << unknown.err.toStdString();
    // A positional argument nobody asked for is rejected with exit 2, the same as an unknown
    // option.
    const CommandRun stray = runBrimly(home, {QStringLiteral("extra")});
    EXPECT_EQ(stray.exitCode, 2);
}

TEST(CommandLine, ExportCsvWorksBesideARunningInstance)
{
    TempHome home;
    QProcess running;
    running.setProcessEnvironment(environmentFor(home));
    running.start(brimlyBinary(), {QStringLiteral("--headless")});
    ASSERT_TRUE(running.waitForStarted(5000));
    // The export runs while another instance holds the same data directory, so reading history
    // must not depend on being the only instance.
    waitUntilRunning(home);

    // "-" sends the CSV to standard output.
    const CommandRun toStdout = runBrimly(home, {QStringLiteral("--export-csv"), QStringLiteral("-")});
    EXPECT_EQ(toStdout.exitCode, 0) << toStdout.err.toStdString();
    EXPECT_TRUE(toStdout.out.startsWith("date,download_bytes")) << toStdout.out.toStdString();

    const QString file = home.file(QStringLiteral("history.csv"));
    const CommandRun toFile = runBrimly(home, {QStringLiteral("--export-csv"), file});
    EXPECT_EQ(toFile.exitCode, 0) << toFile.err.toStdString();
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The file export must match the stdout export byte for byte.
    EXPECT_EQ(written.readAll(), toStdout.out);

    // A place that cannot be written: a plain message and a non-zero exit.
    const CommandRun unwritable = runBrimly(home, {QStringLiteral("--export-csv"), file + QStringLiteral("/inside-a-file.csv")});
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_TRUE(unwritable.err.startsWith("Cannot write ")) << unwritable.err.toStdString();

    terminate(running);
    ASSERT_TRUE(running.waitForFinished(10000));
    // SIGTERM ends the headless instance with exit code 0.
    EXPECT_EQ(running.exitCode(), 0);
}

TEST(CommandLine, SetRouterPasswordStoresWhatStandardInputSaysAndShowsNothingOfIt)
{
    TempHome home;
    // A router address must already be in the settings for the password to have an entry to be
    // stored under.
    writeFile(home.path() + QStringLiteral("/.config/Brimly/settings.json"), R"({"routerLanAddress":"10.1.2.3"})");
    QProcess brimly;
    QProcessEnvironment env = environmentFor(home);
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")); // no keyring: the private file store keeps it
    brimly.setProcessEnvironment(env);
    brimly.start(brimlyBinary(), {QStringLiteral("--set-router-password")});
    ASSERT_TRUE(brimly.waitForStarted(5000));
    brimly.write("s3cret pass\n");
    // Closing stdin tells the child the input is complete.
    brimly.closeWriteChannel();
    ASSERT_TRUE(brimly.waitForFinished(15000));
    const QByteArray said = brimly.readAllStandardOutput() + brimly.readAllStandardError();
    EXPECT_EQ(brimly.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains("Router password saved.")) << said.toStdString();
    // Both stdout and stderr are searched, so the password must appear in neither.
    EXPECT_FALSE(said.contains("s3cret"));

    QDir secure(home.dataDir() + QStringLiteral("/secure"));
    QStringList found;
    QDirIterator it(secure.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    // Exactly one file must exist under secure/. Its contents are the line that was typed, without
    // the trailing newline.
    ASSERT_EQ(found.size(), 1) << found.join(u',').toStdString();
    QFile stored(found.first());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), QByteArray("s3cret pass"));

    // Nothing to read: a plain message and a non-zero exit.
    QProcess empty;
    empty.setProcessEnvironment(env);
    empty.start(brimlyBinary(), {QStringLiteral("--set-router-password")});
    ASSERT_TRUE(empty.waitForStarted(5000));
    // Stdin is closed before anything is written, so the child reads nothing.
    empty.closeWriteChannel();
    ASSERT_TRUE(empty.waitForFinished(15000));
    EXPECT_EQ(empty.exitCode(), 1);
    EXPECT_TRUE(empty.readAllStandardError().contains("No password was entered"));
}

TEST(CommandLine, SpeedTestRunsWithoutAWindowAndPrintsJson)
{
    TempHome home;
    SpeedTestServer server;
    ASSERT_TRUE(server.listen());
    server.setConfigBody(server.configPointingHere(2 * 1024 * 1024));
    QProcess brimly;
    brimly.setProcessEnvironment(environmentFor(home));
    brimly.start(brimlyBinary(), {QStringLiteral("--speed-test"), QStringLiteral("--json"), QStringLiteral("--config"),
                                  server.configURL()});
    ASSERT_TRUE(brimly.waitForStarted(5000));
    QElapsedTimer waited;
    waited.start();
    // The server lives in this process, so events run while waiting.
    while (brimly.state() != QProcess::NotRunning && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // If the child still runs after 60 s, the test stops here instead of reading partial output.
    ASSERT_EQ(brimly.state(), QProcess::NotRunning);
    const QByteArray out = brimly.readAllStandardOutput();
    EXPECT_EQ(brimly.exitCode(), 0) << brimly.readAllStandardError().toStdString();
    const QJsonObject results = QJsonDocument::fromJson(out).object();
    for (const char *key : {"latency", "download", "upload"})
        EXPECT_TRUE(results.value(QLatin1String(key)).isObject()) << key << ": " << out.toStdString();
    // The download must have moved real bytes, not just returned an empty object.
    EXPECT_GT(results.value(QStringLiteral("download")).toObject().value(QStringLiteral("bytesTransferred")).toDouble(), 0);

    // `--json` on its own, without `--speed-test`, is a usage mistake and exits 2.
    const CommandRun misplaced = runBrimly(home, {QStringLiteral("--json")});
    EXPECT_EQ(misplaced.exitCode, 2);
}

TEST(CommandLine, CtrlCStopsASpeedTestWithTheCancelledText)
{
    TempHome home;
    SpeedTestServer server;
    ASSERT_TRUE(server.listen());
    // A download that would run to its 8-second cap.
    server.setConfigBody(server.configPointingHere(100'000'000, 150, 1));
    server.setDownload(SpeedTestServer::Behaviour::slow, 1'000'000);
    QProcess brimly;
    brimly.setProcessEnvironment(environmentFor(home));
    brimly.start(brimlyBinary(), {QStringLiteral("--speed-test"), QStringLiteral("--config"), server.configURL()});
    ASSERT_TRUE(brimly.waitForStarted(5000));
    QElapsedTimer waited;
    waited.start();
    // The first /__down request is the latency sample. The second means the download has begun, so
    // SIGINT arrives during the download.
    while (server.requestCount(QStringLiteral("/__down")) < 2 && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(server.requestCount(QStringLiteral("/__down")), 2) << "latency sample and download";
    ::kill(pid_t(brimly.processId()), SIGINT);
    // The same timer keeps running from the wait above, so both loops together get at most 60 s.
    while (brimly.state() != QProcess::NotRunning && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(brimly.state(), QProcess::NotRunning);
    EXPECT_EQ(brimly.exitCode(), 1);
    EXPECT_TRUE(brimly.readAllStandardError().contains("The speed test was cancelled."));
    // No /__up request means the cancel stopped the test before the upload phase.
    EXPECT_EQ(server.requestCount(QStringLiteral("/__up")), 0);
}

/*
 * Runs the built program as a child process under a temporary home, or builds its delegate in this
 * process, and checks start-up and shutdown behaviour. The cases cover moving a legacy data
 * directory, storing counted traffic right up to SIGTERM, failing when the database cannot be
 * opened, switching the per-app sampling interval on activation, exiting despite a locked
 * database, and reporting a newer version. TempHome, environmentFor, waitUntilRunning, terminate,
 * runBrimly and storedSamples come from the test support headers. The traffic tests need a network
 * namespace and are skipped without one.
 */
#include "app/AppDelegate.h"
#include "app/SingleInstance.h"

#include "BrimlyProcess.h"
#include "apps/AppUsageStore.h"
#include "apps/ProcessNetworkMonitor.h"
#include "support/LocalHttpServer.h"
#include "support/NetworkSandbox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QUdpSocket>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

// The legacy directory holds the only database, so databasePath must move it into the current
// directory, keep the file's bytes, and return the new path.
TEST(AppDelegate, DatabasePathMovesTheLegacyDirectoryOnlyWhenNoCurrentOneExists)
{
    TempHome home;
    const QString support = home.path() + QStringLiteral("/.local/share");
    writeFile(support + QStringLiteral("/Torvanel/usage.sqlite3"), "legacy");
    EXPECT_EQ(AppDelegate::databasePath(), support + QStringLiteral("/Brimly/usage.sqlite3"));
    // The directory is moved, not copied: the legacy directory itself is gone afterwards.
    EXPECT_FALSE(QFileInfo::exists(support + QStringLiteral("/Torvanel")));
    QFile moved(support + QStringLiteral("/Brimly/usage.sqlite3"));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), QByteArray("legacy"));

    // With both present, the legacy directory is left alone.
    writeFile(support + QStringLiteral("/Torvanel/usage.sqlite3"), "older");
    // Only the side effect matters here. A current directory already exists, so the recreated
    // legacy file must survive untouched.
    AppDelegate::databasePath();
    EXPECT_TRUE(QFileInfo::exists(support + QStringLiteral("/Torvanel/usage.sqlite3")));
}

TEST(AppDelegate, FirstHeadlessRunOnALegacyHomeMovesItAndKeepsItsHistory)
{
    TempHome home;
    const QString support = home.path() + QStringLiteral("/.local/share");
    const QString legacy = support + QStringLiteral("/Torvanel");
    QDir().mkpath(legacy);
    // The usage tables as an earlier version left them, with one day of history.
    sqlite3 *db = nullptr;
    // Raw sqlite builds the legacy database with the same three tables UsageTables declares,
    // without the timestamp index, and one day's totals of 7000 bytes down and 3000 up.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(legacy + QStringLiteral("/usage.sqlite3")).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE samples (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp INTEGER NOT NULL, "
                           "interface TEXT NOT NULL, download_bytes INTEGER NOT NULL, upload_bytes INTEGER NOT NULL);"
                           "CREATE TABLE daily_totals (date TEXT PRIMARY KEY, download_bytes INTEGER NOT NULL DEFAULT 0, "
                           "upload_bytes INTEGER NOT NULL DEFAULT 0);"
                           "CREATE TABLE monthly_totals (month TEXT PRIMARY KEY, download_bytes INTEGER NOT NULL DEFAULT 0, "
                           "upload_bytes INTEGER NOT NULL DEFAULT 0);"
                           "INSERT INTO samples (timestamp, interface, download_bytes, upload_bytes) "
                           "VALUES (1577880000, 'combined', 7000, 3000);"
                           "INSERT INTO daily_totals VALUES ('2020-01-01', 7000, 3000);"
                           "INSERT INTO monthly_totals VALUES ('2020-01', 7000, 3000);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    QProcess brimly;
    brimly.setProcessEnvironment(environmentFor(home));
    brimly.start(brimlyBinary(), {QStringLiteral("--headless")});
    ASSERT_TRUE(brimly.waitForStarted(5000));
    waitUntilRunning(home);
    terminate(brimly);
    ASSERT_TRUE(brimly.waitForFinished(10000));
    // A clean exit code 0 is required; the child's stderr is printed when it is not.
    EXPECT_EQ(brimly.exitCode(), 0) << brimly.readAllStandardError().toStdString();

    // The legacy directory no longer existing is the evidence that the headless run moved it.
    EXPECT_FALSE(QFileInfo::exists(legacy));
    const CommandRun exported = runBrimly(home, {QStringLiteral("--export-csv"), QStringLiteral("-")});
    EXPECT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    // A second invocation exports CSV to standard output. The legacy day must appear as its own
    // line with 7000, 3000 and their sum 10000, which shows the history came along.
    EXPECT_TRUE(exported.out.contains("\n2020-01-01,7000,3000,10000\n")) << exported.out.toStdString();
    // The samples table in the new data directory holds at least one row.
    EXPECT_GE(storedSamples(home.dataDir() + QStringLiteral("/usage.sqlite3")).rows, 1);
}

namespace {

// This namespace's eth0 counters, from /proc (which, unlike /sys, follows the namespace).
std::pair<long long, long long> eth0Counters()
{
    // Both values are -1 when the file cannot be opened or lists no eth0.
    QFile dev(QStringLiteral("/proc/net/dev"));
    if (!dev.open(QIODevice::ReadOnly))
        return {-1, -1};
    for (const QByteArray &line : dev.readAll().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.startsWith("eth0:"))
            continue;
        // mid(5) drops the eth0: prefix and simplified collapses the column padding. In
        // /proc/net/dev, field 0 is bytes received and field 8, the first transmit column, is
        // bytes sent.
        const QList<QByteArray> f = trimmed.mid(5).simplified().split(' ');
        return {f.value(0).toLongLong(), f.value(8).toLongLong()};
    }
    return {-1, -1};
}

// Sends datagrams to the far host for the given time, so the link is busy right up to the end.
void sendTraffic(int milliseconds)
{
    // Each datagram carries 1200 bytes to port 9 of the far host. Write results are ignored,
    // because only the link's own counters are compared.
    QUdpSocket socket;
    const QByteArray payload(1200, 'x');
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < milliseconds) {
        socket.writeDatagram(payload, QHostAddress(NetworkSandbox::farAddress()), 9);
        // The 200 µs pause paces the loop while keeping traffic flowing until the deadline.
        QThread::usleep(200);
    }
}

// Everything the link sent after start-up, up to the signal, ends up stored.
void expectStoredEqualsSent(QProcess &brimly, const TempHome &home, const QStringList &arguments)
{
    // Forwarded channels let the child's output appear directly in the test log.
    brimly.setProcessChannelMode(QProcess::ForwardedChannels);
    brimly.start(brimlyBinary(), arguments);
    ASSERT_TRUE(brimly.waitForStarted(5000));
    waitUntilRunning(home);
    // The counters are read only after start-up, so earlier bytes fall outside the comparison,
    // just as the store treats its start-up reading as a baseline.
    const auto before = eth0Counters();
    sendTraffic(3300);
    const auto after = eth0Counters();
    // Termination comes right after the last datagram. The bytes of the final partial sample
    // interval are stored only if shutdown samples and flushes once more.
    terminate(brimly);
    ASSERT_TRUE(brimly.waitForFinished(10000));
    EXPECT_EQ(brimly.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(brimly.exitCode(), 0);

    const StoredSamples stored = storedSamples(home.dataDir() + QStringLiteral("/usage.sqlite3"));
    // Upload is compared because this process sends the traffic, so the sent counter is what the
    // program must have stored.
    const long long sent = after.second - before.second;
    // 3.3 s of sending must exceed a megabyte; otherwise the close comparison below would show
    // little.
    ASSERT_GT(sent, 1000000);
    // Exact up to the odd packet the kernel itself sends on the link.
    EXPECT_GE(stored.upload, sent);
    // Stored upload may exceed the measured amount by at most 2000 bytes and must never fall below
    // it.
    EXPECT_LE(stored.upload, sent + 2000);
    EXPECT_GE(stored.rows, 1);
}

} // namespace

TEST(AppDelegate, HeadlessRunStoresEveryByteUpToSigterm)
{
    QString why;
    // The sandbox provides an eth0 used only by this test; without namespace support the test is
    // skipped and the reason is given.
    auto box = NetworkSandbox::create(&why, QStringLiteral("eth0"));
    if (!box)
        GTEST_SKIP() << "network namespace unavailable: " << why.toStdString();
    TempHome home;
    QProcess brimly;
    brimly.setProcessEnvironment(environmentFor(home));
    expectStoredEqualsSent(brimly, home, {QStringLiteral("--headless")});
}

TEST(AppDelegate, WindowedRunStoresEveryByteUpToSigterm)
{
    QString why;
    auto box = NetworkSandbox::create(&why, QStringLiteral("eth0"));
    if (!box)
        GTEST_SKIP() << "network namespace unavailable: " << why.toStdString();
    TempHome home;
    QProcess brimly;
    QProcessEnvironment env = environmentFor(home);
    // The offscreen platform lets the windowed run start without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    brimly.setProcessEnvironment(env);
    // An empty argument list starts the windowed mode.
    expectStoredEqualsSent(brimly, home, {});
}

TEST(AppDelegate, UnopenableDatabaseExitsWithTheMessageAndTouchesNothing)
{
    TempHome home;
    // A file where the data directory should be: the directory cannot be created.
    writeFile(home.path() + QStringLiteral("/.local/share/Brimly"), "keep me");
    QProcess brimly;
    brimly.setProcessEnvironment(environmentFor(home));
    brimly.start(brimlyBinary(), {QStringLiteral("--headless")});
    ASSERT_TRUE(brimly.waitForFinished(10000));
    // Exit code 1 and a message naming the database path under the blocked directory are expected,
    // and the blocking file must still hold its original bytes.
    EXPECT_EQ(brimly.exitCode(), 1);
    const QString err = QString::fromUtf8(brimly.readAllStandardError());
    EXPECT_TRUE(err.startsWith(QStringLiteral("Unable to open database at ") + home.path()
                               + QStringLiteral("/.local/share/Brimly/usage.sqlite3\n")))
        << err.toStdString();
    QFile f(home.path() + QStringLiteral("/.local/share/Brimly"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep me"));
}

TEST(AppDelegate, WindowedRunShowsTheWindowAndStopsCleanlyOnSigterm)
{
    TempHome home;
    QProcess brimly;
    QProcessEnvironment env = environmentFor(home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    brimly.setProcessEnvironment(env);
    brimly.setProcessChannelMode(QProcess::MergedChannels);
    brimly.start(brimlyBinary(), {});
    ASSERT_TRUE(brimly.waitForStarted(5000));
    // Without a tray the window opens at once and says why.
    QByteArray output;
    // Output is polled in 100 ms steps, for about 10 s at most, until the tray message arrives.
    for (int i = 0; i < 100 && !output.contains("No system tray found"); ++i) {
        brimly.waitForReadyRead(100);
        output += brimly.readAll();
    }
    EXPECT_TRUE(output.contains("No system tray found")) << output.toStdString();
    ::kill(static_cast<pid_t>(brimly.processId()), SIGTERM);
    // SIGTERM was sent straight to the process id; the windowed run must still exit with code 0.
    ASSERT_TRUE(brimly.waitForFinished(10000));
    EXPECT_EQ(brimly.exitCode(), 0);
}

TEST(AppDelegate, ActivationSwitchesThePerAppSamplingInterval)
{
    TempHome home;
    // Unlike the other tests, this one builds the delegate in this process, under a temporary
    // home.
    AppDelegate delegate({}, nullptr);
    delegate.applicationDidFinishLaunching(); // per-app tracking is on by default
    ProcessNetworkMonitor &monitor = delegate.appUsageStore().monitor();
    ASSERT_TRUE(monitor.isRunning());
    ASSERT_NE(monitor.timer(), nullptr);
    EXPECT_EQ(monitor.timer()->interval(), 90000); // behind until first activated

    delegate.appDidBecomeActive();
    ASSERT_NE(monitor.timer(), nullptr);
    EXPECT_TRUE(monitor.timer()->isActive());
    // While the app is active the interval drops to 20 s; resigning returns it to 90 s, and the
    // timer keeps running in both cases.
    EXPECT_EQ(monitor.timer()->interval(), 20000);

    delegate.appDidResignActive();
    EXPECT_TRUE(monitor.timer()->isActive());
    EXPECT_EQ(monitor.timer()->interval(), 90000);
    delegate.applicationWillTerminate();
}

TEST(AppDelegate, SigtermWhileTheDatabaseIsLockedStillExitsWellWithinAServiceStopTimeout)
{
    TempHome home;
    QProcess brimly;
    brimly.setProcessEnvironment(environmentFor(home));
    brimly.start(brimlyBinary(), {QStringLiteral("--headless")});
    ASSERT_TRUE(brimly.waitForStarted(5000));
    waitUntilRunning(home);

    // Another writer holds the database, as a backup tool or a stuck process might.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(home.dataDir() + QStringLiteral("/usage.sqlite3")).constData(), &db), SQLITE_OK);
    // BEGIN EXCLUSIVE holds the write lock for the whole wait, so every write the child attempts
    // during shutdown meets a locked database.
    ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    terminate(brimly);
    // systemd waits 90 s before it kills a stopping service.
    const bool exited = brimly.waitForFinished(60000);
    // The lock is released and the connection closed before the assertion, so a failed assertion
    // does not leave the database held.
    sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_TRUE(exited);
    EXPECT_EQ(brimly.exitCode(), 0);
}

TEST(AppDelegate, HeadlessRunSaysWhenANewerVersionExists)
{
    TempHome home;
    // The local server answers only the version path with a newer version; any other request, the
    // install ping included, gets 201 with an empty body.
    LocalHttpServer api([](const LocalHttpServer::Request &request) {
        if (request.path == "/v1/version/linux")
            return LocalHttpServer::Response{200, R"({"version":"99.0","downloadUrl":"https://example.invalid/brimly.deb"})"};
        return LocalHttpServer::Response{201, {}};
    });
    ASSERT_TRUE(api.start());
    QProcess brimly;
    QProcessEnvironment env = environmentFor(home);
    // The API base variable points the child at this local server.
    env.insert(QStringLiteral("BRIMLY_API_BASE"), api.baseUrl());
    brimly.setProcessEnvironment(env);
    brimly.start(brimlyBinary(), {QStringLiteral("--headless")});
    ASSERT_TRUE(brimly.waitForStarted(5000));
    QByteArray output;
    QElapsedTimer waited;
    waited.start();
    // The server lives in this process, so events run while waiting.
    const auto pinged = [&] {
        for (const auto &request : api.requests)
            if (request.method == "POST" && request.path == "/v1/install-ping")
                return true;
        return false;
    };
    // The loop ends once both the notice and a POST install ping have been seen, or after 15 s.
    while ((!output.contains("available for download") || !pinged()) && waited.elapsed() < 15000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        output += brimly.readAllStandardOutput();
    }
    // The notice must name version 99.0 and the download link from the server's reply, and end in
    // a newline.
    EXPECT_TRUE(output.contains("[Brimly] Brimly 99.0 is available for download: https://example.invalid/brimly.deb\n"))
        << output.toStdString();
    EXPECT_TRUE(pinged());
    terminate(brimly);
    ASSERT_TRUE(brimly.waitForFinished(10000));
    EXPECT_EQ(brimly.exitCode(), 0);
}

TEST(AppDelegate, SigtermDuringASlowStartStillFlushesAndExitsZero)
{
    TempHome home;
    // Another process holds the database (rollback journal, exclusive lock), so opening it waits.
    const QString path = home.dataDir() + QStringLiteral("/usage.sqlite3");
    QDir().mkpath(home.dataDir());
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    // journal_mode=DELETE forces a rollback journal, and the uncommitted insert inside an
    // exclusive transaction keeps other connections out until COMMIT.
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=DELETE; CREATE TABLE IF NOT EXISTS t(x); BEGIN EXCLUSIVE; INSERT INTO t VALUES(1);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);

    QProcess brimly;
    brimly.setProcessEnvironment(environmentFor(home));
    brimly.start(brimlyBinary(), {QStringLiteral("--headless")});
    ASSERT_TRUE(brimly.waitForStarted(5000));
    // After 700 ms the child is expected to be still waiting on the database when the signal
    // arrives.
    QThread::msleep(700);
    terminate(brimly); // while it still waits for the database
    QThread::msleep(300);
    // Committing 300 ms after the signal lets the child open the database; it must still flush and
    // exit with code 0 within 15 s.
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    ASSERT_TRUE(brimly.waitForFinished(15000));
    EXPECT_EQ(brimly.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(brimly.exitCode(), 0) << brimly.readAllStandardError().toStdString();
}

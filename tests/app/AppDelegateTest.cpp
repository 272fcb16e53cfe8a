#include "app/AppDelegate.h"

#include "support/NetworkSandbox.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QUdpSocket>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

QString brimlyBinary()
{
    return qEnvironmentVariable("BRIMLY_BINARY_DIR") + QStringLiteral("/src/app/brimly");
}

void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

struct Totals {
    long long rows = 0;
    long long download = 0;
    long long upload = 0;
};

Totals storedSamples(const QString &path)
{
    Totals t;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*), COALESCE(SUM(download_bytes),0), COALESCE(SUM(upload_bytes),0) FROM samples",
                           -1, &s, nullptr);
        if (sqlite3_step(s) == SQLITE_ROW)
            t = {sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1), sqlite3_column_int64(s, 2)};
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return t;
}

QProcessEnvironment environmentFor(const TempHome &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

} // namespace

TEST(AppDelegate, DatabasePathMovesTheLegacyDirectoryOnlyWhenNoCurrentOneExists)
{
    TempHome home;
    const QString support = home.path() + QStringLiteral("/.local/share");
    writeFile(support + QStringLiteral("/Torvanel/usage.sqlite3"), "legacy");
    EXPECT_EQ(AppDelegate::databasePath(), support + QStringLiteral("/Brimly/usage.sqlite3"));
    EXPECT_FALSE(QFileInfo::exists(support + QStringLiteral("/Torvanel")));
    QFile moved(support + QStringLiteral("/Brimly/usage.sqlite3"));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), QByteArray("legacy"));

    // With both present, the legacy directory is left alone.
    writeFile(support + QStringLiteral("/Torvanel/usage.sqlite3"), "older");
    AppDelegate::databasePath();
    EXPECT_TRUE(QFileInfo::exists(support + QStringLiteral("/Torvanel/usage.sqlite3")));
}

TEST(AppDelegate, HeadlessRunFlushesCountedTrafficOnSigterm)
{
    QString why;
    auto box = NetworkSandbox::create(&why, QStringLiteral("eth0"));
    if (!box)
        GTEST_SKIP() << "network namespace unavailable: " << why.toStdString();
    TempHome home;
    const QString dbPath = home.dataDir() + QStringLiteral("/usage.sqlite3");

    QProcess brimly;
    brimly.setProcessEnvironment(environmentFor(home));
    brimly.setProcessChannelMode(QProcess::ForwardedChannels);
    brimly.start(brimlyBinary(), {QStringLiteral("--headless")});
    ASSERT_TRUE(brimly.waitForStarted(5000));
    for (int i = 0; i < 100 && !QFileInfo::exists(dbPath); ++i)
        QThread::msleep(50);
    QThread::msleep(300); // the baseline reading is taken at start-up

    // 200 datagrams of 1000 bytes leave through the counted link to the far host.
    QUdpSocket socket;
    const QByteArray payload(1000, 'x');
    for (int i = 0; i < 200; ++i)
        socket.writeDatagram(payload, QHostAddress(NetworkSandbox::farAddress()), 9);
    QThread::msleep(2600); // at least one 2-second sample

    ::kill(static_cast<pid_t>(brimly.processId()), SIGTERM);
    ASSERT_TRUE(brimly.waitForFinished(10000));
    EXPECT_EQ(brimly.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(brimly.exitCode(), 0);

    const Totals stored = storedSamples(dbPath);
    EXPECT_EQ(stored.rows, 1);
    EXPECT_GE(stored.upload, 200 * 1000);
    EXPECT_LT(stored.upload, 200 * 1200);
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
    for (int i = 0; i < 100 && !output.contains("No system tray found"); ++i) {
        brimly.waitForReadyRead(100);
        output += brimly.readAll();
    }
    EXPECT_TRUE(output.contains("No system tray found")) << output.toStdString();
    ::kill(static_cast<pid_t>(brimly.processId()), SIGTERM);
    ASSERT_TRUE(brimly.waitForFinished(10000));
    EXPECT_EQ(brimly.exitCode(), 0);
    EXPECT_TRUE(QFileInfo::exists(home.dataDir() + QStringLiteral("/usage.sqlite3")));
}

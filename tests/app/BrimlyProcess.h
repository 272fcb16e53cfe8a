/*
 * Helpers for tests that start the built `brimly` binary as a child process. environmentFor gives
 * the child a private HOME and XDG directories under a TempHome with no display, and runBrimly
 * runs one command to the end and collects its exit code and output. waitUntilRunning and
 * terminate start and stop a long-running `--headless` instance alongside those commands.
 * storedSamples reads the child's SQLite database directly, read-only.
 */
#pragma once

#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <csignal>

namespace brimly::test {

// The built `brimly` command.
inline QString brimlyBinary()
{
    // BRIMLY_BINARY_DIR must be set by the test runner. When it is unset, the path becomes
    // "/src/app/brimly".
    return qEnvironmentVariable("BRIMLY_BINARY_DIR") + QStringLiteral("/src/app/brimly");
}

inline void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Row count and byte totals of the samples table. They stay zero when the database cannot be
// opened.
struct StoredSamples {
    long long rows = 0;
    long long download = 0;
    long long upload = 0;
};

inline StoredSamples storedSamples(const QString &path)
{
    StoredSamples t;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *s = nullptr;
        // COALESCE turns the NULL sums of an empty table into 0, so an empty table reads as {0, 0,
        // 0}.
        sqlite3_prepare_v2(db, "SELECT count(*), COALESCE(SUM(download_bytes),0), COALESCE(SUM(upload_bytes),0) FROM samples",
                           -1, &s, nullptr);
        if (sqlite3_step(s) == SQLITE_ROW)
            t = {sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1), sqlite3_column_int64(s, 2)};
        sqlite3_finalize(s);
    }
    // Closed even when the open fails, because SQLite may hand back a handle that still has to be
    // released.
    sqlite3_close(db);
    return t;
}

// A headless environment whose data and settings live in home.
inline QProcessEnvironment environmentFor(const TempHome &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    // Without DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM, the child cannot reach a window
    // system.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

// Waits until the started process has opened its database and taken its baseline reading.
inline void waitUntilRunning(const TempHome &home)
{
    const QString db = home.dataDir() + QStringLiteral("/usage.sqlite3");
    // Polls for up to 200 × 25 ms = 5 s, and does not fail if the file never shows up. The fixed
    // 300 ms afterwards is the time allowed for the baseline reading.
    for (int i = 0; i < 200 && !QFileInfo::exists(db); ++i)
        QThread::msleep(25);
    QThread::msleep(300);
}

struct CommandRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a terminal command of the binary to its end (exit code -1 when it did not finish).
inline CommandRun runBrimly(const QProcessEnvironment &environment, const QStringList &arguments)
{
    QProcess brimly;
    brimly.setProcessEnvironment(environment);
    brimly.start(brimlyBinary(), arguments);
    CommandRun run;
    // After the 15 s timeout, exitCode stays -1 and out and err stay empty.
    if (!brimly.waitForFinished(15000))
        return run;
    run.exitCode = brimly.exitCode();
    run.out = brimly.readAllStandardOutput();
    run.err = brimly.readAllStandardError();
    return run;
}

inline CommandRun runBrimly(const TempHome &home, const QStringList &arguments)
{
    return runBrimly(environmentFor(home), arguments);
}

// Sends the signal with kill() so the test can pick it, SIGTERM by default.
inline void terminate(QProcess &process, int signalNumber = SIGTERM)
{
    ::kill(static_cast<pid_t>(process.processId()), signalNumber);
}

} // namespace brimly::test

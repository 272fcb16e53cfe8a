/*
 * Checks how a SqliteConnection reacts to a damaged database file. The file is moved aside under a
 * corrupt- name beside the original, the handler and the log get the new path, and counting
 * continues in a fresh, sound database. An intact file is never moved, and opening waits out
 * another connection's write lock instead of failing.
 */
#include "storage/SqliteConnection.h"
#include "usage/UsageTables.h"
#include "usage/UsageStore.h"

#include "support/CategoryLog.h"
#include "support/FakeClock.h"
#include "support/FakeCounters.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <random>
#include <thread>

using namespace brimly;
using namespace brimly::test;

namespace {

// The tests treat the file as pages of this size. Page 1 holds the 100-byte header and the schema,
// and every later page holds data.
constexpr qsizetype kPageSize = 4096;

// A real database with a few hundred days of history, checkpointed into one file.
QByteArray historyFile(const QString &path)
{
    {
        SqliteConnection connection(path);
        UsageTables db(connection);
        for (int day = 0; day < 400; ++day)
            db.recordSample(1'600'000'000 + day * 86400, QStringLiteral("combined"), 1000 + day, day);
    }
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Returns an empty array when the file cannot be opened, so a missing moved file fails the byte
// comparison.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(DatabaseRecovery, DamagedFilesAreMovedAsideAndCountingGoesOnInANewOne)
{
    struct Case {
        const char *what;
        bool clobberHeader;     // the first 100 bytes
        bool randomiseSchema;   // the rest of page 1
        bool randomiseData;     // every later page
        unsigned seed;
    };
    const Case cases[] = {
        {"header clobbered", true, false, false, 1},
        {"header kept, schema page randomised", false, true, false, 2},
        {"header and schema kept, data pages randomised", false, false, true, 3},
        {"everything randomised", true, true, true, 4},
        {"header kept, everything else randomised", false, true, true, 5},
    };
    for (const Case &c : cases) {
        TempHome home;
        ScopedTimeZone tz("Europe/Berlin");
        const QString path = home.file(QStringLiteral("usage.sqlite3"));
        QByteArray bytes = historyFile(path);
        ASSERT_GT(bytes.size(), 4 * kPageSize) << c.what;
        // Fixed seeds keep each case's damage the same from run to run.
        std::mt19937 random(c.seed);
        auto randomise = [&](qsizetype from, qsizetype to) {
            for (qsizetype i = from; i < to; ++i)
                bytes[i] = static_cast<char>(random());
        };
        if (c.clobberHeader)
            randomise(0, 100);
        if (c.randomiseSchema)
            randomise(100, kPageSize);
        if (c.randomiseData) {
            for (qsizetype page = kPageSize; page < bytes.size(); page += kPageSize) {
                randomise(page, page + kPageSize);
                bytes[page] = 0; // never a valid b-tree page type
            }
        }
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        }

        // Captures messages in the brimly.usage category so the test can find the moved path in
        // them.
        CategoryLog log("brimly.usage");
        QStringList moved;
        FakeClock clock(localTime(2024, 6, 1, 12));
        FakeCounters counters;
        // The first reading serves as a baseline. The second, 2 seconds later, adds 600−100 = 500
        // down and 60−10 = 50 up to 1 June.
        counters.next = {{QStringLiteral("eth0"), 100, 10, 2}};
        SqliteConnection connection(path);
        UsageTables db(connection);
        connection.setCorruptionRecoveredHandler([&moved](const QString &to) { moved.append(to); });
        UsageStore store(db, counters, clock);
        store.stopTimers();
        counters.next = {{QStringLiteral("eth0"), 600, 60, 2}};
        clock.advance(2);
        store.tick();
        store.flush();

        // Exactly one move per damaged file, into the same directory, holding the damaged bytes
        // unchanged.
        ASSERT_EQ(moved.size(), 1) << c.what;
        EXPECT_TRUE(QFileInfo(moved.front()).fileName().startsWith(QStringLiteral("usage.sqlite3.corrupt-"))) << c.what;
        EXPECT_EQ(QFileInfo(moved.front()).absolutePath(), QFileInfo(path).absolutePath()) << c.what;
        EXPECT_EQ(readAll(moved.front()), bytes) << c.what;
        // A file SQLite could read as a WAL database had its shared-memory file beside it: it
        // goes along, and nothing else is left under the old name's siblings.
        EXPECT_EQ(QFileInfo::exists(moved.front() + QStringLiteral("-shm")), !c.clobberHeader) << c.what;
        // Every file with corrupt in its name must start with the moved path, so only the moved
        // file and companions such as its -shm file exist.
        for (const QString &name : QDir(home.path()).entryList({QStringLiteral("*corrupt*")}, QDir::Files))
            EXPECT_TRUE(home.file(name).startsWith(moved.front())) << c.what << " " << name.toStdString();
        // The flush leaves nothing pending, and the new file holds only the one day just counted;
        // none of the 400 old days carried over.
        EXPECT_EQ(store.pendingDownload(), 0u) << c.what;
        EXPECT_EQ(db.totals(TotalsPeriod::Day, QStringLiteral("2024-06-01")), (UsageTotals {500, 50})) << c.what;
        EXPECT_EQ(db.allDailyTotals().size(), 1) << c.what;
        EXPECT_TRUE(log.lines().join(QLatin1Char('\n')).contains(moved.front())) << c.what;

        // The new file is a sound database on its own.
        sqlite3 *raw = nullptr;
        // Opened with a separate raw handle so the check does not go through the code under test.
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &raw), SQLITE_OK);
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(raw, "PRAGMA integrity_check;", -1, &s, nullptr);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)), "ok") << c.what;
        sqlite3_finalize(s);
        sqlite3_close(raw);
    }
}

TEST(DatabaseRecovery, AnIntactFileIsNeverMoved)
{
    TempHome home;
    const QString path = home.file(QStringLiteral("usage.sqlite3"));
    historyFile(path);
    int moves = 0;
    SqliteConnection connection(path);
    UsageTables db(connection);
    connection.setCorruptionRecoveredHandler([&moves](const QString &) { ++moves; });
    // An intact file survives both a full read and a write with no move.
    EXPECT_EQ(db.allDailyTotals().size(), 400);
    EXPECT_TRUE(db.recordSample(1'700'000'000, QStringLiteral("combined"), 1, 1));
    EXPECT_EQ(moves, 0);
    EXPECT_EQ(QDir(home.path()).entryList({QStringLiteral("*corrupt*")}, QDir::Files), QStringList());
}

// A second process opening the file while the first holds a write lock waits for it
// instead of failing with "database is locked".
TEST(DatabaseRecovery, OpeningWaitsForAnotherConnectionsWriteTransaction)
{
    TempHome home;
    const QString path = home.file(QStringLiteral("usage.sqlite3"));
    sqlite3 *other = nullptr;
    // The other connection creates a table and holds an exclusive transaction open, and the thread
    // commits it after 300 ms. Constructing SqliteConnection during that time must wait rather
    // than throw.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
    // A database still in rollback-journal mode, as one being created is, locked for writing.
    ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE t (x); BEGIN EXCLUSIVE; INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr),
              SQLITE_OK);
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
    });
    std::unique_ptr<SqliteConnection> firstConnection;
    EXPECT_NO_THROW(firstConnection = std::make_unique<SqliteConnection>(path));
    release.join();
    // Closed only after the thread has joined, since the thread still uses the handle.
    sqlite3_close(other);
    ASSERT_TRUE(firstConnection);
    UsageTables first(*firstConnection);

    SqliteConnection secondConnection(path);
    UsageTables second(secondConnection);
    EXPECT_TRUE(first.recordSample(1'700'000'000, QStringLiteral("combined"), 5, 5));
    EXPECT_TRUE(second.recordSample(1'700'000'000, QStringLiteral("combined"), 7, 7));
    // Both connections wrote to the same second, and the sums of 5+7 show each saw the other's
    // write.
    EXPECT_EQ(second.bytesInRange(0, 1'800'000'000), (UsageTotals {12, 12}));
}

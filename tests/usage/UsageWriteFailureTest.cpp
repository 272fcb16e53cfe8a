/*
 * Tests how UsageStore copes when SQLite writes fail, using a database on a small mounted disk
 * that can be filled and released. A fake clock and fake counters let each test drive the store by
 * hand. traffic() raises the eth0 download counter, moves the clock and ticks the store, and
 * flush() then attempts the write. The tests check that bytes stay pending while writes fail and
 * still count toward today. They also check that repeated failures log one warning and recovery
 * logs one info, and that tables missing at start or dropped later are created again by the next
 * write.
 */
#include "storage/SqliteConnection.h"
#include "usage/UsageTables.h"
#include "usage/UsageStore.h"

#include "support/CategoryLog.h"
#include "support/FakeClock.h"
#include "support/FakeCounters.h"
#include "support/QueryNumber.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

class UsageWriteFailureTest : public ::testing::Test {
protected:
    TempHome home;
    ScopedTimeZone tz {"Europe/Berlin"};
    FakeCounters counters;
    FakeClock clock {localTime(2024, 5, 6, 12, 0, 0)};
    quint64 counter = 0;
    // Kept as a member so the disk stays mounted for the whole test; pathOnSmallDisk sets it.
    std::unique_ptr<SmallDisk> disk;

    // The database path on a small disk of its own; empty when no disk could be mounted.
    QString pathOnSmallDisk(QString *whyNot)
    {
        const QString dir = home.file(QStringLiteral("disk"));
        disk = SmallDisk::create(dir, whyNot);
        return disk ? dir + QStringLiteral("/usage.sqlite3") : QString();
    }
    std::unique_ptr<UsageStore> makeStore(UsageTables &db)
    {
        // The counters are primed with a zero reading before the store is built.
        counters.next = {{QStringLiteral("eth0"), 0, 0, 2}};
        auto store = std::make_unique<UsageStore>(db, counters, clock);
        // With the timers stopped, only explicit tick() and flush() calls move the store, which
        // keeps the sequence deterministic.
        store->stopTimers();
        return store;
    }
    void traffic(UsageStore &store, quint64 bytes)
    {
        // The counter is cumulative, so each call raises the reading by exactly bytes.
        counter += bytes;
        clock.advance(2);
        counters.next = {{QStringLiteral("eth0"), counter, 0, 2}};
        store.tick();
    }
};

} // namespace

TEST_F(UsageWriteFailureTest, FullDiskKeepsPendingBytesAndWritesThemOnceSpaceReturns)
{
    QString whyNot;
    const QString path = pathOnSmallDisk(&whyNot);
    // Machines that cannot mount the small disk skip the test and report why.
    if (path.isEmpty())
        GTEST_SKIP() << whyNot.toStdString();
    SqliteConnection connection(path);
    UsageTables db(connection);
    auto store = makeStore(db);
    CategoryLog log("brimly.usage");

    traffic(*store, 1000);
    store->flush();
    EXPECT_EQ(store->pendingDownload(), 0u);

    // Once the disk is full, the three flushes all fail, leaving 2000+3000+4000 = 9000 pending;
    // today's figure is the 1000 already written plus those 9000.
    disk->fill();
    for (quint64 bytes : {2000, 3000, 4000}) {
        traffic(*store, bytes);
        store->flush();
    }
    EXPECT_EQ(store->pendingDownload(), 9000u);
    EXPECT_EQ(store->todayDownload(), 10000u);
    EXPECT_FALSE(db.recordSample(clock.now(), QStringLiteral("combined"), 1, 1));
    // Three failed flushes in a row produce a single warning.
    EXPECT_EQ(log.count(QtWarningMsg), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(log.count(QtInfoMsg), 0);

    disk->release();
    // The first flush after space returns writes all 9000 pending bytes, bringing the day and
    // month totals to 10000.
    store->flush();
    EXPECT_EQ(store->pendingDownload(), 0u);
    EXPECT_EQ(db.totals(TotalsPeriod::Day, QStringLiteral("2024-05-06")).download, 10000u);
    EXPECT_EQ(db.totals(TotalsPeriod::Month, QStringLiteral("2024-05")).download, 10000u);
    // Nothing of a failed write was left behind: the rows add up to the totals.
    EXPECT_EQ(queryNumber(path, "SELECT SUM(download_bytes) FROM samples"), 10000);
    // Recovery adds one info line and no further warning.
    EXPECT_EQ(log.count(QtWarningMsg), 1);
    EXPECT_EQ(log.count(QtInfoMsg), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(UsageWriteFailureTest, TablesThatCouldNotBeCreatedAtStartAreCreatedByTheFirstWrite)
{
    QString whyNot;
    const QString path = pathOnSmallDisk(&whyNot);
    if (path.isEmpty())
        GTEST_SKIP() << whyNot.toStdString();
    // The disk is filled before the connection opens, so the tables cannot be created at start.
    disk->fill();
    CategoryLog log("brimly.usage");
    SqliteConnection connection(path);
    UsageTables db(connection);
    auto store = makeStore(db);
    traffic(*store, 500);
    store->flush();
    EXPECT_EQ(store->pendingDownload(), 500u);
    EXPECT_EQ(log.count(QtWarningMsg), 1) << log.lines().join(QLatin1Char('\n')).toStdString();

    disk->release();
    // After release, the next write creates the tables and stores the 500 held back plus the new
    // 700, giving 1200.
    traffic(*store, 700);
    store->flush();
    EXPECT_EQ(store->pendingDownload(), 0u);
    EXPECT_EQ(db.totals(TotalsPeriod::Day, QStringLiteral("2024-05-06")).download, 1200u);
    EXPECT_EQ(queryNumber(path, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'monthly_totals'"), 1);
}

TEST_F(UsageWriteFailureTest, ATableDroppedUnderTheStoreIsCreatedAgain)
{
    const QString path = home.file(QStringLiteral("usage.sqlite3"));
    SqliteConnection connection(path);
    UsageTables db(connection);
    auto store = makeStore(db);
    traffic(*store, 100);
    store->flush();
    {
        // A separate raw SQLite handle drops daily_totals behind the store's own connection.
        sqlite3 *raw = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &raw);
        ASSERT_EQ(sqlite3_exec(raw, "DROP TABLE daily_totals;", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }
    traffic(*store, 250);
    store->flush();
    EXPECT_EQ(store->pendingDownload(), 0u);
    // The day shows only 250 because the earlier 100 went with the dropped table, while the month
    // keeps both for 350, and samples still holds two rows.
    EXPECT_EQ(db.totals(TotalsPeriod::Day, QStringLiteral("2024-05-06")), (UsageTotals {250, 0}));
    EXPECT_EQ(db.totals(TotalsPeriod::Month, QStringLiteral("2024-05")), (UsageTotals {350, 0}));
    EXPECT_EQ(queryNumber(path, "SELECT count(*) FROM samples"), 2);
}

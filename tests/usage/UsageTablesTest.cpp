/*
 * Tests UsageTables against a real SQLite file in a temporary home, with the process time zone
 * pinned so that day, month and hour keys come out in a known local zone. Each test records
 * samples and reads them back as totals by day or month key, as recent and all daily rows, as
 * hourly buckets and as time ranges. count() opens the same file through a separate query helper
 * to check raw row counts.
 */
#include "usage/UsageTables.h"

#include "storage/SqliteConnection.h"

#include "support/QueryNumber.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

class UsageTablesTest : public ::testing::Test {
protected:
    TempHome home;
    // Members initialise in declaration order, so the zone is pinned before the tables exist and
    // path is set before the connection opens it; moving path below connection would open an empty
    // path.
    ScopedTimeZone tz {"Europe/Berlin"};
    QString path = home.file(QStringLiteral("usage.sqlite3"));
    SqliteConnection connection {path};
    UsageTables db {connection};

    long long count(const char *sql) { return queryNumber(path, sql); }
};

} // namespace

TEST(UsageTablesKeys, DayAndMonthKeysFollowTheLocalZone)
{
    struct Case {
        const char *tz;
        std::int64_t timestamp;
        const char *day;
        const char *month;
    };
    // 2024-02-29T23:30:00Z is already March 1st east of UTC and still February 29th west of it.
    const Case cases[] = {
        {"UTC", 1709249400, "2024-02-29", "2024-02"},
        {"Europe/Berlin", 1709249400, "2024-03-01", "2024-03"},
        {"America/New_York", 1709249400, "2024-02-29", "2024-02"},
        {"Asia/Kolkata", 0, "1970-01-01", "1970-01"},
        {"Pacific/Kiritimati", 1735646400, "2025-01-01", "2025-01"}, // 2024-12-31T12:00Z at +14
    };
    for (const Case &c : cases) {
        // Each iteration installs its own zone, so every case's keys are computed in that case's
        // zone.
        ScopedTimeZone zone(c.tz);
        // Streaming the zone name labels which case failed.
        EXPECT_EQ(UsageTables::dayKey(c.timestamp), QLatin1String(c.day)) << c.tz;
        EXPECT_EQ(UsageTables::monthKey(c.timestamp), QLatin1String(c.month)) << c.tz;
    }
}

// The first two samples fall 10 and 9 seconds before local midnight and add up to 150/15 under Feb
// 29; the third, 5 seconds after midnight, goes alone under Mar 1 and under March.
TEST_F(UsageTablesTest, RecordSampleAddsUpAndFilesAfterMidnightUnderTheNewDayAndMonth)
{
    const std::int64_t lateFeb = localTime(2024, 2, 29, 23, 59, 50);
    const std::int64_t earlyMar = localTime(2024, 3, 1, 0, 0, 5);
    db.recordSample(lateFeb, QStringLiteral("combined"), 100, 10);
    db.recordSample(lateFeb + 1, QStringLiteral("combined"), 50, 5);
    db.recordSample(earlyMar, QStringLiteral("combined"), 7, 3);

    EXPECT_EQ(db.totals(TotalsPeriod::Day, QStringLiteral("2024-02-29")),
              (UsageTotals {150, 15}));
    EXPECT_EQ(db.totals(TotalsPeriod::Day, QStringLiteral("2024-03-01")),
              (UsageTotals {7, 3}));
    EXPECT_EQ(db.totals(TotalsPeriod::Month, QStringLiteral("2024-02")),
              (UsageTotals {150, 15}));
    EXPECT_EQ(db.totals(TotalsPeriod::Month, QStringLiteral("2024-03")),
              (UsageTotals {7, 3}));
    // A key with no rows yields zeros rather than an error.
    EXPECT_EQ(db.totals(TotalsPeriod::Day, QStringLiteral("2030-01-01")),
              (UsageTotals {0, 0}));
    // Each recordSample call stores its own row, even when samples share a day.
    EXPECT_EQ(count("SELECT count(*) FROM samples"), 3);
}

TEST_F(UsageTablesTest, ByteCountsRoundTripAsUnsigned64Bit)
{
    // The value is above the signed 64-bit maximum, so it comes back unchanged only if the stored
    // bits are read as unsigned.
    const std::uint64_t big = 0xFFFF'FFFF'FFFF'FFF0ull;
    db.recordSample(1'700'000'000, QStringLiteral("combined"), big, 1);
    // dayKey is used instead of a literal date, so the key matches whatever day this timestamp
    // falls on in the pinned zone.
    const UsageTotals t = db.totals(TotalsPeriod::Day, UsageTables::dayKey(1'700'000'000));
    EXPECT_EQ(t.download, big);
    EXPECT_EQ(db.bytesInRange(1'700'000'000, 1'700'000'001).download, big);
}

TEST_F(UsageTablesTest, RecentDailyTotalsReturnsLatestDaysOldestFirst)
{
    for (int d = 1; d <= 3; ++d)
        db.recordSample(localTime(2024, 4, d, 12), QStringLiteral("combined"), d, 0);
    // Only three days exist, so asking for seven returns three, oldest first.
    auto rows = db.recentDailyTotals(7);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.front().date, QStringLiteral("2024-04-01"));
    EXPECT_EQ(rows.back().date, QStringLiteral("2024-04-03"));

    for (int d = 4; d <= 30; ++d)
        db.recordSample(localTime(2024, 4, d, 12), QStringLiteral("combined"), d, 0);
    // After 30 days, the latest seven are Apr 24 to 30, and each download equals its day number.
    rows = db.recentDailyTotals(7);
    ASSERT_EQ(rows.size(), 7);
    EXPECT_EQ(rows.front(), (DailyTotal {QStringLiteral("2024-04-24"), 24, 0}));
    EXPECT_EQ(rows.back(), (DailyTotal {QStringLiteral("2024-04-30"), 30, 0}));
    // allDailyTotals is not capped and still starts at the oldest day.
    EXPECT_EQ(db.allDailyTotals().size(), 30);
    EXPECT_EQ(db.allDailyTotals().front().date, QStringLiteral("2024-04-01"));
}

TEST_F(UsageTablesTest, HourlyTotalsGroupByLocalClockHourAndSkipEmptyHours)
{
    const std::int64_t now = localTime(2024, 3, 7, 15, 30);
    db.recordSample(localTime(2024, 3, 7, 14, 5), QStringLiteral("combined"), 10, 1);
    db.recordSample(localTime(2024, 3, 7, 14, 55), QStringLiteral("combined"), 20, 2);
    db.recordSample(localTime(2024, 3, 7, 12, 0), QStringLiteral("combined"), 5, 5);
    db.recordSample(localTime(2024, 3, 6, 14, 0), QStringLiteral("combined"), 99, 99); // older than 24 h
    // The window is the 24 hours before 15:30 on Mar 7, so the Mar 6 14:00 sample is left out. The
    // 14:05 and 14:55 samples merge into the 14:00 bucket as 30/3, and hours with no samples
    // produce no row.
    const auto rows = db.hourlyTotals(24, now);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0], (HourlyTotal {QStringLiteral("2024-03-07 12:00"), 5, 5}));
    EXPECT_EQ(rows[1], (HourlyTotal {QStringLiteral("2024-03-07 14:00"), 30, 3}));
}

TEST_F(UsageTablesTest, BytesInRangeIncludesStartExcludesEnd)
{
    db.recordSample(100, QStringLiteral("combined"), 1, 10);
    db.recordSample(200, QStringLiteral("combined"), 2, 20);
    // Samples sit at 100 and 200. [100,200) holds only the first, [100,201) holds both, and an
    // empty range gives zeros.
    EXPECT_EQ(db.bytesInRange(100, 200), (UsageTotals {1, 10}));
    EXPECT_EQ(db.bytesInRange(100, 201), (UsageTotals {3, 30}));
    EXPECT_EQ(db.bytesInRange(150, 150), (UsageTotals {0, 0}));
}

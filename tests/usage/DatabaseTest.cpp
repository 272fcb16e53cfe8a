/*
 * Tests Database against real SQLite files in a temporary home under Berlin time. It covers day
 * and month keys and byte totals by day, month, hour and range. It also covers app totals, resets,
 * trusted peers with their sequence numbers and usage, and reconciliation rows. Further tests
 * cover router tables dropped from outside and opening older or unwritable files. Checks that
 * bypass the class use the fixture's count helper, which opens its own raw connection.
 */
#include "usage/Database.h"

#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

class DatabaseTest : public ::testing::Test {
protected:
    TempHome home;
    // The zone is set before db is built, and members initialise in declaration order, so every
    // key the tests read is a Berlin date; path likewise needs home first.
    ScopedTimeZone tz {"Europe/Berlin"};
    QString path = home.file(QStringLiteral("usage.sqlite3"));
    Database db {path};

    // Runs one query on a separate raw connection and returns the first column of its first row,
    // or -1 when there is no row.
    long long count(const char *sql)
    {
        sqlite3 *raw = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &raw);
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(raw, sql, -1, &s, nullptr);
        long long n = -1;
        if (sqlite3_step(s) == SQLITE_ROW)
            n = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        sqlite3_close(raw);
        return n;
    }
};

// Builds a peer with fixed 64-byte keys and the platform set; only id, name and pairing time vary
// between tests.
TrustedPeer makePeer(const QString &id, const QString &name, std::int64_t pairedAt)
{
    TrustedPeer p;
    p.deviceId = id;
    p.publicKeyRawRepresentation = QByteArray(64, 'k');
    p.tlsPublicKeyRawRepresentation = QByteArray(64, 't');
    p.deviceName = name;
    p.platform = QStringLiteral("linux");
    p.pairedAt = pairedAt;
    return p;
}

} // namespace

TEST(DatabaseKeys, DayAndMonthKeysFollowTheLocalZone)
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
    // Kolkata at epoch 0 is already 05:30 on 1 January, so the day is unchanged.
    for (const Case &c : cases) {
        ScopedTimeZone zone(c.tz);
        EXPECT_EQ(Database::dayKey(c.timestamp), QLatin1String(c.day)) << c.tz;
        EXPECT_EQ(Database::monthKey(c.timestamp), QLatin1String(c.month)) << c.tz;
    }
}

TEST_F(DatabaseTest, RecordSampleAddsUpAndFilesAfterMidnightUnderTheNewDayAndMonth)
{
    // Ten seconds before and five seconds after local midnight, across the end of a leap-year
    // February.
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
    // A day with no rows reads as zeros rather than failing.
    EXPECT_EQ(db.totals(TotalsPeriod::Day, QStringLiteral("2030-01-01")),
              (UsageTotals {0, 0}));
    // Each recordSample call keeps its own raw row, besides adding to the day and month totals.
    EXPECT_EQ(count("SELECT count(*) FROM samples"), 3);
}

TEST_F(DatabaseTest, ByteCountsRoundTripAsUnsigned64Bit)
{
    // This value is above the signed 64-bit range that SQLite integers hold. It must come back
    // unchanged through both the day total and bytesInRange.
    const std::uint64_t big = 0xFFFF'FFFF'FFFF'FFF0ull;
    db.recordSample(1'700'000'000, QStringLiteral("combined"), big, 1);
    const UsageTotals t = db.totals(TotalsPeriod::Day, Database::dayKey(1'700'000'000));
    EXPECT_EQ(t.download, big);
    EXPECT_EQ(db.bytesInRange(1'700'000'000, 1'700'000'001).download, big);
}

TEST_F(DatabaseTest, RecentDailyTotalsReturnsLatestDaysOldestFirst)
{
    for (int d = 1; d <= 3; ++d)
        db.recordSample(localTime(2024, 4, d, 12), QStringLiteral("combined"), d, 0);
    // The limit caps the row count, not the day span. With only three days stored, all three come
    // back oldest first; with thirty days stored, the last seven come back, 24 to 30 April.
    auto rows = db.recentDailyTotals(7);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.front().date, QStringLiteral("2024-04-01"));
    EXPECT_EQ(rows.back().date, QStringLiteral("2024-04-03"));

    for (int d = 4; d <= 30; ++d)
        db.recordSample(localTime(2024, 4, d, 12), QStringLiteral("combined"), d, 0);
    rows = db.recentDailyTotals(7);
    ASSERT_EQ(rows.size(), 7);
    EXPECT_EQ(rows.front(), (DailyTotal {QStringLiteral("2024-04-24"), 24, 0}));
    EXPECT_EQ(rows.back(), (DailyTotal {QStringLiteral("2024-04-30"), 30, 0}));
    // allDailyTotals has no limit and is also ordered oldest first.
    EXPECT_EQ(db.allDailyTotals().size(), 30);
    EXPECT_EQ(db.allDailyTotals().front().date, QStringLiteral("2024-04-01"));
}

TEST_F(DatabaseTest, HourlyTotalsGroupByLocalClockHourAndSkipEmptyHours)
{
    const std::int64_t now = localTime(2024, 3, 7, 15, 30);
    db.recordSample(localTime(2024, 3, 7, 14, 5), QStringLiteral("combined"), 10, 1);
    db.recordSample(localTime(2024, 3, 7, 14, 55), QStringLiteral("combined"), 20, 2);
    db.recordSample(localTime(2024, 3, 7, 12, 0), QStringLiteral("combined"), 5, 5);
    db.recordSample(localTime(2024, 3, 6, 14, 0), QStringLiteral("combined"), 99, 99); // older than 24 h
    // The window is 24 hours back from 15:30. The 14:05 and 14:55 samples merge into one 14:00 row
    // of 30 and 3. The previous day's 14:00 is 25.5 hours old and is dropped, and hours without
    // samples produce no row.
    const auto rows = db.hourlyTotals(24, now);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0], (HourlyTotal {QStringLiteral("2024-03-07 12:00"), 5, 5}));
    EXPECT_EQ(rows[1], (HourlyTotal {QStringLiteral("2024-03-07 14:00"), 30, 3}));
}

TEST_F(DatabaseTest, BytesInRangeIncludesStartExcludesEnd)
{
    db.recordSample(100, QStringLiteral("combined"), 1, 10);
    db.recordSample(200, QStringLiteral("combined"), 2, 20);
    // Start is included and end excluded: 100 to 200 holds only the first sample, and an empty
    // range gives zeros.
    EXPECT_EQ(db.bytesInRange(100, 200), (UsageTotals {1, 10}));
    EXPECT_EQ(db.bytesInRange(100, 201), (UsageTotals {3, 30}));
    EXPECT_EQ(db.bytesInRange(150, 150), (UsageTotals {0, 0}));
}

TEST_F(DatabaseTest, AppSamplesAddBytesAndReplaceBundleIdEvenWithNull)
{
    const std::int64_t t = localTime(2024, 3, 7, 10);
    db.recordAppSample(t, QStringLiteral("Firefox"), QStringLiteral("org.mozilla.firefox"), 100, 10);
    // Firefox's second sample has no bundle id. The null replaces the earlier id while the bytes
    // add up to 150 and 15.
    db.recordAppSample(t, QStringLiteral("Firefox"), std::nullopt, 50, 5);
    db.recordAppSample(t, QStringLiteral("curl"), QStringLiteral("curl"), 500, 0);
    db.recordAppSample(t, QStringLiteral("ssh"), std::nullopt, 1, 1);

    // Apps come back with larger usage first, cut to the limit. So ssh, with 2 bytes, is left out
    // of the day list but appears in the month list.
    const auto today = db.topApps(TotalsPeriod::Day, QStringLiteral("2024-03-07"), 2);
    ASSERT_EQ(today.size(), 2);
    EXPECT_EQ(today[0], (AppUsageTotal {QStringLiteral("curl"), QStringLiteral("curl"), 500, 0}));
    EXPECT_EQ(today[1], (AppUsageTotal {QStringLiteral("Firefox"), std::nullopt, 150, 15}));
    const auto month = db.topApps(TotalsPeriod::Month, QStringLiteral("2024-03"), 10);
    EXPECT_EQ(month.size(), 3);
    // App samples go only to the app tables; the samples table stays empty.
    EXPECT_EQ(count("SELECT count(*) FROM samples"), 0);
}

TEST_F(DatabaseTest, ResetClearsUsageButKeepsPeers)
{
    db.recordSample(1000, QStringLiteral("combined"), 1, 1);
    db.recordAppSample(1000, QStringLiteral("a"), std::nullopt, 1, 1);
    db.recordRouterSample(1000, 1, 2, 3, 7);
    db.upsertReconciliationDaily(QStringLiteral("2024-01-01"), 10, 5, 5, 0.5);
    db.savePeer(makePeer(QStringLiteral("p1"), QStringLiteral("Phone"), 10));
    db.upsertPeerUsageDaily(QStringLiteral("p1"), QStringLiteral("2024-01-01"), 4, 4);

    db.resetAllData();
    for (const char *table : {"samples", "daily_totals", "monthly_totals", "app_daily_totals",
                              "app_monthly_totals", "router_samples", "reconciliation_daily"}) {
        EXPECT_EQ(count(QByteArray("SELECT count(*) FROM ").append(table).constData()), 0) << table;
    }
    EXPECT_EQ(db.allPeers().size(), 1);
    EXPECT_EQ(db.peerUsageDaily(QStringLiteral("p1")).size(), 1);
}

TEST_F(DatabaseTest, SavingAPeerAgainKeepsPairingHostAndCounters)
{
    TrustedPeer first = makePeer(QStringLiteral("p1"), QStringLiteral("Old"), 100);
    first.lastKnownHost = QStringLiteral("10.0.0.5");
    first.lastSeenAt = 150;
    // The first save records pairing time, host and last-seen. Saving the same id again must keep
    // those three and both sequence counters while taking the new name and key.
    db.savePeer(first);
    EXPECT_EQ(db.nextOutgoingSeq(QStringLiteral("p1")), 1);
    // Incoming 5 is accepted, so after the second save a repeated 5 is rejected as a replay, and
    // the outgoing counter continues from 1 to 2.
    EXPECT_TRUE(db.recordIncomingSeqIfNewer(QStringLiteral("p1"), 5));

    TrustedPeer again = makePeer(QStringLiteral("p1"), QStringLiteral("New"), 999);
    again.publicKeyRawRepresentation = QByteArray(64, 'z');
    db.savePeer(again);

    const auto stored = db.peer(QStringLiteral("p1"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->deviceName, QStringLiteral("New"));
    EXPECT_EQ(stored->publicKeyRawRepresentation, QByteArray(64, 'z'));
    EXPECT_EQ(stored->pairedAt, 100);
    EXPECT_EQ(stored->lastKnownHost, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(stored->lastSeenAt, 150);
    EXPECT_EQ(db.nextOutgoingSeq(QStringLiteral("p1")), 2);
    EXPECT_FALSE(db.recordIncomingSeqIfNewer(QStringLiteral("p1"), 5));
}

TEST_F(DatabaseTest, SequenceNumbersRejectReplayAndUnknownPeers)
{
    db.savePeer(makePeer(QStringLiteral("p1"), QStringLiteral("A"), 1));
    struct Case {
        const char *device;
        std::int64_t seq;
        bool accepted;
    };
    // Only a strictly greater number is accepted. Here 5 then 6 pass, a repeated 5 and a lower 4
    // fail, and an unknown device always fails.
    const Case cases[] = {
        {"p1", 5, true}, {"p1", 5, false}, {"p1", 6, true}, {"p1", 4, false}, {"nobody", 100, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(db.recordIncomingSeqIfNewer(QString::fromLatin1(c.device), c.seq), c.accepted) << c.device << c.seq;

    // For an unknown device, the outgoing number stays at 1 and no peer is created. For a known
    // device, each call advances it by one.
    EXPECT_EQ(db.nextOutgoingSeq(QStringLiteral("nobody")), 1);
    EXPECT_EQ(db.nextOutgoingSeq(QStringLiteral("nobody")), 1);
    EXPECT_FALSE(db.peer(QStringLiteral("nobody")));
    EXPECT_EQ(db.nextOutgoingSeq(QStringLiteral("p1")), 1);
    EXPECT_EQ(db.nextOutgoingSeq(QStringLiteral("p1")), 2);
    EXPECT_EQ(db.nextOutgoingSeq(QStringLiteral("p1")), 3);
}

TEST_F(DatabaseTest, PeerUsageReplacesAndIsDeletedWithThePeer)
{
    db.savePeer(makePeer(QStringLiteral("p2"), QStringLiteral("B"), 20));
    db.savePeer(makePeer(QStringLiteral("p1"), QStringLiteral("A"), 10));
    db.upsertPeerUsageDaily(QStringLiteral("p1"), QStringLiteral("2024-01-02"), 1, 1);
    // The second write for the same peer and date replaces 1,1 with 7,8 rather than adding to it.
    db.upsertPeerUsageDaily(QStringLiteral("p1"), QStringLiteral("2024-01-02"), 7, 8);
    db.upsertPeerUsageDaily(QStringLiteral("p1"), QStringLiteral("2024-01-01"), 3, 3);
    db.upsertPeerUsageDaily(QStringLiteral("p2"), QStringLiteral("2024-01-02"), 9, 9);

    const auto p1 = db.peerUsageDaily(QStringLiteral("p1"));
    ASSERT_EQ(p1.size(), 2);
    EXPECT_EQ(p1[0].date, QStringLiteral("2024-01-01"));
    EXPECT_EQ(p1[1], (PeerDailyUsage {QStringLiteral("p1"), QStringLiteral("2024-01-02"), 7, 8}));
    EXPECT_EQ(db.allPeerUsage(QStringLiteral("2024-01-02")).size(), 2);
    // p1 was saved second but paired at 10, before p2's 20, so the list is ordered by pairing
    // time.
    EXPECT_EQ(db.allPeers().front().deviceId, QStringLiteral("p1")); // earliest paired first

    db.renamePeer(QStringLiteral("p1"), QStringLiteral("Renamed"));
    db.updatePeerHost(QStringLiteral("p1"), QStringLiteral("fe80::1"));
    db.updatePeerLastSeen(QStringLiteral("p2"), QStringLiteral("10.1.1.1"), 77);
    EXPECT_EQ(db.peer(QStringLiteral("p1"))->deviceName, QStringLiteral("Renamed"));
    EXPECT_EQ(db.peer(QStringLiteral("p1"))->lastKnownHost, QStringLiteral("fe80::1"));
    // updatePeerHost changes only the host; updatePeerLastSeen sets both the host and the time.
    EXPECT_FALSE(db.peer(QStringLiteral("p1"))->lastSeenAt);
    EXPECT_EQ(db.peer(QStringLiteral("p2"))->lastSeenAt, 77);

    db.deletePeer(QStringLiteral("p1"));
    EXPECT_FALSE(db.peer(QStringLiteral("p1")));
    // Deleting a peer removes its usage rows and leaves other peers' rows in place.
    EXPECT_TRUE(db.peerUsageDaily(QStringLiteral("p1")).isEmpty());
    EXPECT_EQ(db.peerUsageDaily(QStringLiteral("p2")).size(), 1);
}

TEST_F(DatabaseTest, ReconciliationWithoutCoverageStoresNull)
{
    db.upsertReconciliationDaily(QStringLiteral("2024-01-01"), 10, 5, 5, std::nullopt);
    EXPECT_EQ(count("SELECT count(*) FROM reconciliation_daily WHERE coverage_percent IS NULL"), 1);
    // The upsert replaces the whole row: the total becomes 20, and the null coverage is
    // overwritten.
    db.upsertReconciliationDaily(QStringLiteral("2024-01-01"), 20, 15, 5, 0.75);
    EXPECT_EQ(count("SELECT router_total_bytes FROM reconciliation_daily"), 20);
    EXPECT_EQ(count("SELECT count(*) FROM reconciliation_daily WHERE coverage_percent IS NULL"), 0);
}

TEST_F(DatabaseTest, RouterReadingsKeepStoringWhenTheirTablesAreDroppedUnderneath)
{
    db.recordRouterReading(1000, 1, 2, 3, 1, QStringLiteral("2024-01-01"), 10, 5, 5, 0.5);
    // Another connection drops the tables the kept statements were prepared against.
    sqlite3 *raw = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &raw);
    sqlite3_exec(raw, "DROP TABLE router_samples; DROP TABLE reconciliation_daily;", nullptr, nullptr, nullptr);
    sqlite3_close(raw);

    // Later readings still store after the drop. Only these two rows exist, with epoch ids 1 and 2
    // summing to 3, both with null coverage. The 1 January row keeps the later total of 20.
    db.recordRouterReading(1006, 4, 5, 6, 1, QStringLiteral("2024-01-01"), 20, 5, 15, std::nullopt);
    db.recordRouterReading(1012, 7, 8, 9, 2, QStringLiteral("2024-01-02"), 0, 5, 0, std::nullopt);
    EXPECT_EQ(count("SELECT count(*) FROM router_samples"), 2);
    EXPECT_EQ(count("SELECT sum(epoch_id) FROM router_samples"), 3);
    EXPECT_EQ(count("SELECT count(*) FROM reconciliation_daily WHERE coverage_percent IS NULL"), 2);
    EXPECT_EQ(count("SELECT router_total_bytes FROM reconciliation_daily WHERE date = '2024-01-01'"), 20);
}

TEST(DatabaseOpen, OlderFileGainsMissingTablesAndKeepsItsData)
{
    TempHome home;
    const QString path = home.file(QStringLiteral("old.sqlite3"));
    {
        sqlite3 *raw = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &raw);
        // An older file with only a daily_totals table and one row; opening it must add the other
        // tables without losing the row.
        sqlite3_exec(raw,
                     "CREATE TABLE daily_totals (date TEXT PRIMARY KEY, download_bytes INTEGER NOT NULL DEFAULT 0, "
                     "upload_bytes INTEGER NOT NULL DEFAULT 0);"
                     "INSERT INTO daily_totals VALUES ('2020-05-05', 42, 24);",
                     nullptr, nullptr, nullptr);
        sqlite3_close(raw);
    }
    Database db(path);
    EXPECT_EQ(db.totals(TotalsPeriod::Day, QStringLiteral("2020-05-05")),
              (UsageTotals {42, 24}));
    db.savePeer(makePeer(QStringLiteral("x"), QStringLiteral("X"), 1));
    EXPECT_TRUE(db.peer(QStringLiteral("x")));
    db.recordSample(1, QStringLiteral("combined"), 1, 1);
    EXPECT_EQ(db.bytesInRange(0, 2), (UsageTotals {1, 1}));
}

TEST(DatabaseOpen, UnwritableFilesAndPathsAreRefusedWithThePath)
{
    TempHome home;
    const QString readOnly = home.file(QStringLiteral("ro.sqlite3"));
    { Database created(readOnly); }
    // Made owner read-only, so opening it for writing fails for an ordinary user.
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner);
    const QString missingDir = home.file(QStringLiteral("no/such/dir/usage.sqlite3"));

    for (const QString &path : {readOnly, missingDir}) {
        try {
            Database db(path);
            // A process running as root may open the read-only file anyway, so that case is
            // skipped rather than failed.
            if (path == readOnly && ::geteuid() == 0)
                continue; // root may write anyway
            ADD_FAILURE() << "opened " << path.toStdString();
        } catch (const DatabaseOpenError &e) {
            // The error message names the path that failed.
            EXPECT_EQ(QString::fromStdString(e.what()), QStringLiteral("Unable to open database at ") + path);
        }
    }
}

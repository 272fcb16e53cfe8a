// The usage database file as the application builds it: one connection, every owner's tables.
#include "support/QueryNumber.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <QFile>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

// The schema exactly as the build before the tables moved to their subsystems created it, in
// its order.
const char *const kEarlierSchema =
    "CREATE TABLE IF NOT EXISTS samples (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp INTEGER NOT NULL, "
    "interface TEXT NOT NULL, download_bytes INTEGER NOT NULL, upload_bytes INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_samples_timestamp ON samples(timestamp);"
    "CREATE TABLE IF NOT EXISTS daily_totals (date TEXT PRIMARY KEY, download_bytes INTEGER NOT NULL DEFAULT 0, "
    "upload_bytes INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS monthly_totals (month TEXT PRIMARY KEY, download_bytes INTEGER NOT NULL DEFAULT 0, "
    "upload_bytes INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS app_daily_totals (date TEXT NOT NULL, app_name TEXT NOT NULL, bundle_id TEXT, "
    "download_bytes INTEGER NOT NULL DEFAULT 0, upload_bytes INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (date, app_name));"
    "CREATE TABLE IF NOT EXISTS app_monthly_totals (month TEXT NOT NULL, app_name TEXT NOT NULL, bundle_id TEXT, "
    "download_bytes INTEGER NOT NULL DEFAULT 0, upload_bytes INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (month, app_name));"
    "CREATE TABLE IF NOT EXISTS router_samples (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp INTEGER NOT NULL, "
    "raw_download_bytes INTEGER NOT NULL, raw_upload_bytes INTEGER NOT NULL, raw_month_total_bytes INTEGER NOT NULL, "
    "epoch_id INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_router_samples_timestamp ON router_samples(timestamp);"
    "CREATE TABLE IF NOT EXISTS reconciliation_daily (date TEXT PRIMARY KEY, router_total_bytes INTEGER NOT NULL, "
    "attributed_bytes INTEGER NOT NULL, unattributed_bytes INTEGER NOT NULL, coverage_percent REAL);"
    "CREATE TABLE IF NOT EXISTS trusted_peers (device_id TEXT PRIMARY KEY, public_key BLOB NOT NULL, "
    "tls_public_key BLOB NOT NULL, device_name TEXT NOT NULL, platform TEXT NOT NULL, paired_at INTEGER NOT NULL, "
    "last_seq_seen INTEGER NOT NULL DEFAULT 0, next_seq_to_send INTEGER NOT NULL DEFAULT 1, last_known_host TEXT, "
    "last_seen_at INTEGER);"
    "CREATE TABLE IF NOT EXISTS peer_usage_daily (device_id TEXT NOT NULL, date TEXT NOT NULL, "
    "download_bytes INTEGER NOT NULL, upload_bytes INTEGER NOT NULL, PRIMARY KEY (device_id, date));";

// One row for each table of kEarlierSchema; trusted_peers stores next_seq_to_send as 9.
const char *const kEarlierRows =
    "INSERT INTO samples (timestamp, interface, download_bytes, upload_bytes) VALUES (1577880000, 'combined', 7000, 3000);"
    "INSERT INTO daily_totals VALUES ('2020-01-01', 7000, 3000);"
    "INSERT INTO monthly_totals VALUES ('2020-01', 7000, 3000);"
    "INSERT INTO app_daily_totals VALUES ('2020-01-01', 'Firefox', 'org.mozilla.firefox', 600, 60);"
    "INSERT INTO app_monthly_totals VALUES ('2020-01', 'Firefox', 'org.mozilla.firefox', 600, 60);"
    "INSERT INTO router_samples (timestamp, raw_download_bytes, raw_upload_bytes, raw_month_total_bytes, epoch_id) "
    "VALUES (1577880000, 1, 2, 3, 4);"
    "INSERT INTO reconciliation_daily VALUES ('2020-01-01', 20000, 10000, 10000, 50.0);"
    "INSERT INTO trusted_peers VALUES ('p1', x'01', x'02', 'Phone', 'ios', 1577000000, 5, 9, '10.0.0.7', 1577880000);"
    "INSERT INTO peer_usage_daily VALUES ('p1', '2020-01-01', 111, 222);";

// Runs sql on its own short-lived connection, apart from any TestDatabase, so changes reach the
// file as if from another connection.
void execOn(const QString &path, const char *sql)
{
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
    sqlite3_close(raw);
}

// Every schema entry and every row of the file, as text.
QStringList contents(const QString &path)
{
    QStringList lines;
    sqlite3 *raw = nullptr;
    // Opened read-only, so collecting the contents cannot change the file being compared.
    sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    const auto collect = [&](const QByteArray &sql) {
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(raw, sql.constData(), -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW) {
            QStringList fields;
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(s, i));
                // SQL NULL becomes the text NULL so it differs from an empty string; BLOBs come
                // back as their raw bytes, which the trusted_peers key columns rely on.
                fields << (text ? QString::fromUtf8(text) : QStringLiteral("NULL"));
            }
            lines << fields.join(QLatin1Char('|'));
        }
        sqlite3_finalize(s);
    };
    // Ordered by rowid, so the order in which schema entries were created is compared and not only
    // their text.
    collect("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid");
    for (const char *table : {"samples", "daily_totals", "monthly_totals", "app_daily_totals", "app_monthly_totals",
                              "router_samples", "reconciliation_daily", "trusted_peers", "peer_usage_daily"})
        collect(QByteArray("SELECT '") + table + "', * FROM " + table);
    sqlite3_close(raw);
    return lines;
}

} // namespace

TEST(DatabaseFile, AFileOfTheEarlierBuildOpensUnchangedAndANewFileHasItsSchema)
{
    TempHome home;
    const QString earlier = home.file(QStringLiteral("earlier.sqlite3"));
    // WAL journal mode is recorded in the database file, so setting it once here holds for the
    // later connections.
    execOn(earlier, "PRAGMA journal_mode=WAL;");
    execOn(earlier, kEarlierSchema);
    execOn(earlier, kEarlierRows);
    const QStringList before = contents(earlier);
    // Eleven CREATE statements and nine rows; SQLite's own entries, such as sqlite_sequence for
    // the AUTOINCREMENT tables and automatic indexes for text primary keys, can only add to that
    // count.
    ASSERT_GE(before.size(), 11 + 9);
    {
        // Opening the file through TestDatabase must read the existing rows as they are; the scope
        // closes it before the file is read again.
        TestDatabase db(earlier);
        EXPECT_EQ(db.totals(TotalsPeriod::Day, QStringLiteral("2020-01-01")), (UsageTotals {7000, 3000}));
        EXPECT_EQ(db.topApps(TotalsPeriod::Month, QStringLiteral("2020-01"), 5).size(), 1);
        ASSERT_TRUE(db.peer(QStringLiteral("p1")));
        EXPECT_EQ(db.peer(QStringLiteral("p1"))->lastKnownHost, QStringLiteral("10.0.0.7"));
        // Handing out sequence 9 leaves 10 stored as the next one, the only change the file should
        // show.
        EXPECT_EQ(db.nextOutgoingSeq(QStringLiteral("p1")), 9);
    }
    QStringList after = contents(earlier);
    // Putting the 9 back into that single row lets the whole file be compared with its state
    // before opening.
    after.replace(after.indexOf(QStringLiteral("trusted_peers|p1|\x01|\x02|Phone|ios|1577000000|5|10|10.0.0.7|1577880000")),
                  QStringLiteral("trusted_peers|p1|\x01|\x02|Phone|ios|1577000000|5|9|10.0.0.7|1577880000"));
    EXPECT_EQ(after, before);

    // A file started now has the earlier build's schema, statement for statement.
    const QString fresh = home.file(QStringLiteral("fresh.sqlite3"));
    { TestDatabase db(fresh); }
    // The new file gets the same rows, and since both files start empty the AUTOINCREMENT ids
    // begin at 1 in each, so the contents can match line for line.
    execOn(fresh, kEarlierRows);
    EXPECT_EQ(contents(fresh), before);
}

TEST(DatabaseFile, ResetClearsUsageButKeepsPeers)
{
    TempHome home;
    const QString path = home.file(QStringLiteral("usage.sqlite3"));
    TestDatabase db(path);
    db.recordSample(1000, QStringLiteral("combined"), 1, 1);
    db.recordAppSample(1000, QStringLiteral("a"), std::nullopt, 1, 1);
    db.recordRouterReading(1000, 1, 2, 3, 7, QStringLiteral("2024-01-01"), 10, 5, 5, 0.5);
    db.savePeer(makePeer(QStringLiteral("p1"), QStringLiteral("Phone"), 10));
    db.upsertPeerUsageDaily(QStringLiteral("p1"), QStringLiteral("2024-01-01"), 4, 4);

    // The seven tables checked below must be empty, while trusted_peers and peer_usage_daily,
    // filled above, keep their one row each.
    db.resetAllData();
    for (const char *table : {"samples", "daily_totals", "monthly_totals", "app_daily_totals",
                              "app_monthly_totals", "router_samples", "reconciliation_daily"}) {
        // Counted through a separate connection, so the result comes from the file rather than
        // from TestDatabase's own view of it.
        EXPECT_EQ(queryNumber(path, QByteArray("SELECT count(*) FROM ").append(table).constData()), 0) << table;
    }
    EXPECT_EQ(db.allPeers().size(), 1);
    EXPECT_EQ(db.peerUsageDaily(QStringLiteral("p1")).size(), 1);
}

TEST(DatabaseFile, OlderFileGainsMissingTablesAndKeepsItsData)
{
    TempHome home;
    const QString path = home.file(QStringLiteral("old.sqlite3"));
    // A file holding just one table with one row, created before TestDatabase ever opens it.
    execOn(path, "CREATE TABLE daily_totals (date TEXT PRIMARY KEY, download_bytes INTEGER NOT NULL DEFAULT 0, "
                 "upload_bytes INTEGER NOT NULL DEFAULT 0);"
                 "INSERT INTO daily_totals VALUES ('2020-05-05', 42, 24);");
    TestDatabase db(path);
    // The row that was present before opening is still read back.
    EXPECT_EQ(db.totals(TotalsPeriod::Day, QStringLiteral("2020-05-05")),
              (UsageTotals {42, 24}));
    // Peer and sample writes work, showing the missing tables were created on open.
    db.savePeer(makePeer(QStringLiteral("x"), QStringLiteral("X"), 1));
    EXPECT_TRUE(db.peer(QStringLiteral("x")));
    db.recordSample(1, QStringLiteral("combined"), 1, 1);
    EXPECT_EQ(db.bytesInRange(0, 2), (UsageTotals {1, 1}));
}

TEST(DatabaseFile, ATableFoundMissingBringsBackEveryOwnersTables)
{
    TempHome home;
    const QString path = home.file(QStringLiteral("usage.sqlite3"));
    // The tables exist once TestDatabase has opened the file; the drops below remove them behind
    // its back.
    TestDatabase db(path);
    // Another connection drops a usage table and a sync table (as a full disk at start leaves
    // them uncreated).
    execOn(path, "DROP TABLE daily_totals; DROP TABLE peer_usage_daily;");
    // The write must still succeed with daily_totals gone, so the missing table has to be created
    // again before the sample is stored.
    EXPECT_TRUE(db.recordSample(1'700'000'000, QStringLiteral("combined"), 5, 6));
    // The day's totals hold exactly this sample, so the recreated daily_totals received it.
    EXPECT_EQ(db.totals(TotalsPeriod::Day, UsageTables::dayKey(1'700'000'000)), (UsageTotals {5, 6}));
    // The sync table dropped alongside is back as well, not just the usage table the sample wrote
    // to.
    EXPECT_EQ(queryNumber(path, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'peer_usage_daily'"), 1);
}

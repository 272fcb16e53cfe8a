/*
 * Tests recordRouterReading, which stores a raw router sample and the day's reconciliation in one
 * call. A missing coverage is stored as NULL, and a later reading for the same date replaces that
 * day's row. Writing keeps working after the tables are dropped from another connection.
 */
#include "router/RouterTables.h"

#include "support/DatabaseTest.h"

using namespace brimly;
using namespace brimly::test;

using RouterTablesTest = DatabaseTest;

TEST_F(RouterTablesTest, ReconciliationWithoutCoverageStoresNull)
{
    // The arguments are time, raw download, upload and month total, epoch and date, then router
    // total, attributed, unattributed and coverage.
    db.recordRouterReading(1000, 1, 2, 3, 1, QStringLiteral("2024-01-01"), 10, 5, 5, std::nullopt);
    EXPECT_EQ(count("SELECT count(*) FROM reconciliation_daily WHERE coverage_percent IS NULL"), 1);
    db.recordRouterReading(1006, 4, 5, 6, 1, QStringLiteral("2024-01-01"), 20, 15, 5, 0.75);
    // The day's row now holds the second reading's router total of 20, and its coverage is no
    // longer NULL.
    EXPECT_EQ(count("SELECT router_total_bytes FROM reconciliation_daily"), 20);
    EXPECT_EQ(count("SELECT count(*) FROM reconciliation_daily WHERE coverage_percent IS NULL"), 0);
}

TEST_F(RouterTablesTest, RouterReadingsKeepStoringWhenTheirTablesAreDroppedUnderneath)
{
    db.recordRouterReading(1000, 1, 2, 3, 1, QStringLiteral("2024-01-01"), 10, 5, 5, 0.5);
    // Another connection drops the tables the kept statements were prepared against.
    sqlite3 *raw = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &raw);
    sqlite3_exec(raw, "DROP TABLE router_samples; DROP TABLE reconciliation_daily;", nullptr, nullptr, nullptr);
    sqlite3_close(raw);

    db.recordRouterReading(1006, 4, 5, 6, 1, QStringLiteral("2024-01-01"), 20, 5, 15, std::nullopt);
    db.recordRouterReading(1012, 7, 8, 9, 2, QStringLiteral("2024-01-02"), 0, 5, 0, std::nullopt);
    // Only the two readings written after the drop remain. Their epochs 1 and 2 sum to 3, and both
    // days' rows have NULL coverage.
    EXPECT_EQ(count("SELECT count(*) FROM router_samples"), 2);
    EXPECT_EQ(count("SELECT sum(epoch_id) FROM router_samples"), 3);
    EXPECT_EQ(count("SELECT count(*) FROM reconciliation_daily WHERE coverage_percent IS NULL"), 2);
    EXPECT_EQ(count("SELECT router_total_bytes FROM reconciliation_daily WHERE date = '2024-01-01'"), 20);
}

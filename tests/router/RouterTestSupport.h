/*
 * Helpers for the router tests. Row types mirror router_samples and reconciliation_daily, and
 * StoredRouterTables opens the database file read-only with the SQLite C API to return those rows.
 * There is also a counter reader with no interfaces and the MiB constant. Because
 * StoredRouterTables bypasses the application's database layer, a test sees what actually reached
 * the file.
 */
#pragma once

#include "platform/InterfaceCounterReader.h"

#include <QList>
#include <QString>

#include <sqlite3.h>

#include <cstdint>
#include <optional>

namespace brimly::test {

// The defaulted == lets a whole stored row be compared in one EXPECT_EQ.
struct StoredRouterSample {
    std::int64_t timestamp = 0;
    std::uint64_t download = 0, upload = 0, monthTotal = 0;
    int epochID = 0;
    bool operator==(const StoredRouterSample &) const = default;
};

struct StoredReconciliation {
    QString date;
    std::uint64_t routerTotal = 0, attributed = 0, unattributed = 0;
    // Empty when the column is NULL.
    std::optional<double> coverage;
    bool operator==(const StoredReconciliation &) const = default;
};

// Reads the router tables straight from the file, independently of the code under test.
class StoredRouterTables {
public:
    // Opened read-only so a check can't change the tables it inspects. If the open fails, the
    // queries below prepare nothing and return no rows.
    explicit StoredRouterTables(const QString &path) { sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr); }
    ~StoredRouterTables() { sqlite3_close(m_db); }

    QList<StoredRouterSample> samples() const
    {
        QList<StoredRouterSample> rows;
        sqlite3_stmt *s = nullptr;
        // If the prepare fails, s stays null, the loop doesn't run and an empty list comes back.
        // sqlite3_finalize on a null statement does nothing.
        sqlite3_prepare_v2(m_db, "SELECT timestamp, raw_download_bytes, raw_upload_bytes, raw_month_total_bytes, epoch_id "
                                 "FROM router_samples ORDER BY id;", -1, &s, nullptr);
        while (s && sqlite3_step(s) == SQLITE_ROW)
            rows.append({sqlite3_column_int64(s, 0), static_cast<std::uint64_t>(sqlite3_column_int64(s, 1)),
                         static_cast<std::uint64_t>(sqlite3_column_int64(s, 2)),
                         static_cast<std::uint64_t>(sqlite3_column_int64(s, 3)), sqlite3_column_int(s, 4)});
        sqlite3_finalize(s);
        return rows;
    }

    QList<StoredReconciliation> reconciliations() const
    {
        QList<StoredReconciliation> rows;
        sqlite3_stmt *s = nullptr;
        // Dates are stored as text in year-month-day form, so ordering by date is chronological.
        sqlite3_prepare_v2(m_db, "SELECT date, router_total_bytes, attributed_bytes, unattributed_bytes, coverage_percent "
                                 "FROM reconciliation_daily ORDER BY date;", -1, &s, nullptr);
        while (s && sqlite3_step(s) == SQLITE_ROW) {
            StoredReconciliation row;
            row.date = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
            row.routerTotal = static_cast<std::uint64_t>(sqlite3_column_int64(s, 1));
            row.attributed = static_cast<std::uint64_t>(sqlite3_column_int64(s, 2));
            row.unattributed = static_cast<std::uint64_t>(sqlite3_column_int64(s, 3));
            // Checked before reading, because sqlite3_column_double gives 0.0 for NULL and would
            // hide a missing coverage.
            if (sqlite3_column_type(s, 4) != SQLITE_NULL)
                row.coverage = sqlite3_column_double(s, 4);
            rows.append(row);
        }
        sqlite3_finalize(s);
        return rows;
    }

private:
    sqlite3 *m_db = nullptr;
};

// No interfaces: the usage store's totals come from the rows a test writes before building it.
class NoCounters final : public InterfaceCounterReader {
public:
    QList<InterfaceCounters> readCounters() override { return {}; }
};

// This is 2^20 bytes. Counters given to the fake router in MiB come back multiplied by this.
constexpr std::uint64_t kMiB = 1048576;

} // namespace brimly::test

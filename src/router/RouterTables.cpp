/*
 * Defines the schema and reset statements for router_samples and reconciliation_daily and
 * registers them with the shared connection. Each router reading is written as an insert plus a
 * per-date upsert inside one locked transaction.
 */
#include "router/RouterTables.h"

#include "storage/SqliteConnection.h"
#include "storage/SqliteStatement.h"

namespace brimly {

namespace {

    // router_samples gets one appended row per reading, indexed by timestamp. reconciliation_daily
    // is keyed by its date text, giving one row per day. Its coverage_percent is the only nullable
    // column.
    const char *const kSchema[] = {
        "CREATE TABLE IF NOT EXISTS router_samples ("
        "id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "timestamp INTEGER NOT NULL, "
        "raw_download_bytes INTEGER NOT NULL, "
        "raw_upload_bytes INTEGER NOT NULL, "
        "raw_month_total_bytes INTEGER NOT NULL, "
        "epoch_id INTEGER NOT NULL);",
        "CREATE INDEX IF NOT EXISTS idx_router_samples_timestamp ON router_samples(timestamp);",
        "CREATE TABLE IF NOT EXISTS reconciliation_daily ("
        "date TEXT PRIMARY KEY, "
        "router_total_bytes INTEGER NOT NULL, "
        "attributed_bytes INTEGER NOT NULL, "
        "unattributed_bytes INTEGER NOT NULL, "
        "coverage_percent REAL);",
    };

    // DELETE empties the rows but keeps the tables and index.
    const char *const kReset[] = {"DELETE FROM router_samples;", "DELETE FROM reconciliation_daily;"};

} // namespace

RouterTables::RouterTables(SqliteConnection &connection)
    : m_connection(connection)
{
    m_connection.defineTables(kSchema, kReset);
}

bool RouterTables::insertRouterSample(std::int64_t timestamp, std::uint64_t rawDownloadBytes,
    std::uint64_t rawUploadBytes, std::uint64_t rawMonthTotalBytes, std::int32_t epochID)
{
    // The five values bind to the placeholders in order; the bool result feeds the && chain in
    // recordRouterReading.
    return SqliteStatement::runOnce(m_connection,
        "INSERT INTO router_samples (timestamp, raw_download_bytes, raw_upload_bytes, "
        "raw_month_total_bytes, epoch_id) VALUES (?, ?, ?, ?, ?);",
        timestamp, rawDownloadBytes, rawUploadBytes, rawMonthTotalBytes, epochID);
}

bool RouterTables::upsertReconciliation(const QString &date, std::uint64_t routerTotalBytes,
    std::uint64_t attributedBytes, std::uint64_t unattributedBytes, std::optional<double> coveragePercent)
{
    // The primary key on date is the conflict target, and every column is replaced. Three polls on
    // one day leave a single row holding the third poll's numbers.
    return SqliteStatement::runOnce(m_connection,
        "INSERT INTO reconciliation_daily (date, router_total_bytes, attributed_bytes, "
        "unattributed_bytes, coverage_percent) VALUES (?, ?, ?, ?, ?) ON CONFLICT(date) DO UPDATE SET "
        "router_total_bytes = excluded.router_total_bytes, attributed_bytes = excluded.attributed_bytes, "
        "unattributed_bytes = excluded.unattributed_bytes, coverage_percent = excluded.coverage_percent;",
        date, routerTotalBytes, attributedBytes, unattributedBytes, coveragePercent);
}

void RouterTables::recordRouterReading(std::int64_t timestamp, std::uint64_t rawDownloadBytes,
    std::uint64_t rawUploadBytes, std::uint64_t rawMonthTotalBytes, std::int32_t epochID, const QString &date,
    std::uint64_t routerTotalBytes, std::uint64_t attributedBytes, std::uint64_t unattributedBytes,
    std::optional<double> coveragePercent)
{
    // The insert and upsert share one transaction. && short-circuits, so a failed insert skips the
    // upsert and the lambda returns false.
    m_connection.lockedWrite([&] {
        return m_connection.inTransaction([&] {
            return insertRouterSample(timestamp, rawDownloadBytes, rawUploadBytes, rawMonthTotalBytes, epochID)
                && upsertReconciliation(date, routerTotalBytes, attributedBytes, unattributedBytes, coveragePercent);
        });
    });
}

} // namespace brimly

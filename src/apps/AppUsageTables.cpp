/*
 * Keeps per-application byte totals in two SQLite tables, one keyed by day and one by month, both
 * on the shared connection. The constructor gives the schema and the reset statements to the
 * connection. recordAppSample adds one sample's bytes to both tables inside a single locked write
 * transaction, and topApps reads back the busiest rows for one day or month key. Rows are keyed by
 * period and application name, so an application has at most one row per day and one per month.
 */
#include "apps/AppUsageTables.h"

#include "storage/SqliteConnection.h"
#include "storage/SqliteStatement.h"

#include <utility>

namespace brimly {

namespace {

    // The primary key on (period, app_name) is what the upserts in recordAppSample conflict on;
    // without it every sample would insert a new row instead of adding to the existing one.
    const char *const kSchema[] = {
        "CREATE TABLE IF NOT EXISTS app_daily_totals ("
        "date TEXT NOT NULL, "
        "app_name TEXT NOT NULL, "
        "bundle_id TEXT, "
        "download_bytes INTEGER NOT NULL DEFAULT 0, "
        "upload_bytes INTEGER NOT NULL DEFAULT 0, "
        "PRIMARY KEY (date, app_name));",
        "CREATE TABLE IF NOT EXISTS app_monthly_totals ("
        "month TEXT NOT NULL, "
        "app_name TEXT NOT NULL, "
        "bundle_id TEXT, "
        "download_bytes INTEGER NOT NULL DEFAULT 0, "
        "upload_bytes INTEGER NOT NULL DEFAULT 0, "
        "PRIMARY KEY (month, app_name));",
    };

    // These statements empty both tables but leave them defined.
    const char *const kReset[] = {"DELETE FROM app_daily_totals;", "DELETE FROM app_monthly_totals;"};

} // namespace

AppUsageTables::AppUsageTables(SqliteConnection &connection)
    : m_connection(connection)
{
    m_connection.defineTables(kSchema, kReset);
}

bool AppUsageTables::recordAppSample(std::int64_t timestamp, const QString &appName,
    const std::optional<QString> &bundleID, std::uint64_t download, std::uint64_t upload)
{
    // Each target pairs an upsert with a period key derived from the same timestamp, so a sample
    // lands in the day and the month that contain it. On conflict the new bytes are added to the
    // stored ones, and bundle_id is replaced by the latest sample's value.
    const std::pair<const char *, QString> targets[] = {
        {"INSERT INTO app_daily_totals (date, app_name, bundle_id, download_bytes, upload_bytes) "
         "VALUES (?, ?, ?, ?, ?)\n"
         "ON CONFLICT(date, app_name) DO UPDATE SET bundle_id = excluded.bundle_id, "
         "download_bytes = download_bytes + excluded.download_bytes, "
         "upload_bytes = upload_bytes + excluded.upload_bytes;",
            UsageTables::dayKey(timestamp)},
        {"INSERT INTO app_monthly_totals (month, app_name, bundle_id, download_bytes, upload_bytes) "
         "VALUES (?, ?, ?, ?, ?)\n"
         "ON CONFLICT(month, app_name) DO UPDATE SET bundle_id = excluded.bundle_id, "
         "download_bytes = download_bytes + excluded.download_bytes, "
         "upload_bytes = upload_bytes + excluded.upload_bytes;",
            UsageTables::monthKey(timestamp)},
    };
    // One transaction, so a retry after a failure never adds the day's bytes twice.
    return m_connection.lockedWrite([&] {
        return m_connection.inTransaction([&] {
            for (const auto &[sql, key] : targets) {
                // The five values bind in placeholder order (key, name, bundle id, download,
                // upload); the first failing statement makes the callback return false before the
                // monthly upsert runs.
                if (!SqliteStatement::runOnce(m_connection, sql, key, appName, bundleID, download, upload))
                    return false;
            }
            return true;
        });
    });
}

QList<AppUsageTotal> AppUsageTables::topApps(TotalsPeriod period, const QString &key, int limit)
{
    return m_connection.locked([&] {
        QList<AppUsageTotal> rows;
        // Rows are ranked by download plus upload, so 5 MB down with 5 MB up ranks level with 10
        // MB down; ties come back in no defined order.
        SqliteStatement s(m_connection,
            period == TotalsPeriod::Day
                ? "SELECT app_name, bundle_id, download_bytes, upload_bytes FROM app_daily_totals "
                  "WHERE date = ? ORDER BY (download_bytes + upload_bytes) DESC LIMIT ?;"
                : "SELECT app_name, bundle_id, download_bytes, upload_bytes FROM app_monthly_totals "
                  "WHERE month = ? ORDER BY (download_bytes + upload_bytes) DESC LIMIT ?;");
        // The first value fills the date or month parameter and the second fills LIMIT.
        s.bindAll(key, limit);
        while (s.step())
            rows.append({s.text(0), s.optionalText(1), s.uint64(2), s.uint64(3)});
        return rows;
    });
}

} // namespace brimly

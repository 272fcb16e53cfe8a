/*
 * Stores combined traffic samples in SQLite and keeps per-day and per-month totals beside them,
 * keyed by local-time strings. recordSample writes one sample row and adds its bytes to the day
 * and month rows inside one locked transaction, so totals and samples move together. The read
 * methods each take the connection's lock and return rows oldest first. Keys come from
 * formatLocal, which re-reads the time zone on every call, so a zone change affects the keys of
 * later samples.
 */
#include "usage/UsageTables.h"

#include "storage/SqliteConnection.h"
#include "storage/SqliteStatement.h"

#include <algorithm>
#include <ctime>

namespace brimly {

namespace {

    // Formats a Unix timestamp with strftime in the local zone; a time that cannot be converted
    // gives an empty string.
    QString formatLocal(std::int64_t timestamp, const char *pattern)
    {
        // Re-read the zone each time so a change of time zone is picked up while running.
        tzset();
        const std::time_t t = static_cast<std::time_t>(timestamp);
        std::tm local {};
        if (!localtime_r(&t, &local))
            return QString();
        char buffer[32];
        // strftime returns 0 when the text and its terminator do not fit, so an overlong pattern
        // yields an empty string rather than truncated text; the day and month patterns need at
        // most 10 characters.
        const size_t n = std::strftime(buffer, sizeof buffer, pattern, &local);
        return QString::fromLatin1(buffer, static_cast<qsizetype>(n));
    }

    // Every statement uses IF NOT EXISTS, so running the schema against an existing database
    // leaves its rows alone.
    const char *const kSchema[] = {
        "CREATE TABLE IF NOT EXISTS samples ("
        "id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "timestamp INTEGER NOT NULL, "
        "interface TEXT NOT NULL, "
        "download_bytes INTEGER NOT NULL, "
        "upload_bytes INTEGER NOT NULL);",
        "CREATE INDEX IF NOT EXISTS idx_samples_timestamp ON samples(timestamp);",
        "CREATE TABLE IF NOT EXISTS daily_totals ("
        "date TEXT PRIMARY KEY, "
        "download_bytes INTEGER NOT NULL DEFAULT 0, "
        "upload_bytes INTEGER NOT NULL DEFAULT 0);",
        "CREATE TABLE IF NOT EXISTS monthly_totals ("
        "month TEXT PRIMARY KEY, "
        "download_bytes INTEGER NOT NULL DEFAULT 0, "
        "upload_bytes INTEGER NOT NULL DEFAULT 0);",
    };

    // Reset empties the three usage tables but keeps their structure.
    const char *const kReset[] = {"DELETE FROM samples;", "DELETE FROM daily_totals;", "DELETE FROM monthly_totals;"};

} // namespace

UsageTables::UsageTables(SqliteConnection &connection)
    : m_connection(connection)
{
    // The reset statements are registered together with the schema; resetAllData below only asks
    // the connection to reset.
    m_connection.defineTables(kSchema, kReset);
}

QString UsageTables::path() const
{
    return m_connection.path();
}

QString UsageTables::dayKey(std::int64_t timestamp)
{
    return formatLocal(timestamp, "%Y-%m-%d");
}

QString UsageTables::monthKey(std::int64_t timestamp)
{
    return formatLocal(timestamp, "%Y-%m");
}

// Adds to an existing row instead of replacing it. A day at 7000 bytes down that receives 500 more
// becomes 7500, and the first sample of a key inserts the row.
bool UsageTables::upsertUsage(TotalsPeriod period, const QString &key, std::uint64_t download, std::uint64_t upload)
{
    return SqliteStatement::runOnce(m_connection,
        period == TotalsPeriod::Day
            ? "INSERT INTO daily_totals (date, download_bytes, upload_bytes) VALUES (?, ?, ?)\n"
              "ON CONFLICT(date) DO UPDATE SET download_bytes = download_bytes + excluded.download_bytes, "
              "upload_bytes = upload_bytes + excluded.upload_bytes;"
            : "INSERT INTO monthly_totals (month, download_bytes, upload_bytes) VALUES (?, ?, ?)\n"
              "ON CONFLICT(month) DO UPDATE SET download_bytes = download_bytes + excluded.download_bytes, "
              "upload_bytes = upload_bytes + excluded.upload_bytes;",
        key, download, upload);
}

bool UsageTables::recordSample(
    std::int64_t timestamp, const QString &interface, std::uint64_t download, std::uint64_t upload)
{
    // Keys come from the sample's own timestamp and are computed before the lock is taken, so
    // bytes stamped just before midnight land on the day that was ending.
    const QString day = dayKey(timestamp);
    const QString month = monthKey(timestamp);
    return m_connection.lockedWrite([&] {
        return m_connection.inTransaction([&] {
            // The && chain stops at the first failing statement and hands false to inTransaction.
            return SqliteStatement::runOnce(m_connection,
                       "INSERT INTO samples (timestamp, interface, download_bytes, upload_bytes) VALUES (?, ?, ?, ?);",
                       timestamp, interface, download, upload)
                && upsertUsage(TotalsPeriod::Day, day, download, upload)
                && upsertUsage(TotalsPeriod::Month, month, download, upload);
        });
    });
}

UsageTotals UsageTables::totals(TotalsPeriod period, const QString &key)
{
    return m_connection.locked([&]() -> UsageTotals {
        SqliteStatement s(m_connection,
            period == TotalsPeriod::Day ? "SELECT download_bytes, upload_bytes FROM daily_totals WHERE date = ?;"
                                        : "SELECT download_bytes, upload_bytes FROM monthly_totals WHERE month = ?;");
        s.bind(1, key);
        // No row for the key means nothing was recorded for it yet, which is reported as (0, 0).
        if (!s.step())
            return {};
        return {s.uint64(0), s.uint64(1)};
    });
}

// Runs a daily-totals query without locking; both callers hold the connection lock around it. When
// a limit is given, it binds to the first placeholder.
QList<DailyTotal> UsageTables::dailyRows(const char *sql, std::optional<int> limit)
{
    QList<DailyTotal> rows;
    SqliteStatement s(m_connection, sql);
    if (limit)
        s.bind(1, *limit);
    while (s.step())
        rows.append({s.text(0), s.uint64(1), s.uint64(2)});
    return rows;
}

QList<DailyTotal> UsageTables::recentDailyTotals(int days)
{
    // The query takes the newest rows first so that LIMIT keeps the latest days, and the reverse
    // then orders them oldest first. With five stored days and days = 3, the last three come back
    // in date order.
    QList<DailyTotal> rows = m_connection.locked([&] {
        return dailyRows(
            "SELECT date, download_bytes, upload_bytes FROM daily_totals ORDER BY date DESC LIMIT ?;", days);
    });
    std::reverse(rows.begin(), rows.end());
    return rows;
}

QList<HourlyTotal> UsageTables::hourlyTotals(int hours)
{
    // Uses the wall clock; the overload below takes the time explicitly.
    return hourlyTotals(hours, static_cast<std::int64_t>(std::time(nullptr)));
}

QList<HourlyTotal> UsageTables::hourlyTotals(int hours, std::int64_t now)
{
    return m_connection.locked([&] {
        QList<HourlyTotal> rows;
        // SQLite groups samples by a local hour label of the form 'YYYY-MM-DD HH:00'; hours with
        // no samples produce no row.
        SqliteStatement s(m_connection,
            "SELECT strftime('%Y-%m-%d %H:00', timestamp, 'unixepoch', 'localtime') AS hour, "
            "SUM(download_bytes), SUM(upload_bytes) FROM samples WHERE timestamp >= ? "
            "GROUP BY hour ORDER BY hour ASC;");
        // The cutoff lies the given number of hours before now, counted in seconds: hours = 24
        // with now = 100000 starts at 13600.
        s.bind(1, now - static_cast<std::int64_t>(hours) * 3600);
        while (s.step())
            rows.append({s.text(0), s.uint64(1), s.uint64(2)});
        return rows;
    });
}

UsageTotals UsageTables::bytesInRange(std::int64_t from, std::int64_t to)
{
    return m_connection.locked([&]() -> UsageTotals {
        // COALESCE turns an empty range's NULL sums into 0. The range includes from and excludes
        // to.
        SqliteStatement s(m_connection,
            "SELECT COALESCE(SUM(download_bytes),0), COALESCE(SUM(upload_bytes),0) "
            "FROM samples WHERE timestamp >= ? AND timestamp < ?;");
        s.bindAll(from, to);
        if (!s.step())
            return {};
        return {s.uint64(0), s.uint64(1)};
    });
}

QList<DailyTotal> UsageTables::allDailyTotals()
{
    return m_connection.locked([&] {
        return dailyRows(
            "SELECT date, download_bytes, upload_bytes FROM daily_totals ORDER BY date ASC;", std::nullopt);
    });
}

QList<DailyTotal> UsageTables::dailyTotalsBetween(const QString &fromKey, const QString &toKey)
{
    return m_connection.locked([&] {
        QList<DailyTotal> rows;
        // Zero-padded yyyy-MM-dd keys compare as text in date order, so these string bounds select
        // the calendar range with both ends included.
        SqliteStatement s(m_connection,
            "SELECT date, download_bytes, upload_bytes FROM daily_totals WHERE date >= ? AND date <= ? "
            "ORDER BY date ASC;");
        s.bindAll(fromKey, toKey);
        while (s.step())
            rows.append({s.text(0), s.uint64(1), s.uint64(2)});
        return rows;
    });
}

void UsageTables::resetAllData()
{
    m_connection.resetData();
}

} // namespace brimly

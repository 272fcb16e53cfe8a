#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace brimly {

class SqliteConnection;

struct DailyTotal {
    QString date;
    std::uint64_t download = 0;
    std::uint64_t upload = 0;
    bool operator==(const DailyTotal &) const = default;
};

struct HourlyTotal {
    QString hour;
    std::uint64_t download = 0;
    std::uint64_t upload = 0;
    bool operator==(const HourlyTotal &) const = default;
};

struct UsageTotals {
    std::uint64_t download = 0;
    std::uint64_t upload = 0;
    bool operator==(const UsageTotals &) const = default;
};

// Which totals table a query reads: per day (keyed by day key) or per month (month key).
enum class TotalsPeriod { Day, Month };

// The combined interface samples and the day's and month's totals made from them
// (`samples`, `daily_totals`, `monthly_totals`), on the shared connection.
class UsageTables {
public:
    // Creates the tables on the connection when they are missing.
    explicit UsageTables(SqliteConnection &connection);

    // True when the sample row and both totals were stored; on false nothing of it was.
    bool recordSample(std::int64_t timestamp, const QString &interface, std::uint64_t download, std::uint64_t upload);
    // The day's (key yyyy-MM-dd) or month's (key yyyy-MM) stored totals; (0, 0) without a row.
    UsageTotals totals(TotalsPeriod period, const QString &key);
    QList<DailyTotal> recentDailyTotals(int days);
    QList<HourlyTotal> hourlyTotals(int hours);
    QList<HourlyTotal> hourlyTotals(int hours, std::int64_t now);
    UsageTotals bytesInRange(std::int64_t from, std::int64_t to);
    QList<DailyTotal> allDailyTotals();
    // The stored days from `fromKey` through `toKey` (day keys, both included), oldest first.
    QList<DailyTotal> dailyTotalsBetween(const QString &fromKey, const QString &toKey);
    // Clears every measurement on the connection (usage, per-app, router), keeping paired
    // devices and what they shared.
    void resetAllData();

    // The database file the tables are in.
    QString path() const;

    // Local-time keys of a timestamp: yyyy-MM-dd and yyyy-MM in the current time zone.
    static QString dayKey(std::int64_t timestamp);
    static QString monthKey(std::int64_t timestamp);

private:
    bool upsertUsage(TotalsPeriod period, const QString &key, std::uint64_t download, std::uint64_t upload);
    QList<DailyTotal> dailyRows(const char *sql, std::optional<int> limit);

    SqliteConnection &m_connection;
};

} // namespace brimly

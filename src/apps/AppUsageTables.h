#pragma once

#include "usage/UsageTables.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace brimly {

class SqliteConnection;

struct AppUsageTotal {
    QString appName;
    std::optional<QString> bundleID;
    std::uint64_t download = 0;
    std::uint64_t upload = 0;
    bool operator==(const AppUsageTotal &) const = default;
};

// Per-application totals per day and per month (`app_daily_totals`, `app_monthly_totals`),
// on the shared connection.
class AppUsageTables {
public:
    // Creates the tables on the connection when they are missing.
    explicit AppUsageTables(SqliteConnection &connection);

    // True when both the day's and the month's rows were updated (in one transaction).
    bool recordAppSample(std::int64_t timestamp, const QString &appName, const std::optional<QString> &bundleID,
        std::uint64_t download, std::uint64_t upload);
    // The applications with the most traffic on the day or in the month `key` names.
    QList<AppUsageTotal> topApps(TotalsPeriod period, const QString &key, int limit);

private:
    SqliteConnection &m_connection;
};

} // namespace brimly

#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace brimly {

class SqliteConnection;

// The router's raw readings and the day's comparison with this computer's own count
// (`router_samples`, `reconciliation_daily`), on the shared connection.
class RouterTables {
public:
    // Creates the tables on the connection when they are missing.
    explicit RouterTables(SqliteConnection &connection);

    // One reading: the raw sample and the day's reconciliation, in one transaction. An absent
    // coverage is stored as NULL.
    void recordRouterReading(std::int64_t timestamp, std::uint64_t rawDownloadBytes, std::uint64_t rawUploadBytes,
        std::uint64_t rawMonthTotalBytes, std::int32_t epochID, const QString &date, std::uint64_t routerTotalBytes,
        std::uint64_t attributedBytes, std::uint64_t unattributedBytes, std::optional<double> coveragePercent);

private:
    bool insertRouterSample(std::int64_t timestamp, std::uint64_t rawDownloadBytes, std::uint64_t rawUploadBytes,
        std::uint64_t rawMonthTotalBytes, std::int32_t epochID);
    bool upsertReconciliation(const QString &date, std::uint64_t routerTotalBytes, std::uint64_t attributedBytes,
        std::uint64_t unattributedBytes, std::optional<double> coveragePercent);

    SqliteConnection &m_connection;
};

} // namespace brimly

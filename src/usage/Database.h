#pragma once

#include "records/TrustedPeer.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>

struct sqlite3;

namespace brimly {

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

struct AppUsageTotal {
    QString appName;
    std::optional<QString> bundleID;
    std::uint64_t download = 0;
    std::uint64_t upload = 0;
    bool operator==(const AppUsageTotal &) const = default;
};

// Thrown when the database file cannot be opened for writing; what() is the user-facing text.
class DatabaseOpenError : public std::runtime_error {
public:
    DatabaseOpenError(const QString &path, const QString &reason);
    QString path() const { return m_path; }
    QString reason() const { return m_reason; }

private:
    QString m_path;
    QString m_reason;
};

// The usage database: one SQLite connection, every operation synchronous and serialised by
// a mutex so multi-statement operations never interleave.
class Database {
public:
    explicit Database(const QString &path);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    QString path() const { return m_path; }

    // Usage tables.
    void recordSample(std::int64_t timestamp, const QString &interface, std::uint64_t download,
                      std::uint64_t upload);
    // table/key must be one of the fixed pairs daily_totals/date or monthly_totals/month.
    UsageTotals totals(const QString &table, const QString &key, const QString &value);
    QList<DailyTotal> recentDailyTotals(int days);
    QList<HourlyTotal> hourlyTotals(int hours);
    QList<HourlyTotal> hourlyTotals(int hours, std::int64_t now);
    UsageTotals bytesInRange(std::int64_t from, std::int64_t to);
    QList<DailyTotal> allDailyTotals();
    void resetAllData();

    // Per-application tables.
    void recordAppSample(std::int64_t timestamp, const QString &appName,
                         const std::optional<QString> &bundleID, std::uint64_t download,
                         std::uint64_t upload);
    // table/keyColumn must be app_daily_totals/date or app_monthly_totals/month.
    QList<AppUsageTotal> topApps(const QString &table, const QString &keyColumn,
                                 const QString &keyValue, int limit);

    // Paired devices and their shared usage.
    void savePeer(const TrustedPeer &peer);
    std::optional<TrustedPeer> peer(const QString &deviceId);
    QList<TrustedPeer> allPeers();
    void deletePeer(const QString &deviceId);
    void updatePeerLastSeen(const QString &deviceId, const QString &host, std::int64_t timestamp);
    void updatePeerHost(const QString &deviceId, const QString &host);
    void renamePeer(const QString &deviceId, const QString &name);
    bool recordIncomingSeqIfNewer(const QString &deviceId, std::int64_t seq);
    std::int64_t nextOutgoingSeq(const QString &deviceId);
    void upsertPeerUsageDaily(const QString &deviceId, const QString &date,
                              std::uint64_t downloadBytes, std::uint64_t uploadBytes);
    QList<PeerDailyUsage> peerUsageDaily(const QString &deviceId);
    QList<PeerDailyUsage> allPeerUsage(const QString &date);

    // Router tables.
    void recordRouterSample(std::int64_t timestamp, std::uint64_t rawDownloadBytes,
                            std::uint64_t rawUploadBytes, std::uint64_t rawMonthTotalBytes,
                            std::int32_t epochID);
    void upsertReconciliationDaily(const QString &date, std::uint64_t routerTotalBytes,
                                   std::uint64_t attributedBytes, std::uint64_t unattributedBytes,
                                   std::optional<double> coveragePercent);

    // Local-time keys of a timestamp: yyyy-MM-dd and yyyy-MM in the current time zone.
    static QString dayKey(std::int64_t timestamp);
    static QString monthKey(std::int64_t timestamp);

private:
    bool exec(const char *sql);
    void createSchema();
    QList<DailyTotal> dailyRows(const char *sql, std::optional<int> limit);
    QList<PeerDailyUsage> peerUsageRows(const char *sql, const QString &bound);
    void upsertUsage(const QString &table, const QString &keyColumn, const QString &key,
                     std::uint64_t download, std::uint64_t upload);

    QString m_path;
    sqlite3 *m_db = nullptr;
    std::mutex m_mutex;
};

} // namespace brimly

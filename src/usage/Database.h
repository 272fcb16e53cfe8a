#pragma once

#include "records/TrustedPeer.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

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

// Which totals table a query reads: per day (keyed by day key) or per month (month key).
enum class TotalsPeriod { Day, Month };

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
// a mutex so multi-statement operations never interleave. A table found missing is created
// and the operation retried once; a file SQLite finds damaged is moved aside and a new one
// started in its place, and the operation retried on it.
class Database {
public:
    explicit Database(const QString &path);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    QString path() const { return m_path; }

    // Told the path the damaged file went to, after a new database was started in its place.
    // A move made while opening is reported as soon as the handler is set.
    using CorruptionHandler = std::function<void(const QString &movedTo)>;
    void setCorruptionRecoveredHandler(CorruptionHandler handler);

    // Usage tables.
    // True when the sample row and both totals were stored; on false nothing of it was.
    bool recordSample(std::int64_t timestamp, const QString &interface, std::uint64_t download,
                      std::uint64_t upload);
    // The day's (key yyyy-MM-dd) or month's (key yyyy-MM) stored totals; (0, 0) without a row.
    UsageTotals totals(TotalsPeriod period, const QString &key);
    QList<DailyTotal> recentDailyTotals(int days);
    QList<HourlyTotal> hourlyTotals(int hours);
    QList<HourlyTotal> hourlyTotals(int hours, std::int64_t now);
    UsageTotals bytesInRange(std::int64_t from, std::int64_t to);
    QList<DailyTotal> allDailyTotals();
    // The stored days from `fromKey` through `toKey` (day keys, both included), oldest first.
    QList<DailyTotal> dailyTotalsBetween(const QString &fromKey, const QString &toKey);
    void resetAllData();

    // Per-application tables.
    // True when both the day's and the month's rows were updated (in one transaction).
    bool recordAppSample(std::int64_t timestamp, const QString &appName,
                         const std::optional<QString> &bundleID, std::uint64_t download,
                         std::uint64_t upload);
    // The applications with the most traffic on the day or in the month `key` names.
    QList<AppUsageTotal> topApps(TotalsPeriod period, const QString &key, int limit);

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
    // Both of the above in one transaction, as the router monitor stores every reading.
    void recordRouterReading(std::int64_t timestamp, std::uint64_t rawDownloadBytes, std::uint64_t rawUploadBytes,
                             std::uint64_t rawMonthTotalBytes, std::int32_t epochID, const QString &date,
                             std::uint64_t routerTotalBytes, std::uint64_t attributedBytes,
                             std::uint64_t unattributedBytes, std::optional<double> coveragePercent);

    // Local-time keys of a timestamp: yyyy-MM-dd and yyyy-MM in the current time zone.
    static QString dayKey(std::int64_t timestamp);
    static QString monthKey(std::int64_t timestamp);

private:
    class Statement;
    struct CachedStatement {
        sqlite3_stmt *statement = nullptr;
        bool inUse = false;
    };

    int openConnection();
    // Prepared statements are kept for the life of the connection: preparing costs more than
    // running the short statements a write or a lookup is made of.
    sqlite3_stmt *prepare(const char *sql, CachedStatement **slot);
    void forgetStatements();
    void configureConnection();
    bool exec(const char *sql);
    // The same for the statements every write runs, through the statement cache.
    bool execCached(const char *sql);
    void rollback();
    void createSchema();
    void noteError(int code);
    bool damaged() const;
    bool moveAsideAndStartAgain();
    void reportWriteFailure();
    void reportWriteSuccess();
    // Runs one operation under the lock, with the recovery described above.
    template <typename Body>
    auto locked(Body body);
    template <typename Body>
    bool lockedWrite(Body body);
    // BEGIN IMMEDIATE, the body, COMMIT; rolled back when any step fails.
    template <typename Body>
    bool inTransaction(Body body);
    QList<DailyTotal> dailyRows(const char *sql, std::optional<int> limit);
    QList<PeerDailyUsage> peerUsageRows(const char *sql, const QString &bound);
    bool upsertUsage(TotalsPeriod period, const QString &key, std::uint64_t download, std::uint64_t upload);
    bool insertRouterSample(std::int64_t timestamp, std::uint64_t rawDownloadBytes, std::uint64_t rawUploadBytes,
                            std::uint64_t rawMonthTotalBytes, std::int32_t epochID);
    bool upsertReconciliation(const QString &date, std::uint64_t routerTotalBytes, std::uint64_t attributedBytes,
                              std::uint64_t unattributedBytes, std::optional<double> coveragePercent);

    QString m_path;
    sqlite3 *m_db = nullptr;
    std::unordered_map<std::string, CachedStatement> m_statements;
    std::mutex m_mutex;
    // Result of the last failing step of the running operation.
    int m_error = 0;
    QString m_errorMessage;
    // Writes are failing; reported once when it starts and once when it ends.
    bool m_writeFailing = false;
    // A move not yet told to the handler (it is called after the lock is released).
    QString m_movedTo;
    CorruptionHandler m_corruptionHandler;
};

} // namespace brimly

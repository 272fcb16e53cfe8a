#include "usage/Database.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace brimly {

namespace {

// One prepared statement, finalised when it goes out of scope. A statement that failed to
// prepare is inert: binds do nothing and step() reports no row.
class Statement {
public:
    Statement(sqlite3 *db, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
        }
    }
    Statement(sqlite3 *db, const QString &sql)
        : Statement(db, sql.toUtf8().constData())
    {
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    explicit operator bool() const { return m_stmt != nullptr; }

    void bind(int index, std::int64_t value) { sqlite3_bind_int64(m_stmt, index, value); }
    void bindUnsigned(int index, std::uint64_t value)
    {
        // Unsigned counts share the 64 bits of the signed column (two's complement).
        sqlite3_bind_int64(m_stmt, index, static_cast<sqlite3_int64>(value));
    }
    void bindInt(int index, int value) { sqlite3_bind_int(m_stmt, index, value); }
    void bind(int index, double value) { sqlite3_bind_double(m_stmt, index, value); }
    void bind(int index, const QString &value)
    {
        const QByteArray utf8 = value.toUtf8();
        sqlite3_bind_text(m_stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, const QByteArray &value)
    {
        sqlite3_bind_blob(m_stmt, index, value.constData(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    }
    void bindNull(int index) { sqlite3_bind_null(m_stmt, index); }
    void bind(int index, const std::optional<QString> &value)
    {
        value ? bind(index, *value) : bindNull(index);
    }

    // True while a row is available.
    bool step() { return m_stmt && sqlite3_step(m_stmt) == SQLITE_ROW; }
    // Runs a statement that returns no rows; true when it completed.
    bool run() { return m_stmt && sqlite3_step(m_stmt) == SQLITE_DONE; }

    std::int64_t int64(int column) const { return sqlite3_column_int64(m_stmt, column); }
    std::uint64_t uint64(int column) const { return static_cast<std::uint64_t>(sqlite3_column_int64(m_stmt, column)); }
    bool isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    QString text(int column) const
    {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, column)) : QString();
    }
    std::optional<QString> optionalText(int column) const
    {
        if (isNull(column))
            return std::nullopt;
        return text(column);
    }
    QByteArray blob(int column) const
    {
        const void *p = sqlite3_column_blob(m_stmt, column);
        return p ? QByteArray(static_cast<const char *>(p), sqlite3_column_bytes(m_stmt, column)) : QByteArray();
    }

private:
    sqlite3_stmt *m_stmt = nullptr;
};

QString formatLocal(std::int64_t timestamp, const char *pattern)
{
    // Re-read the zone each time so a change of time zone is picked up while running.
    tzset();
    const std::time_t t = static_cast<std::time_t>(timestamp);
    std::tm local {};
    if (!localtime_r(&t, &local))
        return QString();
    char buffer[32];
    const size_t n = std::strftime(buffer, sizeof buffer, pattern, &local);
    return QString::fromLatin1(buffer, static_cast<qsizetype>(n));
}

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
    "CREATE TABLE IF NOT EXISTS trusted_peers ("
    "device_id TEXT PRIMARY KEY, "
    "public_key BLOB NOT NULL, "
    "tls_public_key BLOB NOT NULL, "
    "device_name TEXT NOT NULL, "
    "platform TEXT NOT NULL, "
    "paired_at INTEGER NOT NULL, "
    "last_seq_seen INTEGER NOT NULL DEFAULT 0, "
    "next_seq_to_send INTEGER NOT NULL DEFAULT 1, "
    "last_known_host TEXT, "
    "last_seen_at INTEGER);",
    "CREATE TABLE IF NOT EXISTS peer_usage_daily ("
    "device_id TEXT NOT NULL, "
    "date TEXT NOT NULL, "
    "download_bytes INTEGER NOT NULL, "
    "upload_bytes INTEGER NOT NULL, "
    "PRIMARY KEY (device_id, date));",
};

constexpr const char *kPeerColumns =
    "SELECT device_id, public_key, tls_public_key, device_name, platform, paired_at, "
    "last_known_host, last_seen_at";

TrustedPeer readPeer(const Statement &s)
{
    TrustedPeer p;
    p.deviceId = s.text(0);
    p.publicKeyRawRepresentation = s.blob(1);
    p.tlsPublicKeyRawRepresentation = s.blob(2);
    p.deviceName = s.text(3);
    p.platform = s.text(4);
    p.pairedAt = s.int64(5);
    p.lastKnownHost = s.optionalText(6);
    if (!s.isNull(7))
        p.lastSeenAt = s.int64(7);
    return p;
}

} // namespace

DatabaseOpenError::DatabaseOpenError(const QString &path, const QString &reason)
    : std::runtime_error(QStringLiteral("Unable to open database at %1").arg(path).toStdString())
    , m_path(path)
    , m_reason(reason)
{
}

Database::Database(const QString &path)
    : m_path(path)
{
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                   nullptr);
    auto fail = [&](const QString &reason) {
        if (m_db)
            sqlite3_close(m_db);
        m_db = nullptr;
        throw DatabaseOpenError(path, reason);
    };
    if (rc != SQLITE_OK)
        fail(QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc)));
    // SQLite opens a write-protected file read-only without complaint; a usage database
    // that cannot record anything is an open failure.
    if (sqlite3_db_readonly(m_db, "main") == 1)
        fail(QStringLiteral("the file is read-only"));
    // Touch the file header now, so a file that is not a database is refused before any
    // statement below could write to it.
    {
        sqlite3_stmt *probe = nullptr;
        const int prc = sqlite3_prepare_v2(m_db, "SELECT count(*) FROM sqlite_master;", -1, &probe, nullptr);
        const int src = prc == SQLITE_OK ? sqlite3_step(probe) : prc;
        sqlite3_finalize(probe);
        if (src != SQLITE_ROW)
            fail(QString::fromUtf8(sqlite3_errmsg(m_db)));
    }
    sqlite3_busy_timeout(m_db, 5000);
    std::lock_guard lock(m_mutex);
    exec("PRAGMA journal_mode=WAL;");
    exec("PRAGMA synchronous=NORMAL;");
    createSchema();
}

Database::~Database()
{
    if (m_db)
        sqlite3_close(m_db);
}

bool Database::exec(const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) == SQLITE_OK)
        return true;
    const QString message = error ? QString::fromUtf8(error) : QStringLiteral("unknown error");
    sqlite3_free(error);
    std::printf("[Brimly] SQLite error: %s\n", qUtf8Printable(message));
    std::fflush(stdout);
    return false;
}

void Database::createSchema()
{
    for (const char *statement : kSchema)
        exec(statement);
}

QString Database::dayKey(std::int64_t timestamp)
{
    return formatLocal(timestamp, "%Y-%m-%d");
}

QString Database::monthKey(std::int64_t timestamp)
{
    return formatLocal(timestamp, "%Y-%m");
}

void Database::upsertUsage(const QString &table, const QString &keyColumn, const QString &key,
                           std::uint64_t download, std::uint64_t upload)
{
    const QString sql = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + keyColumn
        + QStringLiteral(", download_bytes, upload_bytes) VALUES (?, ?, ?)\nON CONFLICT(") + keyColumn
        + QStringLiteral(") DO UPDATE SET download_bytes = download_bytes + excluded.download_bytes, "
                         "upload_bytes = upload_bytes + excluded.upload_bytes;");
    Statement s(m_db, sql);
    s.bind(1, key);
    s.bindUnsigned(2, download);
    s.bindUnsigned(3, upload);
    s.run();
}

void Database::recordSample(std::int64_t timestamp, const QString &interface, std::uint64_t download,
                            std::uint64_t upload)
{
    std::lock_guard lock(m_mutex);
    exec("BEGIN IMMEDIATE;");
    {
        Statement s(m_db, "INSERT INTO samples (timestamp, interface, download_bytes, upload_bytes) "
                          "VALUES (?, ?, ?, ?);");
        s.bind(1, timestamp);
        s.bind(2, interface);
        s.bindUnsigned(3, download);
        s.bindUnsigned(4, upload);
        s.run();
    }
    upsertUsage(QStringLiteral("daily_totals"), QStringLiteral("date"), dayKey(timestamp), download, upload);
    upsertUsage(QStringLiteral("monthly_totals"), QStringLiteral("month"), monthKey(timestamp), download, upload);
    exec("COMMIT;");
}

UsageTotals Database::totals(const QString &table, const QString &key, const QString &value)
{
    std::lock_guard lock(m_mutex);
    Statement s(m_db, QStringLiteral("SELECT download_bytes, upload_bytes FROM ") + table
                    + QStringLiteral(" WHERE ") + key + QStringLiteral(" = ?;"));
    s.bind(1, value);
    if (!s.step())
        return {};
    return {s.uint64(0), s.uint64(1)};
}

QList<DailyTotal> Database::dailyRows(const char *sql, std::optional<int> limit)
{
    QList<DailyTotal> rows;
    Statement s(m_db, sql);
    if (limit)
        s.bindInt(1, *limit);
    while (s.step())
        rows.append({s.text(0), s.uint64(1), s.uint64(2)});
    return rows;
}

QList<DailyTotal> Database::recentDailyTotals(int days)
{
    std::lock_guard lock(m_mutex);
    QList<DailyTotal> rows = dailyRows(
        "SELECT date, download_bytes, upload_bytes FROM daily_totals ORDER BY date DESC LIMIT ?;", days);
    std::reverse(rows.begin(), rows.end());
    return rows;
}

QList<HourlyTotal> Database::hourlyTotals(int hours)
{
    return hourlyTotals(hours, static_cast<std::int64_t>(std::time(nullptr)));
}

QList<HourlyTotal> Database::hourlyTotals(int hours, std::int64_t now)
{
    std::lock_guard lock(m_mutex);
    QList<HourlyTotal> rows;
    Statement s(m_db, "SELECT strftime('%Y-%m-%d %H:00', timestamp, 'unixepoch', 'localtime') AS hour, "
                      "SUM(download_bytes), SUM(upload_bytes) FROM samples WHERE timestamp >= ? "
                      "GROUP BY hour ORDER BY hour ASC;");
    s.bind(1, now - static_cast<std::int64_t>(hours) * 3600);
    while (s.step())
        rows.append({s.text(0), s.uint64(1), s.uint64(2)});
    return rows;
}

UsageTotals Database::bytesInRange(std::int64_t from, std::int64_t to)
{
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT COALESCE(SUM(download_bytes),0), COALESCE(SUM(upload_bytes),0) "
                      "FROM samples WHERE timestamp >= ? AND timestamp < ?;");
    s.bind(1, from);
    s.bind(2, to);
    if (!s.step())
        return {};
    return {s.uint64(0), s.uint64(1)};
}

QList<DailyTotal> Database::allDailyTotals()
{
    std::lock_guard lock(m_mutex);
    return dailyRows("SELECT date, download_bytes, upload_bytes FROM daily_totals ORDER BY date ASC;",
                     std::nullopt);
}

void Database::resetAllData()
{
    std::lock_guard lock(m_mutex);
    exec("DELETE FROM samples;");
    exec("DELETE FROM daily_totals;");
    exec("DELETE FROM monthly_totals;");
    exec("DELETE FROM app_daily_totals;");
    exec("DELETE FROM app_monthly_totals;");
    exec("DELETE FROM router_samples;");
    exec("DELETE FROM reconciliation_daily;");
    exec("VACUUM;");
}

void Database::recordAppSample(std::int64_t timestamp, const QString &appName,
                               const std::optional<QString> &bundleID, std::uint64_t download,
                               std::uint64_t upload)
{
    std::lock_guard lock(m_mutex);
    const std::pair<QString, QString> targets[] = {
        {QStringLiteral("app_daily_totals"), QStringLiteral("date")},
        {QStringLiteral("app_monthly_totals"), QStringLiteral("month")},
    };
    for (const auto &[table, keyColumn] : targets) {
        const QString key = keyColumn == QLatin1String("date") ? dayKey(timestamp) : monthKey(timestamp);
        Statement s(m_db, QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + keyColumn
                        + QStringLiteral(", app_name, bundle_id, download_bytes, upload_bytes) VALUES (?, ?, ?, ?, ?)\n"
                                         "ON CONFLICT(") + keyColumn
                        + QStringLiteral(", app_name) DO UPDATE SET bundle_id = excluded.bundle_id, "
                                         "download_bytes = download_bytes + excluded.download_bytes, "
                                         "upload_bytes = upload_bytes + excluded.upload_bytes;"));
        s.bind(1, key);
        s.bind(2, appName);
        s.bind(3, bundleID);
        s.bindUnsigned(4, download);
        s.bindUnsigned(5, upload);
        s.run();
    }
}

QList<AppUsageTotal> Database::topApps(const QString &table, const QString &keyColumn,
                                       const QString &keyValue, int limit)
{
    std::lock_guard lock(m_mutex);
    QList<AppUsageTotal> rows;
    Statement s(m_db, QStringLiteral("SELECT app_name, bundle_id, download_bytes, upload_bytes FROM ") + table
                    + QStringLiteral(" WHERE ") + keyColumn
                    + QStringLiteral(" = ? ORDER BY (download_bytes + upload_bytes) DESC LIMIT ?;"));
    s.bind(1, keyValue);
    s.bindInt(2, limit);
    while (s.step())
        rows.append({s.text(0), s.optionalText(1), s.uint64(2), s.uint64(3)});
    return rows;
}

void Database::savePeer(const TrustedPeer &peer)
{
    std::lock_guard lock(m_mutex);
    Statement s(m_db,
                "INSERT INTO trusted_peers (device_id, public_key, tls_public_key, device_name, platform, "
                "paired_at, last_known_host, last_seen_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
                "ON CONFLICT(device_id) DO UPDATE SET public_key = excluded.public_key, "
                "tls_public_key = excluded.tls_public_key, device_name = excluded.device_name, "
                "platform = excluded.platform, "
                "last_known_host = COALESCE(excluded.last_known_host, trusted_peers.last_known_host), "
                "last_seen_at = COALESCE(excluded.last_seen_at, trusted_peers.last_seen_at);");
    s.bind(1, peer.deviceId);
    s.bind(2, peer.publicKeyRawRepresentation);
    s.bind(3, peer.tlsPublicKeyRawRepresentation);
    s.bind(4, peer.deviceName);
    s.bind(5, peer.platform);
    s.bind(6, peer.pairedAt);
    s.bind(7, peer.lastKnownHost);
    if (peer.lastSeenAt)
        s.bind(8, *peer.lastSeenAt);
    else
        s.bindNull(8);
    s.run();
}

std::optional<TrustedPeer> Database::peer(const QString &deviceId)
{
    std::lock_guard lock(m_mutex);
    Statement s(m_db, QString::fromLatin1(kPeerColumns) + QStringLiteral(" FROM trusted_peers WHERE device_id = ?;"));
    s.bind(1, deviceId);
    if (!s.step())
        return std::nullopt;
    return readPeer(s);
}

QList<TrustedPeer> Database::allPeers()
{
    std::lock_guard lock(m_mutex);
    QList<TrustedPeer> peers;
    Statement s(m_db, QString::fromLatin1(kPeerColumns) + QStringLiteral(" FROM trusted_peers ORDER BY paired_at ASC;"));
    while (s.step())
        peers.append(readPeer(s));
    return peers;
}

void Database::deletePeer(const QString &deviceId)
{
    std::lock_guard lock(m_mutex);
    for (const char *sql : {"DELETE FROM trusted_peers WHERE device_id = ?;",
                            "DELETE FROM peer_usage_daily WHERE device_id = ?;"}) {
        Statement s(m_db, sql);
        s.bind(1, deviceId);
        s.run();
    }
}

void Database::updatePeerLastSeen(const QString &deviceId, const QString &host, std::int64_t timestamp)
{
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "UPDATE trusted_peers SET last_known_host = ?, last_seen_at = ? WHERE device_id = ?;");
    s.bind(1, host);
    s.bind(2, timestamp);
    s.bind(3, deviceId);
    s.run();
}

void Database::updatePeerHost(const QString &deviceId, const QString &host)
{
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "UPDATE trusted_peers SET last_known_host = ? WHERE device_id = ?;");
    s.bind(1, host);
    s.bind(2, deviceId);
    s.run();
}

void Database::renamePeer(const QString &deviceId, const QString &name)
{
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "UPDATE trusted_peers SET device_name = ? WHERE device_id = ?;");
    s.bind(1, name);
    s.bind(2, deviceId);
    s.run();
}

bool Database::recordIncomingSeqIfNewer(const QString &deviceId, std::int64_t seq)
{
    std::lock_guard lock(m_mutex);
    std::int64_t stored = 0;
    {
        Statement s(m_db, "SELECT last_seq_seen FROM trusted_peers WHERE device_id = ?;");
        s.bind(1, deviceId);
        if (!s.step())
            return false;
        stored = s.int64(0);
    }
    if (stored >= seq)
        return false;
    Statement u(m_db, "UPDATE trusted_peers SET last_seq_seen = ? WHERE device_id = ?;");
    if (!u)
        return false;
    u.bind(1, seq);
    u.bind(2, deviceId);
    return u.run();
}

std::int64_t Database::nextOutgoingSeq(const QString &deviceId)
{
    std::lock_guard lock(m_mutex);
    std::int64_t value = 1;
    {
        Statement s(m_db, "SELECT next_seq_to_send FROM trusted_peers WHERE device_id = ?;");
        s.bind(1, deviceId);
        if (!s.step())
            return 1;
        value = s.int64(0);
    }
    Statement u(m_db, "UPDATE trusted_peers SET next_seq_to_send = ? WHERE device_id = ?;");
    u.bind(1, value + 1);
    u.bind(2, deviceId);
    u.run();
    return value;
}

void Database::upsertPeerUsageDaily(const QString &deviceId, const QString &date, std::uint64_t downloadBytes,
                                    std::uint64_t uploadBytes)
{
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "INSERT INTO peer_usage_daily (device_id, date, download_bytes, upload_bytes) "
                      "VALUES (?, ?, ?, ?) ON CONFLICT(device_id, date) DO UPDATE SET "
                      "download_bytes = excluded.download_bytes, upload_bytes = excluded.upload_bytes;");
    s.bind(1, deviceId);
    s.bind(2, date);
    s.bindUnsigned(3, downloadBytes);
    s.bindUnsigned(4, uploadBytes);
    s.run();
}

QList<PeerDailyUsage> Database::peerUsageRows(const char *sql, const QString &bound)
{
    QList<PeerDailyUsage> rows;
    Statement s(m_db, sql);
    s.bind(1, bound);
    while (s.step())
        rows.append({s.text(0), s.text(1), s.uint64(2), s.uint64(3)});
    return rows;
}

QList<PeerDailyUsage> Database::peerUsageDaily(const QString &deviceId)
{
    std::lock_guard lock(m_mutex);
    return peerUsageRows("SELECT device_id, date, download_bytes, upload_bytes FROM peer_usage_daily "
                         "WHERE device_id = ? ORDER BY date ASC;",
                         deviceId);
}

QList<PeerDailyUsage> Database::allPeerUsage(const QString &date)
{
    std::lock_guard lock(m_mutex);
    return peerUsageRows("SELECT device_id, date, download_bytes, upload_bytes FROM peer_usage_daily "
                         "WHERE date = ?;",
                         date);
}

void Database::recordRouterSample(std::int64_t timestamp, std::uint64_t rawDownloadBytes,
                                  std::uint64_t rawUploadBytes, std::uint64_t rawMonthTotalBytes,
                                  std::int32_t epochID)
{
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "INSERT INTO router_samples (timestamp, raw_download_bytes, raw_upload_bytes, "
                      "raw_month_total_bytes, epoch_id) VALUES (?, ?, ?, ?, ?);");
    s.bind(1, timestamp);
    s.bindUnsigned(2, rawDownloadBytes);
    s.bindUnsigned(3, rawUploadBytes);
    s.bindUnsigned(4, rawMonthTotalBytes);
    s.bindInt(5, epochID);
    s.run();
}

void Database::upsertReconciliationDaily(const QString &date, std::uint64_t routerTotalBytes,
                                         std::uint64_t attributedBytes, std::uint64_t unattributedBytes,
                                         std::optional<double> coveragePercent)
{
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "INSERT INTO reconciliation_daily (date, router_total_bytes, attributed_bytes, "
                      "unattributed_bytes, coverage_percent) VALUES (?, ?, ?, ?, ?) ON CONFLICT(date) DO UPDATE SET "
                      "router_total_bytes = excluded.router_total_bytes, attributed_bytes = excluded.attributed_bytes, "
                      "unattributed_bytes = excluded.unattributed_bytes, coverage_percent = excluded.coverage_percent;");
    s.bind(1, date);
    s.bindUnsigned(2, routerTotalBytes);
    s.bindUnsigned(3, attributedBytes);
    s.bindUnsigned(4, unattributedBytes);
    if (coveragePercent)
        s.bind(5, *coveragePercent);
    else
        s.bindNull(5);
    s.run();
}

} // namespace brimly

/*
 * Keeps the usage store in SQLite: per-day and per-month totals, per-app totals, router readings
 * with their reconciliation, and paired peers with their sequence numbers and daily usage. The
 * queries and writes run their bodies under m_mutex through locked() or lockedWrite(). These clear
 * the error code and run the body. When the file turns out damaged, they move it aside and run the
 * body again on a new file; when a table is missing, they recreate the schema and retry.
 * Statements come from a per-connection cache through Statement, which passes failures to
 * noteError so locked() can decide whether to recover.
 */
#include "usage/Database.h"

#include "platform/Logging.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

namespace brimly {

// One use of a prepared statement, handed back to the connection's cache (reset, bindings
// cleared) when it goes out of scope. A statement that failed to prepare is inert: binds do
// nothing and step() reports no row. Failures are noted on the database so the operation can
// recover from a missing table or a damaged file.
class Database::Statement {
public:
    // m_slot is declared before m_stmt, so its nullptr initializer runs first and the slot that
    // prepare() writes is not overwritten afterwards.
    Statement(Database &db, const char *sql)
        : m_db(db)
        , m_stmt(db.prepare(sql, &m_slot))
    {
    }
    ~Statement()
    {
        // No slot means a one-off statement (a nested second use) or a failed prepare with a null
        // handle. It is finalized instead of returned to the cache.
        if (!m_slot) {
            sqlite3_finalize(m_stmt);
            return;
        }
        // Reset and cleared bindings let the next user of the cached statement start fresh;
        // clearing inUse hands it back to prepare().
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        m_slot->inUse = false;
    }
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
        // SQLITE_TRANSIENT makes SQLite copy the bytes, since utf8 is destroyed when this function
        // returns.
        sqlite3_bind_text(m_stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, const QByteArray &value)
    {
        sqlite3_bind_blob(m_stmt, index, value.constData(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    }
    void bindNull(int index) { sqlite3_bind_null(m_stmt, index); }
    void bind(int index, const std::optional<QString> &value)
    {
        // An empty optional binds SQL NULL.
        value ? bind(index, *value) : bindNull(index);
    }

    // True while a row is available.
    bool step() { return m_stmt && finish(sqlite3_step(m_stmt)) == SQLITE_ROW; }
    // Runs a statement that returns no rows; true when it completed.
    bool run() { return m_stmt && finish(sqlite3_step(m_stmt)) == SQLITE_DONE; }

    std::int64_t int64(int column) const { return sqlite3_column_int64(m_stmt, column); }
    // Reads back the two's-complement bits written by bindUnsigned, so counts above 2^63 survive
    // the round trip.
    std::uint64_t uint64(int column) const { return static_cast<std::uint64_t>(sqlite3_column_int64(m_stmt, column)); }
    bool isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    QString text(int column) const
    {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        // A NULL column gives an empty QString.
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
    // Only real errors are noted; SQLITE_ROW and SQLITE_DONE are the normal results of a step.
    int finish(int rc)
    {
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            m_db.noteError(rc);
        return rc;
    }

    Database &m_db;
    CachedStatement *m_slot = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
};

namespace {

// Formats a timestamp in the process's local zone with a strftime pattern; used for the day and
// month keys.
QString formatLocal(std::int64_t timestamp, const char *pattern)
{
    // Re-read the zone each time so a change of time zone is picked up while running.
    tzset();
    const std::time_t t = static_cast<std::time_t>(timestamp);
    std::tm local {};
    // A time that localtime_r cannot convert gives an empty key.
    if (!localtime_r(&t, &local))
        return QString();
    char buffer[32];
    // strftime returns 0 when the text would not fit, which yields an empty string; 32 bytes hold
    // the date patterns used here.
    const size_t n = std::strftime(buffer, sizeof buffer, pattern, &local);
    return QString::fromLatin1(buffer, static_cast<qsizetype>(n));
}

// Every statement uses IF NOT EXISTS. Running the list again on an existing file therefore adds
// only what is missing, which configureConnection relies on at open, after a move-aside and when a
// table is missing.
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


// The column order must match the SELECT lists in peer() and allPeers(); lastSeenAt stays unset
// when its column is NULL.
template <typename Row>
TrustedPeer readPeer(const Row &s)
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

// Opens the file, refuses read-only files, probes the header, and configures WAL and the schema. A
// damaged file is moved aside and replaced by a new one; any other failure throws
// DatabaseOpenError.
Database::Database(const QString &path)
    : m_path(path)
{
    const int rc = openConnection();
    // Cleans up before throwing, because the destructor does not run for a constructor that
    // throws.
    auto fail = [&](const QString &reason) {
        forgetStatements();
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
    // Held so the probe and the recovery below run under the same lock as the other methods.
    std::lock_guard lock(m_mutex);
    // Touch the file header now, so a file that is not a database is found before any
    // statement below could write to it.
    {
        Statement probe(*this, "SELECT count(*) FROM sqlite_master;");
        // A failed step that is not damage (for example, an I/O error) is an open failure; damage
        // falls through to the move-aside below.
        if (!probe.step() && !damaged())
            fail(QString::fromUtf8(sqlite3_errmsg(m_db)));
    }
    // configureConnection can itself find damage, which the next check then handles.
    if (!damaged())
        configureConnection();
    if (damaged() && !moveAsideAndStartAgain())
        fail(QStringLiteral("the file is damaged and could not be moved aside: ") + m_errorMessage);
}

Database::~Database()
{
    forgetStatements();
    if (m_db)
        sqlite3_close(m_db);
}

// Hands out the cached statement for this SQL when it is free. A new SQL is prepared and cached.
// While the cached statement is busy further up the stack, a private copy is prepared and left
// without a slot. Returns null on failure, with the error noted.
sqlite3_stmt *Database::prepare(const char *sql, CachedStatement **slot)
{
    *slot = nullptr;
    auto [entry, added] = m_statements.try_emplace(sql);
    CachedStatement &cached = entry->second;
    // An entry that already exists always holds a prepared statement, since a failed first prepare
    // erases its entry.
    if (!added && !cached.inUse) {
        cached.inUse = true;
        *slot = &cached;
        return cached.statement;
    }
    // Either new, or already running further up the stack: the second use gets its own.
    sqlite3_stmt *statement = nullptr;
    // Only the first, cached preparation is marked persistent, because it lives as long as the
    // connection.
    const int rc = sqlite3_prepare_v3(m_db, sql, -1, added ? SQLITE_PREPARE_PERSISTENT : 0, &statement, nullptr);
    if (rc != SQLITE_OK) {
        noteError(rc);
        sqlite3_finalize(statement);
        if (added)
            m_statements.erase(entry); // tried again next time: the table may be back by then
        return nullptr;
    }
    if (added) {
        cached.statement = statement;
        cached.inUse = true;
        *slot = &cached;
    }
    return statement;
}

// Must run before the connection closes, so that no cached statement outlives it.
void Database::forgetStatements()
{
    for (auto &[sql, cached] : m_statements)
        sqlite3_finalize(cached.statement);
    m_statements.clear();
}

// Opens read-write, creating the file if needed, with SQLite's serialized threading mode. Also
// used to open the fresh file after a move-aside.
int Database::openConnection()
{
    const int rc = sqlite3_open_v2(QFile::encodeName(m_path).constData(), &m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                   nullptr);
    // Before anything reads the file: another process may hold it for a moment.
    if (m_db)
        sqlite3_busy_timeout(m_db, 5000);
    return rc;
}

// Clears the error first so that damage() afterwards reflects only these steps. Sets WAL with
// NORMAL sync, then creates any missing tables.
void Database::configureConnection()
{
    m_error = SQLITE_OK;
    exec("PRAGMA journal_mode=WAL;");
    exec("PRAGMA synchronous=NORMAL;");
    createSchema();
}

// Also delivers a move-aside that happened before a handler existed (for example, during
// construction), calling it outside the lock.
void Database::setCorruptionRecoveredHandler(CorruptionHandler handler)
{
    QString moved;
    {
        std::lock_guard lock(m_mutex);
        m_corruptionHandler = std::move(handler);
        moved = std::exchange(m_movedTo, QString());
    }
    if (!moved.isEmpty() && m_corruptionHandler)
        m_corruptionHandler(moved);
}

// Keeps the code and the connection's current message; locked() and lockedWrite() read both to
// choose a recovery.
void Database::noteError(int code)
{
    m_error = code;
    const char *message = m_db ? sqlite3_errmsg(m_db) : nullptr;
    m_errorMessage = message ? QString::fromUtf8(message) : QStringLiteral("unknown error");
}

bool Database::damaged() const
{
    // The low byte is the primary result code, so extended codes such as a corrupt-index variant
    // count as damage too.
    const int primary = m_error & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool Database::exec(const char *sql)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
    if (rc == SQLITE_OK)
        return true;
    m_error = rc;
    m_errorMessage = error ? QString::fromUtf8(error) : QStringLiteral("unknown error");
    sqlite3_free(error);
    reportWriteFailure();
    return false;
}

// Used for transaction control, so BEGIN and COMMIT reuse cached statements.
bool Database::execCached(const char *sql)
{
    Statement s(*this, sql);
    if (s.run())
        return true;
    reportWriteFailure();
    return false;
}

void Database::rollback()
{
    // Quietly: the failure that led here is the one worth keeping.
    if (m_db && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
}

void Database::createSchema()
{
    for (const char *statement : kSchema)
        exec(statement);
}

// Paired with reportWriteSuccess: the flag marks a run of failures, which ends at the next write
// that succeeds.
void Database::reportWriteFailure()
{
    // Once per run of failures: a full disk would otherwise log every 30 seconds.
    if (m_writeFailing)
        return;
    m_writeFailing = true;
    qCWarning(lcUsage).noquote() << "SQLite error:" << m_errorMessage;
}

void Database::reportWriteSuccess()
{
    if (!m_writeFailing)
        return;
    m_writeFailing = false;
    qCInfo(lcUsage).noquote() << "Usage database writes succeed again:" << m_path;
}

// Closes the connection, renames the damaged file with its -wal and -shm files to a time-stamped
// name, then opens and configures a new file at the original path. Returns false when a rename or
// the new open fails.
bool Database::moveAsideAndStartAgain()
{
    // Saved because openConnection and noteError below replace the message.
    const QString reason = m_errorMessage;
    if (m_db) {
        // Keep the damaged file exactly as found: no checkpoint into it on close.
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        forgetStatements();
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss"));
    QString target = m_path + QStringLiteral(".corrupt-") + stamp;
    // A stamp already taken gets -2, -3 and so on, such as
    // "usage.db.corrupt-2024-05-01T10-00-00-2"; a leftover -wal with that name counts as taken
    // too.
    for (int n = 2; QFileInfo::exists(target) || QFileInfo::exists(target + QStringLiteral("-wal")); ++n)
        target = m_path + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
    bool moved = QFile::rename(m_path, target);
    if (moved) {
        for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            if (QFileInfo::exists(m_path + suffix) && !QFile::rename(m_path + suffix, target + suffix))
                moved = false;
        }
    }
    // Opened whether or not the move succeeded, so the object holds a connection in either case.
    const int rc = openConnection();
    if (!moved || rc != SQLITE_OK) {
        // An open that succeeded while a rename failed is still recorded as a failure, with
        // SQLITE_CANTOPEN as its code.
        noteError(rc == SQLITE_OK ? SQLITE_CANTOPEN : rc);
        m_errorMessage = QStringLiteral("%1 (could not move %2 aside)").arg(reason, m_path);
        qCCritical(lcUsage).noquote() << "The usage database is damaged:" << m_errorMessage;
        return false;
    }
    configureConnection();
    const QString text = QStringLiteral("The usage database %1 was damaged (%2); it was moved to %3 and a new one started.")
                             .arg(m_path, reason, target);
    // Standard error in any case; through the category when it is on (its handler prints there).
    if (lcUsage().isCriticalEnabled())
        qCCritical(lcUsage).noquote() << text;
    else
        std::fprintf(stderr, "%s\n", qUtf8Printable(text));
    // Read by locked() or setCorruptionRecoveredHandler, which hand the new name to the handler
    // once and then clear it.
    m_movedTo = target;
    return true;
}

// Runs a body under the lock and retries it once after recovery. Damage leads to a move-aside and
// a rerun on the new file; "no such table" leads to recreating the schema and a rerun. The result
// of the last run is returned.
template <typename Body>
auto Database::locked(Body body)
{
    std::unique_lock lock(m_mutex);
    // Cleared so that only this body's failures steer the recovery below.
    m_error = SQLITE_OK;
    auto result = body();
    if (damaged()) {
        if (moveAsideAndStartAgain()) {
            m_error = SQLITE_OK;
            result = body();
        }
    } else if ((m_error & 0xff) == SQLITE_ERROR && m_errorMessage.startsWith(QLatin1String("no such table"))) {
        // The schema could not be created at open (a full disk) or a table was dropped.
        qCInfo(lcUsage).noquote() << "Creating missing tables:" << m_errorMessage;
        configureConnection();
        m_error = SQLITE_OK;
        result = body();
    }
    if (!m_movedTo.isEmpty() && m_corruptionHandler) {
        const QString moved = std::exchange(m_movedTo, QString());
        const CorruptionHandler handler = m_corruptionHandler;
        // The handler is a copy called after unlocking, so it may call back into this database,
        // which takes the lock again.
        lock.unlock();
        handler(moved);
    }
    return result;
}

// Wraps a write in locked() and logs a failure once per run, or the recovery after one.
template <typename Body>
bool Database::lockedWrite(Body body)
{
    // Judged after any retry, so a write that recovered is not reported as failing.
    return locked([&] {
        const bool ok = body();
        // A failure that locked() is about to retry is neither logged nor counted as success; the
        // retry's own run decides.
        if (m_error != SQLITE_OK && (damaged() || m_errorMessage.startsWith(QLatin1String("no such table"))))
            return ok;
        if (ok)
            reportWriteSuccess();
        else
            reportWriteFailure();
        return ok;
    });
}

// Must run inside locked(). BEGIN IMMEDIATE takes the write lock at once; a false body or a failed
// COMMIT rolls everything back.
template <typename Body>
bool Database::inTransaction(Body body)
{
    if (!execCached("BEGIN IMMEDIATE;"))
        return false;
    const bool ok = body() && execCached("COMMIT;");
    if (!ok)
        rollback();
    return ok;
}

// Local-date keys such as "2024-05-01", sorting as text in date order.
QString Database::dayKey(std::int64_t timestamp)
{
    return formatLocal(timestamp, "%Y-%m-%d");
}

QString Database::monthKey(std::int64_t timestamp)
{
    return formatLocal(timestamp, "%Y-%m");
}

// Adds to an existing row instead of replacing it, so it must run inside a transaction that also
// records the sample, or a retry would count the bytes twice.
bool Database::upsertUsage(TotalsPeriod period, const QString &key, std::uint64_t download, std::uint64_t upload)
{
    Statement s(*this, period == TotalsPeriod::Day
                    ? "INSERT INTO daily_totals (date, download_bytes, upload_bytes) VALUES (?, ?, ?)\n"
                      "ON CONFLICT(date) DO UPDATE SET download_bytes = download_bytes + excluded.download_bytes, "
                      "upload_bytes = upload_bytes + excluded.upload_bytes;"
                    : "INSERT INTO monthly_totals (month, download_bytes, upload_bytes) VALUES (?, ?, ?)\n"
                      "ON CONFLICT(month) DO UPDATE SET download_bytes = download_bytes + excluded.download_bytes, "
                      "upload_bytes = upload_bytes + excluded.upload_bytes;");
    s.bind(1, key);
    s.bindUnsigned(2, download);
    s.bindUnsigned(3, upload);
    return s.run();
}

bool Database::recordSample(std::int64_t timestamp, const QString &interface, std::uint64_t download,
                            std::uint64_t upload)
{
    // The keys are computed before the lock, so the sample's date comes from its timestamp rather
    // than from the time the write runs.
    const QString day = dayKey(timestamp);
    const QString month = monthKey(timestamp);
    return lockedWrite([&] {
        // The sample row and the day and month totals commit together or not at all.
        return inTransaction([&] {
            Statement s(*this, "INSERT INTO samples (timestamp, interface, download_bytes, upload_bytes) "
                               "VALUES (?, ?, ?, ?);");
            s.bind(1, timestamp);
            s.bind(2, interface);
            s.bindUnsigned(3, download);
            s.bindUnsigned(4, upload);
            return s.run() && upsertUsage(TotalsPeriod::Day, day, download, upload)
                && upsertUsage(TotalsPeriod::Month, month, download, upload);
        });
    });
}

UsageTotals Database::totals(TotalsPeriod period, const QString &key)
{
    return locked([&]() -> UsageTotals {
        Statement s(*this, period == TotalsPeriod::Day
                        ? "SELECT download_bytes, upload_bytes FROM daily_totals WHERE date = ?;"
                        : "SELECT download_bytes, upload_bytes FROM monthly_totals WHERE month = ?;");
        s.bind(1, key);
        // A missing row gives zero totals.
        if (!s.step())
            return {};
        return {s.uint64(0), s.uint64(1)};
    });
}

// Must run inside locked(). The limit is bound to parameter 1 only when given, so the SQL must
// have a placeholder exactly then.
QList<DailyTotal> Database::dailyRows(const char *sql, std::optional<int> limit)
{
    QList<DailyTotal> rows;
    Statement s(*this, sql);
    if (limit)
        s.bindInt(1, *limit);
    while (s.step())
        rows.append({s.text(0), s.uint64(1), s.uint64(2)});
    return rows;
}

QList<DailyTotal> Database::recentDailyTotals(int days)
{
    QList<DailyTotal> rows = locked([&] {
        // Newest first, so LIMIT keeps the latest days; the reverse below puts them back in
        // ascending order.
        return dailyRows("SELECT date, download_bytes, upload_bytes FROM daily_totals ORDER BY date DESC LIMIT ?;",
                         days);
    });
    std::reverse(rows.begin(), rows.end());
    return rows;
}

QList<HourlyTotal> Database::hourlyTotals(int hours)
{
    return hourlyTotals(hours, static_cast<std::int64_t>(std::time(nullptr)));
}

QList<HourlyTotal> Database::hourlyTotals(int hours, std::int64_t now)
{
    // Hours are grouped as local "yyyy-mm-dd HH:00" texts; hours with no samples are absent.
    // Example: hours = 24 reads samples from now − 86400 on.
    return locked([&] {
        QList<HourlyTotal> rows;
        Statement s(*this, "SELECT strftime('%Y-%m-%d %H:00', timestamp, 'unixepoch', 'localtime') AS hour, "
                           "SUM(download_bytes), SUM(upload_bytes) FROM samples WHERE timestamp >= ? "
                           "GROUP BY hour ORDER BY hour ASC;");
        s.bind(1, now - static_cast<std::int64_t>(hours) * 3600);
        while (s.step())
            rows.append({s.text(0), s.uint64(1), s.uint64(2)});
        return rows;
    });
}

UsageTotals Database::bytesInRange(std::int64_t from, std::int64_t to)
{
    return locked([&]() -> UsageTotals {
        // The range is half-open [from, to); COALESCE makes an empty range one row of zeros.
        Statement s(*this, "SELECT COALESCE(SUM(download_bytes),0), COALESCE(SUM(upload_bytes),0) "
                           "FROM samples WHERE timestamp >= ? AND timestamp < ?;");
        s.bind(1, from);
        s.bind(2, to);
        if (!s.step())
            return {};
        return {s.uint64(0), s.uint64(1)};
    });
}

QList<DailyTotal> Database::allDailyTotals()
{
    return locked([&] {
        return dailyRows("SELECT date, download_bytes, upload_bytes FROM daily_totals ORDER BY date ASC;",
                         std::nullopt);
    });
}

QList<DailyTotal> Database::dailyTotalsBetween(const QString &fromKey, const QString &toKey)
{
    return locked([&] {
        QList<DailyTotal> rows;
        // Both ends are inclusive, compared as text on the date keys.
        Statement s(*this, "SELECT date, download_bytes, upload_bytes FROM daily_totals WHERE date >= ? AND date <= ? "
                           "ORDER BY date ASC;");
        s.bind(1, fromKey);
        s.bind(2, toKey);
        while (s.step())
            rows.append({s.text(0), s.uint64(1), s.uint64(2)});
        return rows;
    });
}

void Database::resetAllData()
{
    lockedWrite([&] {
        bool ok = true;
        // Each statement runs even after a failure, since exec comes first in the expression.
        // Peers and their usage are kept, and VACUUM then shrinks the file.
        for (const char *sql : {"DELETE FROM samples;", "DELETE FROM daily_totals;", "DELETE FROM monthly_totals;",
                                "DELETE FROM app_daily_totals;", "DELETE FROM app_monthly_totals;",
                                "DELETE FROM router_samples;", "DELETE FROM reconciliation_daily;", "VACUUM;"})
            ok = exec(sql) && ok;
        return ok;
    });
}

bool Database::recordAppSample(std::int64_t timestamp, const QString &appName,
                               const std::optional<QString> &bundleID, std::uint64_t download,
                               std::uint64_t upload)
{
    const std::pair<const char *, QString> targets[] = {
        {"INSERT INTO app_daily_totals (date, app_name, bundle_id, download_bytes, upload_bytes) VALUES (?, ?, ?, ?, ?)\n"
         "ON CONFLICT(date, app_name) DO UPDATE SET bundle_id = excluded.bundle_id, "
         "download_bytes = download_bytes + excluded.download_bytes, "
         "upload_bytes = upload_bytes + excluded.upload_bytes;",
         dayKey(timestamp)},
        {"INSERT INTO app_monthly_totals (month, app_name, bundle_id, download_bytes, upload_bytes) VALUES (?, ?, ?, ?, ?)\n"
         "ON CONFLICT(month, app_name) DO UPDATE SET bundle_id = excluded.bundle_id, "
         "download_bytes = download_bytes + excluded.download_bytes, "
         "upload_bytes = upload_bytes + excluded.upload_bytes;",
         monthKey(timestamp)},
    };
    // One transaction, so a retry after a failure never adds the day's bytes twice.
    return lockedWrite([&] {
        return inTransaction([&] {
            for (const auto &[sql, key] : targets) {
                Statement s(*this, sql);
                s.bind(1, key);
                s.bind(2, appName);
                s.bind(3, bundleID);
                s.bindUnsigned(4, download);
                s.bindUnsigned(5, upload);
                if (!s.run())
                    return false;
            }
            return true;
        });
    });
}

QList<AppUsageTotal> Database::topApps(TotalsPeriod period, const QString &key, int limit)
{
    // Ordered by download plus upload, largest first, for the given day or month key.
    return locked([&] {
        QList<AppUsageTotal> rows;
        Statement s(*this, period == TotalsPeriod::Day
                        ? "SELECT app_name, bundle_id, download_bytes, upload_bytes FROM app_daily_totals "
                          "WHERE date = ? ORDER BY (download_bytes + upload_bytes) DESC LIMIT ?;"
                        : "SELECT app_name, bundle_id, download_bytes, upload_bytes FROM app_monthly_totals "
                          "WHERE month = ? ORDER BY (download_bytes + upload_bytes) DESC LIMIT ?;");
        s.bind(1, key);
        s.bindInt(2, limit);
        while (s.step())
            rows.append({s.text(0), s.optionalText(1), s.uint64(2), s.uint64(3)});
        return rows;
    });
}

void Database::savePeer(const TrustedPeer &peer)
{
    lockedWrite([&] {
        // On conflict, paired_at and both sequence counters keep their stored values, and a NULL
        // host or last-seen time keeps the stored one.
        Statement s(*this,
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
        return s.run();
    });
}

std::optional<TrustedPeer> Database::peer(const QString &deviceId)
{
    return locked([&]() -> std::optional<TrustedPeer> {
        Statement s(*this, "SELECT device_id, public_key, tls_public_key, device_name, platform, paired_at, "
                           "last_known_host, last_seen_at FROM trusted_peers WHERE device_id = ?;");
        s.bind(1, deviceId);
        if (!s.step())
            return std::nullopt;
        return readPeer(s);
    });
}

QList<TrustedPeer> Database::allPeers()
{
    return locked([&] {
        QList<TrustedPeer> peers;
        Statement s(*this, "SELECT device_id, public_key, tls_public_key, device_name, platform, paired_at, "
                           "last_known_host, last_seen_at FROM trusted_peers ORDER BY paired_at ASC;");
        while (s.step())
            peers.append(readPeer(s));
        return peers;
    });
}

void Database::deletePeer(const QString &deviceId)
{
    lockedWrite([&] {
        bool ok = true;
        // Both deletes are attempted even when the first fails.
        for (const char *sql : {"DELETE FROM trusted_peers WHERE device_id = ?;",
                                "DELETE FROM peer_usage_daily WHERE device_id = ?;"}) {
            Statement s(*this, sql);
            s.bind(1, deviceId);
            ok = s.run() && ok;
        }
        return ok;
    });
}

void Database::updatePeerLastSeen(const QString &deviceId, const QString &host, std::int64_t timestamp)
{
    lockedWrite([&] {
        Statement s(*this, "UPDATE trusted_peers SET last_known_host = ?, last_seen_at = ? WHERE device_id = ?;");
        s.bind(1, host);
        s.bind(2, timestamp);
        s.bind(3, deviceId);
        return s.run();
    });
}

void Database::updatePeerHost(const QString &deviceId, const QString &host)
{
    lockedWrite([&] {
        Statement s(*this, "UPDATE trusted_peers SET last_known_host = ? WHERE device_id = ?;");
        s.bind(1, host);
        s.bind(2, deviceId);
        return s.run();
    });
}

void Database::renamePeer(const QString &deviceId, const QString &name)
{
    lockedWrite([&] {
        Statement s(*this, "UPDATE trusted_peers SET device_name = ? WHERE device_id = ?;");
        s.bind(1, name);
        s.bind(2, deviceId);
        return s.run();
    });
}

bool Database::recordIncomingSeqIfNewer(const QString &deviceId, std::int64_t seq)
{
    // Accepts seq only when it is above the stored last_seq_seen: with 5 stored, 5 is refused and
    // 6 is stored. An unknown device gives false.
    return locked([&] {
        std::int64_t stored = 0;
        {
            Statement s(*this, "SELECT last_seq_seen FROM trusted_peers WHERE device_id = ?;");
            s.bind(1, deviceId);
            if (!s.step())
                return false;
            stored = s.int64(0);
        }
        if (stored >= seq)
            return false;
        Statement u(*this, "UPDATE trusted_peers SET last_seq_seen = ? WHERE device_id = ?;");
        if (!u)
            return false;
        u.bind(1, seq);
        u.bind(2, deviceId);
        return u.run();
    });
}

std::int64_t Database::nextOutgoingSeq(const QString &deviceId)
{
    // Returns the stored next_seq_to_send and stores one more; an unknown device gives 1 and
    // nothing is written.
    return locked([&]() -> std::int64_t {
        std::int64_t value = 1;
        {
            Statement s(*this, "SELECT next_seq_to_send FROM trusted_peers WHERE device_id = ?;");
            s.bind(1, deviceId);
            if (!s.step())
                return 1;
            value = s.int64(0);
        }
        Statement u(*this, "UPDATE trusted_peers SET next_seq_to_send = ? WHERE device_id = ?;");
        u.bind(1, value + 1);
        u.bind(2, deviceId);
        u.run();
        return value;
    });
}

void Database::upsertPeerUsageDaily(const QString &deviceId, const QString &date, std::uint64_t downloadBytes,
                                    std::uint64_t uploadBytes)
{
    lockedWrite([&] {
        // Replaces the day's figures instead of adding to them, unlike upsertUsage.
        Statement s(*this, "INSERT INTO peer_usage_daily (device_id, date, download_bytes, upload_bytes) "
                           "VALUES (?, ?, ?, ?) ON CONFLICT(device_id, date) DO UPDATE SET "
                           "download_bytes = excluded.download_bytes, upload_bytes = excluded.upload_bytes;");
        s.bind(1, deviceId);
        s.bind(2, date);
        s.bindUnsigned(3, downloadBytes);
        s.bindUnsigned(4, uploadBytes);
        return s.run();
    });
}

// Must run inside locked(); the SQL must take a single bound parameter.
QList<PeerDailyUsage> Database::peerUsageRows(const char *sql, const QString &bound)
{
    QList<PeerDailyUsage> rows;
    Statement s(*this, sql);
    s.bind(1, bound);
    while (s.step())
        rows.append({s.text(0), s.text(1), s.uint64(2), s.uint64(3)});
    return rows;
}

QList<PeerDailyUsage> Database::peerUsageDaily(const QString &deviceId)
{
    return locked([&] {
        return peerUsageRows("SELECT device_id, date, download_bytes, upload_bytes FROM peer_usage_daily "
                             "WHERE device_id = ? ORDER BY date ASC;",
                             deviceId);
    });
}

QList<PeerDailyUsage> Database::allPeerUsage(const QString &date)
{
    return locked([&] {
        return peerUsageRows("SELECT device_id, date, download_bytes, upload_bytes FROM peer_usage_daily "
                             "WHERE date = ?;",
                             date);
    });
}

// Not locked; recordRouterSample and recordRouterReading call it inside lockedWrite.
bool Database::insertRouterSample(std::int64_t timestamp, std::uint64_t rawDownloadBytes, std::uint64_t rawUploadBytes,
                                  std::uint64_t rawMonthTotalBytes, std::int32_t epochID)
{
    Statement s(*this,
                "INSERT INTO router_samples (timestamp, raw_download_bytes, raw_upload_bytes, "
                "raw_month_total_bytes, epoch_id) VALUES (?, ?, ?, ?, ?);");
    s.bind(1, timestamp);
    s.bindUnsigned(2, rawDownloadBytes);
    s.bindUnsigned(3, rawUploadBytes);
    s.bindUnsigned(4, rawMonthTotalBytes);
    s.bindInt(5, epochID);
    return s.run();
}

bool Database::upsertReconciliation(const QString &date, std::uint64_t routerTotalBytes, std::uint64_t attributedBytes,
                                    std::uint64_t unattributedBytes, std::optional<double> coveragePercent)
{
    // A missing coverage value is stored as NULL.
    Statement s(*this,
                "INSERT INTO reconciliation_daily (date, router_total_bytes, attributed_bytes, "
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
    return s.run();
}

void Database::recordRouterSample(std::int64_t timestamp, std::uint64_t rawDownloadBytes,
                                  std::uint64_t rawUploadBytes, std::uint64_t rawMonthTotalBytes,
                                  std::int32_t epochID)
{
    lockedWrite([&] { return insertRouterSample(timestamp, rawDownloadBytes, rawUploadBytes, rawMonthTotalBytes, epochID); });
}

void Database::upsertReconciliationDaily(const QString &date, std::uint64_t routerTotalBytes,
                                         std::uint64_t attributedBytes, std::uint64_t unattributedBytes,
                                         std::optional<double> coveragePercent)
{
    lockedWrite([&] { return upsertReconciliation(date, routerTotalBytes, attributedBytes, unattributedBytes, coveragePercent); });
}

void Database::recordRouterReading(std::int64_t timestamp, std::uint64_t rawDownloadBytes, std::uint64_t rawUploadBytes,
                                   std::uint64_t rawMonthTotalBytes, std::int32_t epochID, const QString &date,
                                   std::uint64_t routerTotalBytes, std::uint64_t attributedBytes,
                                   std::uint64_t unattributedBytes, std::optional<double> coveragePercent)
{
    // The router sample and the day's reconciliation row commit together or not at all.
    lockedWrite([&] {
        return inTransaction([&] {
            return insertRouterSample(timestamp, rawDownloadBytes, rawUploadBytes, rawMonthTotalBytes, epochID)
                && upsertReconciliation(date, routerTotalBytes, attributedBytes, unattributedBytes, coveragePercent);
        });
    });
}

} // namespace brimly

#include "storage/SqliteConnection.h"

#include "platform/Logging.h"
#include "storage/SqliteStatement.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cstdio>
#include <utility>

namespace brimly {

DatabaseOpenError::DatabaseOpenError(const QString &path, const QString &reason)
    : std::runtime_error(QStringLiteral("Unable to open database at %1").arg(path).toStdString())
    , m_path(path)
    , m_reason(reason)
{
}

SqliteConnection::SqliteConnection(const QString &path, Access access)
    : m_path(path)
    , m_access(access)
{
    const int rc = openConnection();
    auto fail = [&](const QString &reason) {
        forgetStatements();
        if (m_db)
            sqlite3_close(m_db);
        m_db = nullptr;
        throw DatabaseOpenError(path, reason);
    };
    if (rc != SQLITE_OK)
        fail(QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc)));
    if (isReadOnly())
        return;
    // SQLite opens a write-protected file read-only without complaint; a usage database
    // that cannot record anything is an open failure.
    if (sqlite3_db_readonly(m_db, "main") == 1)
        fail(QStringLiteral("the file is read-only"));
    std::lock_guard lock(m_mutex);
    // Touch the file header now, so a file that is not a database is found before any
    // statement below could write to it.
    {
        SqliteStatement probe(*this, "SELECT count(*) FROM sqlite_master;");
        if (!probe.step() && !damaged())
            fail(QString::fromUtf8(sqlite3_errmsg(m_db)));
    }
    if (!damaged())
        configureConnection();
    if (damaged() && !moveAsideAndStartAgain())
        fail(QStringLiteral("the file is damaged and could not be moved aside: ") + m_errorMessage);
}

SqliteConnection::~SqliteConnection()
{
    forgetStatements();
    if (m_db)
        sqlite3_close(m_db);
}

int SqliteConnection::openConnection()
{
    const int flags = isReadOnly() ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const int rc
        = sqlite3_open_v2(QFile::encodeName(m_path).constData(), &m_db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    // Before anything reads the file: another process may hold it for a moment.
    if (m_db)
        sqlite3_busy_timeout(m_db, 5000);
    return rc;
}

sqlite3_stmt *SqliteConnection::prepare(const char *sql, CachedStatement **slot)
{
    *slot = nullptr;
    auto [entry, added] = m_statements.try_emplace(sql);
    CachedStatement &cached = entry->second;
    if (!added && !cached.inUse) {
        cached.inUse = true;
        *slot = &cached;
        return cached.statement;
    }
    // Either new, or already running further up the stack: the second use gets its own.
    sqlite3_stmt *statement = nullptr;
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

void SqliteConnection::release(sqlite3_stmt *statement, CachedStatement *slot)
{
    if (!slot) {
        sqlite3_finalize(statement);
        return;
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    slot->inUse = false;
}

void SqliteConnection::forgetStatements()
{
    for (auto &[sql, cached] : m_statements)
        sqlite3_finalize(cached.statement);
    m_statements.clear();
}

void SqliteConnection::configureConnection()
{
    m_error = SQLITE_OK;
    exec("PRAGMA journal_mode=WAL;");
    exec("PRAGMA synchronous=NORMAL;");
    for (const auto &schema : m_schemas)
        createTables(schema);
}

void SqliteConnection::createTables(std::span<const char *const> schema)
{
    // A failing statement is reported and the next one still runs.
    for (const char *statement : schema)
        exec(statement);
}

void SqliteConnection::defineTables(std::span<const char *const> schema, std::span<const char *const> reset)
{
    Operation operation(*this);
    m_schemas.push_back(schema);
    m_resetStatements.insert(m_resetStatements.end(), reset.begin(), reset.end());
    if (isReadOnly())
        return;
    createTables(schema);
    // A damaged file found only now is replaced like at any other operation; the new one
    // gets every owner's tables, these included.
    operation.recovered();
}

bool SqliteConnection::resetData()
{
    return lockedWrite([&] {
        bool ok = true;
        for (const char *sql : m_resetStatements)
            ok = exec(sql) && ok;
        return exec("VACUUM;") && ok;
    });
}

void SqliteConnection::setCorruptionRecoveredHandler(CorruptionHandler handler)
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

bool SqliteConnection::Failure::missingTable() const
{
    return (code & 0xff) == SQLITE_ERROR && message.startsWith(QLatin1String("no such table"));
}

std::optional<SqliteConnection::Failure> SqliteConnection::lastFailure() const
{
    if (m_error == SQLITE_OK)
        return std::nullopt;
    return Failure {m_error, m_errorMessage};
}

void SqliteConnection::noteError(int code)
{
    m_error = code;
    const char *message = m_db ? sqlite3_errmsg(m_db) : nullptr;
    m_errorMessage = message ? QString::fromUtf8(message) : QStringLiteral("unknown error");
}

bool SqliteConnection::damaged() const
{
    const int primary = m_error & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool SqliteConnection::exec(const char *sql)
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

bool SqliteConnection::execCached(const char *sql)
{
    SqliteStatement s(*this, sql);
    if (s.run())
        return true;
    reportWriteFailure();
    return false;
}

void SqliteConnection::rollback()
{
    // Quietly: the failure that led here is the one worth keeping.
    if (m_db && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
}

void SqliteConnection::reportWriteFailure()
{
    // Once per run of failures: a full disk would otherwise log every 30 seconds.
    if (m_writeFailing)
        return;
    m_writeFailing = true;
    qCWarning(lcUsage).noquote() << "SQLite error:" << m_errorMessage;
}

void SqliteConnection::reportWriteSuccess()
{
    if (!m_writeFailing)
        return;
    m_writeFailing = false;
    qCInfo(lcUsage).noquote() << "Usage database writes succeed again:" << m_path;
}

bool SqliteConnection::settleWrite(bool ok)
{
    // A failure that recovery is about to put right is not reported: the retry decides.
    if (m_error != SQLITE_OK && (damaged() || m_errorMessage.startsWith(QLatin1String("no such table"))))
        return ok;
    if (ok)
        reportWriteSuccess();
    else
        reportWriteFailure();
    return ok;
}

bool SqliteConnection::moveAsideAndStartAgain()
{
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
    for (int n = 2; QFileInfo::exists(target) || QFileInfo::exists(target + QStringLiteral("-wal")); ++n)
        target = m_path + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
    bool moved = QFile::rename(m_path, target);
    if (moved) {
        for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            if (QFileInfo::exists(m_path + suffix) && !QFile::rename(m_path + suffix, target + suffix))
                moved = false;
        }
    }
    const int rc = openConnection();
    if (!moved || rc != SQLITE_OK) {
        noteError(rc == SQLITE_OK ? SQLITE_CANTOPEN : rc);
        m_errorMessage = QStringLiteral("%1 (could not move %2 aside)").arg(reason, m_path);
        qCCritical(lcUsage).noquote() << "The usage database is damaged:" << m_errorMessage;
        return false;
    }
    configureConnection();
    const QString text
        = QStringLiteral("The usage database %1 was damaged (%2); it was moved to %3 and a new one started.")
              .arg(m_path, reason, target);
    // Standard error in any case; through the category when it is on (its handler prints there).
    if (lcUsage().isCriticalEnabled())
        qCCritical(lcUsage).noquote() << text;
    else
        std::fprintf(stderr, "%s\n", qUtf8Printable(text));
    m_movedTo = target;
    return true;
}

SqliteConnection::Operation::Operation(SqliteConnection &connection)
    : m_connection(connection)
    , m_lock(connection.m_mutex)
{
    m_connection.m_error = SQLITE_OK;
}

bool SqliteConnection::Operation::recovered()
{
    SqliteConnection &c = m_connection;
    // A connection that only reads changes nothing: its caller is told of the failure.
    if (c.isReadOnly() || c.m_error == SQLITE_OK)
        return false;
    if (c.damaged()) {
        if (!c.moveAsideAndStartAgain())
            return false;
    } else if (c.lastFailure()->missingTable()) {
        // The schema could not be created at open (a full disk) or a table was dropped.
        qCInfo(lcUsage).noquote() << "Creating missing tables:" << c.m_errorMessage;
        c.configureConnection();
    } else {
        return false;
    }
    c.m_error = SQLITE_OK;
    return true;
}

SqliteConnection::Operation::~Operation()
{
    SqliteConnection &c = m_connection;
    if (c.m_movedTo.isEmpty() || !c.m_corruptionHandler)
        return;
    const QString moved = std::exchange(c.m_movedTo, QString());
    const CorruptionHandler handler = c.m_corruptionHandler;
    m_lock.unlock();
    handler(moved);
}

} // namespace brimly

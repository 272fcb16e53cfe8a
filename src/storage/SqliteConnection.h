#pragma once

#include <QString>

#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace brimly {

// Thrown when a database file cannot be opened; what() is the user-facing text.
class DatabaseOpenError : public std::runtime_error {
public:
    DatabaseOpenError(const QString &path, const QString &reason);
    QString path() const { return m_path; }
    QString reason() const { return m_reason; }

private:
    QString m_path;
    QString m_reason;
};

// One SQLite connection shared by the subsystems that keep tables in the file. Every operation
// runs under one lock, so multi-statement operations never interleave. Each owner defines its
// tables here; on a writable connection a table found missing is created again and the
// operation retried once, and a file SQLite finds damaged is moved aside, a new one started in
// its place with every owner's tables, and the operation retried on it.
class SqliteConnection {
public:
    enum class Access { ReadWrite, ReadOnly };

    // ReadWrite creates the file if missing and sets WAL with synchronous NORMAL; ReadOnly
    // never creates, changes or moves the file, so it works beside a running instance.
    // Throws DatabaseOpenError.
    explicit SqliteConnection(const QString &path, Access access = Access::ReadWrite);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    QString path() const { return m_path; }
    bool isReadOnly() const { return m_access == Access::ReadOnly; }

    // Told the path the damaged file went to, after a new database was started in its place.
    // A move made while opening is reported as soon as the handler is set.
    using CorruptionHandler = std::function<void(const QString &movedTo)>;
    void setCorruptionRecoveredHandler(CorruptionHandler handler);

    // An owner's tables: `schema` ("IF NOT EXISTS") runs now and again whenever a table is
    // missing or a new file was started; `reset` is what resetData() runs for them. Both
    // must outlive the connection (string literals).
    void defineTables(std::span<const char *const> schema, std::span<const char *const> reset = {});
    // Runs every owner's reset statements in the order the owners were defined, then VACUUM.
    bool resetData();

    struct Failure {
        int code = 0;
        QString message;
        bool missingTable() const;
    };
    // Why the last operation failed, if it did (a terminal command says so instead of
    // printing an empty result). Read it on the thread that ran the operation.
    std::optional<Failure> lastFailure() const;

    // Runs one operation under the lock, with the recovery described above.
    template <typename Body> auto locked(Body body);
    // The same for a write: a failure is reported once until writes succeed again. True when
    // the body succeeded.
    template <typename Body> bool lockedWrite(Body body);

    // Inside an operation: BEGIN IMMEDIATE, the body, COMMIT; rolled back when any step fails.
    template <typename Body> bool inTransaction(Body body);
    // Inside an operation: runs one statement without parameters; a failure is reported.
    bool exec(const char *sql);

private:
    friend class SqliteStatement;
    struct CachedStatement {
        sqlite3_stmt *statement = nullptr;
        bool inUse = false;
    };
    // Holds the lock for one operation; hands a move made meanwhile to the handler after
    // the lock is released.
    class Operation {
    public:
        explicit Operation(SqliteConnection &connection);
        ~Operation();
        // After the body ran: true when it hit a missing table or a damaged file that was
        // put right, so the body should run once more.
        bool recovered();

    private:
        SqliteConnection &m_connection;
        std::unique_lock<std::mutex> m_lock;
    };

    int openConnection();
    // Prepared statements are kept for the life of the connection: preparing costs more than
    // running the short statements a write or a lookup is made of.
    sqlite3_stmt *prepare(const char *sql, CachedStatement **slot);
    void release(sqlite3_stmt *statement, CachedStatement *slot);
    void forgetStatements();
    void configureConnection();
    void createTables(std::span<const char *const> schema);
    bool execCached(const char *sql);
    void rollback();
    void noteError(int code);
    bool damaged() const;
    bool moveAsideAndStartAgain();
    bool settleWrite(bool ok);
    void reportWriteFailure();
    void reportWriteSuccess();

    QString m_path;
    Access m_access;
    sqlite3 *m_db = nullptr;
    std::unordered_map<std::string, CachedStatement> m_statements;
    std::mutex m_mutex;
    std::vector<std::span<const char *const>> m_schemas;
    std::vector<const char *> m_resetStatements;
    // Result of the last failing step of the running operation.
    int m_error = 0;
    QString m_errorMessage;
    // Writes are failing; reported once when it starts and once when it ends.
    bool m_writeFailing = false;
    // A move not yet told to the handler (it is called after the lock is released).
    QString m_movedTo;
    CorruptionHandler m_corruptionHandler;
};

template <typename Body> auto SqliteConnection::locked(Body body)
{
    Operation operation(*this);
    auto result = body();
    if (operation.recovered())
        result = body();
    return result;
}

template <typename Body> bool SqliteConnection::lockedWrite(Body body)
{
    // Judged after any retry, so a write that recovered is not reported as failing.
    return locked([&] { return settleWrite(body()); });
}

template <typename Body> bool SqliteConnection::inTransaction(Body body)
{
    if (!execCached("BEGIN IMMEDIATE;"))
        return false;
    const bool ok = body() && execCached("COMMIT;");
    if (!ok)
        rollback();
    return ok;
}

} // namespace brimly

#pragma once

#include "storage/SqliteConnection.h"

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

#include <cstdint>
#include <optional>

namespace brimly {

// One use of a prepared statement inside an operation of the connection, handed back to its
// cache (reset, bindings cleared) when it goes out of scope. A statement that failed to
// prepare is inert: binds do nothing and step() reports no row. Failures are noted on the
// connection so the operation can recover from a missing table or a damaged file.
class SqliteStatement {
public:
    SqliteStatement(SqliteConnection &connection, const char *sql)
        : m_connection(connection)
        , m_stmt(connection.prepare(sql, &m_slot))
    {
    }
    ~SqliteStatement() { m_connection.release(m_stmt, m_slot); }
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    explicit operator bool() const { return m_stmt != nullptr; }

    // Runs `sql` once with `values` bound in order, inside an operation of the connection;
    // true when it completed.
    template <typename... Values>
    static bool runOnce(SqliteConnection &connection, const char *sql, const Values &...values)
    {
        SqliteStatement s(connection, sql);
        s.bindAll(values...);
        return s.run();
    }

    // The same as a write of its own: under the connection's lock, with its recovery, a
    // failure reported.
    template <typename... Values>
    static bool write(SqliteConnection &connection, const char *sql, const Values &...values)
    {
        return connection.lockedWrite([&] { return runOnce(connection, sql, values...); });
    }

    // Binds the values to the parameters 1, 2, ... in order.
    template <typename... Values> void bindAll(const Values &...values)
    {
        int index = 0;
        (bind(++index, values), ...);
    }
    void bind(int index, std::int64_t value) { sqlite3_bind_int64(m_stmt, index, value); }
    void bind(int index, std::uint64_t value)
    {
        // Unsigned counts share the 64 bits of the signed column (two's complement).
        sqlite3_bind_int64(m_stmt, index, static_cast<sqlite3_int64>(value));
    }
    void bind(int index, int value) { sqlite3_bind_int(m_stmt, index, value); }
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
    template <typename T> void bind(int index, const std::optional<T> &value)
    {
        value ? bind(index, *value) : bindNull(index);
    }

    // True while a row is available.
    bool step() { return m_stmt && finish(sqlite3_step(m_stmt)) == SQLITE_ROW; }
    // Runs a statement that returns no rows; true when it completed.
    bool run() { return m_stmt && finish(sqlite3_step(m_stmt)) == SQLITE_DONE; }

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
    std::optional<std::int64_t> optionalInt64(int column) const
    {
        if (isNull(column))
            return std::nullopt;
        return int64(column);
    }
    QByteArray blob(int column) const
    {
        const void *p = sqlite3_column_blob(m_stmt, column);
        return p ? QByteArray(static_cast<const char *>(p), sqlite3_column_bytes(m_stmt, column)) : QByteArray();
    }

private:
    int finish(int rc)
    {
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            m_connection.noteError(rc);
        return rc;
    }

    SqliteConnection &m_connection;
    SqliteConnection::CachedStatement *m_slot = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
};

} // namespace brimly

#pragma once

#include <QFile>
#include <QString>

#include <sqlite3.h>

namespace brimly::test {

// The first column of the first row `sql` gives on its own connection to the file; -1 when it
// gives none (a missing table, say).
inline long long queryNumber(const QString &path, const char *sql)
{
    sqlite3 *raw = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &raw);
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(raw, sql, -1, &s, nullptr);
    long long n = -1;
    if (s && sqlite3_step(s) == SQLITE_ROW)
        n = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(raw);
    return n;
}

} // namespace brimly::test

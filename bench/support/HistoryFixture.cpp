/*
 * Builds a five-year-style usage database once in the temporary directory and reuses the file on
 * later calls with the same name. The app's own table classes create the schema first, and that
 * connection is closed before a raw SQLite handle bulk-inserts samples in one transaction. The
 * handle then derives daily and monthly totals from those samples, lets the caller add rows,
 * commits, and checkpoints the WAL into the main file.
 */
#include "HistoryFixture.h"

#include "apps/AppUsageTables.h"
#include "storage/SqliteConnection.h"
#include "usage/UsageTables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace brimly::bench {

QString historyDatabase(const QString &name, int years, std::int64_t end, const std::function<void(sqlite3 *)> &more)
{
    const QString path = QDir::tempPath() + QLatin1Char('/') + name + QStringLiteral(".sqlite3");
    // Only the name decides reuse, so a different `years` or `end` under an existing name returns
    // the old file unchanged.
    if (QFileInfo::exists(path))
        return path;
    {
        SqliteConnection connection(path);
        UsageTables usage(connection);
        AppUsageTables apps(connection);
    }
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_stmt *ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO samples (timestamp, interface, download_bytes, upload_bytes) VALUES (?, 'combined', ?, ?)",
                       -1, &ins, nullptr);
    // The step is 30 s, so five years gives 5 × 365 × 86400 / 30 = 5,256,000 rows.
    for (std::int64_t t = end - std::int64_t(years) * 365 * 86400; t < end; t += 30) {
        sqlite3_bind_int64(ins, 1, t);
        // The result varies with t but is repeatable: t % 7919 is 0 to 7918, so downloads range
        // from 150,000 to 252,934 bytes.
        sqlite3_bind_int64(ins, 2, 150'000 + (t % 7919) * 13);
        sqlite3_bind_int64(ins, 3, 20'000 + (t % 3571) * 3);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db,
                 "INSERT INTO daily_totals SELECT strftime('%Y-%m-%d', timestamp, 'unixepoch', 'localtime'), "
                 "SUM(download_bytes), SUM(upload_bytes) FROM samples GROUP BY 1;"
                 "INSERT INTO monthly_totals SELECT strftime('%Y-%m', timestamp, 'unixepoch', 'localtime'), "
                 "SUM(download_bytes), SUM(upload_bytes) FROM samples GROUP BY 1;",
                 nullptr, nullptr, nullptr);
    if (more)
        more(db);
    // The TRUNCATE checkpoint empties the WAL file, so the database file alone holds everything.
    sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return path;
}

} // namespace brimly::bench

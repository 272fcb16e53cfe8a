#pragma once

#include "usage/UsageTables.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class QIODevice;
class QTextStream;

namespace brimly {

// The daily history as comma-separated text, shared by the history screen's "Export CSV" and the
// command line. Needs only Qt Core and SQLite, so a headless binary can use it.
namespace CsvExporter {

// "date,download_bytes,upload_bytes,total_bytes", then one line per row in the given order,
// each ended by "\n".
QByteArray build(const QList<DailyTotal> &rows);

// Replaces `path` atomically; an existing file is left untouched when anything fails. Returns
// the reason on failure.
std::optional<QString> writeFile(const QString &path, const QByteArray &data);

// Every stored day, oldest first, read through a read-only connection that never creates,
// migrates or locks the database, so it works beside a running instance.
std::optional<QList<DailyTotal>> readDailyTotals(const QString &databasePath, QString *error);

} // namespace CsvExporter

// `--export-csv FILE`: writes the history of the database at `databasePath` to FILE, or to `out`
// when FILE is "-". Returns 0, or 1 after one plain line on `err`.
int exportCsvCommand(const QString &databasePath, const QString &file, QIODevice &out, QTextStream &err);

} // namespace brimly

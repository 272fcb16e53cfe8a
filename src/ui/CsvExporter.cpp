/*
 * Reads every daily total through a read-only SQLite connection, renders the rows as CSV with an
 * exact total column, and writes the text to a file through QSaveFile or to a given device.
 * exportCsvCommand chains readDailyTotals, build and the output step. Each failure becomes one
 * line on err and exit code 1.
 */
#include "ui/CsvExporter.h"

#include "storage/SqliteConnection.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>
#include <QTextStream>

namespace brimly {

namespace CsvExporter {

namespace {

// A date read from a damaged or edited database may hold anything; a field with a comma, quote
// or line break goes in quotes with its quotes doubled (RFC 4180), so it stays one field.
void appendField(QByteArray &text, const QString &value)
{
    const QByteArray field = value.toUtf8();
    if (!field.contains(',') && !field.contains('"') && !field.contains('\n') && !field.contains('\r')) {
        text += field;
        return;
    }
    text += '"';
    // Example: the value a"b,c is written as "a""b,c".
    text += QByteArray(field).replace('"', "\"\"");
    text += '"';
}

// Two 64-bit counts may add up past 64 bits; the total is written exactly, never wrapped.
void appendSum(QByteArray &text, std::uint64_t a, std::uint64_t b)
{
    // Widening before the addition keeps the carry: 2^64-1 plus 2^64-1 prints as
    // 36893488147419103230 rather than wrapping.
    unsigned __int128 sum = static_cast<unsigned __int128>(a) + b;
    char digits[40];
    int count = 0;
    // Digits come out least significant first and are emitted in reverse. The do-while makes a
    // zero sum print as 0, and 40 chars hold the 39 digits of any 128-bit value.
    do {
        digits[count++] = char('0' + int(sum % 10));
        sum /= 10;
    } while (sum != 0);
    while (count > 0)
        text += digits[--count];
}

} // namespace

QByteArray build(const QList<DailyTotal> &rows)
{
    QByteArray text("date,download_bytes,upload_bytes,total_bytes\n");
    // 48 bytes per row is only a reservation guess; longer rows still grow the array.
    text.reserve(text.size() + rows.size() * 48);
    for (const DailyTotal &row : rows) {
        appendField(text, row.date);
        text += ',';
        text += QByteArray::number(quint64(row.download));
        text += ',';
        text += QByteArray::number(quint64(row.upload));
        text += ',';
        appendSum(text, row.download, row.upload);
        text += '\n';
    }
    return text;
}

std::optional<QString> writeFile(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    // Unbuffered, so a short write (a full disk, a size limit) shows here: a buffered QSaveFile
    // commits a truncated file as a success.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    // write may accept fewer bytes than asked, so the loop resumes from the offset until
    // everything is written.
    for (qint64 written = 0; written < data.size();) {
        const qint64 n = file.write(data.constData() + written, data.size() - written);
        if (n <= 0) {
            const QString reason = file.errorString();
            // Discarding the temporary file means no commit happens, and the target keeps its old
            // content.
            file.cancelWriting();
            return reason;
        }
        written += n;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

std::optional<QList<DailyTotal>> readDailyTotals(const QString &databasePath, QString *error)
{
    // error must point to a valid string; every failing path writes to it. A missing file is
    // reported before any connection is opened.
    if (!QFileInfo(databasePath).isFile()) {
        *error = QStringLiteral("No usage history at %1").arg(databasePath);
        return std::nullopt;
    }
    try {
        // Opening can throw DatabaseOpenError, which the catch below turns into the same message
        // shape as a failed query.
        SqliteConnection connection(databasePath, SqliteConnection::Access::ReadOnly);
        QList<DailyTotal> rows = UsageTables(connection).allDailyTotals();
        // Rows are returned only when the connection records no failure after the query.
        if (const std::optional<SqliteConnection::Failure> failure = connection.lastFailure()) {
            *error = QStringLiteral("Cannot read %1: %2").arg(databasePath, failure->message);
            return std::nullopt;
        }
        return rows;
    } catch (const DatabaseOpenError &e) {
        *error = QStringLiteral("Cannot read %1: %2").arg(databasePath, e.reason());
        return std::nullopt;
    }
}

} // namespace CsvExporter

int exportCsvCommand(const QString &databasePath, const QString &file, QIODevice &out, QTextStream &err)
{
    QString error;
    const auto rows = CsvExporter::readDailyTotals(databasePath, &error);
    if (!rows) {
        err << error << Qt::endl;
        return 1;
    }
    const QByteArray text = CsvExporter::build(*rows);
    if (file == QLatin1String("-")) {
        if (out.write(text) != text.size()) {
            err << QStringLiteral("Cannot write to standard output: %1").arg(out.errorString()) << Qt::endl;
            return 1;
        }
        // Only a QFileDevice is flushed, so buffered data that fails to reach the file is reported
        // before 0 is returned.
        if (auto *device = qobject_cast<QFileDevice *>(&out); device && !device->flush()) {
            err << QStringLiteral("Cannot write to standard output: %1").arg(device->errorString()) << Qt::endl;
            return 1;
        }
        return 0;
    }
    if (const auto failure = CsvExporter::writeFile(file, text)) {
        err << QStringLiteral("Cannot write %1: %2").arg(file, *failure) << Qt::endl;
        return 1;
    }
    return 0;
}

} // namespace brimly

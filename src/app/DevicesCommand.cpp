/*
 * Prints the paired devices stored in the usage database, with the traffic each one reported for
 * the current day, either as indented text or as one JSON line. devicesCommand turns the given
 * time into a day key. readDevices opens the database read-only and asks the peer tables for the
 * peers with usage on that day. asJson or the text branch then formats the rows. A missing
 * database file or a missing peers table gives an empty list, and only an open or query failure
 * gives exit status 1. The output goes out in one write and is flushed, so a failed write is
 * reported as well.
 */
#include "app/DevicesCommand.h"

#include "storage/SqliteConnection.h"
#include "sync/PeerTables.h"
#include "usage/ByteFormatter.h"
#include "usage/UsageTables.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <optional>

namespace brimly {

namespace {

using DeviceRow = PeerDayRow;

// Nothing when the file cannot be read; an empty list when it has no pairings (or none yet).
std::optional<QList<DeviceRow>> readDevices(const QString &databasePath, const QString &today, QString *error)
{
    // A database file that was never created only means nothing has been paired yet, so this is an
    // empty list, not an error.
    if (!QFileInfo(databasePath).isFile())
        return QList<DeviceRow>();
    try {
        SqliteConnection connection(databasePath, SqliteConnection::Access::ReadOnly);
        PeerTables peers(connection);
        QList<DeviceRow> rows = peers.peersWithUsageOn(today);
        // The rows alone do not show whether the query worked; the connection's last failure
        // decides whether they are returned.
        const std::optional<SqliteConnection::Failure> failure = connection.lastFailure();
        // A database from before pairing existed has no peers table yet.
        if (!failure || failure->missingTable())
            return failure ? QList<DeviceRow>() : rows;
        *error = QStringLiteral("Cannot read %1: %2").arg(databasePath, failure->message);
    } catch (const DatabaseOpenError &e) {
        *error = QStringLiteral("Cannot read %1: %2").arg(databasePath, e.reason());
    }
    // Reached only after error has been filled, either from a failure other than a missing table
    // or from the open exception.
    return std::nullopt;
}

QString amount(std::uint64_t bytes)
{
    // Gives the formatted size followed by the exact count, so the text output keeps the precise
    // figure.
    return QStringLiteral("%1 (%2 bytes)").arg(ByteFormatter::string(bytes)).arg(bytes);
}

QByteArray asJson(const QList<DeviceRow> &rows, const QString &today)
{
    QJsonArray devices;
    for (const DeviceRow &row : rows) {
        // Absent host or last-seen time becomes JSON null rather than a missing key, so every
        // device object carries the same keys.
        QJsonObject device {{QStringLiteral("deviceId"), row.deviceId},
                            {QStringLiteral("deviceName"), row.deviceName},
                            {QStringLiteral("platform"), row.platform},
                            {QStringLiteral("lastKnownHost"), row.lastKnownHost ? QJsonValue(*row.lastKnownHost) : QJsonValue()},
                            {QStringLiteral("lastSeenAt"), row.lastSeenAt ? QJsonValue(qint64(*row.lastSeenAt)) : QJsonValue()}};
        // Byte counts stay exact: JSON numbers are doubles to most readers, so they are text
        // only above 2^53, which no day reaches.
        device.insert(QStringLiteral("today"),
                      row.usage ? QJsonValue(QJsonObject {{QStringLiteral("downloadBytes"), qint64(row.usage->first)},
                                                          {QStringLiteral("uploadBytes"), qint64(row.usage->second)}})
                                : QJsonValue());
        devices.append(device);
    }
    // The top-level "date" ties each device's "today" figures to the day they were read for;
    // compact output keeps the whole result on one line.
    return QJsonDocument(QJsonObject {{QStringLiteral("date"), today}, {QStringLiteral("devices"), devices}})
               .toJson(QJsonDocument::Compact)
        + '\n';
}

} // namespace

int devicesCommand(const QString &databasePath, bool json, std::int64_t now, std::FILE *out, std::FILE *err)
{
    // The day key comes from the passed-in time, not a fresh clock reading, so the rows are read
    // for the same day that "date" reports.
    const QString today = UsageTables::dayKey(now);
    QString error;
    const std::optional<QList<DeviceRow>> rows = readDevices(databasePath, today, &error);
    if (!rows) {
        std::fprintf(err, "%s\n", qUtf8Printable(error));
        return 1;
    }
    QByteArray text;
    if (json) {
        text = asJson(*rows, today);
    } else if (rows->isEmpty()) {
        // This text is printed only in text mode; JSON mode prints an empty devices array instead.
        text = "No paired devices. Pair one with: brimly --headless --pair-show-code\n";
    } else {
        QStringList lines;
        for (const DeviceRow &row : *rows) {
            // A blank line separates device blocks, and none comes before the first one.
            if (!lines.isEmpty())
                lines << QString();
            lines << QStringLiteral("%1 (%2)").arg(row.deviceName, row.platform);
            lines << QStringLiteral("  id:         %1").arg(row.deviceId);
            lines << QStringLiteral("  address:    %1").arg(row.lastKnownHost.value_or(QStringLiteral("unknown")));
            lines << QStringLiteral("  last seen:  %1")
                         .arg(row.lastSeenAt ? QDateTime::fromSecsSinceEpoch(*row.lastSeenAt).toString(
                                                   QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                             : QStringLiteral("never"));
            if (row.usage) {
                lines << QStringLiteral("  today:      download %1, upload %2")
                             .arg(amount(row.usage->first), amount(row.usage->second));
            } else {
                lines << QStringLiteral("  today:      no report yet");
            }
        }
        text = lines.join(QLatin1Char('\n')).toUtf8() + '\n';
    }
    // A short write or a failed flush both end with exit status 1 and a message on err, even
    // though the text may be partly out.
    if (std::fwrite(text.constData(), 1, size_t(text.size()), out) != size_t(text.size()) || std::fflush(out) != 0) {
        std::fprintf(err, "Cannot write to standard output.\n");
        return 1;
    }
    return 0;
}

} // namespace brimly

#include "app/DevicesCommand.h"

#include "usage/ByteFormatter.h"
#include "usage/Database.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <sqlite3.h>

#include <optional>

namespace brimly {

namespace {

struct DeviceRow {
    QString deviceId;
    QString deviceName;
    QString platform;
    std::optional<QString> lastKnownHost;
    std::optional<std::int64_t> lastSeenAt;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> today;
};

QString columnText(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return QString::fromUtf8(text ? text : "");
}

// Nothing when the file cannot be read; an empty list when it has no pairings (or none yet).
std::optional<QList<DeviceRow>> readDevices(const QString &databasePath, const QString &today, QString *error)
{
    QList<DeviceRow> rows;
    if (!QFileInfo(databasePath).isFile())
        return rows;
    sqlite3 *db = nullptr;
    const auto fail = [&](const QString &what) -> std::optional<QList<DeviceRow>> {
        *error = QStringLiteral("Cannot read %1: %2").arg(databasePath, what);
        sqlite3_close(db);
        return std::nullopt;
    };
    if (sqlite3_open_v2(QFile::encodeName(databasePath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return fail(QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory"));
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt *statement = nullptr;
    const char *sql = "SELECT p.device_id, p.device_name, p.platform, p.last_known_host, p.last_seen_at, "
                      "u.download_bytes, u.upload_bytes FROM trusted_peers p "
                      "LEFT JOIN peer_usage_daily u ON u.device_id = p.device_id AND u.date = ?1 "
                      "ORDER BY p.paired_at ASC, p.device_id ASC;";
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        // A database from before pairing existed has no peers table yet.
        if (QString::fromUtf8(sqlite3_errmsg(db)).contains(QLatin1String("no such table"))) {
            sqlite3_close(db);
            return rows;
        }
        return fail(QString::fromUtf8(sqlite3_errmsg(db)));
    }
    const QByteArray day = today.toUtf8();
    sqlite3_bind_text(statement, 1, day.constData(), int(day.size()), SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        DeviceRow row;
        row.deviceId = columnText(statement, 0);
        row.deviceName = columnText(statement, 1);
        row.platform = columnText(statement, 2);
        if (sqlite3_column_type(statement, 3) != SQLITE_NULL)
            row.lastKnownHost = columnText(statement, 3);
        if (sqlite3_column_type(statement, 4) != SQLITE_NULL)
            row.lastSeenAt = sqlite3_column_int64(statement, 4);
        if (sqlite3_column_type(statement, 5) != SQLITE_NULL)
            row.today = std::pair {std::uint64_t(sqlite3_column_int64(statement, 5)),
                                   std::uint64_t(sqlite3_column_int64(statement, 6))};
        rows.append(row);
    }
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE)
        return fail(QString::fromUtf8(sqlite3_errmsg(db)));
    sqlite3_close(db);
    return rows;
}

QString amount(std::uint64_t bytes)
{
    return QStringLiteral("%1 (%2 bytes)").arg(ByteFormatter::string(bytes)).arg(bytes);
}

QByteArray asJson(const QList<DeviceRow> &rows, const QString &today)
{
    QJsonArray devices;
    for (const DeviceRow &row : rows) {
        QJsonObject device {{QStringLiteral("deviceId"), row.deviceId},
                            {QStringLiteral("deviceName"), row.deviceName},
                            {QStringLiteral("platform"), row.platform},
                            {QStringLiteral("lastKnownHost"), row.lastKnownHost ? QJsonValue(*row.lastKnownHost) : QJsonValue()},
                            {QStringLiteral("lastSeenAt"), row.lastSeenAt ? QJsonValue(qint64(*row.lastSeenAt)) : QJsonValue()}};
        // Byte counts stay exact: JSON numbers are doubles to most readers, so they are text
        // only above 2^53, which no day reaches.
        device.insert(QStringLiteral("today"),
                      row.today ? QJsonValue(QJsonObject {{QStringLiteral("downloadBytes"), qint64(row.today->first)},
                                                          {QStringLiteral("uploadBytes"), qint64(row.today->second)}})
                                : QJsonValue());
        devices.append(device);
    }
    return QJsonDocument(QJsonObject {{QStringLiteral("date"), today}, {QStringLiteral("devices"), devices}})
               .toJson(QJsonDocument::Compact)
        + '\n';
}

} // namespace

int devicesCommand(const QString &databasePath, bool json, std::int64_t now, std::FILE *out, std::FILE *err)
{
    const QString today = Database::dayKey(now);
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
        text = "No paired devices. Pair one with: brimly --headless --pair-show-code\n";
    } else {
        QStringList lines;
        for (const DeviceRow &row : *rows) {
            if (!lines.isEmpty())
                lines << QString();
            lines << QStringLiteral("%1 (%2)").arg(row.deviceName, row.platform);
            lines << QStringLiteral("  id:         %1").arg(row.deviceId);
            lines << QStringLiteral("  address:    %1").arg(row.lastKnownHost.value_or(QStringLiteral("unknown")));
            lines << QStringLiteral("  last seen:  %1")
                         .arg(row.lastSeenAt ? QDateTime::fromSecsSinceEpoch(*row.lastSeenAt).toString(
                                                   QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                             : QStringLiteral("never"));
            if (row.today) {
                lines << QStringLiteral("  today:      download %1, upload %2")
                             .arg(amount(row.today->first), amount(row.today->second));
            } else {
                lines << QStringLiteral("  today:      no report yet");
            }
        }
        text = lines.join(QLatin1Char('\n')).toUtf8() + '\n';
    }
    if (std::fwrite(text.constData(), 1, size_t(text.size()), out) != size_t(text.size()) || std::fflush(out) != 0) {
        std::fprintf(err, "Cannot write to standard output.\n");
        return 1;
    }
    return 0;
}

} // namespace brimly

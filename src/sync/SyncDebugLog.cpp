/*
 * Appends one UTC-timestamped line per call to the sync log, creating the data directory each
 * time; the file is reopened for each write, and a failed open silently drops the line.
 */
#include "sync/SyncDebugLog.h"

#include "platform/AppPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace brimly::SyncDebugLog {

QString path()
{
    return AppPaths::dataDirectory() + QStringLiteral("/sync.log");
}

void write(const QString &message)
{
    QDir().mkpath(AppPaths::dataDirectory());
    const QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8() + ' '
        + message.toUtf8() + '\n';
    QFile file(path());
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line);
}

} // namespace brimly::SyncDebugLog

/*
 * Derives the application's per-user folders from Qt's generic writable data and config locations
 * by appending fixed subfolders. The legacy rename acts only when the current data folder is
 * missing and the old path is a directory, and its result is not checked here.
 */
#include "platform/AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace brimly::AppPaths {

QString applicationSupportDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString dataDirectory()
{
    return applicationSupportDirectory() + QStringLiteral("/Brimly");
}

void moveLegacyDataDirectory()
{
    const QString current = dataDirectory();
    const QString legacy = applicationSupportDirectory() + QStringLiteral("/Torvanel");
    // A failed move is left to the database open that follows.
    if (!QFileInfo::exists(current) && QFileInfo(legacy).isDir())
        QDir().rename(legacy, current);
}

QString configDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Brimly");
}

QString autostartDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart");
}

} // namespace brimly::AppPaths

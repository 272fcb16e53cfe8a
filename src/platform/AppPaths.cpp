#include "platform/AppPaths.h"

#include <QDir>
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

#include "platform/linux/LogindSleepWatcher.h"

#include <QDBusConnection>

namespace brimly {

LogindSleepWatcher::LogindSleepWatcher(QObject *parent)
    : LogindSleepWatcher(QDBusConnection::systemBus(), parent)
{
}

LogindSleepWatcher::LogindSleepWatcher(QDBusConnection bus, QObject *parent)
    : QObject(parent)
{
    if (!bus.isConnected())
        return;
    m_connected = bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                              QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                              this, SLOT(prepareForSleep(bool)));
}

void LogindSleepWatcher::prepareForSleep(bool start)
{
    if (start)
        Q_EMIT aboutToSleep();
    else
        Q_EMIT resumed();
}

} // namespace brimly

/*
 * Implements the fake server's D-Bus side. start exports this object's slots and signals at the
 * standard object path and then claims the service name. stop releases both in the reverse order,
 * and only after a successful start. Each Notify call is appended to calls together with a fresh
 * id taken from m_nextId.
 */
#include "FakeNotificationServer.h"

namespace brimly::test {

FakeNotificationServer::FakeNotificationServer(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

FakeNotificationServer::~FakeNotificationServer()
{
    stop();
}

bool FakeNotificationServer::start()
{
    // The object is exported before the name is claimed, so a client that sees the name can call
    // Notify at once.
    if (!m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals))
        return false;
    m_started = m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    return m_started;
}

void FakeNotificationServer::stop()
{
    if (!m_started)
        return;
    m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    m_bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    m_started = false;
}

uint FakeNotificationServer::Notify(const QString &appName, uint replacesId, const QString &appIcon,
                                    const QString &summary, const QString &body, const QStringList &actions,
                                    const QVariantMap &hints, int expireTimeout)
{
    // Ids count up from the starting value of m_nextId and are never reused by one server, so a
    // test can match an id to its recorded call.
    const uint id = m_nextId++;
    calls.append({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout, id});
    return id;
}

QStringList FakeNotificationServer::GetCapabilities()
{
    // The counter lets a test check how often the centre asks for capabilities.
    ++capabilityQueries;
    return capabilities;
}

void FakeNotificationServer::CloseNotification(uint id)
{
    // Reason 3 is, in the freedesktop notification spec, a notification closed by a
    // CloseNotification call.
    Q_EMIT NotificationClosed(id, 3);
}

} // namespace brimly::test

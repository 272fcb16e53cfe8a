/*
 * Mirrors NetworkManager's devices and their active connections into a sorted list of managed
 * links, read asynchronously over D-Bus. Every request goes through ask, which counts pending
 * answers and tags each with a generation, so answers from before the service left the bus are
 * dropped. A device answer can start a connection request, and a Wi-Fi connection answer starts an
 * SSID request, so the count stays above zero until the whole chain has answered; answered then
 * publishes. Signal handlers patch the cached devices and connections in place and call publish,
 * which emits changed only when the list differs or the call is forced.
 */
#include "platform/linux/NetworkManagerConnections.h"

#include "platform/Logging.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <algorithm>

namespace brimly {

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kManager = QStringLiteral("org.freedesktop.NetworkManager");
const QString kDevice = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kActive = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kAccessPoint = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kNoObject = QStringLiteral("/");
const QString kEthernet = QStringLiteral("802-3-ethernet");
const QString kWifi = QStringLiteral("802-11-wireless");

constexpr uint kDeviceUnmanaged = 10;  // NM_DEVICE_STATE_UNMANAGED; 0 is "unknown"
constexpr uint kExternal = 0x80;       // NM_ACTIVATION_STATE_FLAG_EXTERNAL
constexpr int kRestartGraceMs = 30000; // a restart of NetworkManager takes a few seconds

// Guessed values count the same as definite ones, so a guessed yes is reported as metered; every
// other value maps to unknown.
MeteredState meteredState(uint value)
{
    switch (value) {
    case 1: // NM_METERED_YES
    case 3: // NM_METERED_GUESS_YES
        return MeteredState::yes;
    case 2: // NM_METERED_NO
    case 4: // NM_METERED_GUESS_NO
        return MeteredState::no;
    default:
        return MeteredState::unknown;
    }
}

// PPPoE is grouped with Ethernet as wired, GSM and CDMA as mobile broadband, and WireGuard with
// VPN; any unrecognised type is other.
NetworkType networkType(const QString &connectionType)
{
    if (connectionType == kEthernet || connectionType == QLatin1String("pppoe"))
        return NetworkType::wired;
    if (connectionType == kWifi)
        return NetworkType::wifi;
    if (connectionType == QLatin1String("gsm") || connectionType == QLatin1String("cdma"))
        return NetworkType::mobileBroadband;
    if (connectionType == QLatin1String("vpn") || connectionType == QLatin1String("wireguard"))
        return NetworkType::vpn;
    return NetworkType::other;
}

// Builds, but does not send, a Properties.GetAll call on one object for one interface; the reply
// is a map from property name to variant.
QDBusMessage getAll(const QString &path, const QString &interface)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, path, kProperties, QStringLiteral("GetAll"));
    call << interface;
    return call;
}

} // namespace

NetworkManagerConnections::NetworkManagerConnections(QObject *parent)
    : NetworkManagerConnections(QDBusConnection::systemBus(), parent)
{
}

NetworkManagerConnections::NetworkManagerConnections(QDBusConnection bus, QObject *parent)
    : NetworkConnectionManager(parent)
    , m_bus(bus)
{
    // With no bus connection no answer will ever come, so the state counts as settled at once with
    // no links, nothing is subscribed and isRunning stays false.
    if (!m_bus.isConnected()) {
        m_settled = true;
        return;
    }
    m_bus.connect(kService, kPath, kManager, QStringLiteral("DeviceAdded"), this, SLOT(deviceAdded(QDBusObjectPath)));
    m_bus.connect(kService, kPath, kManager, QStringLiteral("DeviceRemoved"), this,
                  SLOT(deviceRemoved(QDBusObjectPath)));
    // Any path: every device and active connection object.
    m_bus.connect(kService, QString(), kDevice, QStringLiteral("StateChanged"), this,
                  SLOT(deviceStateChanged(uint, uint, uint, QDBusMessage)));
    // The argument match {kDevice} passes only PropertiesChanged signals whose first argument is
    // the Device interface, so device changes and active connection changes reach separate slots.
    m_bus.connect(kService, QString(), kProperties, QStringLiteral("PropertiesChanged"), {kDevice}, QString(), this,
                  SLOT(devicePropertiesChanged(QString, QVariantMap, QStringList, QDBusMessage)));
    m_bus.connect(kService, QString(), kProperties, QStringLiteral("PropertiesChanged"), {kActive}, QString(), this,
                  SLOT(connectionPropertiesChanged(QString, QVariantMap, QStringList, QDBusMessage)));

    // Started when the service loses its owner; if no owner returns within the grace period, the
    // now empty state is settled and forced out, so listeners hear of it even when the list was
    // already empty.
    m_gone.setSingleShot(true);
    m_gone.setInterval(kRestartGraceMs);
    connect(&m_gone, &QTimer::timeout, this, [this] {
        m_settled = true;
        publish(true);
    });
    m_watcher = new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) {
                // A new owner means the service is on the bus again: the grace timer is cancelled
                // and everything is read afresh.
                if (!newOwner.isEmpty()) {
                    m_gone.stop();
                    reload();
                    return;
                }
                // The cache is dropped and pending answers invalidated, but m_links is left
                // untouched; with settled cleared publish stays silent, so the last links remain
                // visible during a restart.
                forget();
                m_running = false;
                m_settled = false;
                m_gone.start();
            });
    reload();
}

void NetworkManagerConnections::forget()
{
    ++m_generation;
    m_pending = 0;
    m_devices.clear();
    m_connections.clear();
}

void NetworkManagerConnections::reload()
{
    forget();
    // Cleared so signals arriving while the new device list is read cannot publish a partial
    // state.
    m_settled = false;
    ask(QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("GetDevices")),
        [this](const QDBusPendingCall &answer) {
            QDBusPendingReply<QList<QDBusObjectPath>> reply = answer;
            // Any error counts as not running; ServiceUnknown, where NetworkManager is simply
            // absent, is not logged. After the return answered still runs and, with nothing else
            // pending, settles on an empty list.
            m_running = !reply.isError();
            if (reply.isError()) {
                if (reply.error().type() != QDBusError::ServiceUnknown)
                    qCWarning(lcUsage).noquote()
                        << "NetworkManager did not list its devices; networks are told apart by gateway:"
                        << reply.error().message();
                return;
            }
            // Each device gets its own request, asked before this handler returns, so the count
            // rises before answered lowers it: three devices take pending from 1 to 4, then
            // answered brings it to 3.
            for (const QDBusObjectPath &path : reply.value())
                fetchDevice(path.path());
        });
}

void NetworkManagerConnections::ask(const QDBusMessage &call, std::function<void(const QDBusPendingCall &)> handle)
{
    // Raised before the call is sent; only answers of the current generation lower it again.
    ++m_pending;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, handle = std::move(handle), generation = m_generation](QDBusPendingCallWatcher *w) {
                // deleteLater rather than delete, because the watcher is the sender of the signal
                // being handled.
                w->deleteLater();
                // Stale answers neither run their handler nor touch m_pending, which forget has
                // already reset.
                if (generation != m_generation)
                    return; // asked before NetworkManager left the bus
                handle(*w);
                // The handler may itself call ask and raise the count first, so the count reaches
                // zero only after the last chained request.
                answered();
            });
}

void NetworkManagerConnections::fetchDevice(const QString &path)
{
    // An error drops the entry; otherwise operator[] creates the entry if it is new and applies
    // the full property map.
    ask(getAll(path, kDevice), [this, path](const QDBusPendingCall &answer) {
        QDBusPendingReply<QVariantMap> reply = answer;
        if (reply.isError())
            m_devices.remove(path); // gone meanwhile
        else
            applyDevice(m_devices[path], reply.value());
    });
}

void NetworkManagerConnections::fetchConnection(const QString &path)
{
    // The empty entry lets applyDevice's contains check stop a second request for the same path
    // while the first is in flight.
    m_connections.insert(path, Connection {}); // asked for once, filled in by the answer
    ask(getAll(path, kActive), [this, path](const QDBusPendingCall &answer) {
        QDBusPendingReply<QVariantMap> reply = answer;
        if (reply.isError()) {
            m_connections.remove(path);
            return;
        }
        const QVariantMap properties = reply.value();
        Connection &connection = m_connections[path];
        connection.id = properties.value(QStringLiteral("Id")).toString();
        connection.uuid = properties.value(QStringLiteral("Uuid")).toString();
        connection.type = properties.value(QStringLiteral("Type")).toString();
        connection.stateFlags = properties.value(QStringLiteral("StateFlags")).toUInt();
        // Stored as a Wi-Fi connection's access point; "/" means none, so the SSID is asked only
        // for a real path.
        const QString accessPoint =
            qvariant_cast<QDBusObjectPath>(properties.value(QStringLiteral("SpecificObject"))).path();
        if (connection.type == kWifi && !accessPoint.isEmpty() && accessPoint != kNoObject)
            fetchSsid(path, accessPoint);
    });
}

void NetworkManagerConnections::fetchSsid(const QString &connectionPath, const QString &accessPointPath)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, accessPointPath, kProperties, QStringLiteral("Get"));
    call << kAccessPoint << QStringLiteral("Ssid");
    // The connection is looked up again when the answer comes, since it may have been removed
    // meanwhile; on an error the SSID stays empty.
    ask(call, [this, connectionPath](const QDBusPendingCall &answer) {
        QDBusPendingReply<QDBusVariant> reply = answer;
        const auto connection = m_connections.find(connectionPath);
        if (!reply.isError() && connection != m_connections.end())
            connection->ssid = reply.value().variant().toByteArray();
    });
}

void NetworkManagerConnections::applyDevice(Device &device, const QVariantMap &properties)
{
    // Only keys present are applied, so one routine serves both a full GetAll map and the partial
    // map of a PropertiesChanged signal.
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        if (it.key() == QLatin1String("Interface"))
            device.interfaceName = it.value().toString();
        else if (it.key() == QLatin1String("IpInterface"))
            device.ipInterfaceName = it.value().toString();
        else if (it.key() == QLatin1String("State"))
            device.state = it.value().toUInt();
        else if (it.key() == QLatin1String("Metered"))
            device.metered = it.value().toUInt();
        else if (it.key() == QLatin1String("ActiveConnection"))
            device.connection = qvariant_cast<QDBusObjectPath>(it.value()).path();
    }
    // A newly seen active connection is fetched. Its request raises the pending count, so a
    // publish that follows from a signal handler returns early until the answer arrives.
    if (!device.connection.isEmpty() && device.connection != kNoObject && !m_connections.contains(device.connection))
        fetchConnection(device.connection);
}

void NetworkManagerConnections::answered()
{
    // Other answers are still outstanding.
    if (--m_pending > 0)
        return;
    // The first publish after a reload is forced, so listeners learn the state has settled even
    // when the links equal the previous ones.
    const bool settling = !m_settled;
    m_settled = true;
    publish(settling);
}

void NetworkManagerConnections::deviceAdded(const QDBusObjectPath &path)
{
    // Read asynchronously; its link appears once the answer, and any connection request it starts,
    // has come.
    fetchDevice(path.path());
}

void NetworkManagerConnections::deviceRemoved(const QDBusObjectPath &path)
{
    // Its connection entry is pruned by publish once no remaining device refers to it.
    m_devices.remove(path.path());
    publish();
}

void NetworkManagerConnections::deviceStateChanged(uint newState, uint, uint, const QDBusMessage &message)
{
    const auto device = m_devices.find(message.path());
    if (device == m_devices.end())
        return; // not listed yet: its answer will carry the state
    // publish may now add or drop the link, since devices at or below the unmanaged state are
    // skipped.
    device->state = newState;
    publish();
}

void NetworkManagerConnections::devicePropertiesChanged(const QString &, const QVariantMap &changed, const QStringList &,
                                                        const QDBusMessage &message)
{
    const auto device = m_devices.find(message.path());
    if (device == m_devices.end())
        return;
    applyDevice(*device, changed);
    publish();
}

void NetworkManagerConnections::connectionPropertiesChanged(const QString &, const QVariantMap &changed,
                                                            const QStringList &, const QDBusMessage &message)
{
    const auto connection = m_connections.find(message.path());
    if (connection == m_connections.end())
        return;
    // Only Id and StateFlags are followed; Uuid, Type and SSID keep their first-read values.
    if (changed.contains(QStringLiteral("Id")))
        connection->id = changed.value(QStringLiteral("Id")).toString();
    if (changed.contains(QStringLiteral("StateFlags")))
        connection->stateFlags = changed.value(QStringLiteral("StateFlags")).toUInt();
    publish();
}

void NetworkManagerConnections::publish(bool force)
{
    // Half-answered states are never shown: the last answer publishes.
    if (m_pending > 0 || !m_settled)
        return;
    QList<ManagedLink> links;
    for (const Device &device : std::as_const(m_devices)) {
        // Devices in state 0 through unmanaged, and those without an interface name, are skipped;
        // every state above unmanaged counts, whether or not the device is connected.
        if (device.state <= kDeviceUnmanaged || device.interfaceName.isEmpty())
            continue;
        ManagedLink link;
        link.interfaceName = device.interfaceName;
        // Left empty unless it differs, so an empty ipInterfaceName means the IP runs on the
        // device interface itself.
        if (device.ipInterfaceName != device.interfaceName)
            link.ipInterfaceName = device.ipInterfaceName;
        link.metered = meteredState(device.metered);
        // A device whose connection is "/" has no entry here, so its link is published without
        // connection fields.
        const auto connection = m_connections.constFind(device.connection);
        if (connection != m_connections.cend()) {
            if (connection->stateFlags & kExternal)
                continue; // configured by something else: told apart by its gateway
            link.connectionId = connection->id;
            link.connectionUuid = connection->uuid;
            link.type = networkType(connection->type);
            // Set only for Ethernet profiles; PPPoE, though wired, does not get it.
            link.appliesToAnyNetwork = connection->type == kEthernet;
            link.ssid = connection->ssid;
        }
        links.append(link);
    }
    // Sorted by interface name, so hash order cannot make the equality check below report a
    // change.
    std::sort(links.begin(), links.end(),
              [](const ManagedLink &a, const ManagedLink &b) { return a.interfaceName < b.interfaceName; });
    // Active connections no device carries any more are not kept.
    m_connections.removeIf([this](const auto &entry) {
        return std::none_of(m_devices.cbegin(), m_devices.cend(),
                            [&](const Device &device) { return device.connection == entry.key(); });
    });
    if (links == m_links && !force)
        return;
    m_links = std::move(links);
    Q_EMIT changed();
}

} // namespace brimly

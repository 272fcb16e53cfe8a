#pragma once

#include "platform/NetworkConnections.h"

#include <QDBusConnection>
#include <QHash>
#include <QTimer>

#include <cstdint>
#include <functional>

class QDBusMessage;
class QDBusObjectPath;
class QDBusPendingCall;
class QDBusServiceWatcher;

namespace brimly {

// NetworkManager on the system bus: its devices, the active connection on each, the
// device's Metered state and, for Wi-Fi, the SSID. Everything follows NetworkManager's
// signals (devices added and removed, device StateChanged, PropertiesChanged of devices and
// active connections, the service coming and going); nothing is polled. The links are
// published only when every answer asked for has come, so a switch never shows half-read.
// Connections NetworkManager merely describes (configured by something else) are left out:
// their profiles are made up anew each time. When NetworkManager leaves the bus it is given
// a while to come back (a restart keeps every link as it was) before it counts as gone.
class NetworkManagerConnections final : public NetworkConnectionManager {
    Q_OBJECT

public:
    explicit NetworkManagerConnections(QObject *parent = nullptr);
    NetworkManagerConnections(QDBusConnection bus, QObject *parent = nullptr);

    bool isSettled() const override { return m_settled; }
    bool isRunning() const override { return m_running; }
    const QList<ManagedLink> &managedLinks() const override { return m_links; }

private Q_SLOTS:
    void deviceAdded(const QDBusObjectPath &path);
    void deviceRemoved(const QDBusObjectPath &path);
    void deviceStateChanged(uint newState, uint oldState, uint reason, const QDBusMessage &message);
    void devicePropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated,
                                 const QDBusMessage &message);
    void connectionPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                     const QStringList &invalidated, const QDBusMessage &message);

private:
    struct Device {
        QString interfaceName;
        QString ipInterfaceName;
        uint state = 0;
        uint metered = 0;
        QString connection; // active connection's object path, "/" for none
    };
    struct Connection {
        QString id;
        QString uuid;
        QString type;
        uint stateFlags = 0;
        QByteArray ssid;
    };

    void reload();
    void forget();
    // Asks asynchronously; `handle` runs with the answer unless NetworkManager left the bus meanwhile.
    void ask(const QDBusMessage &call, std::function<void(const QDBusPendingCall &)> handle);
    void fetchDevice(const QString &path);
    void fetchConnection(const QString &path);
    void fetchSsid(const QString &connectionPath, const QString &accessPointPath);
    void applyDevice(Device &device, const QVariantMap &properties);
    // Counts an answer asked for; the last one publishes.
    void answered();
    void publish(bool force = false);

    QDBusConnection m_bus;
    QDBusServiceWatcher *m_watcher = nullptr;
    QTimer m_gone;
    QHash<QString, Device> m_devices;
    QHash<QString, Connection> m_connections;
    // Answers from before NetworkManager restarted are dropped.
    std::uint64_t m_generation = 0;
    int m_pending = 0;
    bool m_settled = false;
    bool m_running = false;
    QList<ManagedLink> m_links;
};

} // namespace brimly

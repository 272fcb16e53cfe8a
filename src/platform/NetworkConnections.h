#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

namespace brimly {

// What kind of link a network is reached over.
enum class NetworkType { unknown, wired, wifi, mobileBroadband, vpn, other };

// Whether a network charges by volume, as far as the system can tell.
enum class MeteredState { unknown, yes, no };

// One interface the connection manager is responsible for, and the profile active on it.
struct ManagedLink {
    QString interfaceName;
    // Where its addresses and routes live when that is another interface (PPPoE's ppp0 over
    // eth0); empty when it is the interface itself.
    QString ipInterfaceName;
    // The active profile; the uuid stays empty while nothing is active on the link.
    QString connectionId;
    QString connectionUuid;
    NetworkType type = NetworkType::unknown;
    // A profile that applies to whatever network the cable leads to (an Ethernet profile),
    // as opposed to one that names its network (an SSID, an account, an access point name).
    bool appliesToAnyNetwork = false;
    QByteArray ssid; // raw bytes: an SSID need not be text
    MeteredState metered = MeteredState::unknown;
    bool operator==(const ManagedLink &) const = default;
};

// The system's connection manager, where one runs. Interfaces it leaves to others are not
// listed. Signals arrive on the main thread.
class NetworkConnectionManager : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~NetworkConnectionManager() override = default;

    // False until the manager has answered, or is known not to run.
    virtual bool isSettled() const = 0;
    virtual bool isRunning() const = 0;
    virtual const QList<ManagedLink> &managedLinks() const = 0;

Q_SIGNALS:
    void changed();
};

} // namespace brimly

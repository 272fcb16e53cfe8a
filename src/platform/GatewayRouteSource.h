#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>

namespace brimly {

// A route of the kernel's main IPv4 table that is the default route or leaves through a
// gateway, on a link that is up.
struct GatewayRoute {
    QString interfaceName;
    int interfaceIndex = 0;
    bool isDefault = false; // 0.0.0.0/0
    std::uint32_t metric = 0;
    QString gateway; // dotted quad; empty for a default route straight onto the link
    // The gateway's link-layer address while the neighbour table holds a valid one and
    // addresses are followed; empty otherwise.
    QByteArray gatewayMac;
    bool operator==(const GatewayRoute &) const = default;
};

// The routing table as far as the choice of network needs it, kept current by the kernel's
// notifications. Signals arrive on the main thread.
class GatewayRouteSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~GatewayRouteSource() override = default;

    virtual const QList<GatewayRoute> &routes() const = 0;
    // Gateways' link-layer addresses are followed only while asked for, as every neighbour
    // update wakes the process. routes() holds them as soon as this returns; no changed() is
    // emitted for the call itself.
    virtual void setFollowGatewayAddresses(bool follow) = 0;

Q_SIGNALS:
    void changed();
};

} // namespace brimly

#pragma once

#include "networks/NetworkRecord.h"

#include <QObject>

namespace brimly {

class GatewayRouteSource;
class NetworkConnectionManager;

// Which network the counted interfaces are on now (see NetworkKeyRules.h for the rules).
// Everything is driven by the routing table's and the connection manager's notifications;
// asking costs a read of memory, so the usage tick can ask every time.
class NetworkIdentity : public QObject {
    Q_OBJECT

public:
    // `manager` may be null where no connection manager is asked at all.
    NetworkIdentity(GatewayRouteSource &routes, NetworkConnectionManager *manager, QObject *parent = nullptr);

    const NetworkRecord &current() const { return m_current; }

Q_SIGNALS:
    // The network, or what is known of it (its metered state, its name), changed.
    void currentChanged(const brimly::NetworkRecord &network);

private:
    void update();

    GatewayRouteSource &m_routes;
    NetworkConnectionManager *m_manager;
    NetworkRecord m_current;
    bool m_followingGateways = false;
};

} // namespace brimly

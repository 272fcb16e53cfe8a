#pragma once

#include "networks/NetworkRecord.h"
#include "platform/GatewayRouteSource.h"
#include "platform/NetworkConnections.h"

#include <QList>

namespace brimly {

// Which network the counted interfaces are on, from the routing table and, where a
// connection manager runs, the profiles it has active.
//
// The link: the counted interface holding the IPv4 default route with the lowest metric.
// A tunnel's own routes never count, so a VPN on top leaves the network it rides on as the
// current one; where the tunnel has replaced the default route, the counted interface that
// still routes through a gateway (the way to the VPN server) is the one. No default route
// at all is no network.
//
// The key:
//   nm:<uuid>        a link the manager runs: the active profile. The manager uses one profile
//                    per SSID on any adapter, so the same Wi-Fi through another interface is the
//                    same network, and a new hotspot is a new profile.
//   nm:<uuid>/<mac>  an Ethernet profile, which applies to any cable: split by the gateway's
//                    link-layer address, so the home and the office dock are two networks.
//   gw:<mac>         a link nobody manages: the gateway's link-layer address. The interface is
//                    left out, so the same router through another adapter stays one network.
//   link:<if>        a default route with no gateway: the interface is all there is.
// A link the manager is still bringing up, or a gateway whose address is not resolved yet,
// gives no network until it is known, rather than a key that would only exist for a moment.
struct NetworkChoice {
    NetworkRecord network;
    // The choice depends on a gateway's link-layer address.
    bool needsGatewayAddress = false;
};

// `managed` is null when no connection manager runs.
NetworkChoice chooseCurrentNetwork(const QList<GatewayRoute> &routes, const QList<ManagedLink> *managed);

// Lower-case, colon-separated hexadecimal.
QString formatLinkAddress(const QByteArray &address);

} // namespace brimly

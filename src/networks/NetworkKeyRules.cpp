/*
 * Chooses the current network from the gateway routes and the manager's active links.
 * chooseCurrentNetwork first considers default routes on counted interfaces. When a default route
 * exists but none qualified, it falls back to routes with a gateway. It then builds the key from
 * the managed link's profile, or from the gateway's link-layer address or the interface name. When
 * no route qualifies, the choice is empty.
 */
#include "networks/NetworkKeyRules.h"

#include "usage/NetworkByteCounter.h"

#include <algorithm>

namespace brimly {

namespace {

// The managed link a route belongs to: by its device, or by the interface its addresses live on.
const ManagedLink *managedLinkOf(const QString &routeInterface, const QList<ManagedLink> *managed)
{
    if (!managed)
        return nullptr;
    // Matching the device name first means a link whose own interface holds the route wins over
    // one whose IP interface has the same name; the second pass skips links with no IP interface
    // name.
    for (const ManagedLink &link : *managed) {
        if (link.interfaceName == routeInterface)
            return &link;
    }
    for (const ManagedLink &link : *managed) {
        if (link.ipInterfaceName == routeInterface && !link.ipInterfaceName.isEmpty())
            return &link;
    }
    return nullptr;
}

// The kernel prefers the lower metric; the index only makes a tie come out the same every time.
bool isBetter(const GatewayRoute &route, const GatewayRoute *best)
{
    // Example: metric 100 on index 3 and metric 100 on index 2 picks index 2, and metric 50 beats
    // both.
    return !best || route.metric < best->metric
        || (route.metric == best->metric && route.interfaceIndex < best->interfaceIndex);
}

NetworkType typeOfInterface(const QString &name)
{
    if (name.startsWith(QLatin1String("wl")))
        return NetworkType::wifi;
    if (name.startsWith(QLatin1String("en")) || name.startsWith(QLatin1String("eth")))
        return NetworkType::wired;
    return NetworkType::other;
}

} // namespace

QString formatLinkAddress(const QByteArray &address)
{
    // Bytes 0x0A and 0x1B give "0a:1b".
    return QString::fromLatin1(address.toHex(':'));
}

NetworkChoice chooseCurrentNetwork(const QList<GatewayRoute> &routes, const QList<ManagedLink> *managed)
{
    const GatewayRoute *best = nullptr;
    const ManagedLink *bestLink = nullptr;
    auto consider = [&](bool defaults) {
        for (const GatewayRoute &route : routes) {
            // In the fallback pass default routes are skipped, and so are routes without a
            // gateway.
            if (route.isDefault != defaults || (!defaults && route.gateway.isEmpty()))
                continue;
            const ManagedLink *link = managedLinkOf(route.interfaceName, managed);
            // Uses the managed link's device name when there is one, because the route may sit on
            // the link's IP interface.
            if (!NetworkByteCounter::isCountedInterface(link ? link->interfaceName : route.interfaceName))
                continue;
            if (isBetter(route, best)) {
                best = &route;
                bestLink = link;
            }
        }
    };
    consider(true);
    // A tunnel that replaced the default route still rides on a counted link: the one whose
    // gateway leads to the tunnel's server.
    if (!best && std::any_of(routes.cbegin(), routes.cend(), [](const GatewayRoute &r) { return r.isDefault; }))
        consider(false);
    if (!best)
        return {};

    NetworkChoice choice;
    NetworkRecord &network = choice.network;
    const bool viaGateway = !best->gateway.isEmpty();
    if (bestLink) {
        // An active link without a profile uuid gives no network yet.
        if (bestLink->connectionUuid.isEmpty())
            return {};
        network.key = QStringLiteral("nm:") + bestLink->connectionUuid;
        network.name = bestLink->connectionId;
        network.type = bestLink->type;
        network.metered = bestLink->metered;
        network.ssid = QString::fromUtf8(bestLink->ssid);
        network.interfaceName = bestLink->interfaceName;
        if (bestLink->appliesToAnyNetwork && viaGateway) {
            choice.needsGatewayAddress = true;
            if (best->gatewayMac.isEmpty())
                return {{}, true};
            network.key += QLatin1Char('/') + formatLinkAddress(best->gatewayMac);
            network.name = QStringLiteral("%1 via %2").arg(bestLink->connectionId, best->gateway);
        }
        return choice;
    }

    network.interfaceName = best->interfaceName;
    network.type = typeOfInterface(best->interfaceName);
    if (!viaGateway) {
        // With no gateway there is no link-layer address to key on, so the interface name becomes
        // the key.
        network.key = QStringLiteral("link:") + best->interfaceName;
        network.name = best->interfaceName;
        return choice;
    }
    choice.needsGatewayAddress = true;
    if (best->gatewayMac.isEmpty())
        return {{}, true};
    network.key = QStringLiteral("gw:") + formatLinkAddress(best->gatewayMac);
    network.name = QStringLiteral("%1 via %2").arg(best->interfaceName, best->gateway);
    return choice;
}

} // namespace brimly

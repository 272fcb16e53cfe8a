/*
 * Tracks the current network by running chooseCurrentNetwork once at construction and again
 * whenever the route source or the connection manager signals a change. It turns gateway-address
 * following on or off as the choice requires, and emits currentChanged only when the chosen record
 * differs from the stored one.
 */
#include "networks/NetworkIdentity.h"

#include "networks/NetworkKeyRules.h"
#include "platform/GatewayRouteSource.h"
#include "platform/Logging.h"
#include "platform/NetworkConnections.h"

namespace brimly {

NetworkIdentity::NetworkIdentity(GatewayRouteSource &routes, NetworkConnectionManager *manager, QObject *parent)
    : QObject(parent)
    , m_routes(routes)
    , m_manager(manager)
{
    connect(&m_routes, &GatewayRouteSource::changed, this, &NetworkIdentity::update);
    if (m_manager)
        connect(m_manager, &NetworkConnectionManager::changed, this, &NetworkIdentity::update);
    update();
}

void NetworkIdentity::update()
{
    // Until the manager has answered, a link it runs would pass for an unmanaged one.
    if (m_manager && !m_manager->isSettled())
        return;
    // Managed links are passed only while the manager runs; otherwise every link is treated as
    // unmanaged.
    const QList<ManagedLink> *managed = m_manager && m_manager->isRunning() ? &m_manager->managedLinks() : nullptr;
    NetworkChoice choice = chooseCurrentNetwork(m_routes.routes(), managed);
    // When the choice starts or stops depending on a gateway's link-layer address, the route
    // source is switched accordingly and the routes are read again before choosing.
    if (choice.needsGatewayAddress != m_followingGateways) {
        m_followingGateways = choice.needsGatewayAddress;
        m_routes.setFollowGatewayAddresses(m_followingGateways);
        choice = chooseCurrentNetwork(m_routes.routes(), managed);
    }
    // Unchanged records emit nothing, so repeated notifications with the same result stay quiet.
    if (choice.network == m_current)
        return;
    m_current = choice.network;
    qCDebug(lcUsage).noquote() << "Network:" << (m_current.isKnown() ? m_current.key : QStringLiteral("none"))
                               << m_current.name;
    Q_EMIT currentChanged(m_current);
}

} // namespace brimly

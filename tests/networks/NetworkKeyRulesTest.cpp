/*
 * Checks chooseCurrentNetwork against a table of route sets, each given with or without a list of
 * managed links, comparing the chosen network's key, name, type and metered state and the
 * needsGatewayAddress flag. Without a manager, the expected key comes from the default gateway's
 * hardware address, so one router keeps its key across interfaces, while a default route with no
 * gateway is keyed by its interface. The lowest-metric default route wins, and tunnel routes give
 * way to the link beneath them. A managed profile is keyed by its UUID, unless it applies to any
 * network, in which case the gateway address is appended.
 */
#include "networks/NetworkKeyRules.h"
#include "NetworksTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

using namespace brimly;

namespace {

// Two gateway hardware addresses; routerA and routerB in the test are the keys expected for them.
const QByteArray kRouterA = QByteArray::fromHex("02000000000a");
const QByteArray kRouterB = QByteArray::fromHex("02000000000b");
const QString kHomeUuid = QStringLiteral("6a1b2c3d-0000-4000-8000-000000000001");
const QString kWiredUuid = QStringLiteral("6a1b2c3d-0000-4000-8000-000000000002");
const QString kPppoeUuid = QStringLiteral("6a1b2c3d-0000-4000-8000-000000000003");

// Builds a default route (third field true) through the given interface. An empty gateway stands
// for a route straight onto the link, and an empty mac for a gateway whose address is not resolved
// yet.
GatewayRoute defaultRoute(const char *interface, int index, std::uint32_t metric, const char *gateway = "192.168.1.1",
                          const QByteArray &mac = kRouterA)
{
    return {QString::fromLatin1(interface), index, true, metric, QString::fromLatin1(gateway), mac};
}

// Builds a non-default route with metric 0. The cases expect it never to be chosen on its own, but
// to supply the gateway of a link that a VPN's default route sits on.
GatewayRoute hostRoute(const char *interface, int index, const char *gateway, const QByteArray &mac)
{
    return {QString::fromLatin1(interface), index, false, 0, QString::fromLatin1(gateway), mac};
}

// A Wi-Fi profile with a UUID and an explicit unmetered state. The cases expect its key to be that
// UUID whatever interface or router carries it.
ManagedLink homeWifi(const char *interface)
{
    ManagedLink link;
    link.interfaceName = QString::fromLatin1(interface);
    link.connectionId = QStringLiteral("Home");
    link.connectionUuid = kHomeUuid;
    link.type = NetworkType::wifi;
    link.ssid = "Home";
    link.metered = MeteredState::no;
    return link;
}

// appliesToAnyNetwork makes the expected key add the gateway address to the UUID, so one Ethernet
// profile yields a separate network per router and still needs that address resolved.
ManagedLink wiredProfile(const char *interface)
{
    ManagedLink link;
    link.interfaceName = QString::fromLatin1(interface);
    link.connectionId = QStringLiteral("Wired connection 1");
    link.connectionUuid = kWiredUuid;
    link.type = NetworkType::wired;
    link.appliesToAnyNetwork = true;
    return link;
}

struct Case {
    const char *what;
    QList<GatewayRoute> routes;
    std::optional<QList<ManagedLink>> managed; // none: no connection manager runs
    QString key;
    QString name;
    NetworkType type;
    MeteredState metered;
    // Expected to be true exactly in the cases whose key depends on a gateway's hardware address,
    // including those where that address is still missing.
    bool needsGatewayAddress;
};

} // namespace

TEST(NetworkKeyRules, ChoosesTheLinkAndKeysItsNetwork)
{
    // Clearing the UUID makes this a link the manager has not finished bringing up. The expected
    // result is no network at all, rather than a fallback to the gateway key.
    ManagedLink activating = homeWifi("wlan0");
    activating.connectionUuid.clear();
    // The manager's device is eth0 but its IP traffic runs on ppp0, so the ppp0 default route must
    // be matched through ipInterfaceName.
    ManagedLink pppoe;
    pppoe.interfaceName = QStringLiteral("eth0");
    pppoe.ipInterfaceName = QStringLiteral("ppp0");
    pppoe.connectionId = QStringLiteral("Fibre");
    pppoe.connectionUuid = kPppoeUuid;
    pppoe.type = NetworkType::wired;
    // The same profile as homeWifi but marked metered, which shows that the metered state is taken
    // from the managed link.
    ManagedLink hotspot = homeWifi("wlan0");
    hotspot.metered = MeteredState::yes;

    const QString routerA = QStringLiteral("gw:02:00:00:00:00:0a");
    const QString routerB = QStringLiteral("gw:02:00:00:00:00:0b");
    const QString viaEth0 = QStringLiteral("eth0 via 192.168.1.1");
    const QString viaWlan0 = QStringLiteral("wlan0 via 192.168.1.1");
    const QString home = QStringLiteral("nm:") + kHomeUuid;
    const QString wiredA = QStringLiteral("nm:") + kWiredUuid + QStringLiteral("/02:00:00:00:00:0a");
    const QString wiredName = QStringLiteral("Wired connection 1 via 192.168.1.1");
    const auto unknown = NetworkType::unknown;
    const auto wired = NetworkType::wired;
    const auto wifi = NetworkType::wifi;
    const auto unmetered = MeteredState::no;
    const auto notTold = MeteredState::unknown;

    // Metric decides between default routes: 50 on wlan0 beats 100 on eth0. A wwan0 default route
    // on its own yields no network and no need for a gateway address.
    const Case cases[] = {
        {"nothing routed", {}, std::nullopt, {}, {}, unknown, notTold, false},
        {"no default route, only a gateway to another subnet", {hostRoute("eth0", 2, "192.168.1.1", kRouterA)},
         std::nullopt, {}, {}, unknown, notTold, false},
        {"an unmanaged wired link", {defaultRoute("eth0", 2, 100)}, std::nullopt, routerA, viaEth0, wired, notTold, true},
        {"the same router through another interface", {defaultRoute("wlan0", 3, 600)}, std::nullopt, routerA, viaWlan0,
         wifi, notTold, true},
        {"another router on the same gateway address", {defaultRoute("eth0", 2, 100, "192.168.1.1", kRouterB)},
         std::nullopt, routerB, viaEth0, wired, notTold, true},
        {"a gateway not resolved yet", {defaultRoute("eth0", 2, 100, "192.168.1.1", {})}, std::nullopt, {}, {},
         unknown, notTold, true},
        {"a default route straight onto the link", {defaultRoute("eth0", 2, 100, "", {})}, std::nullopt,
         QStringLiteral("link:eth0"), QStringLiteral("eth0"), wired, notTold, false},
        {"two interfaces: the lower metric carries the traffic",
         {defaultRoute("wlan0", 3, 600, "192.168.1.1", kRouterB), defaultRoute("eth0", 2, 100)}, std::nullopt, routerA,
         viaEth0, wired, notTold, true},
        {"two interfaces, metrics the other way round",
         {defaultRoute("wlan0", 3, 50, "192.168.1.1", kRouterB), defaultRoute("eth0", 2, 100)}, std::nullopt, routerB,
         viaWlan0, wifi, notTold, true},
        {"a VPN on top keeps the network it rides on", {defaultRoute("tun0", 9, 50, "", {}), defaultRoute("wlan0", 3, 600)},
         std::nullopt, routerA, viaWlan0, wifi, notTold, true},
        {"a VPN that replaced the default route",
         {defaultRoute("tun0", 9, 0, "", {}), hostRoute("wlan0", 3, "192.168.1.1", kRouterA)}, std::nullopt, routerA,
         viaWlan0, wifi, notTold, true},
        {"the default route on an uncounted link only", {defaultRoute("wwan0", 7, 700, "10.64.0.1", kRouterB)},
         std::nullopt, {}, {}, unknown, notTold, false},

        {"a managed Wi-Fi", {defaultRoute("wlan0", 3, 600)}, QList<ManagedLink>{homeWifi("wlan0")}, home,
         QStringLiteral("Home"), wifi, unmetered, false},
        {"the same SSID's profile on another interface", {defaultRoute("wlan1", 4, 600, "192.168.1.1", kRouterB)},
         QList<ManagedLink>{homeWifi("wlan1")}, home, QStringLiteral("Home"), wifi, unmetered, false},
        {"a managed hotspot's metered state", {defaultRoute("wlan0", 3, 600)}, QList<ManagedLink>{hotspot}, home,
         QStringLiteral("Home"), wifi, MeteredState::yes, false},
        {"a VPN on top of a managed Wi-Fi", {defaultRoute("tun0", 9, 50, "", {}), defaultRoute("wlan0", 3, 600)},
         QList<ManagedLink>{homeWifi("wlan0")}, home, QStringLiteral("Home"), wifi, unmetered, false},
        {"an Ethernet profile is split by its gateway", {defaultRoute("eth0", 2, 100)},
         QList<ManagedLink>{wiredProfile("eth0")}, wiredA, wiredName, wired, notTold, true},
        {"the same Ethernet profile at another gateway", {defaultRoute("eth0", 2, 100, "192.168.1.1", kRouterB)},
         QList<ManagedLink>{wiredProfile("eth0")},
         QStringLiteral("nm:") + kWiredUuid + QStringLiteral("/02:00:00:00:00:0b"), wiredName, wired, notTold, true},
        {"an Ethernet profile before its gateway resolves", {defaultRoute("eth0", 2, 100, "192.168.1.1", {})},
         QList<ManagedLink>{wiredProfile("eth0")}, {}, {}, unknown, notTold, true},
        {"two managed interfaces", {defaultRoute("wlan0", 3, 600, "192.168.1.1", kRouterB), defaultRoute("eth0", 2, 100)},
         QList<ManagedLink>{homeWifi("wlan0"), wiredProfile("eth0")}, wiredA, wiredName, wired, notTold, true},
        {"a link the manager is still bringing up", {defaultRoute("wlan0", 3, 600)}, QList<ManagedLink>{activating}, {},
         {}, unknown, notTold, false},
        {"a link the running manager leaves alone", {defaultRoute("eth0", 2, 100)}, QList<ManagedLink>{homeWifi("wlan0")},
         routerA, viaEth0, wired, notTold, true},
        {"PPPoE routes on ppp0 over a counted link", {defaultRoute("ppp0", 8, 0, "", {})}, QList<ManagedLink>{pppoe},
         QStringLiteral("nm:") + kPppoeUuid, QStringLiteral("Fibre"), wired, notTold, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A null pointer means no connection manager is running. The cases treat this differently
        // from a running manager whose list lacks the routed interface.
        const NetworkChoice choice = chooseCurrentNetwork(c.routes, c.managed ? &*c.managed : nullptr);
        EXPECT_EQ(choice.network.key, c.key);
        EXPECT_EQ(choice.network.name, c.name);
        EXPECT_EQ(choice.network.type, c.type);
        EXPECT_EQ(choice.network.metered, c.metered);
        EXPECT_EQ(choice.needsGatewayAddress, c.needsGatewayAddress);
    }
}

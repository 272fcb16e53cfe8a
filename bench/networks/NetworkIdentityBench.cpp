// What knowing the network costs: the usage tick's question "which network is current?"
// (every 2 s), the choice made again when a route or a profile changes, and the routing
// table read that such a change costs.
#include "networks/NetworkIdentity.h"
#include "networks/NetworkKeyRules.h"
#include "platform/GatewayRouteSource.h"
#include "platform/NetworkConnections.h"
#include "platform/linux/NetlinkRouteWatcher.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace brimly;

namespace {

// A laptop on its home Wi-Fi with a VPN up, a dock's Ethernet and a container bridge.
QList<GatewayRoute> laptopRoutes()
{
    const QByteArray router = QByteArray::fromHex("02000000000a");
    return {
        {QStringLiteral("tun0"), 9, true, 50, {}, {}},
        {QStringLiteral("enp0s31f6"), 2, true, 100, QStringLiteral("10.1.0.1"), QByteArray::fromHex("02000000000b")},
        {QStringLiteral("wlp2s0"), 3, true, 600, QStringLiteral("192.168.1.1"), router},
        {QStringLiteral("wlp2s0"), 3, false, 600, QStringLiteral("192.168.1.1"), router},
        {QStringLiteral("docker0"), 5, false, 0, QStringLiteral("172.17.0.2"), {}},
    };
}

QList<ManagedLink> laptopLinks()
{
    ManagedLink wifi;
    wifi.interfaceName = QStringLiteral("wlp2s0");
    wifi.connectionId = QStringLiteral("Home");
    wifi.connectionUuid = QStringLiteral("0b9a5c1e-7f00-4c6e-9a43-000000000001");
    wifi.type = NetworkType::wifi;
    wifi.ssid = "Home";
    wifi.metered = MeteredState::no;
    ManagedLink dock;
    dock.interfaceName = QStringLiteral("enp0s31f6");
    dock.connectionId = QStringLiteral("Wired connection 1");
    dock.connectionUuid = QStringLiteral("0b9a5c1e-7f00-4c6e-9a43-000000000002");
    dock.type = NetworkType::wired;
    dock.appliesToAnyNetwork = true;
    return {dock, wifi};
}

class StaticRoutes final : public GatewayRouteSource {
public:
    const QList<GatewayRoute> &routes() const override { return m_routes; }
    void setFollowGatewayAddresses(bool) override {}
    QList<GatewayRoute> m_routes = laptopRoutes();
};

class StaticManager final : public NetworkConnectionManager {
public:
    bool isSettled() const override { return true; }
    bool isRunning() const override { return true; }
    const QList<ManagedLink> &managedLinks() const override { return m_links; }
    QList<ManagedLink> m_links = laptopLinks();
};

// The tick's question, answered from memory.
void BM_CurrentNetwork(benchmark::State &state)
{
    StaticRoutes routes;
    StaticManager manager;
    NetworkIdentity identity(routes, &manager);
    if (!identity.current().isKnown())
        state.SkipWithError("no network chosen");
    for (auto _ : state) {
        const NetworkRecord &network = identity.current();
        benchmark::DoNotOptimize(network.key.constData());
    }
}
BENCHMARK(BM_CurrentNetwork);

// The same, keeping a copy of the key (as a tick that files bytes under it would).
void BM_CurrentNetworkKeyCopy(benchmark::State &state)
{
    StaticRoutes routes;
    StaticManager manager;
    NetworkIdentity identity(routes, &manager);
    for (auto _ : state) {
        QString key = identity.current().key;
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_CurrentNetworkKeyCopy);

// The choice made again on a route or profile change.
void BM_ChooseOnChange(benchmark::State &state)
{
    const QList<GatewayRoute> routes = laptopRoutes();
    const QList<ManagedLink> links = laptopLinks();
    for (auto _ : state) {
        NetworkChoice choice = chooseCurrentNetwork(routes, &links);
        benchmark::DoNotOptimize(choice);
    }
}
BENCHMARK(BM_ChooseOnChange);

// The kernel's tables read as after a lost notification: links and routes of this machine
// (a read of local kernel state; nothing is sent).
void BM_RoutingTableRead(benchmark::State &state)
{
    for (auto _ : state) {
        NetlinkRouteWatcher watcher;
        benchmark::DoNotOptimize(watcher.routes().size());
    }
}
BENCHMARK(BM_RoutingTableRead)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

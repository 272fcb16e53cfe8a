// The nearby list and presence over real UDP broadcast inside a network namespace, with
// exchanges over real TLS.
#include "CoordinatorHarness.h"

#include "support/NetworkSandbox.h"

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;
using namespace std::chrono_literals;
using Kind = PairingUIState::Kind;

namespace {

// These are the ports to which broadcastDatagram sends injected beacons: pairing beacons to the
// first, presence beacons to the second.
constexpr quint16 kPairingBeaconPort = 58391;
constexpr quint16 kPresencePort = 58393;

// This gives the presence tests the shared test options with a 200 ms presence interval.
SyncCoordinator::Options presenceOptions(quint16 port, const TestClock &clock)
{
    SyncCoordinator::Options options = testOptions(port, clock);
    options.presenceInterval = 200ms;
    return options;
}

// This is a linear search of the nearby list by device id, and it returns nullptr when no entry
// matches.
const DiscoveredPeer *findNearby(const SyncCoordinator &coordinator, const QString &id)
{
    for (const DiscoveredPeer &peer : coordinator.discoveredPeers())
        if (peer.deviceId == id)
            return &peer;
    return nullptr;
}

} // namespace

TEST(SyncCoordinatorDiscovery, NearbyListShowsCodeShowingDevicesAndJoinsFromIt)
{
    BRIMLY_REQUIRE_NETWORK_SANDBOX(box);
    TempHome home;
    TestClock clock;
    // A listens on every address of the namespace, as it would on a real network.
    Node a(QStringLiteral("Desk"), QStringLiteral("0.0.0.0"), testOptions(61741, clock));
    Node b(QStringLiteral("Laptop"), QStringLiteral("127.0.0.2"), testOptions(61741, clock));
    // B starts discovering before A starts advertising, so A's first beacons can already reach it.
    b.coordinator->startDiscoveringForPairing();
    a.coordinator->startAdvertisingForPairing();
    ASSERT_EQ(a.coordinator->pairingState().kind, Kind::advertising);
    ASSERT_TRUE(spinUntil([&] { return findNearby(*b.coordinator, a.id()) != nullptr; }));
    const DiscoveredPeer seen = *findNearby(*b.coordinator, a.id());
    EXPECT_EQ(seen.deviceName, QStringLiteral("Desk"));
    EXPECT_EQ(seen.platform, QStringLiteral("linux"));
    EXPECT_EQ(seen.host, NetworkSandbox::localAddress());
    // The pairing port in the beacon must match the port in A's QR payload.
    EXPECT_TRUE(a.coordinator->pairingState().qrPayload.endsWith(
        QStringLiteral(":%1?code=%2").arg(seen.pairingPort).arg(a.coordinator->pairingState().code)));

    // A device renamed between two beacons stays one entry with the newer name.
    const QString other = QStringLiteral("5d0c7a9e-1b2c-4d3e-8f40-112233445566");
    // Two injected beacons carry the same id but a different name and port. The nearby list keeps
    // one entry, and the later name and port, Two and 4001, replace the earlier ones.
    broadcastDatagram(DiscoveryBeaconPayload {other, QStringLiteral("One"), QStringLiteral("linux"), 4000}.encode(),
                      kPairingBeaconPort);
    ASSERT_TRUE(spinUntil([&] { return findNearby(*b.coordinator, other) != nullptr; }));
    broadcastDatagram(DiscoveryBeaconPayload {other, QStringLiteral("Two"), QStringLiteral("linux"), 4001}.encode(),
                      kPairingBeaconPort);
    ASSERT_TRUE(spinUntil([&] { return findNearby(*b.coordinator, other)->deviceName == QStringLiteral("Two"); }));
    EXPECT_EQ(std::count_if(b.coordinator->discoveredPeers().cbegin(), b.coordinator->discoveredPeers().cend(),
                            [&](const DiscoveredPeer &p) { return p.deviceId == other; }),
              1);
    EXPECT_EQ(findNearby(*b.coordinator, other)->pairingPort, 4001);

    // The join uses only what the nearby list supplied: the id, host and pairing port.
    QCoro::Task<> join =
        b.coordinator->joinPairing(a.coordinator->pairingState().code, seen.deviceId, seen.host, seen.pairingPort);
    ASSERT_TRUE(spinUntil([&] { return a.coordinator->pairingState().kind == Kind::awaitingApproval; }));
    a.coordinator->pairingState().respond(true);
    await(std::move(join));
    ASSERT_EQ(b.coordinator->pairingState().kind, Kind::paired) << b.coordinator->pairingState().message.toStdString();
    EXPECT_EQ(b.record(a.id())->lastKnownHost, NetworkSandbox::localAddress());
    // Once paired, A no longer appears among B's nearby devices.
    EXPECT_TRUE(b.coordinator->discoveredPeers().isEmpty());
}

TEST(SyncCoordinatorPresence, MovedPeerIsStoredOnlyAfterThePinnedHandshakeThere)
{
    BRIMLY_REQUIRE_NETWORK_SANDBOX(box);
    TempHome home;
    TestClock clock;
    Node a(QStringLiteral("Desk"), QStringLiteral("127.0.0.1"), presenceOptions(61742, clock));
    // B now sits on the namespace's link address, where its beacons come from.
    Node b(QStringLiteral("Laptop"), NetworkSandbox::localAddress(), presenceOptions(61742, clock));
    storePairing(a, b, clock.now() - 3600);
    a.database.updatePeerHost(b.id(), QStringLiteral("127.0.0.9"));
    a.coordinator->refreshPeers();
    for (Node *node : {&a, &b}) {
        node->reportUsage(10, 20);
        node->coordinator->startAlwaysOnListener();
        node->coordinator->startPresenceService();
    }
    const QString moved = QStringLiteral("presence: %1 moved ").arg(b.id());
    ASSERT_TRUE(spinUntil([&] {
        // The record is dereferenced without a check, because storePairing gave A a record of B.
        const auto record = a.record(b.id());
        return record->lastKnownHost == NetworkSandbox::localAddress() && record->lastSeenAt;
    }));
    EXPECT_TRUE(syncLog().contains(moved + QStringLiteral("127.0.0.9 -> ") + NetworkSandbox::localAddress()));
    // The exchange there completes and its result is published.
    EXPECT_TRUE(spinUntil([&] { return a.coordinator->peerUsageToday().value(b.id()).downloadBytes == 10u; }));
    EXPECT_EQ(a.coordinator->peers().front().lastKnownHost, NetworkSandbox::localAddress());

    // A's own beacons also come from the link address, where B finds only itself: B tries,
    // the pin check fails, and B's record of A keeps its address.
    ASSERT_TRUE(spinUntil([&] {
        return syncLog().contains(QStringLiteral("presence: %1 moved 127.0.0.1 -> ").arg(a.id()));
    }));
    // Further beacons from the same address change nothing and start nothing.
    spinUntil([] { return false; }, 1000);
    // After a further second of beacons, the move for B is logged exactly once and B's record of A
    // still holds 127.0.0.1.
    EXPECT_EQ(countOccurrences(syncLog(), moved), 1);
    EXPECT_EQ(b.record(a.id())->lastKnownHost, QStringLiteral("127.0.0.1"));
}

// In this test only A runs the presence service. The injected beacons claim B's id from the link
// address, where B does not listen, since B listens on 127.0.0.2. A beacon from an unknown id is
// also sent.
TEST(SyncCoordinatorPresence, UnconfirmedBeaconsLeaveTheAddressAndAreSpaced)
{
    BRIMLY_REQUIRE_NETWORK_SANDBOX(box);
    TempHome home;
    TestClock clock;
    Node a(QStringLiteral("Desk"), QStringLiteral("127.0.0.1"), presenceOptions(61743, clock));
    Node b(QStringLiteral("Laptop"), QStringLiteral("127.0.0.2"), presenceOptions(61743, clock));
    storePairing(a, b, clock.now() - 3600);
    a.reportUsage(10, 20);
    b.reportUsage(1, 2);
    a.coordinator->startAlwaysOnListener();
    b.coordinator->startAlwaysOnListener();
    a.coordinator->startPresenceService();

    // Beacons claiming B's id, from an address where B does not answer.
    const QByteArray forged =
        DiscoveryBeaconPayload {b.id(), QStringLiteral("Laptop"), QStringLiteral("linux"), 61743}.encode();
    const QByteArray stranger = DiscoveryBeaconPayload {QStringLiteral("9e8d7c6b-5a49-4838-a727-161514131211"),
                                                        QStringLiteral("Stranger"), QStringLiteral("linux"), 61743}
                                    .encode();
    // This is the log line for one attempt to reach B at the claimed address, on the port named in
    // the forged beacon.
    const QString attempt = QStringLiteral("sendUsageReport to %1 at %2:61743").arg(b.id(), NetworkSandbox::localAddress());
    // This sends eight rounds 100 ms apart, which together must produce only one move log and one
    // attempt.
    for (int i = 0; i < 8; ++i) {
        broadcastDatagram(forged, kPresencePort);
        broadcastDatagram(stranger, kPresencePort);
        spinUntil([] { return false; }, 100);
    }
    ASSERT_TRUE(spinUntil([&] { return countOccurrences(syncLog(), attempt) == 1; }));
    spinUntil([] { return false; }, 500);
    EXPECT_EQ(countOccurrences(syncLog(), QStringLiteral("presence: %1 moved 127.0.0.2 -> %2").arg(b.id(), NetworkSandbox::localAddress())), 1);
    EXPECT_EQ(countOccurrences(syncLog(), attempt), 1);
    // The stranger is not a paired peer, so its beacons produce no presence log at all.
    EXPECT_FALSE(syncLog().contains(QStringLiteral("presence: 9e8d7c6b")));
    EXPECT_EQ(a.record(b.id())->lastKnownHost, QStringLiteral("127.0.0.2"));
    // The failed attempt leaves both the host and the missing last-seen time untouched.
    EXPECT_FALSE(a.record(b.id())->lastSeenAt);

    // Once the spacing has passed, the next beacon earns one more attempt.
    clock.advance(16);
    broadcastDatagram(forged, kPresencePort);
    ASSERT_TRUE(spinUntil([&] { return countOccurrences(syncLog(), attempt) == 2; }));
    EXPECT_EQ(a.record(b.id())->lastKnownHost, QStringLiteral("127.0.0.2"));
    // The stored address still works.
    EXPECT_TRUE(await(a.coordinator->syncNow(b.id(), 1, 2)));
}

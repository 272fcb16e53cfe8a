// Usage exchanges between two coordinators over real loopback TLS, each on its own address.
// Fixed ports sit above the system's ephemeral range, so no outgoing connection holds one.
#include "CoordinatorHarness.h"

#include "sync/SyncConnection.h"
#include "sync/SyncCrypto.h"
#include "sync/SyncMessageCodec.h"
#include "sync/TLSPinning.h"

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

// One day in seconds, in the same units as the test clock's times.
constexpr std::int64_t kDay = 86400;

// Daily totals for the days before today: day d ago gets d * unit bytes down, d bytes up.
void seedHistory(Node &node, const TestClock &clock, int days, std::uint64_t unit)
{
    // With unit 1'000'000, yesterday (d = 1) holds exactly 1'000'000 bytes down, the value the
    // exchange tests read back.
    for (int d = 1; d <= days; ++d)
        node.database.recordSample(clock.now() - d * kDay, QStringLiteral("eth0"), d * unit, d);
}

// Scans the peer's daily rows for the date; callers that dereference the result expect the row to
// exist.
std::optional<PeerDailyUsage> rowFor(Node &node, const QString &peerId, const QString &date)
{
    const QList<PeerDailyUsage> rows = node.database.peerUsageDaily(peerId);
    for (const PeerDailyUsage &row : rows)
        if (row.date == date)
            return row;
    return std::nullopt;
}

// Two nodes sharing one clock and one port number, each on its own address. They are paired an
// hour before now, each holds a current report, and both listen.
struct Pair {
    Pair(quint16 port)
        : a(QStringLiteral("Desk"), QStringLiteral("127.0.0.1"), testOptions(port, clock))
        , b(QStringLiteral("Laptop"), QStringLiteral("127.0.0.2"), testOptions(port, clock))
    {
        storePairing(a, b, clock.now() - 3600);
        // These current numbers are what the other side later shows in peerUsageToday.
        a.reportUsage(1000, 200);
        b.reportUsage(500, 60);
        a.coordinator->startAlwaysOnListener();
        b.coordinator->startAlwaysOnListener();
    }
    // B stores A's data after A's syncNow has returned, so tests wait on this log count rather
    // than on A's result.
    int repliesDoneOnB() const
    {
        return countOccurrences(syncLog(), QStringLiteral("reply exchange done with ") + a.id());
    }

    // Declared before the nodes because members are initialized in declaration order, and the
    // nodes' options take clock.
    TempHome home;
    TestClock clock;
    Node a;
    Node b;
};

} // namespace

TEST(SyncCoordinatorExchange, NeverSeenPeerGetsTwoWeeksThenNothingWithinTwentyMinutes)
{
    Pair p(61711);
    ASSERT_EQ(p.b.coordinator->alwaysOnListenerPort(), std::optional<quint16>(61711));
    seedHistory(p.a, p.clock, 20, 1'000'000);
    seedHistory(p.b, p.clock, 20, 7'000);
    const QString today = UsageTables::dayKey(p.clock.now());
    const QString yesterday = UsageTables::dayKey(p.clock.now() - kDay);

    ASSERT_TRUE(await(p.a.coordinator->syncNow(p.b.id(), 1000, 200)));
    // A stored B's report and B's fourteen days, and marked B seen at its real address.
    EXPECT_EQ(p.a.coordinator->peerUsageToday().value(p.b.id()), (PeerDailyUsage {p.b.id(), today, 500, 60}));
    // Fourteen backfilled days plus today's row gives 15.
    EXPECT_EQ(p.a.database.peerUsageDaily(p.b.id()).size(), 15);
    // A marks B seen at the current clock time.
    EXPECT_EQ(p.a.record(p.b.id())->lastSeenAt, p.clock.now());
    EXPECT_EQ(p.a.record(p.b.id())->lastKnownHost, QStringLiteral("127.0.0.2"));
    // B stored A's report at once and A's fourteen days from message 4.
    ASSERT_TRUE(spinUntil([&] { return p.repliesDoneOnB() == 1; }));
    EXPECT_EQ(p.b.coordinator->peerUsageToday().value(p.a.id()), (PeerDailyUsage {p.a.id(), today, 1000, 200}));
    EXPECT_EQ(p.b.database.peerUsageDaily(p.a.id()).size(), 15);
    EXPECT_EQ(p.b.record(p.a.id())->lastKnownHost, QStringLiteral("127.0.0.1"));
    // Yesterday is d = 1, so A's unit of 1'000'000 arrives unchanged.
    EXPECT_EQ(rowFor(p.b, p.a.id(), yesterday)->downloadBytes, 1'000'000u);

    // Both have now heard from each other: the next backfills are empty, so yesterday's new
    // bytes do not travel.
    p.a.database.recordSample(p.clock.now() - kDay, QStringLiteral("eth0"), 5, 0);
    p.b.database.recordSample(p.clock.now() - kDay, QStringLiteral("eth0"), 5, 0);
    // A sends 1100 down as its current figure, which B shows below while the day rows stay as they
    // were.
    ASSERT_TRUE(await(p.a.coordinator->syncNow(p.b.id(), 1100, 200)));
    ASSERT_TRUE(spinUntil([&] { return p.repliesDoneOnB() == 2; }));
    EXPECT_EQ(rowFor(p.b, p.a.id(), yesterday)->downloadBytes, 1'000'000u);
    EXPECT_EQ(rowFor(p.a, p.b.id(), yesterday)->downloadBytes, 7'000u);
    EXPECT_EQ(p.b.coordinator->peerUsageToday().value(p.a.id()).downloadBytes, 1100u);

    // Quiet for more than 20 minutes on A's side: A sends its history again, B does not.
    p.a.database.updatePeerLastSeen(p.b.id(), QStringLiteral("127.0.0.2"), p.clock.now() - 1201);
    ASSERT_TRUE(await(p.a.coordinator->syncNow(p.b.id(), 1200, 200)));
    ASSERT_TRUE(spinUntil([&] { return p.repliesDoneOnB() == 3; }));
    // The resent history now includes the 5 bytes added above: 1'000'000 + 5.
    EXPECT_EQ(rowFor(p.b, p.a.id(), yesterday)->downloadBytes, 1'000'005u);
    // B heard from A within the window, so B's history is not resent.
    EXPECT_EQ(rowFor(p.a, p.b.id(), yesterday)->downloadBytes, 7'000u);
}

TEST(SyncCoordinatorExchange, SecondExchangeWithThePeerWhileOneRunsIsSkipped)
{
    Pair p(61712);
    // This task is not awaited yet, so the exchange is still running when the second call starts.
    QCoro::Task<bool> first = p.a.coordinator->syncNow(p.b.id(), 1, 2);
    // The skipped call still returns true.
    EXPECT_TRUE(await(p.a.coordinator->syncNow(p.b.id(), 1, 2)));
    EXPECT_TRUE(syncLog().contains(QStringLiteral("sendUsageReport to %1: already in flight, skipping").arg(p.b.id())));
    EXPECT_TRUE(await(std::move(first)));
    // The set is empty again afterwards: a later exchange runs.
    EXPECT_TRUE(await(p.a.coordinator->syncNow(p.b.id(), 1, 2)));
    // Two reports were sent: the first exchange and the later one; the skipped call sent nothing.
    EXPECT_EQ(countOccurrences(syncLog(), QStringLiteral("sent report to %1, reading reply").arg(p.b.id())), 2);
}

TEST(SyncCoordinatorExchange, ReplayedReplyDoesNotMarkThePeerSeen)
{
    Pair p(61713);
    // A has already accepted far newer numbers from B, so B's reply reads as a replay.
    ASSERT_TRUE(p.a.database.recordIncomingSeqIfNewer(p.b.id(), 1000));
    EXPECT_FALSE(await(p.a.coordinator->syncNow(p.b.id(), 1, 2)));
    const QString log = syncLog();
    EXPECT_TRUE(log.contains(
        QStringLiteral("bad reply from %1: Rejected a stale or replayed usage report.").arg(p.b.id())))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("syncNow(%1) failed: ").arg(p.b.id())));
    EXPECT_FALSE(p.a.record(p.b.id())->lastSeenAt);
    EXPECT_FALSE(p.a.coordinator->peerUsageToday().contains(p.b.id()));
}

TEST(SyncCoordinatorExchange, ReportWithoutSnapshotSourceIsStoredButNotAnswered)
{
    Pair p(61714);
    // Without a snapshot source B stores A's report but sends no reply frame.
    p.b.coordinator->localUsageSnapshot = nullptr;
    EXPECT_FALSE(await(p.a.coordinator->syncNow(p.b.id(), 42, 7)));
    EXPECT_TRUE(syncLog().contains(QStringLiteral("no reply frame from %1 — not marking as seen").arg(p.b.id())));
    // B still finishes its side and logs it once.
    ASSERT_TRUE(spinUntil([&] { return p.repliesDoneOnB() == 1; }));
    EXPECT_EQ(p.b.coordinator->peerUsageToday().value(p.a.id()).downloadBytes, 42u);
    EXPECT_FALSE(p.a.record(p.b.id())->lastSeenAt);
}

TEST(SyncCoordinatorExchange, PeriodicRunSkipsIosPeersButSyncNowTriesThem)
{
    Pair p(61715);
    TrustedPeer phone {QStringLiteral("6a1f0c2e-7d4b-4c3a-9e8f-0123456789ab"), QByteArray(64, 'k'),
                       QByteArray(64, 't'), QStringLiteral("Phone"), QStringLiteral("ios"), p.clock.now(),
                       QStringLiteral("127.0.0.3"), std::nullopt};
    p.a.database.savePeer(phone);
    // The periodic run goes only to B; the peer whose platform is ios is left out.
    await(p.a.coordinator->syncWithAllPeers(1, 2));
    QString log = syncLog();
    EXPECT_TRUE(log.contains(QStringLiteral("sendUsageReport to %1 at 127.0.0.2:61715").arg(p.b.id())));
    EXPECT_FALSE(log.contains(QStringLiteral("sendUsageReport to %1").arg(phone.deviceId)));
    // A direct syncNow does try the ios peer at its stored host and the shared port, and returns
    // false.
    EXPECT_FALSE(await(p.a.coordinator->syncNow(phone.deviceId, 1, 2)));
    EXPECT_TRUE(syncLog().contains(QStringLiteral("sendUsageReport to %1 at 127.0.0.3:61715").arg(phone.deviceId)));
}

TEST(SyncCoordinatorExchange, PeerWithoutAddressIsNotTried)
{
    Pair p(61716);
    // Saving keeps a stored address; a peer record without one needs a fresh row.
    p.a.database.deletePeer(p.b.id());
    // The new row has neither host nor last-seen time.
    p.a.database.savePeer(recordOf(p.b, std::nullopt, std::nullopt, p.clock.now()));
    EXPECT_FALSE(await(p.a.coordinator->syncNow(p.b.id(), 1, 2)));
    EXPECT_TRUE(syncLog().contains(QStringLiteral("sendUsageReport to %1: no lastKnownHost, skipping").arg(p.b.id())));
    // A missing host is reported to the caller as a connection failure.
    EXPECT_TRUE(syncLog().contains(
        QStringLiteral("syncNow(%1) failed: Couldn't connect to the peer.").arg(p.b.id())));
}

TEST(SyncCoordinatorExchange, DeviceNoLongerPairedIsRefusedAtTheHandshake)
{
    Pair p(61717);
    // B forgets A, so A's TLS key is no longer accepted when A connects.
    p.b.database.deletePeer(p.a.id());
    EXPECT_FALSE(await(p.a.coordinator->syncNow(p.b.id(), 1, 2)));
    ASSERT_TRUE(spinUntil([&] { return syncLog().contains(QStringLiteral("incoming connection REJECTED: ")); }));
    EXPECT_FALSE(syncLog().contains(QStringLiteral("incoming usageReport")));
    // Nothing from A's report was stored.
    EXPECT_TRUE(p.b.database.peerUsageDaily(p.a.id()).isEmpty());
}

TEST(SyncCoordinatorExchange, ReportRelayedByAnotherPairedDeviceIsRejected)
{
    Pair p(61718);
    // X is paired with B under its own TLS key and carries a report that A signed.
    TestTLSIdentity x;
    const QString xId = QStringLiteral("0b7e6c1d-2f3a-4b5c-8d9e-aabbccddeeff");
    // X is known to B only under its own TLS key.
    p.b.database.savePeer(TrustedPeer {xId, QByteArray(64, 's'), x.identity.publicKeyRawRepresentation(),
                                       QStringLiteral("X"), QStringLiteral("linux"), p.clock.now(), std::nullopt,
                                       std::nullopt});
    const UsageReportPayload report {9, 9, p.a.id(), QStringLiteral("Desk"), QStringLiteral("linux"), p.clock.now(), 18};
    SyncEnvelope<UsageReportPayload> envelope;
    // A high number: had B recorded it for A, A's own next report would read as a replay.
    envelope.seq = 50;
    envelope.deviceId = p.a.id();
    envelope.signature = SyncCrypto::base64(
        p.a.coordinator->identity().signingKey.signature(SyncCrypto::canonicalBytes(report)));
    envelope.payload = report;

    // X pins B's exact TLS key and presents X's own identity, not A's.
    auto connection = await(SyncConnection::connect(QStringLiteral("127.0.0.2"), 61718, x.identity,
                                                    TLSPinning::exact(p.b.coordinator->tlsPublicKey()),
                                                    std::chrono::seconds(3)));
    await(connection->send(SyncMessageCodec::encode(envelope), std::chrono::seconds(3)));
    ASSERT_TRUE(spinUntil([&] {
        return syncLog().contains(
            QStringLiteral("incoming connection REJECTED: Received a usage report from a device that isn't paired."));
    })) << syncLog().toStdString();
    EXPECT_TRUE(p.b.database.peerUsageDaily(p.a.id()).isEmpty());
    // A's own next report, numbered far lower, still counts: the relayed one consumed nothing.
    EXPECT_TRUE(await(p.a.coordinator->syncNow(p.b.id(), 1, 2)));
}

TEST(SyncCoordinatorExchange, RenameTrimsAndIgnoresBlankNames)
{
    TempHome home;
    TestClock clock;
    Node a(QStringLiteral("Desk"), QStringLiteral("127.0.0.1"), testOptions(61719, clock));
    Node b(QStringLiteral("Laptop"), QStringLiteral("127.0.0.2"), testOptions(61719, clock));
    storePairing(a, b, clock.now());
    struct Case {
        QString typed;
        QString stored;
    };
    // Cases run in order. Surrounding whitespace is trimmed; a blank or empty name keeps the
    // previous one, Studio; inner spacing is kept.
    const Case cases[] = {
        {QStringLiteral("  Studio \n"), QStringLiteral("Studio")},
        {QStringLiteral(" \t\n "), QStringLiteral("Studio")},
        {QString(), QStringLiteral("Studio")},
        {QStringLiteral("Ana's  Laptop"), QStringLiteral("Ana's  Laptop")},
    };
    for (const Case &c : cases) {
        a.coordinator->renamePeer(b.id(), c.typed);
        EXPECT_EQ(a.record(b.id())->deviceName, c.stored) << c.typed.toStdString();
        // peers() reflects the stored name; front() is enough because A has only one peer.
        EXPECT_EQ(a.coordinator->peers().front().deviceName, c.stored);
    }
}

TEST(SyncCoordinatorExchange, RemovingTrustTellsTheOtherDeviceWhichForgetsUsToo)
{
    Pair p(61720);
    p.a.database.upsertPeerUsageDaily(p.b.id(), QStringLiteral("2024-03-01"), 1, 1);
    // Removes A's record and A's usage rows for B, and tells B.
    await(p.a.coordinator->removeTrust(p.b.id()));
    EXPECT_TRUE(p.a.coordinator->peers().isEmpty());
    EXPECT_FALSE(p.a.record(p.b.id()));
    EXPECT_TRUE(p.a.database.peerUsageDaily(p.b.id()).isEmpty());
    // B drops A asynchronously once the unpair message arrives.
    ASSERT_TRUE(spinUntil([&] { return p.b.coordinator->peers().isEmpty(); }));
    EXPECT_FALSE(p.b.record(p.a.id()));
    EXPECT_TRUE(syncLog().contains(QStringLiteral("incoming unpair from %1 host=127.0.0.1 stored ok").arg(p.a.id())));
}

TEST(SyncCoordinatorExchange, ListenerPortTakenIsLoggedAndLeftDown)
{
    Pair p(61721);
    TestClock clock;
    // C uses the same port on B's address, where B already listens, so its start fails.
    Node c(QStringLiteral("Other"), QStringLiteral("127.0.0.2"), testOptions(61721, clock));
    c.coordinator->startAlwaysOnListener();
    EXPECT_FALSE(c.coordinator->alwaysOnListenerPort());
    EXPECT_TRUE(syncLog().contains(QStringLiteral("always-on listener FAILED: ")));
    // Repeated starts do nothing; after a stop a new listener is made.
    c.coordinator->startAlwaysOnListener();
    // The second start neither retries nor logs again.
    EXPECT_EQ(countOccurrences(syncLog(), QStringLiteral("always-on listener FAILED: ")), 1);
    p.b.coordinator->stopAlwaysOnListener();
    c.coordinator->stopAlwaysOnListener();
    // Once B's listener is stopped, the port is free and C's new listener takes it.
    c.coordinator->startAlwaysOnListener();
    EXPECT_EQ(c.coordinator->alwaysOnListenerPort(), std::optional<quint16>(61721));
}

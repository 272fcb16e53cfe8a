// Pairing through two coordinators over real loopback TLS. Showing a code broadcasts pairing
// beacons, so every test runs in its own network namespace.
#include "CoordinatorHarness.h"

#include "support/NetworkSandbox.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;
using Kind = PairingUIState::Kind;

namespace {

struct Devices {
    // When adjust is given, it runs on each node's options after testOptions. Both devices
    // therefore get the same changes, for example a shorter ioTimeout or pairingCodeLifetime.
    explicit Devices(quint16 port, std::function<void(SyncCoordinator::Options &)> adjust = {})
        : a(QStringLiteral("Desk"), QStringLiteral("127.0.0.1"), options(port, adjust))
        , b(QStringLiteral("Laptop"), QStringLiteral("127.0.0.2"), options(port, adjust))
    {
        // These counters let a test check that a successful pairing fires the callback once per
        // side, and that a declined one fires it on neither.
        a.coordinator->onPairingSucceeded = [this] { ++pairedOnA; };
        b.coordinator->onPairingSucceeded = [this] { ++pairedOnB; };
    }
    // This uses the member clock while a and b are still being built. That works because home and
    // clock are declared above a and b, and members are initialised in declaration order. Moving
    // the two fields below a and b would hand testOptions a clock that is not yet constructed.
    SyncCoordinator::Options options(quint16 port, const std::function<void(SyncCoordinator::Options &)> &adjust)
    {
        SyncCoordinator::Options o = testOptions(port, clock);
        if (adjust)
            adjust(o);
        return o;
    }
    // Shows a code on A; returns the port its pairing listener got.
    quint16 showCode()
    {
        a.coordinator->startAdvertisingForPairing();
        const PairingUIState &state = a.coordinator->pairingState();
        EXPECT_EQ(state.kind, Kind::advertising) << state.message.toStdString();
        static const QRegularExpression port(QStringLiteral(":(\\d+)\\?code="));
        return static_cast<quint16>(port.match(state.qrPayload).captured(1).toUInt());
    }
    // This reads A's code live from its pairing state, so the value changes after showCode is
    // called again.
    QString code() const { return a.coordinator->pairingState().code; }
    // This is true only while A is prompting for approval and the prompt names this device, which
    // lets tests tell Laptop's request from Tablet's.
    bool awaitingApprovalFrom(const QString &name) const
    {
        const PairingUIState &state = a.coordinator->pairingState();
        return state.kind == Kind::awaitingApproval && state.deviceName == name;
    }

    TempHome home;
    TestClock clock;
    Node a;
    Node b;
    int pairedOnA = 0;
    int pairedOnB = 0;
};

// This returns a six-character code that cannot equal the given one. A code starting with '2'
// yields "333333", and any other code yields "222222", whose first character differs from that
// code's.
QString otherCode(const QString &code)
{
    return code.startsWith(QLatin1Char('2')) ? QStringLiteral("333333") : QStringLiteral("222222");
}

} // namespace

// This test runs inside a sandbox that has an eth0 interface, and it is skipped, with the reason
// reported, when the sandbox cannot be created. It covers showing a code, joining with it,
// approving the request, the records stored on both sides, and the listener being closed after
// success.
TEST(SyncCoordinatorPairing, ShowingAndJoiningEndToEnd)
{
    QString whyNot;
    auto box = NetworkSandbox::create(&whyNot, QStringLiteral("eth0"));
    if (!box)
        GTEST_SKIP() << whyNot.toStdString();
    Devices d(61731);
    const quint16 port = d.showCode();
    const PairingUIState shown = d.a.coordinator->pairingState();
    // The code is six characters drawn from the digits 2 to 9 and the capital letters other than
    // I, L and O.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[23456789ABCDEFGHJKMNPQRSTUVWXYZ]{6}$")).match(shown.code).hasMatch());
    // The payload carries A's id, the sandbox's eth0 address, the port of the pairing listener and
    // the code, in that order.
    EXPECT_EQ(shown.qrPayload, QStringLiteral("brimly-pair://%1@10.213.0.1:%2?code=%3")
                                   .arg(d.a.id())
                                   .arg(port)
                                   .arg(shown.code));
    EXPECT_EQ(d.a.id(), d.a.id().toLower());

    // Typed in lower case: the proof upper-cases it on both sides.
    QCoro::Task<> join = d.b.coordinator->joinPairing(shown.code.toLower(), d.a.id(), QStringLiteral("127.0.0.1"), port);
    // While the join is under way, B shows the advertising state with the code exactly as typed,
    // still in lower case, and with no QR payload of its own.
    EXPECT_EQ(d.b.coordinator->pairingState().kind, Kind::advertising);
    EXPECT_EQ(d.b.coordinator->pairingState().code, shown.code.toLower());
    EXPECT_TRUE(d.b.coordinator->pairingState().qrPayload.isEmpty());
    ASSERT_TRUE(spinUntil([&] { return d.awaitingApprovalFrom(QStringLiteral("Laptop")); }));
    EXPECT_EQ(d.a.coordinator->pairingState().platform, QStringLiteral("linux"));
    // The responder is copied before it is called, so the second call goes through the same
    // prompt. Answering false after true must not undo the acceptance.
    const auto respond = d.a.coordinator->pairingState().respond;
    respond(true);
    respond(false); // only the first answer counts
    await(std::move(join));

    // If pairing failed, B's message is printed with the assertion failure.
    ASSERT_EQ(d.b.coordinator->pairingState().kind, Kind::paired) << d.b.coordinator->pairingState().message.toStdString();
    EXPECT_EQ(d.b.coordinator->pairingState().peer->deviceId, d.a.id());
    // A reaches the paired state on its own schedule after B's join returns, so the test polls
    // instead of checking once.
    ASSERT_TRUE(spinUntil([&] { return d.a.coordinator->pairingState().kind == Kind::paired; }));
    EXPECT_EQ(d.a.coordinator->pairingState().peer->deviceId, d.b.id());
    EXPECT_EQ(d.pairedOnA, 1);
    EXPECT_EQ(d.pairedOnB, 1);

    // A's record of B must carry B's TLS key and signing key, B's name and platform, and the
    // address B connected from. Its last-seen time must be exactly the test clock's current value.
    const TrustedPeer onA = *d.a.record(d.b.id());
    EXPECT_EQ(onA.tlsPublicKeyRawRepresentation, d.b.coordinator->tlsPublicKey());
    EXPECT_EQ(onA.publicKeyRawRepresentation, d.b.signingKey());
    EXPECT_EQ(onA.deviceName, QStringLiteral("Laptop"));
    EXPECT_EQ(onA.platform, QStringLiteral("linux"));
    EXPECT_EQ(onA.lastKnownHost, QStringLiteral("127.0.0.2"));
    EXPECT_EQ(onA.lastSeenAt, d.clock.now());
    const TrustedPeer onB = *d.b.record(d.a.id());
    EXPECT_EQ(onB.tlsPublicKeyRawRepresentation, d.a.coordinator->tlsPublicKey());
    EXPECT_EQ(onB.lastKnownHost, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(d.a.coordinator->peers().size(), 1);
    EXPECT_EQ(d.b.coordinator->peers().size(), 1);

    // Success stopped the code: nobody answers on that port any more.
    await(d.b.coordinator->joinPairing(shown.code, d.a.id(), QStringLiteral("127.0.0.1"), port));
    EXPECT_EQ(d.b.coordinator->pairingState().kind, Kind::failed);
    EXPECT_EQ(d.b.coordinator->pairingState().message, QStringLiteral("Couldn't connect to the peer."));
}

TEST(SyncCoordinatorPairing, PayloadNamesNoAddressWithoutAnEthernetClassInterface)
{
    BRIMLY_REQUIRE_NETWORK_SANDBOX(box);
    Devices d(61732);
    const quint16 port = d.showCode();
    EXPECT_EQ(d.a.coordinator->pairingState().qrPayload,
              QStringLiteral("brimly-pair://%1@0.0.0.0:%2?code=%3").arg(d.a.id()).arg(port).arg(d.code()));
}

// A wrong code ends B's join as failed. A keeps advertising the same code and never shows a
// prompt, and the correct code then pairs through the same listener.
TEST(SyncCoordinatorPairing, WrongCodeIsRejectedWithoutPromptingAndTheRightOneStillWorks)
{
    BRIMLY_REQUIRE_NETWORK_SANDBOX(box);
    Devices d(61733, [](SyncCoordinator::Options &o) { o.ioTimeout = std::chrono::milliseconds(1500); });
    const quint16 port = d.showCode();
    const QString code = d.code();
    await(d.b.coordinator->joinPairing(otherCode(code), d.a.id(), QStringLiteral("127.0.0.1"), port));
    EXPECT_EQ(d.b.coordinator->pairingState().kind, Kind::failed);
    EXPECT_EQ(d.a.coordinator->pairingState().kind, Kind::advertising);
    EXPECT_EQ(d.code(), code);

    QCoro::Task<> join = d.b.coordinator->joinPairing(code, d.a.id(), QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(spinUntil([&] { return d.awaitingApprovalFrom(QStringLiteral("Laptop")); }));
    d.a.coordinator->pairingState().respond(true);
    await(std::move(join));
    EXPECT_EQ(d.b.coordinator->pairingState().kind, Kind::paired);
    EXPECT_TRUE(d.a.record(d.b.id()));
}

// Here the first answer is a decline, so the late true is ignored. B's join fails, neither side
// stores a record and neither callback fires.
TEST(SyncCoordinatorPairing, DeclinedRequestFailsTheJoinAndStoresNothing)
{
    BRIMLY_REQUIRE_NETWORK_SANDBOX(box);
    Devices d(61734);
    const quint16 port = d.showCode();
    QCoro::Task<> join = d.b.coordinator->joinPairing(d.code(), d.a.id(), QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(spinUntil([&] { return d.awaitingApprovalFrom(QStringLiteral("Laptop")); }));
    const auto respond = d.a.coordinator->pairingState().respond;
    respond(false);
    respond(true);
    await(std::move(join));
    EXPECT_EQ(d.b.coordinator->pairingState().kind, Kind::failed);
    // The showing side leaves the prompt's state as it was.
    EXPECT_EQ(d.a.coordinator->pairingState().kind, Kind::awaitingApproval);
    EXPECT_FALSE(d.a.record(d.b.id()));
    EXPECT_FALSE(d.b.record(d.a.id()));
    EXPECT_EQ(d.pairedOnA + d.pairedOnB, 0);
}

// With a 300 ms code lifetime and nobody joining, A falls back to idle and its listener closes, so
// a later join fails at connect. B was discovering the whole time, yet its nearby list ends empty.
TEST(SyncCoordinatorPairing, CodeExpiresWhenNobodyJoins)
{
    BRIMLY_REQUIRE_NETWORK_SANDBOX(box);
    Devices d(61735, [](SyncCoordinator::Options &o) { o.pairingCodeLifetime = std::chrono::milliseconds(300); });
    d.b.coordinator->startDiscoveringForPairing();
    const quint16 port = d.showCode();
    ASSERT_TRUE(spinUntil([&] { return d.a.coordinator->pairingState().kind == Kind::idle; }));
    await(d.b.coordinator->joinPairing(d.code(), d.a.id(), QStringLiteral("127.0.0.1"), port));
    EXPECT_EQ(d.b.coordinator->pairingState().kind, Kind::failed);
    EXPECT_EQ(d.b.coordinator->pairingState().message, QStringLiteral("Couldn't connect to the peer."));
    EXPECT_TRUE(d.b.coordinator->discoveredPeers().isEmpty());
}

// The code lifetime is 300 ms, but the prompt stays up through 800 ms of waiting. Approving it
// afterwards still pairs, so expiry does not apply while a request awaits approval.
TEST(SyncCoordinatorPairing, CodeAwaitingApprovalDoesNotExpire)
{
    BRIMLY_REQUIRE_NETWORK_SANDBOX(box);
    Devices d(61736, [](SyncCoordinator::Options &o) { o.pairingCodeLifetime = std::chrono::milliseconds(300); });
    const quint16 port = d.showCode();
    QCoro::Task<> join = d.b.coordinator->joinPairing(d.code(), d.a.id(), QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(spinUntil([&] { return d.awaitingApprovalFrom(QStringLiteral("Laptop")); }));
    spinUntil([] { return false; }, 800);
    ASSERT_TRUE(d.awaitingApprovalFrom(QStringLiteral("Laptop")));
    d.a.coordinator->pairingState().respond(true);
    await(std::move(join));
    EXPECT_EQ(d.b.coordinator->pairingState().kind, Kind::paired);
}

TEST(SyncCoordinatorPairing, ShowingAgainInvalidatesTheFirstCode)
{
    BRIMLY_REQUIRE_NETWORK_SANDBOX(box);
    Devices d(61737, [](SyncCoordinator::Options &o) { o.ioTimeout = std::chrono::milliseconds(1500); });
    const quint16 firstPort = d.showCode();
    const QString firstCode = d.code();
    // The port of the second listener is not needed, because only the first port is probed.
    d.showCode();
    EXPECT_NE(d.code(), firstCode);
    // The first listener is gone (or, should the system hand out its port again, the first
    // code is now a wrong one there).
    await(d.b.coordinator->joinPairing(firstCode, d.a.id(), QStringLiteral("127.0.0.1"), firstPort));
    EXPECT_EQ(d.b.coordinator->pairingState().kind, Kind::failed);
    EXPECT_EQ(d.a.coordinator->pairingState().kind, Kind::advertising);
    EXPECT_FALSE(d.a.record(d.b.id()));
}

// A second correct request, from C, replaces the prompt for B. B's join then ends as failed
// without any answer being given. The old responder has no effect, and approving the current
// prompt pairs C alone.
TEST(SyncCoordinatorPairing, SecondCorrectRequestReplacesThePromptAndEndsTheFirst)
{
    BRIMLY_REQUIRE_NETWORK_SANDBOX(box);
    Devices d(61738);
    // C uses d's clock and port but is outside Devices, so its pairing callbacks are not counted.
    Node c(QStringLiteral("Tablet"), QStringLiteral("127.0.0.3"), testOptions(61738, d.clock));
    const quint16 port = d.showCode();
    const QString code = d.code();
    QCoro::Task<> first = d.b.coordinator->joinPairing(code, d.a.id(), QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(spinUntil([&] { return d.awaitingApprovalFrom(QStringLiteral("Laptop")); }));
    const auto firstRespond = d.a.coordinator->pairingState().respond;
    QCoro::Task<> second = c.coordinator->joinPairing(code, d.a.id(), QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(spinUntil([&] { return d.awaitingApprovalFrom(QStringLiteral("Tablet")); }));
    await(std::move(first));
    EXPECT_EQ(d.b.coordinator->pairingState().kind, Kind::failed);
    firstRespond(true); // the replaced prompt can no longer be answered
    d.a.coordinator->pairingState().respond(true);
    await(std::move(second));
    EXPECT_EQ(c.coordinator->pairingState().kind, Kind::paired);
    EXPECT_TRUE(d.a.record(c.id()));
    EXPECT_FALSE(d.a.record(d.b.id()));
}

// The test seeds A with four records that are all named Laptop, then pairs with the real Laptop.
// Only the linux records that were never seen, or were last seen 1201 s ago, are pruned. The
// record seen 600 s ago and the ios record stay, so the cut-off lies above 600 s and at most at
// 1201 s.
TEST(SyncCoordinatorPairing, PairingPrunesQuietRecordsOfTheSameDevice)
{
    BRIMLY_REQUIRE_NETWORK_SANDBOX(box);
    Devices d(61739);
    struct Case {
        const char *id;
        const char *platform;
        std::optional<std::int64_t> secondsAgo;
        bool kept;
    };
    const Case cases[] = {
        {"11111111-1111-4111-8111-111111111111", "linux", std::nullopt, false},
        {"22222222-2222-4222-8222-222222222222", "linux", 1201, false},
        {"33333333-3333-4333-8333-333333333333", "linux", 600, true},
        {"44444444-4444-4444-8444-444444444444", "ios", std::nullopt, true},
    };
    for (const Case &c : cases) {
        const auto seen = c.secondsAgo ? std::optional<std::int64_t>(d.clock.now() - *c.secondsAgo) : std::nullopt;
        // Each seeded record gets 64-byte filler keys and no stored host or last-seen time.
        d.a.database.savePeer(TrustedPeer {QString::fromLatin1(c.id), QByteArray(64, 'k'), QByteArray(64, 't'),
                                           QStringLiteral("Laptop"), QString::fromLatin1(c.platform), 1, std::nullopt,
                                           std::nullopt});
        // Only cases with a secondsAgo get a last-seen time, and their host is set to 127.0.0.9.
        if (seen)
            d.a.database.updatePeerLastSeen(QString::fromLatin1(c.id), QStringLiteral("127.0.0.9"), *seen);
    }
    const quint16 port = d.showCode();
    QCoro::Task<> join = d.b.coordinator->joinPairing(d.code(), d.a.id(), QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(spinUntil([&] { return d.awaitingApprovalFrom(QStringLiteral("Laptop")); }));
    d.a.coordinator->pairingState().respond(true);
    await(std::move(join));
    ASSERT_TRUE(spinUntil([&] { return d.a.coordinator->pairingState().kind == Kind::paired; }));
    for (const Case &c : cases)
        EXPECT_EQ(d.a.record(QString::fromLatin1(c.id)).has_value(), c.kept) << c.id;
    EXPECT_TRUE(syncLog().contains(QStringLiteral("pruning replaced peer %1 (Laptop)").arg(QString::fromLatin1(cases[0].id))));
    // A ends with three peers: the two kept records plus the real Laptop just paired.
    EXPECT_EQ(d.a.coordinator->peers().size(), 3);
}

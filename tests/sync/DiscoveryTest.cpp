/*
 * Tests beacon decoding and the UDP discovery pair: DiscoveryAdvertiser broadcasts a
 * DiscoveryBeaconPayload to a port at an interval, and DiscoveryListener receives it and calls
 * onBeaconReceived with the payload and the sender's numeric address. The network tests need a
 * NetworkSandbox, which supplies a local address and a far host to send from. spinUntil keeps the
 * event loop running while a test waits for beacons to be collected, and each callback checks that
 * it runs on the application's thread.
 */
#include "SyncTestSupport.h"

#include "support/NetworkSandbox.h"
#include "sync/DiscoveryAdvertiser.h"
#include "sync/DiscoveryListener.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace brimly;
using namespace brimly::test;
using namespace std::chrono_literals;

namespace {

// Port the listeners bind in most tests; advertisers and raw datagrams are sent to it.
constexpr quint16 kPairingPort = 58391;

// The device name holds a slash and a non-ASCII letter, so the round trip exercises escaping and
// UTF-8.
const DiscoveryBeaconPayload kBeacon {QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301"),
                                      QStringLiteral("Desk/\u00c9tage"), QStringLiteral("linux"), 49152};

struct Received {
    DiscoveryBeaconPayload beacon;
    QString host;
};

void collectInto(DiscoveryListener &listener, std::vector<Received> &into)
{
    // The vector is captured by reference; each test declares it before its listener, so it is
    // destroyed after the listener and outlives every callback.
    listener.onBeaconReceived = [&into](const DiscoveryBeaconPayload &beacon, const QString &host) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        into.push_back({beacon, host});
    };
}

} // namespace

TEST(DiscoveryBeacon, DecodingIsStrict)
{
    EXPECT_EQ(DiscoveryBeaconPayload::decode(kBeacon.encode()), kBeacon);
    // Fields in another order and an unknown key "x" are accepted, and 65535 is the highest port
    // that decodes.
    EXPECT_EQ(DiscoveryBeaconPayload::decode(
                  "{\"pairingPort\":65535,\"platform\":\"macos\",\"deviceName\":\"n\",\"deviceId\":\"d\",\"x\":[]}"),
              (DiscoveryBeaconPayload {QStringLiteral("d"), QStringLiteral("n"), QStringLiteral("macos"), 65535}));
    // Rejected inputs: a port above 65535, negative, written as a float (even 80.0) or as a
    // string; a missing port, platform or name; a null name; a JSON array; and empty text.
    const char *bad[] = {
        "{\"pairingPort\":70000,\"platform\":\"p\",\"deviceName\":\"n\",\"deviceId\":\"d\"}",
        "{\"pairingPort\":65536,\"platform\":\"p\",\"deviceName\":\"n\",\"deviceId\":\"d\"}",
        "{\"pairingPort\":-1,\"platform\":\"p\",\"deviceName\":\"n\",\"deviceId\":\"d\"}",
        "{\"pairingPort\":80.0,\"platform\":\"p\",\"deviceName\":\"n\",\"deviceId\":\"d\"}",
        "{\"pairingPort\":\"80\",\"platform\":\"p\",\"deviceName\":\"n\",\"deviceId\":\"d\"}",
        "{\"platform\":\"p\",\"deviceName\":\"n\",\"deviceId\":\"d\"}",
        "{\"pairingPort\":80,\"deviceName\":\"n\",\"deviceId\":\"d\"}",
        "{\"pairingPort\":80,\"platform\":\"p\",\"deviceName\":null,\"deviceId\":\"d\"}",
        "[]",
        "",
    };
    for (const char *text : bad)
        EXPECT_FALSE(DiscoveryBeaconPayload::decode(text)) << text;
}

TEST(DiscoveryBeacon, ErrorTexts)
{
    EXPECT_EQ(DiscoveryError(DiscoveryError::Kind::socketCreationFailed).description(),
              QStringLiteral("Couldn't create a network socket for discovery."));
    EXPECT_EQ(DiscoveryError(DiscoveryError::Kind::socketConfigurationFailed).description(),
              QStringLiteral("Couldn't configure the discovery socket."));
    EXPECT_EQ(DiscoveryError(DiscoveryError::Kind::bindFailed).description(),
              QStringLiteral("Couldn't listen for nearby devices."));
}

TEST(Discovery, BeaconIsSentAtStartAndReachesEveryListenerOnThePort)
{
    BRIMLY_REQUIRE_NETWORK_SANDBOX(box);
    std::vector<Received> first;
    std::vector<Received> second;
    // Two listeners bind the same port at once, so the listener must allow the port to be shared;
    // both must receive the one beacon.
    DiscoveryListener a(kPairingPort);
    DiscoveryListener b(kPairingPort);
    collectInto(a, first);
    collectInto(b, second);
    a.start();
    b.start();
    DiscoveryAdvertiser advertiser(kPairingPort);
    QElapsedTimer clock;
    clock.start();
    // An interval far longer than the wait: only the send at start can arrive.
    advertiser.start(kBeacon, 60s);
    ASSERT_TRUE(spinUntil([&] { return !first.empty() && !second.empty(); }, 3000));
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_EQ(first.front().beacon, kBeacon);
    EXPECT_EQ(second.front().beacon, kBeacon);
    // The advertiser runs in the same sandbox, so the sender address is the sandbox's local
    // address.
    EXPECT_EQ(first.front().host, NetworkSandbox::localAddress());
    advertiser.stop();
    EXPECT_FALSE(advertiser.isSending());
}

TEST(Discovery, AdvertiserRepeatsAtTheInterval)
{
    BRIMLY_REQUIRE_NETWORK_SANDBOX(box);
    std::vector<Received> got;
    DiscoveryListener listener(58393);
    collectInto(listener, got);
    listener.start();
    DiscoveryAdvertiser advertiser(58393);
    advertiser.start(kBeacon, 100ms);
    // At a 100 ms interval at least four beacons must arrive within 3 s, the one at start plus
    // repeats.
    EXPECT_TRUE(spinUntil([&] { return got.size() >= 4; }, 3000));
    advertiser.stop();
    // A second stop on a stopped advertiser must do no harm.
    advertiser.stop();
}

TEST(Discovery, BeaconFromAnotherHostCarriesItsNumericAddress)
{
    BRIMLY_REQUIRE_NETWORK_SANDBOX(box);
    std::vector<Received> got;
    DiscoveryListener listener(kPairingPort);
    collectInto(listener, got);
    listener.start();
    const QString json = QString::fromUtf8(kBeacon.encode());
    // The far host sends one datagram through bash's /dev/udp redirection; the JSON is passed as
    // $0, so printf writes it unaltered with no shell quoting of its contents.
    ASSERT_TRUE(runCommand(box->farCommand({QStringLiteral("bash"), QStringLiteral("-c"),
                                            QStringLiteral("printf '%s' \"$0\" > /dev/udp/%1/%2")
                                                .arg(NetworkSandbox::localAddress())
                                                .arg(kPairingPort),
                                            json})));
    ASSERT_TRUE(spinUntil([&] { return !got.empty(); }, 3000));
    // The host is the sender's numeric address, here the far host's.
    EXPECT_EQ(got.front().host, NetworkSandbox::farAddress());
    EXPECT_EQ(got.front().beacon, kBeacon);
}

TEST(Discovery, OversizedAndOutOfRangeBeaconsAreDropped)
{
    BRIMLY_REQUIRE_NETWORK_SANDBOX(box);
    std::vector<Received> got;
    DiscoveryListener listener(kPairingPort);
    collectInto(listener, got);
    listener.start();

    DiscoveryBeaconPayload huge = kBeacon;
    // A 4900-character name makes an encoding between 4096 and 5100 bytes that still decodes, so
    // size is the only reason it can be dropped.
    huge.deviceName = QString(4900, QLatin1Char('n'));
    const QByteArray oversized = huge.encode();
    ASSERT_GT(oversized.size(), 4096);
    ASSERT_LT(oversized.size(), 5100);
    ASSERT_TRUE(DiscoveryBeaconPayload::decode(oversized));
    broadcastDatagram(oversized, kPairingPort);
    broadcastDatagram("{\"deviceId\":\"d\",\"deviceName\":\"n\",\"platform\":\"p\",\"pairingPort\":70000}", kPairingPort);
    broadcastDatagram("not json", kPairingPort);
    broadcastDatagram(QByteArray(), kPairingPort);
    DiscoveryBeaconPayload last = kBeacon;
    last.deviceName = QStringLiteral("last");
    // The valid beacon goes last; the 200 ms wait after it arrives gives any earlier datagram time
    // to be delivered if it was not dropped.
    broadcastDatagram(last.encode(), kPairingPort);

    ASSERT_TRUE(spinUntil([&] { return !got.empty(); }, 3000));
    // A condition that never holds makes spinUntil simply run the event loop for 200 ms.
    spinUntil([] { return false; }, 200);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got.front().beacon, last);
}

TEST(Discovery, NoCallbackAfterStopAndStopWakesTheReceiveLoop)
{
    BRIMLY_REQUIRE_NETWORK_SANDBOX(box);
    std::vector<Received> got;
    DiscoveryListener listener(kPairingPort);
    collectInto(listener, got);
    listener.start();
    broadcastDatagram(kBeacon.encode(), kPairingPort);
    ASSERT_TRUE(spinUntil([&] { return got.size() == 1; }, 3000));

    // A beacon already taken by the loop but not yet delivered must not arrive after stop.
    broadcastDatagram(kBeacon.encode(), kPairingPort);
    // Sleeping without processing events lets the receive loop take the datagram while its
    // callback, which must run on this thread, cannot yet be delivered.
    QThread::msleep(200);
    QElapsedTimer clock;
    clock.start();
    listener.stop();
    // stop must wake a receive loop blocked waiting for a datagram, and do so within 500 ms.
    EXPECT_LT(clock.elapsed(), 500);
    EXPECT_FALSE(listener.isRunning());
    broadcastDatagram(kBeacon.encode(), kPairingPort);
    spinUntil([] { return false; }, 300);
    EXPECT_EQ(got.size(), 1u);
    // Stopping an already stopped listener must do no harm.
    listener.stop();

    // The listener can start again on the same port.
    listener.start();
    broadcastDatagram(kBeacon.encode(), kPairingPort);
    EXPECT_TRUE(spinUntil([&] { return got.size() == 2; }, 3000));
}

TEST(Discovery, ListenerCannotBindAPortHeldWithoutReuse)
{
    BRIMLY_REQUIRE_NETWORK_SANDBOX(box);
    // A plain socket with no reuse option holds the port on every local address, since the
    // zero-initialised address is INADDR_ANY.
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPairingPort);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    DiscoveryListener listener(kPairingPort);
    // start must throw DiscoveryError of kind bindFailed; reaching ADD_FAILURE means it bound the
    // held port.
    try {
        listener.start();
        ADD_FAILURE() << "bound a held port";
    } catch (const DiscoveryError &error) {
        EXPECT_EQ(error.kind(), DiscoveryError::Kind::bindFailed);
    }
    ::close(holder);
}

/*
 * Checks the TLS transport beneath sync. SyncListener accepts loopback connections with the server
 * identity, SyncConnection::connect dials with the client identity, and each side can pin the
 * other's raw public key through TLSPinning in exact, anyOf or acceptAny mode. The fixture
 * collects accepted connections through onNewConnection; tests await tasks and classify failures
 * as SyncTransportError kinds or SyncSocketError. External openssl processes act as peers that
 * present no certificate or offer only TLS 1.2. Error texts, pin-mismatch log lines and host-text
 * formatting are checked too.
 */
#include "SyncTestSupport.h"

#include "support/TempDir.h"
#include "sync/SyncConnection.h"
#include "sync/SyncCrypto.h"
#include "sync/SyncListener.h"
#include "sync/SyncTransportError.h"
#include "sync/TLSPinning.h"

#include <QHostAddress>
#include <QProcess>
#include <QSslCertificate>
#include <QSslSocket>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;
using namespace std::chrono_literals;

namespace {

using Kind = SyncTransportError::Kind;
// Also the text remoteHost is expected to report on both ends.
const QString kLoopback = QStringLiteral("127.0.0.1");

class SyncTransportTest : public ::testing::Test {
protected:
    // Binds only to localhost, so nothing outside the machine can reach the test listener.
    void SetUp() override { listener.setListenAddress(QHostAddress::LocalHost); }

    // No port is given, so the listener chooses one and returns it; every accepted connection is
    // kept so it stays alive for the test.
    quint16 listen(const TLSPinning &pinning)
    {
        listener.onNewConnection = [this](std::unique_ptr<SyncConnection> connection) {
            accepted.push_back(std::move(connection));
        };
        return listener.start(server.identity, pinning, std::nullopt);
    }

    std::unique_ptr<SyncConnection> connectClient(quint16 port, const TLSPinning &pinning)
    {
        return await(SyncConnection::connect(kLoopback, port, client.identity, pinning, 5s));
    }

    // Spins the event loop until the first connection is accepted and returns that one; later
    // connections are ignored.
    SyncConnection &acceptedConnection()
    {
        EXPECT_TRUE(spinUntil([this] { return !accepted.empty(); }));
        return *accepted.front();
    }

    // Returns the kind of the SyncTransportError the task throws. When the task succeeds, the test
    // is failed and invalidFrame is returned only to have a value.
    template<typename Task>
    Kind transportErrorOf(Task &&task)
    {
        try {
            await(std::forward<Task>(task));
        } catch (const SyncTransportError &error) {
            return error.kind();
        }
        ADD_FAILURE() << "no SyncTransportError";
        return Kind::invalidFrame;
    }

    // True only when the task throws SyncSocketError; another std::exception fails the test, and
    // success returns false.
    template<typename Task>
    bool failsWithSocketError(Task &&task)
    {
        try {
            await(std::forward<Task>(task));
        } catch (const SyncSocketError &) {
            return true;
        } catch (const std::exception &error) {
            ADD_FAILURE() << "unexpected error: " << error.what();
            return false;
        }
        return false;
    }

    TempHome home;
    TestTLSIdentity server;
    TestTLSIdentity client;
    SyncListener listener;
    std::vector<std::unique_ptr<SyncConnection>> accepted;
};

// Writes the data to a file so openssl can read the key and certificate by path.
QString writeTemp(QTemporaryDir &dir, const QString &name, const QByteArray &data)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(data);
    return path;
}

// Lets the system choose a port, then frees it when the probe is destroyed, so the port is likely
// free but not reserved.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

// Frames keep their boundaries and their order in both directions, including an empty frame.
TEST_F(SyncTransportTest, BothPinnedSidesConnectAndExchangeFrames)
{
    const quint16 port = listen(TLSPinning::exact(client.identity.publicKeyRawRepresentation()));
    ASSERT_NE(port, 0);
    auto connection = connectClient(port, TLSPinning::exact(server.identity.publicKeyRawRepresentation()));
    ASSERT_TRUE(connection);
    await(connection->send("hello", 5s));
    SyncConnection &incoming = acceptedConnection();
    EXPECT_EQ(await(incoming.receiveFrame(5s)), QByteArray("hello"));
    EXPECT_EQ(incoming.remoteHost(), kLoopback);
    EXPECT_EQ(connection->remoteHost(), kLoopback);
    await(incoming.send(QByteArray(), 5s));
    await(incoming.send("second", 5s));
    EXPECT_EQ(await(connection->receiveFrame(5s)), QByteArray());
    EXPECT_EQ(await(connection->receiveFrame(5s)), QByteArray("second"));
}

TEST_F(SyncTransportTest, AnyOfAcceptsAKeyOfTheProvidedSet)
{
    int asked = 0;
    // The provider is asked once for this single handshake, and the set holds a key filled with
    // 'x' besides the client's key.
    const quint16 port = listen(TLSPinning::anyOf([&] {
        ++asked;
        return QSet<QByteArray> {QByteArray(64, 'x'), client.identity.publicKeyRawRepresentation()};
    }));
    auto connection = connectClient(port, TLSPinning::exact(server.identity.publicKeyRawRepresentation()));
    await(connection->send("hi", 5s));
    EXPECT_EQ(await(acceptedConnection().receiveFrame(5s)), QByteArray("hi"));
    EXPECT_EQ(asked, 1);
}

TEST_F(SyncTransportTest, WrongPinOnTheConnectingSideFailsTheConnect)
{
    const quint16 port = listen(TLSPinning::acceptAny());
    QByteArray almost = server.identity.publicKeyRawRepresentation();
    // Flips one bit in the last of the 64 bytes, so the pin fails while the 12-hex-digit prefixes
    // of the presented and expected keys stay identical in the log.
    almost[63] = static_cast<char>(almost[63] ^ 0x01);
    EXPECT_EQ(transportErrorOf(SyncConnection::connect(kLoopback, port, client.identity, TLSPinning::exact(almost), 5s)),
              Kind::connectionFailed);
    const QString prefix = SyncCrypto::hexPrefix(almost);
    EXPECT_TRUE(syncLog().contains(QStringLiteral("TLS pin mismatch (.exact): presented ") + prefix
                                   + QStringLiteral(", expected ") + prefix + QLatin1Char('\n')))
        << syncLog().toStdString();
    // The listener side sees the aborted handshake as a socket error on its first read.
    EXPECT_TRUE(failsWithSocketError(acceptedConnection().receiveFrame(5s)));
}

TEST_F(SyncTransportTest, EmptyAnyOfSetRejectsEveryPeerBeforeAnyFrame)
{
    const quint16 port = listen(TLSPinning::anyOf([] { return QSet<QByteArray>(); }));
    SyncConnection &incoming = [&]() -> SyncConnection & {
        // In TLS 1.3 the client finishes its side before the server has judged its
        // certificate, so the refusal reaches it at connect or as a closed connection.
        try {
            auto connection = connectClient(port, TLSPinning::exact(server.identity.publicKeyRawRepresentation()));
            await(connection->send("never delivered", 5s));
            await(connection->receiveFrame(5s));
            ADD_FAILURE() << "the refused client received a frame";
        } catch (const SyncTransportError &error) {
            EXPECT_TRUE(error.kind() == Kind::connectionFailed || error.kind() == Kind::connectionClosed)
                << error.what();
        } catch (const SyncSocketError &) {
        }
        return acceptedConnection();
    }();
    // The listener's side is closed before any frame arrives.
    EXPECT_TRUE(failsWithSocketError(incoming.receiveFrame(5s)));
    EXPECT_TRUE(syncLog().contains(QStringLiteral("TLS pin mismatch (.anyOf): presented ")
                                   + SyncCrypto::hexPrefix(client.identity.publicKeyRawRepresentation())
                                   + QStringLiteral(", pinned set []\n")))
        << syncLog().toStdString();
}

TEST_F(SyncTransportTest, AnyOfMismatchLogsThePinnedPrefixes)
{
    const QByteArray a = QByteArray::fromHex("aaaaaaaaaaaa") + QByteArray(58, '\0');
    const QByteArray b = QByteArray::fromHex("0102030405ff") + QByteArray(58, '\1');
    // The key of 64 bytes of 0x11 is logged as 111111111111, and the pinned prefixes appear in
    // sorted order, 0102030405ff before aaaaaaaaaaaa.
    EXPECT_FALSE(TLSPinning::anyOf([&] { return QSet<QByteArray> {a, b}; }).accepts(QByteArray(64, '\x11')));
    EXPECT_TRUE(syncLog().contains(
        QStringLiteral("TLS pin mismatch (.anyOf): presented 111111111111, pinned set [0102030405ff, aaaaaaaaaaaa]\n")));
    // acceptAny refuses an empty key but takes any 64-byte one.
    EXPECT_FALSE(TLSPinning::acceptAny().accepts(QByteArray()));
    EXPECT_TRUE(TLSPinning::acceptAny().accepts(a));
}

TEST_F(SyncTransportTest, PeerWithoutCertificateIsRefusedByTheListener)
{
    const quint16 port = listen(TLSPinning::acceptAny());
    QProcess peer;
    // s_client is given no certificate, so the listener, which requires a client certificate,
    // refuses the handshake.
    peer.start(QStringLiteral("openssl"), {QStringLiteral("s_client"), QStringLiteral("-connect"),
                                           QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("-tls1_3"),
                                           QStringLiteral("-quiet")});
    ASSERT_TRUE(peer.waitForStarted());
    // Sends a few bytes so the listener has something it could read.
    peer.write(QByteArray("\0\0\0\1x", 5));
    EXPECT_TRUE(failsWithSocketError(acceptedConnection().receiveFrame(5s)));
    peer.kill();
    peer.waitForFinished();
}

TEST_F(SyncTransportTest, Tls12OnlyPeersCannotConnectEitherWay)
{
    QTemporaryDir dir;
    const QString keyPath = writeTemp(dir, QStringLiteral("key.pem"), client.identity.privateKeyPem());
    const QString certPath =
        writeTemp(dir, QStringLiteral("cert.pem"), QSslCertificate(client.identity.certificateDer(), QSsl::Der).toPem());

    // This device connecting to a TLS 1.2-only server.
    const quint16 serverPort = freePort();
    QProcess tls12Server;
    tls12Server.start(QStringLiteral("openssl"),
                      {QStringLiteral("s_server"), QStringLiteral("-tls1_2"), QStringLiteral("-accept"),
                       QStringLiteral("127.0.0.1:%1").arg(serverPort), QStringLiteral("-cert"), certPath,
                       QStringLiteral("-key"), keyPath, QStringLiteral("-quiet")});
    ASSERT_TRUE(tls12Server.waitForStarted());
    // Waits until s_server accepts TCP connections, so the failure below comes from the TLS
    // version and not from a server that is still starting.
    ASSERT_TRUE(spinUntil([&] {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, serverPort);
        return probe.waitForConnected(200);
    }));
    // Any identity will do here; the handshake fails on the protocol version.
    EXPECT_EQ(transportErrorOf(SyncConnection::connect(kLoopback, serverPort, server.identity, TLSPinning::acceptAny(),
                                                       5s)),
              Kind::connectionFailed);
    tls12Server.kill();
    tls12Server.waitForFinished();

    // A TLS 1.2-only client connecting to this device's listener.
    const quint16 port = listen(TLSPinning::acceptAny());
    QProcess tls12Client;
    tls12Client.start(QStringLiteral("openssl"),
                      {QStringLiteral("s_client"), QStringLiteral("-tls1_2"), QStringLiteral("-connect"),
                       QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("-cert"), certPath,
                       QStringLiteral("-key"), keyPath, QStringLiteral("-quiet")});
    ASSERT_TRUE(tls12Client.waitForStarted());
    tls12Client.write(QByteArray("\0\0\0\1x", 5));
    EXPECT_TRUE(failsWithSocketError(acceptedConnection().receiveFrame(5s)));
    tls12Client.kill();
    tls12Client.waitForFinished();
}

TEST_F(SyncTransportTest, ConnectingToPortZeroFailsAtOnce)
{
    // Port 0 is refused as a connection failure.
    EXPECT_EQ(transportErrorOf(SyncConnection::connect(kLoopback, 0, client.identity, TLSPinning::acceptAny(), 5s)),
              Kind::connectionFailed);
}

TEST_F(SyncTransportTest, ConnectingWhereNobodyListensFails)
{
    // A port that was just freed normally has no listener.
    EXPECT_EQ(transportErrorOf(
                  SyncConnection::connect(kLoopback, freePort(), client.identity, TLSPinning::acceptAny(), 5s)),
              Kind::connectionFailed);
}

TEST_F(SyncTransportTest, ListenerChoosesAPortAndAHeldPortFailsTheStart)
{
    const quint16 port = listen(TLSPinning::acceptAny());
    EXPECT_NE(port, 0);
    EXPECT_TRUE(listener.isListening());
    SyncListener second;
    second.setListenAddress(QHostAddress::LocalHost);
    // A second listener on a port already held throws and is left not listening.
    EXPECT_THROW(second.start(server.identity, TLSPinning::acceptAny(), port), SyncSocketError);
    EXPECT_FALSE(second.isListening());
    SyncListener fixed;
    fixed.setListenAddress(QHostAddress::LocalHost);
    const quint16 wanted = freePort();
    // An explicitly requested free port is used as given.
    EXPECT_EQ(fixed.start(server.identity, TLSPinning::acceptAny(), wanted), wanted);
    listener.stop();
    EXPECT_FALSE(listener.isListening());
    // After stop, the old port no longer takes connections.
    EXPECT_EQ(transportErrorOf(SyncConnection::connect(kLoopback, port, client.identity, TLSPinning::acceptAny(), 5s)),
              Kind::connectionFailed);
}

TEST_F(SyncTransportTest, UnusableIdentityIsTlsSetupFailed)
{
    // An identity whose private key text cannot be parsed, paired with a valid certificate and
    // key.
    const TLSIdentity broken("not a key", client.identity.certificateDer(), client.identity.publicKeyRawRepresentation());
    try {
        makeTLSParameters(broken, TLSPinning::acceptAny());
        ADD_FAILURE() << "no error";
    } catch (const SyncTransportError &error) {
        EXPECT_EQ(error.kind(), Kind::tlsSetupFailed);
    }
    // Even toward port 1 the kind is tlsSetupFailed, not connectionFailed, so setup fails before
    // any connection attempt decides the outcome.
    EXPECT_EQ(transportErrorOf(SyncConnection::connect(kLoopback, 1, broken, TLSPinning::acceptAny(), 5s)),
              Kind::tlsSetupFailed);
    EXPECT_THROW(listener.start(broken, TLSPinning::acceptAny(), std::nullopt), SyncTransportError);
}

TEST(SyncTransportErrorTexts, ReadAsSpecified)
{
    // The user-facing text for each transport error kind.
    EXPECT_EQ(SyncTransportError(Kind::connectionFailed).description(), QStringLiteral("Couldn't connect to the peer."));
    EXPECT_EQ(SyncTransportError(Kind::connectionClosed).description(),
              QStringLiteral("The connection closed unexpectedly."));
    EXPECT_EQ(SyncTransportError(Kind::frameTooLarge).description(),
              QStringLiteral("The peer sent an unexpectedly large message."));
    EXPECT_EQ(SyncTransportError(Kind::invalidFrame).description(),
              QStringLiteral("Received malformed data from the peer."));
    EXPECT_EQ(SyncTransportError(Kind::listenerFailed).description(),
              QStringLiteral("Couldn't start listening for connections."));
    EXPECT_EQ(SyncTransportError(Kind::tlsSetupFailed).description(),
              QStringLiteral("Couldn't set up an encrypted connection."));
}

TEST(SyncConnectionHostText, DropsTheIPv6ZoneAndUnmapsIPv4)
{
    // The zone after '%' is dropped, plain IPv6 stays as given, and an IPv4-mapped address becomes
    // dotted IPv4.
    EXPECT_EQ(SyncConnection::hostText(QHostAddress(QStringLiteral("fe80::1c2a:3bff:fe4d:5e6f%veth0"))),
              QStringLiteral("fe80::1c2a:3bff:fe4d:5e6f"));
    EXPECT_EQ(SyncConnection::hostText(QHostAddress(QStringLiteral("2001:db8::7"))), QStringLiteral("2001:db8::7"));
    EXPECT_EQ(SyncConnection::hostText(QHostAddress(QStringLiteral("::ffff:192.168.1.20"))),
              QStringLiteral("192.168.1.20"));
    EXPECT_EQ(SyncConnection::hostText(QHostAddress(QStringLiteral("192.168.1.20"))), QStringLiteral("192.168.1.20"));
}

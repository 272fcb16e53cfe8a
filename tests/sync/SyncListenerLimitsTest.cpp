#include "SyncTestSupport.h"

#include "support/TempDir.h"
#include "sync/SyncConnection.h"
#include "sync/SyncListener.h"
#include "sync/SyncTransportError.h"
#include "sync/TLSPinning.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace brimly;
using namespace brimly::test;
using namespace std::chrono_literals;

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");

int openDescriptorCount()
{
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int count = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    ::closedir(dir);
    return count;
}

// A child process holding `count` idle TCP connections to the port: they never send a byte.
// Kept out of this process so its descriptors do not blur the listener's own.
class IdleConnectionFlood {
public:
    IdleConnectionFlood(quint16 port, int count)
    {
        m_pid = ::fork();
        if (m_pid != 0)
            return;
        // Only system calls from here on: the child of a threaded process.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            if (fd >= 0)
                ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        }
        for (;;)
            ::pause();
    }
    ~IdleConnectionFlood()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

class SyncListenerLimitsTest : public ::testing::Test {
public:
    void SetUp() override
    {
        listener.setListenAddress(QHostAddress::LocalHost);
        listener.onNewConnection = [this](std::unique_ptr<SyncConnection> connection) {
            SyncConnection &accepted = *connection;
            connections.push_back(std::move(connection));
            echoes.push_back(startTask(echo(accepted)));
        };
    }

    // The echo tasks refer to their connections: end them before the connections go.
    void TearDown() override
    {
        for (const auto &connection : connections) {
            if (connection)
                connection->cancel();
        }
        EXPECT_TRUE(spinUntil([this] {
            return std::all_of(echoes.begin(), echoes.end(), [](const auto &task) { return task->done; });
        }));
    }

    quint16 start() { return listener.start(server.identity, TLSPinning::acceptAny(), std::nullopt); }

    // The listener's side: answers the first frame with itself.
    static QCoro::Task<QByteArray> echo(SyncConnection &connection)
    {
        const QByteArray frame = co_await connection.receiveFrame(60s);
        co_await connection.send(frame, 10s);
        co_return frame;
    }

    std::unique_ptr<QTcpSocket> idleSocket(quint16 port)
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(socket->waitForConnected(5000));
        return socket;
    }

    static bool closedByPeer(QTcpSocket &socket)
    {
        return spinUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 10000);
    }

    // Connects, sends a frame and reads the echo; fails the test when any step fails.
    std::unique_ptr<SyncConnection> exchangeFrame(quint16 port, const QByteArray &frame)
    {
        auto connection = await(SyncConnection::connect(kLoopback, port, client.identity, TLSPinning::acceptAny(), 5s));
        await(connection->send(frame, 5s));
        EXPECT_EQ(await(connection->receiveFrame(5s)), frame);
        return connection;
    }

    TempHome home;
    TestTLSIdentity server;
    TestTLSIdentity client;
    SyncListener listener;
    std::vector<std::unique_ptr<SyncConnection>> connections;
    std::vector<std::unique_ptr<RunningTask<QByteArray>>> echoes;
};

// A full listener makes room by closing the connection that has waited longest in its
// handshake, so a flood of idle connections only ever pushes out its own kind.
TEST_F(SyncListenerLimitsTest, BeyondTheLimitTheOldestHandshakeMakesRoom)
{
    listener.setPendingConnectionLimit(2);
    const quint16 port = start();
    auto first = idleSocket(port);
    ASSERT_TRUE(spinUntil([&] { return listener.pendingConnectionCount() == 1; }));
    auto second = idleSocket(port);
    ASSERT_TRUE(spinUntil([&] { return listener.pendingConnectionCount() == 2; }));
    auto third = idleSocket(port);
    EXPECT_TRUE(closedByPeer(*first));
    ASSERT_TRUE(spinUntil([&] { return connections.size() == 3u; }));
    EXPECT_EQ(second->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(third->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(listener.pendingConnectionCount(), 2);
}

// A connection past its handshake is a pinned peer about to speak: it keeps its slot and the
// newcomer is closed instead.
TEST_F(SyncListenerLimitsTest, ConnectionsPastTheirHandshakeAreNeverPushedOut)
{
    listener.setPendingConnectionLimit(1);
    const quint16 port = start();
    auto peer = await(SyncConnection::connect(kLoopback, port, client.identity, TLSPinning::acceptAny(), 5s));
    ASSERT_TRUE(spinUntil([&] {
        return connections.size() == 1u && !connections.front()->peerPublicKeyRawRepresentation().isEmpty();
    }));
    ASSERT_EQ(listener.pendingConnectionCount(), 1);
    auto idle = idleSocket(port);
    EXPECT_TRUE(closedByPeer(*idle));
    await(peer->send("still here", 5s));
    EXPECT_EQ(await(peer->receiveFrame(5s)), QByteArray("still here"));
}

TEST_F(SyncListenerLimitsTest, HandshakeNotFinishedInTimeIsClosed)
{
    listener.setHandshakeTimeout(200ms);
    const quint16 port = start();
    auto idle = idleSocket(port);
    ASSERT_TRUE(spinUntil([&] { return connections.size() == 1; }));
    EXPECT_TRUE(closedByPeer(*idle));
    EXPECT_EQ(listener.pendingConnectionCount(), 0);
    // The listener's side learns of it as a failed first receive.
    ASSERT_TRUE(spinUntil([&] { return echoes.front()->done; }));
    EXPECT_TRUE(echoes.front()->error);
}

TEST_F(SyncListenerLimitsTest, FirstFrameReleasesTheSlot)
{
    listener.setPendingConnectionLimit(1);
    listener.setHandshakeTimeout(200ms);
    const quint16 port = start();
    auto first = exchangeFrame(port, "one");
    EXPECT_EQ(listener.pendingConnectionCount(), 0);
    auto second = exchangeFrame(port, "two");
    EXPECT_EQ(listener.pendingConnectionCount(), 0);
    // The authenticated connections stay open past the handshake time-out.
    auto idle = idleSocket(port);
    EXPECT_TRUE(closedByPeer(*idle));
    await(first->send("still here", 5s));
    EXPECT_EQ(await(connections.front()->receiveFrame(5s)), QByteArray("still here"));
}

TEST_F(SyncListenerLimitsTest, CancelledOrDestroyedConnectionsReleaseTheirSlots)
{
    listener.setPendingConnectionLimit(2);
    listener.onNewConnection = [this](std::unique_ptr<SyncConnection> connection) {
        connections.push_back(std::move(connection));
    };
    const quint16 port = start();
    auto a = idleSocket(port);
    auto b = idleSocket(port);
    ASSERT_TRUE(spinUntil([&] { return listener.pendingConnectionCount() == 2; }));
    connections.front()->cancel();
    EXPECT_EQ(listener.pendingConnectionCount(), 1);
    connections.back().reset();
    EXPECT_EQ(listener.pendingConnectionCount(), 0);
}

TEST_F(SyncListenerLimitsTest, IdleFloodNeitherKeepsOutAPeerNorExhaustsDescriptors)
{
    constexpr int kLimit = 32;
    constexpr int kFlood = 300;
    listener.setHandshakeTimeout(1s);
    const quint16 port = start();
    const int baseline = openDescriptorCount();
    ASSERT_GT(baseline, 0);
    IdleConnectionFlood flood(port, kFlood);
    ASSERT_TRUE(flood.started());

    int mostDescriptors = baseline;
    int mostPending = 0;
    const auto sample = [&] {
        mostDescriptors = std::max(mostDescriptors, openDescriptorCount());
        mostPending = std::max(mostPending, listener.pendingConnectionCount());
        return false;
    };
    ASSERT_TRUE(spinUntil([&] {
        sample();
        return listener.pendingConnectionCount() == kLimit;
    }));

    // The peer is turned away while the flood holds every slot and gets in once one frees.
    bool exchanged = false;
    int attempts = 0;
    while (!exchanged && attempts < 200) {
        ++attempts;
        try {
            auto connection = await(SyncConnection::connect(kLoopback, port, client.identity, TLSPinning::acceptAny(), 5s));
            sample();
            await(connection->send("real peer", 5s));
            exchanged = await(connection->receiveFrame(5s)) == QByteArray("real peer");
        } catch (const std::exception &) {
            spinUntil(sample, 50);
        }
    }
    EXPECT_TRUE(exchanged) << "after " << attempts << " attempts";
    spinUntil(sample, 1500);

    EXPECT_LE(mostPending, kLimit);
    // The listener itself holds at most its limit of unauthenticated sockets, plus the real
    // peer's connection on both ends and a little for Qt's own use.
    EXPECT_LE(mostDescriptors, baseline + kLimit + 8) << "baseline " << baseline;
}

} // namespace

// The always-on listener under many idle connections.
#include "CoordinatorHarness.h"

#include "sync/SyncListener.h"

#include <QDir>

#include <gtest/gtest.h>

#include <fcntl.h>

using namespace brimly;
using namespace brimly::test;

namespace {

int openDescriptors()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// A TCP connection that connects and then says nothing.
int idleConnection(const char *address, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &to.sin_addr);
    ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to);
    return fd;
}

} // namespace

TEST(SyncCoordinatorLoad, ExchangeCompletesWhileIdleConnectionsAreHeldOpen)
{
    TempHome home;
    TestClock clock;
    SyncCoordinator::Options options = testOptions(61751, clock);
    options.connectTimeout = std::chrono::milliseconds(1000);
    options.ioTimeout = std::chrono::milliseconds(1000);
    Node a(QStringLiteral("Desk"), QStringLiteral("127.0.0.1"), options);
    Node b(QStringLiteral("Laptop"), QStringLiteral("127.0.0.2"), options);
    storePairing(a, b, clock.now() - 3600);
    a.reportUsage(1, 2);
    b.reportUsage(3, 4);
    b.coordinator->startAlwaysOnListener();
    const int before = openDescriptors();

    constexpr int kIdle = 500;
    std::vector<int> idle;
    for (int i = 0; i < kIdle; ++i)
        idle.push_back(idleConnection("127.0.0.2", 61751));
    spinUntil([] { return false; }, 300);
    // The listener keeps only its few pending slots of them; the rest are closed at once.
    EXPECT_LE(openDescriptors(), before + kIdle + SyncListener::kDefaultPendingConnectionLimit + 16);

    // Idle sockets hold a slot for at most the handshake time-out, so a real peer gets in
    // while all 500 are still open on the client side.
    bool exchanged = false;
    for (int attempt = 0; attempt < 10 && !exchanged; ++attempt) {
        exchanged = await(a.coordinator->syncNow(b.id(), 1, 2));
        if (!exchanged)
            spinUntil([] { return false; }, 300);
    }
    EXPECT_TRUE(exchanged);
    EXPECT_EQ(a.coordinator->peerUsageToday().value(b.id()).downloadBytes, 3u);
    EXPECT_LE(openDescriptors(), before + kIdle + SyncListener::kDefaultPendingConnectionLimit + 16);
    for (int fd : idle)
        ::close(fd);
}

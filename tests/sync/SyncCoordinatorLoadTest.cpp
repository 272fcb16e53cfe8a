// The always-on listener under many idle connections.
#include "CoordinatorHarness.h"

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

TEST(SyncCoordinatorLoad, ExchangeCompletesWhileIdleConnectionsHoldTheListener)
{
    TempHome home;
    TestClock clock;
    SyncCoordinator::Options options = testOptions(47351, clock);
    options.ioTimeout = std::chrono::milliseconds(2000);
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
        idle.push_back(idleConnection("127.0.0.2", 47351));
    spinUntil([] { return false; }, 300);

    EXPECT_TRUE(await(a.coordinator->syncNow(b.id(), 1, 2)));
    EXPECT_EQ(a.coordinator->peerUsageToday().value(b.id()).downloadBytes, 3u);
    // Held open at most once on each side.
    EXPECT_LE(openDescriptors(), before + 2 * kIdle + 16);
    // Connections that never start their handshake are let go after the time-out.
    EXPECT_TRUE(spinUntil([&] { return openDescriptors() <= before + kIdle + 16; }, 15000))
        << openDescriptors() - before;
    for (int fd : idle)
        ::close(fd);
}

/*
 * Runs the same tests against the netlink reader and the /proc/net/dev reader on the live machine.
 * One test reads twice and checks that each reader lists the same interfaces as a /proc/net/dev
 * reading taken just before. It also checks that each kernel index matches if_nametoindex and that
 * no counter is lower than in that earlier reading. The other test sends ten 1000-byte UDP
 * datagrams to localhost and expects loopback sent bytes to grow by at least 10000.
 */
#include "platform/linux/NetlinkCounterReader.h"
#include "platform/linux/ProcNetDevReader.h"

#include <QHostAddress>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <net/if.h>

using namespace brimly;

// Both Linux readers: the netlink link dump and the /proc/net/dev table.
template <typename Reader>
class InterfaceCounterReaderTest : public ::testing::Test {
protected:
    Reader reader;
};
using Readers = ::testing::Types<NetlinkCounterReader, ProcNetDevReader>;
TYPED_TEST_SUITE(InterfaceCounterReaderTest, Readers);

TYPED_TEST(InterfaceCounterReaderTest, ListsEveryInterfaceWithItsKernelIndex)
{
    ProcNetDevReader table;
    const QList<InterfaceCounters> before = table.readCounters();
    for (int round = 0; round < 2; ++round) { // the second reading reuses the first one's buffers
        const QList<InterfaceCounters> rows = this->reader.readCounters();
        ASSERT_EQ(rows.size(), before.size());
        for (const InterfaceCounters &row : rows) {
            EXPECT_EQ(row.index, static_cast<int>(if_nametoindex(qPrintable(row.name)))) << qPrintable(row.name);
            const auto same = std::find_if(before.cbegin(), before.cend(),
                                           [&](const InterfaceCounters &c) { return c.name == row.name; });
            ASSERT_NE(same, before.cend()) << qPrintable(row.name);
            // Counters only grow, so a reading taken later must be at least the earlier one.
            EXPECT_GE(row.receivedBytes, same->receivedBytes) << qPrintable(row.name);
            EXPECT_GE(row.sentBytes, same->sentBytes) << qPrintable(row.name);
        }
    }
}

TYPED_TEST(InterfaceCounterReaderTest, RereadingSeesNewLoopbackTraffic)
{
    auto loopback = [&]() -> std::uint64_t {
        for (const InterfaceCounters &c : this->reader.readCounters()) {
            if (c.name == QLatin1String("lo"))
                return c.sentBytes;
        }
        // Gives 0 if no interface named lo is listed.
        return 0;
    };
    const std::uint64_t before = loopback();
    QUdpSocket socket;
    for (int i = 0; i < 10; ++i)
        socket.writeDatagram(QByteArray(1000, 'x'), QHostAddress::LocalHost, 9);
    // 10000 counts only the payloads; headers add more, hence at least rather than exactly.
    EXPECT_GE(loopback(), before + 10000);
}

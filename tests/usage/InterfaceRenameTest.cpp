/*
 * Drives real Linux links inside a network sandbox to check that a link renamed after the store
 * started is matched to its earlier reading by index, so traffic it carried before the store
 * existed is not counted again. Helpers look up netlink counters by name, push UDP traffic until a
 * counter grows, and run ip commands whose failures are reported to gtest.
 */
#include "platform/Clock.h"
#include "platform/linux/NetlinkCounterReader.h"
#include "storage/SqliteConnection.h"
#include "usage/UsageTables.h"
#include "usage/NetworkByteCounter.h"
#include "usage/UsageStore.h"

#include "support/NetworkSandbox.h"
#include "support/TempDir.h"

#include <QElapsedTimer>
#include <QThread>
#include <QUdpSocket>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

// Returns the first reading with that name, or nullopt when no such link exists at this moment, as
// between a delete and a rename.
std::optional<InterfaceCounters> find(NetlinkCounterReader &reader, const QString &name)
{
    for (const InterfaceCounters &c : reader.readCounters()) {
        if (c.name == name)
            return c;
    }
    return std::nullopt;
}

// Sends datagrams to the far host until `name` has sent at least `bytes` more.
bool sendThrough(NetlinkCounterReader &reader, const QString &name, quint64 bytes)
{
    // A link missing at the start gives false at once; the target is measured from this snapshot,
    // not from zero.
    const auto before = find(reader, name);
    if (!before)
        return false;
    QUdpSocket socket;
    const QByteArray payload(1000, 'x');
    QElapsedTimer waited;
    waited.start();
    // Bursts of twenty 1000-byte datagrams with a 5 ms pause between them, reading the counter
    // after each burst, until it has grown by bytes or 10 s have passed.
    while (waited.elapsed() < 10000) {
        for (int i = 0; i < 20; ++i)
            socket.writeDatagram(payload, QHostAddress(NetworkSandbox::farAddress()), 9);
        const auto now = find(reader, name);
        if (now && now->sentBytes >= before->sentBytes + bytes)
            return true;
        QThread::msleep(5);
    }
    return false;
}

bool ip(const QStringList &args)
{
    QString out;
    const bool ok = runCommand(QStringList {QStringLiteral("ip")} + args, &out);
    // A non-fatal failure carries the command's output; returning ok lets the caller wrap the call
    // in ASSERT_TRUE to stop the test.
    if (!ok)
        ADD_FAILURE() << "ip " << args.join(QLatin1Char(' ')).toStdString() << ": " << out.toStdString();
    return ok;
}

} // namespace

// A real rename: eth1, with a megabyte sent before Brimly started, becomes eth0 after the
// old eth0 is removed. Only what eth1 sends afterwards is this run's traffic.
TEST(InterfaceRename, ARenamedLinkCountsOnlyItsNewTraffic)
{
    QString whyNot;
    auto box = NetworkSandbox::create(&whyNot, QStringLiteral("eth1"));
    if (!box)
        GTEST_SKIP() << "network namespace unavailable: " << whyNot.toStdString();
    ASSERT_TRUE(ip({QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("eth0"), QStringLiteral("type"),
                    QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), QStringLiteral("spare0")}));

    NetlinkCounterReader reader;
    // The megabyte goes out before any store exists, so it sits in eth1's counters as history that
    // must not be counted.
    ASSERT_TRUE(sendThrough(reader, QStringLiteral("eth1"), 1024 * 1024));
    const auto eth1 = find(reader, QStringLiteral("eth1"));
    const auto eth0 = find(reader, QStringLiteral("eth0"));
    ASSERT_TRUE(eth1 && eth0);
    // Distinct indices and an idle eth0 mean the rename below moves eth1's index, and its
    // megabyte, under the name eth0.
    EXPECT_NE(eth1->index, eth0->index);
    EXPECT_LT(eth0->sentBytes, 1024u);

    TempHome home;
    SqliteConnection connection(home.file(QStringLiteral("usage.sqlite3")));
    UsageTables db(connection);
    // The store reads through its own reader wrapped in NetworkByteCounter, while reader stays for
    // the test's direct checks; the store's first reading already includes eth1's megabyte.
    NetlinkCounterReader allInterfaces;
    NetworkByteCounter counted(allInterfaces);
    UsageStore store(db, counted, SystemClock::instance());
    store.stopTimers();

    ASSERT_TRUE(ip({QStringLiteral("link"), QStringLiteral("del"), QStringLiteral("eth0")}));
    // The link is taken down before the rename, since Linux will not rename an interface that is
    // up, and brought up again afterwards so traffic can flow.
    ASSERT_TRUE(ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("dev"), QStringLiteral("eth1"),
                    QStringLiteral("down")}));
    ASSERT_TRUE(ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("dev"), QStringLiteral("eth1"),
                    QStringLiteral("name"), QStringLiteral("eth0")}));
    ASSERT_TRUE(ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("dev"), QStringLiteral("eth0"),
                    QStringLiteral("up")}));
    const auto renamed = find(reader, QStringLiteral("eth0"));
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->index, eth1->index);
    ASSERT_TRUE(sendThrough(reader, QStringLiteral("eth0"), 100 * 1000));

    store.tick();
    EXPECT_EQ(store.activeInterfaces(), QStringList {QStringLiteral("eth0")});
    EXPECT_GE(store.todayUpload(), 100u * 1000u);
    // An upload between 100000 bytes and one megabyte shows that only the post-rename traffic was
    // counted and the megabyte from before the store was left out.
    EXPECT_LT(store.todayUpload(), 1024u * 1024u) << "the renamed link's earlier traffic was counted again";
}

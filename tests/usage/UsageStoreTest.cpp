#include "usage/UsageStore.h"

#include "usage/Database.h"
#include "usage/NetworkByteCounter.h"

#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

class FakeCounters final : public InterfaceCounterReader {
public:
    QList<InterfaceCounters> next;
    QList<InterfaceCounters> readCounters() override { return next; }
};

class UsageStoreTest : public ::testing::Test {
protected:
    TempHome home;
    ScopedTimeZone tz {"Europe/Berlin"};
    Database db {home.file(QStringLiteral("usage.sqlite3"))};
    FakeCounters counters;
    FakeClock clock {localTime(2024, 3, 31, 23, 59, 0)};

    std::unique_ptr<UsageStore> makeStore(QList<InterfaceCounters> baseline)
    {
        counters.next = std::move(baseline);
        auto store = std::make_unique<UsageStore>(db, counters, clock);
        store->stopTimers();
        return store;
    }
    void tickWith(UsageStore &store, QList<InterfaceCounters> reading)
    {
        counters.next = std::move(reading);
        store.tick();
    }
    UsageTotals storedDay(const QString &key)
    {
        return db.totals(QStringLiteral("daily_totals"), QStringLiteral("date"), key);
    }
};

} // namespace

TEST_F(UsageStoreTest, TickArithmetic)
{
    struct Case {
        const char *what;
        QList<InterfaceCounters> reading;
        quint64 download;
        quint64 upload;
    };
    auto store = makeStore({{QStringLiteral("eth0"), 1000, 500}});
    const Case cases[] = {
        {"growth", {{QStringLiteral("eth0"), 3000, 900}}, 2000, 400},
        {"no traffic", {{QStringLiteral("eth0"), 3000, 900}}, 0, 0},
        {"received counter reset, sent still counted", {{QStringLiteral("eth0"), 10, 1000}}, 0, 100},
        {"growth from the new baseline", {{QStringLiteral("eth0"), 110, 1000}}, 100, 0},
        {"new interface adds nothing on its first tick",
         {{QStringLiteral("eth0"), 110, 1000}, {QStringLiteral("enx0"), 99999, 99999}}, 0, 0},
        {"new interface counts from its second tick",
         {{QStringLiteral("eth0"), 120, 1000}, {QStringLiteral("enx0"), 100999, 99999}}, 1010, 0},
        {"interface gone", {{QStringLiteral("enx0"), 100999, 99999}}, 0, 0},
        {"interface back, compared against its last reading",
         {{QStringLiteral("eth0"), 220, 1010}, {QStringLiteral("enx0"), 100999, 99999}}, 100, 10},
        {"enumeration failed", {}, 0, 0},
    };
    quint64 total = 0;
    for (const Case &c : cases) {
        tickWith(*store, c.reading);
        total += c.download + c.upload;
        EXPECT_DOUBLE_EQ(store->currentDownloadRate(), c.download / 2.0) << c.what;
        EXPECT_DOUBLE_EQ(store->currentUploadRate(), c.upload / 2.0) << c.what;
        EXPECT_EQ(store->activeInterfaces().size(), c.reading.size()) << c.what;
    }
    EXPECT_EQ(store->todayDownload() + store->todayUpload(), total);
    EXPECT_EQ(store->monthDownload() + store->monthUpload(), total);
    EXPECT_EQ(store->pendingDownload() + store->pendingUpload(), total);
}

TEST_F(UsageStoreTest, EveryTickAssignsAllSevenValuesInOrder)
{
    auto store = makeStore({{QStringLiteral("eth0"), 0, 0}});
    using Signal = void (UsageStore::*)();
    const std::pair<Signal, const char *> published[] = {
        {&UsageStore::activeInterfacesChanged, "activeInterfaces"},
        {&UsageStore::currentDownloadRateChanged, "currentDownloadRate"},
        {&UsageStore::currentUploadRateChanged, "currentUploadRate"},
        {&UsageStore::todayDownloadChanged, "todayDownload"},
        {&UsageStore::todayUploadChanged, "todayUpload"},
        {&UsageStore::monthDownloadChanged, "monthDownload"},
        {&UsageStore::monthUploadChanged, "monthUpload"},
    };
    QStringList order;
    QStringList expected;
    for (const auto &[signal, name] : published) {
        const QString label = QString::fromLatin1(name);
        expected.append(label);
        QObject::connect(store.get(), signal, store.get(), [&order, label] { order.append(label); });
    }
    tickWith(*store, {{QStringLiteral("eth0"), 0, 0}}); // nothing transferred
    EXPECT_EQ(order, expected);
}

TEST_F(UsageStoreTest, FlushWritesPendingOnceStampedWithNow)
{
    auto store = makeStore({{QStringLiteral("eth0"), 0, 0}});
    store->flush(); // nothing pending: no row
    EXPECT_EQ(db.bytesInRange(0, clock.now() + 1000), (UsageTotals {0, 0}));
    tickWith(*store, {{QStringLiteral("eth0"), 300, 30}});
    store->flush();
    store->flush();
    EXPECT_EQ(db.bytesInRange(clock.now(), clock.now() + 1), (UsageTotals {300, 30}));
    EXPECT_EQ(db.bytesInRange(0, clock.now() + 1000), (UsageTotals {300, 30}));
    EXPECT_EQ(store->pendingDownload(), 0u);
}

TEST_F(UsageStoreTest, MidnightAndMonthEndFlushIntoTheNewDayThenStartFromZero)
{
    db.recordSample(localTime(2024, 3, 31, 8), QStringLiteral("combined"), 1000, 100);
    auto store = makeStore({{QStringLiteral("eth0"), 0, 0}});
    EXPECT_EQ(store->todayDownload(), 1000u); // loaded from the database
    EXPECT_EQ(store->monthDownload(), 1000u);

    tickWith(*store, {{QStringLiteral("eth0"), 500, 50}}); // 23:59:00
    clock.set(localTime(2024, 4, 1, 0, 0, 1));
    tickWith(*store, {{QStringLiteral("eth0"), 700, 70}});

    EXPECT_EQ(store->currentDayKey(), QStringLiteral("2024-04-01"));
    EXPECT_EQ(store->todayDownload(), 200u);
    EXPECT_EQ(store->monthDownload(), 200u);
    // Pending bytes of the old day are flushed at the first tick of the new one, under the new day.
    EXPECT_EQ(storedDay(QStringLiteral("2024-04-01")), (UsageTotals {500, 50}));
    EXPECT_EQ(storedDay(QStringLiteral("2024-03-31")), (UsageTotals {1000, 100}));
}

TEST_F(UsageStoreTest, ClockSetBackAcrossMidnightAlsoRollsOver)
{
    auto store = makeStore({{QStringLiteral("eth0"), 0, 0}});
    tickWith(*store, {{QStringLiteral("eth0"), 40, 4}});
    clock.set(localTime(2024, 3, 30, 22, 0));
    tickWith(*store, {{QStringLiteral("eth0"), 50, 5}});
    EXPECT_EQ(store->currentDayKey(), QStringLiteral("2024-03-30"));
    EXPECT_EQ(store->todayDownload(), 10u);
    EXPECT_EQ(store->monthDownload(), 50u); // same month: kept
    EXPECT_EQ(storedDay(QStringLiteral("2024-03-30")), (UsageTotals {40, 4}));
}

TEST_F(UsageStoreTest, ResetZeroesTotalsAndCountsOnlyNewTraffic)
{
    db.recordSample(localTime(2024, 3, 31, 8), QStringLiteral("combined"), 1000, 100);
    auto store = makeStore({{QStringLiteral("eth0"), 0, 0}});
    tickWith(*store, {{QStringLiteral("eth0"), 100, 10}});
    store->resetAllData();
    EXPECT_EQ(store->todayDownload(), 0u);
    EXPECT_EQ(store->monthUpload(), 0u);
    EXPECT_EQ(store->pendingDownload(), 0u);
    tickWith(*store, {{QStringLiteral("eth0"), 130, 10}});
    EXPECT_EQ(store->todayDownload(), 30u);
    store->flush();
    EXPECT_EQ(db.allDailyTotals().size(), 1);
    EXPECT_EQ(db.allDailyTotals().front().download, 30u);
}

TEST(NetworkByteCounter, CountsOnlyWiredAndWirelessLinks)
{
    struct Case {
        const char *name;
        bool counted;
    };
    const Case cases[] = {
        {"eth0", true}, {"en0", true}, {"enp3s0", true}, {"enx00e04c680001", true}, {"wlan0", true},
        {"wlp2s0", true}, {"lo", false}, {"lo0", false}, {"docker0", false}, {"br-1234", false},
        {"veth12ab", false}, {"virbr0", false}, {"tun0", false}, {"wg0", false}, {"wwan0", false},
        {"utun3", false}, {"awdl0", false}, {"bridge0", false}, {"llw0", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NetworkByteCounter::isCountedInterface(QString::fromLatin1(c.name)), c.counted) << c.name;

    FakeCounters all;
    all.next = {{QStringLiteral("lo"), 9, 9}, {QStringLiteral("eth0"), 1, 2}, {QStringLiteral("docker0"), 5, 5},
                {QStringLiteral("wlan0"), 3, 4}};
    NetworkByteCounter counter(all);
    const auto kept = counter.readCounters();
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[0].name, QStringLiteral("eth0"));
    EXPECT_EQ(kept[1].name, QStringLiteral("wlan0"));
}

/*
 * Exercises the store that turns successive per-interface counter readings into rates, day and
 * month totals and pending bytes, and writes pending bytes to the usage tables on flush. Each test
 * builds a store on a temp SQLite file with a fake clock and fake counters, stops its timers, then
 * drives it by hand: queue a reading, tick, and flush when rows are wanted. Cases cover delta
 * arithmetic, matching by index, signal order, rollover, clock and zone changes, and reset.
 */
#include "usage/UsageStore.h"

#include "storage/SqliteConnection.h"
#include "usage/UsageTables.h"
#include "usage/NetworkByteCounter.h"

#include "support/FakeClock.h"
#include "support/FakeCounters.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

// Members are built in declaration order: the zone is set before clock calls localTime, so the
// start is 23:59 on 31 March Berlin time, and the temp home exists before the connection opens a
// file in it.
class UsageStoreTest : public ::testing::Test {
protected:
    TempHome home;
    ScopedTimeZone tz {"Europe/Berlin"};
    SqliteConnection connection {home.file(QStringLiteral("usage.sqlite3"))};
    UsageTables db {connection};
    FakeCounters counters;
    FakeClock clock {localTime(2024, 3, 31, 23, 59, 0)};

    // The reading is queued before construction because the store takes its first reading as the
    // baseline; stopTimers leaves every later tick and flush to the test.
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
        return db.totals(TotalsPeriod::Day, key);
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
    // Traced from the 1000/500 baseline: a counter below its last value counts from zero (received
    // 3000 to 10 gives 10, sent 900 to 1000 gives 100); a missing interface keeps its last value,
    // so eth0 returning at 220/1010 after 120/1000 gives 100 and 10; the empty reading changes
    // nothing, and eth0 220 to 230 plus enx0 99 to 109 then give 10 and 10.
    const Case cases[] = {
        {"growth", {{QStringLiteral("eth0"), 3000, 900}}, 2000, 400},
        {"no traffic", {{QStringLiteral("eth0"), 3000, 900}}, 0, 0},
        {"received counter reset counts from zero, sent growth still counted", {{QStringLiteral("eth0"), 10, 1000}}, 10, 100},
        {"growth from the new baseline", {{QStringLiteral("eth0"), 110, 1000}}, 100, 0},
        {"new interface counts from zero",
         {{QStringLiteral("eth0"), 110, 1000}, {QStringLiteral("enx0"), 999, 99}}, 999, 99},
        {"new interface counts its growth after that",
         {{QStringLiteral("eth0"), 120, 1000}, {QStringLiteral("enx0"), 1999, 99}}, 1010, 0},
        {"interface gone", {{QStringLiteral("enx0"), 1999, 99}}, 0, 0},
        {"interface back, compared against its last reading",
         {{QStringLiteral("eth0"), 220, 1010}, {QStringLiteral("enx0"), 1999, 99}}, 100, 10},
        {"enumeration failed", {}, 0, 0},
        {"after a failed reading the baselines still hold",
         {{QStringLiteral("eth0"), 230, 1010}, {QStringLiteral("enx0"), 1999, 109}}, 10, 10},
    };
    quint64 total = 0;
    for (const Case &c : cases) {
        tickWith(*store, c.reading);
        total += c.download + c.upload;
        // Rates are the tick's bytes over a fixed 2.0 s, even though the fake clock does not move
        // here: 2000 bytes gives 1000 B/s.
        EXPECT_DOUBLE_EQ(store->currentDownloadRate(), c.download / 2.0) << c.what;
        EXPECT_DOUBLE_EQ(store->currentUploadRate(), c.upload / 2.0) << c.what;
        EXPECT_EQ(store->activeInterfaces().size(), c.reading.size()) << c.what;
    }
    // With no flush and no day change, today, month and pending totals all equal the sum of every
    // tick's bytes.
    EXPECT_EQ(store->todayDownload() + store->todayUpload(), total);
    EXPECT_EQ(store->monthDownload() + store->monthUpload(), total);
    EXPECT_EQ(store->pendingDownload() + store->pendingUpload(), total);
}

TEST_F(UsageStoreTest, InterfacesAreKnownByIndexAcrossRenamesAndReplugs)
{
    constexpr quint64 MiB = 1024 * 1024;
    struct Case {
        const char *what;
        QList<InterfaceCounters> reading;
        quint64 download;
        quint64 upload;
    };
    // At start: eth0 (index 2) idle, eth1 (index 3) with 512 MiB that is not this run's traffic.
    auto store = makeStore({{QStringLiteral("eth0"), 0, 0, 2}, {QStringLiteral("eth1"), 512 * MiB, 10, 3}});
    // Readings are matched by index, not name: index 3 grows by 100 and then by 50 and 10 under
    // eth1 while index 2 adds 5; unknown index 9 counts its 4 MiB and 300 in full; index 2
    // dropping from 5 to 3 received counts 3 from zero, and sent 0 to 7 counts 7.
    const Case cases[] = {
        {"eth0 removed, eth1 renamed to eth0: only its growth counts",
         {{QStringLiteral("eth0"), 512 * MiB + 100, 10, 3}}, 100, 0},
        {"names swapped between two devices",
         {{QStringLiteral("eth1"), 512 * MiB + 150, 20, 3}, {QStringLiteral("eth0"), 5, 0, 2}}, 55, 10},
        {"eth1 unplugged", {{QStringLiteral("eth0"), 5, 0, 2}}, 0, 0},
        {"plugged in again as a new device under the old name: the burst since counts",
         {{QStringLiteral("eth0"), 5, 0, 2}, {QStringLiteral("eth1"), 4 * MiB, 300, 9}}, 4 * MiB, 300},
        {"and its growth after that", {{QStringLiteral("eth0"), 5, 0, 2}, {QStringLiteral("eth1"), 4 * MiB + 1, 301, 9}}, 1, 1},
        {"a device re-created with its old index and lower counters counts from zero",
         {{QStringLiteral("eth0"), 3, 7, 2}, {QStringLiteral("eth1"), 4 * MiB + 1, 301, 9}}, 3, 7},
    };
    quint64 download = 0;
    quint64 upload = 0;
    for (const Case &c : cases) {
        tickWith(*store, c.reading);
        download += c.download;
        upload += c.upload;
        EXPECT_DOUBLE_EQ(store->currentDownloadRate(), c.download / 2.0) << c.what;
        EXPECT_DOUBLE_EQ(store->currentUploadRate(), c.upload / 2.0) << c.what;
    }
    EXPECT_EQ(store->todayDownload(), download);
    EXPECT_EQ(store->todayUpload(), upload);
    store->flush();
    EXPECT_EQ(storedDay(store->currentDayKey()), (UsageTotals {download, upload}));
}

TEST_F(UsageStoreTest, AnEmptyFirstReadingLeavesTheNextOneAsTheBaseline)
{
    constexpr quint64 GiB = 1024ull * 1024 * 1024;
    auto store = makeStore({}); // the system could not be asked at start
    // The first reading after an empty baseline only sets the baseline, so the 5 GiB already on
    // eth0 is not counted; the next reading's growth of 10 and 1 is.
    tickWith(*store, {{QStringLiteral("eth0"), 5 * GiB, GiB, 2}});
    EXPECT_EQ(store->todayDownload(), 0u);
    tickWith(*store, {{QStringLiteral("eth0"), 5 * GiB + 10, GiB + 1, 2}});
    EXPECT_EQ(store->todayDownload(), 10u);
    EXPECT_EQ(store->todayUpload(), 1u);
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
    // No bytes moved, yet all seven change signals are expected, each exactly once and in the
    // listed order.
    tickWith(*store, {{QStringLiteral("eth0"), 0, 0}}); // nothing transferred
    EXPECT_EQ(order, expected);
}

TEST_F(UsageStoreTest, FlushWritesPendingOnceStampedWithTheSampleTime)
{
    auto store = makeStore({{QStringLiteral("eth0"), 0, 0}});
    store->flush(); // nothing pending: no row
    EXPECT_EQ(db.bytesInRange(0, clock.now() + 1000), (UsageTotals {0, 0}));
    tickWith(*store, {{QStringLiteral("eth0"), 300, 30}});
    const std::int64_t sampled = clock.now();
    // The clock moves 20 s past the sample, so only a row stamped with the sample time falls in
    // the one-second range at sampled; the second flush must add nothing.
    clock.advance(20);
    store->flush();
    store->flush();
    EXPECT_EQ(db.bytesInRange(sampled, sampled + 1), (UsageTotals {300, 30}));
    EXPECT_EQ(db.bytesInRange(0, clock.now() + 1000), (UsageTotals {300, 30}));
    EXPECT_EQ(store->pendingDownload(), 0u);
}

// Two hours of steady traffic across a day (and month) boundary, one tick every 2 s and a
// flush every 30 s as the timers run them: each day's row holds what was counted on it.
TEST_F(UsageStoreTest, EachDayKeepsTheBytesCountedOnIt)
{
    struct Case {
        const char *what;
        std::int64_t start;
        const char *dayBefore;
        const char *dayAfter;
        const char *monthBefore;
        const char *monthAfter;
    };
    const Case cases[] = {
        {"midnight", localTime(2024, 3, 30, 23, 0, 1), "2024-03-30", "2024-03-31", "2024-03", "2024-03"},
        {"month end", localTime(2024, 3, 31, 23, 0, 1), "2024-03-31", "2024-04-01", "2024-03", "2024-04"},
        {"year end", localTime(2024, 12, 31, 23, 0, 1), "2024-12-31", "2025-01-01", "2024-12", "2025-01"},
    };
    for (const Case &c : cases) {
        db.resetAllData();
        clock.set(c.start);
        auto store = makeStore({{QStringLiteral("eth0"), 0, 0}});
        // The local time built from dayAfter's year, month and day fields is the boundary each
        // tick's bytes are sorted against.
        const std::int64_t midnight = localTime(QString::fromLatin1(c.dayAfter).left(4).toInt(),
                                                QString::fromLatin1(c.dayAfter).mid(5, 2).toInt(),
                                                QString::fromLatin1(c.dayAfter).mid(8, 2).toInt());
        quint64 counter = 0;
        quint64 before = 0;
        quint64 after = 0;
        // 3600 ticks 2 s apart span two hours from 23:00:01; midnight is 3599 s in, so ticks 1 to
        // 1799 come before it and 1800 to 3600 after, giving 1799000 and 1801000 received bytes.
        // Sent is a tenth of received, and every fifteenth tick (30 s) flushes.
        for (int i = 1; i <= 3600; ++i) {
            clock.set(c.start + 2 * i);
            counter += 1000;
            tickWith(*store, {{QStringLiteral("eth0"), counter, counter / 10}});
            (clock.now() < midnight ? before : after) += 1000;
            if (i % 15 == 0)
                store->flush();
        }
        store->flush();
        EXPECT_EQ(store->currentDayKey(), QLatin1String(c.dayAfter)) << c.what;
        EXPECT_EQ(store->todayDownload(), after) << c.what;
        EXPECT_EQ(storedDay(QLatin1String(c.dayBefore)).download, before) << c.what;
        EXPECT_EQ(storedDay(QLatin1String(c.dayAfter)).download, after) << c.what;
        EXPECT_EQ(storedDay(QLatin1String(c.dayBefore)).upload, before / 10) << c.what;
        // Across a month change the earlier month's row holds only the pre-midnight bytes and the
        // store's month total restarts with the later ones; otherwise both hold everything.
        const bool monthChanged = qstrcmp(c.monthBefore, c.monthAfter) != 0;
        EXPECT_EQ(db.totals(TotalsPeriod::Month, QLatin1String(c.monthBefore)).download,
                  monthChanged ? before : before + after)
            << c.what;
        EXPECT_EQ(store->monthDownload(), monthChanged ? after : before + after) << c.what;
    }
}

TEST_F(UsageStoreTest, ClockSetBackAcrossMidnightRollsOverAndKeepsTheCountedDay)
{
    auto store = makeStore({{QStringLiteral("eth0"), 0, 0}});
    tickWith(*store, {{QStringLiteral("eth0"), 40, 4}}); // 2024-03-31 23:59:00
    // Setting the clock back a day rolls over on the next tick: the 40/4 counted at 23:59 on the
    // 31st reaches that day's row without a flush, today restarts with the 10/1, and the month
    // total carries over since both days are in March.
    clock.set(localTime(2024, 3, 30, 22, 0));
    tickWith(*store, {{QStringLiteral("eth0"), 50, 5}});
    EXPECT_EQ(store->currentDayKey(), QStringLiteral("2024-03-30"));
    EXPECT_EQ(store->todayDownload(), 10u);
    EXPECT_EQ(store->monthDownload(), 50u); // same month: kept
    // The 40 bytes were counted on the 31st, by the clock of the time.
    EXPECT_EQ(storedDay(QStringLiteral("2024-03-31")), (UsageTotals {40, 4}));
    store->flush();
    EXPECT_EQ(storedDay(QStringLiteral("2024-03-30")), (UsageTotals {10, 1}));
}

TEST_F(UsageStoreTest, ATimeZoneChangeIsNoticedWithinAMinute)
{
    clock.set(localTime(2024, 3, 31, 13, 0)); // 11:00 UTC, already April 1st at UTC+14
    auto store = makeStore({{QStringLiteral("eth0"), 0, 0}});
    tickWith(*store, {{QStringLiteral("eth0"), 10, 0}});
    ScopedTimeZone kiritimati("Pacific/Kiritimati");
    // 31 ticks 2 s apart cover 62 s with no new bytes; by the end the day and month keys are
    // expected to have moved to April, with today restarted at zero.
    for (int i = 0; i < 31; ++i) {
        clock.advance(2);
        tickWith(*store, {{QStringLiteral("eth0"), 10, 0}});
    }
    EXPECT_EQ(store->currentDayKey(), QStringLiteral("2024-04-01"));
    EXPECT_EQ(store->currentMonthKey(), QStringLiteral("2024-04"));
    EXPECT_EQ(store->todayDownload(), 0u);
}

TEST_F(UsageStoreTest, SampleNowCountsTrafficBeforeTheFinalFlush)
{
    auto store = makeStore({{QStringLiteral("eth0"), 0, 0}});
    // sampleNow reads the queued counters without a tick, so the flush that follows stores the
    // 700/70 as the day's totals.
    counters.next = {{QStringLiteral("eth0"), 700, 70}};
    store->sampleNow();
    store->flush();
    EXPECT_EQ(storedDay(store->currentDayKey()), (UsageTotals {700, 70}));
}

TEST_F(UsageStoreTest, ResetZeroesTotalsAndCountsOnlyNewTraffic)
{
    // A row written straight into the tables before the store exists must also be wiped by reset:
    // afterwards only one daily row remains.
    db.recordSample(localTime(2024, 3, 31, 8), QStringLiteral("combined"), 1000, 100);
    auto store = makeStore({{QStringLiteral("eth0"), 0, 0}});
    tickWith(*store, {{QStringLiteral("eth0"), 100, 10}});
    store->resetAllData();
    EXPECT_EQ(store->todayDownload(), 0u);
    EXPECT_EQ(store->monthUpload(), 0u);
    EXPECT_EQ(store->pendingDownload(), 0u);
    // Reset keeps the counter baseline at 100, so only 130 - 100 = 30 is counted, not the 130
    // since the start.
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
    // readCounters drops the uncounted links from the wrapped reader's list and keeps the rest in
    // their original order, eth0 before wlan0.
    const auto kept = counter.readCounters();
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[0].name, QStringLiteral("eth0"));
    EXPECT_EQ(kept[1].name, QStringLiteral("wlan0"));
}

/*
 * Drives RouterMonitor end to end against a fake router on a local socket, a fake clock and a
 * temporary test database. build() records this computer's own usage for the day, then stacks the
 * usage store, provider and monitor on it. Tests either start the monitor's polling loops and wait
 * with spinUntil for today's totals, or feed readings straight to handleSample. Results are read
 * from the monitor's getters and, independently, from the stored router tables.
 */
#include "router/RouterMonitor.h"
#include "router/ZTEProviderX20.h"

#include "router/RouterTestSupport.h"
#include "support/FakeClock.h"
#include "support/FakeZteRouter.h"
#include "support/TaskAwait.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"
#include "usage/UsageStore.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace brimly;
using namespace brimly::test;
using namespace std::chrono_literals;

namespace {

// kRefused and kUnexpected are the texts the monitor shows for a refused login and for an answer
// it can't use.
const QString kPassword = QStringLiteral("correct horse");
const QString kRefused = QStringLiteral("Router login failed: password error");
const QString kUnexpected = QStringLiteral("Unexpected response from the router.");

class RouterMonitorTest : public ::testing::Test {
protected:
    // Every test starts with the router listening on a free port, expecting kPassword. It reports
    // 100 MiB down, 50 MiB up and 1000 MiB for the month.
    void SetUp() override
    {
        ASSERT_TRUE(router.listen());
        router.setPassword(kPassword);
        router.setCounters(100, 50, 1000);
    }

    // This computer measured localDownload/localUpload today (and this month) before the run.
    void build(std::uint64_t localDownload = 30 * kMiB, std::uint64_t localUpload = 10 * kMiB)
    {
        // The monitor goes first, because the assignments below destroy the database, usage store
        // and provider it was built on.
        monitor.reset();
        database = std::make_unique<TestDatabase>(dir.filePath(databaseName));
        // The row is stamped with the clock's current time, so it counts for the clock's day and
        // month.
        database->recordSample(clock.now(), QStringLiteral("eth0"), localDownload, localUpload);
        usage = std::make_unique<UsageStore>(*database, counters, clock);
        usage->stopTimers();
        // A 300 ms request timeout keeps the waits in the silent-router tests short.
        provider = std::make_unique<ZTEProviderX20>(router.address(), kPassword, clock, 300ms);
        monitor = std::make_unique<RouterMonitor>(*database, *usage, *provider, clock);
        // Short intervals let retries, relogins and quota polls happen many times within one
        // spinUntil wait.
        monitor->setTiming({20ms, 60ms, 20ms, 80ms, 3});
    }

    void TearDown() override
    {
        // Let suspended loops wake, see they were cancelled and end before the provider goes.
        monitor.reset();
        spinUntil([] { return false; }, 400);
    }

    bool waitForToday(std::uint64_t download, std::uint64_t upload)
    {
        // Both of today's totals must match at the same moment. The result is spinUntil's.
        return spinUntil([&] { return monitor->todayDownload() == download && monitor->todayUpload() == upload; });
    }

    // Starts the monitor on the router's counters of 100 and 50 MiB, then lets them grow by
    // the given amounts; true once today's totals show the growth.
    bool startAndCount(double downloadMiB, double uploadMiB)
    {
        monitor->start();
        // Waits for the first reading, so the counter change below is measured against 100 and 50
        // MiB instead of becoming the first reading itself.
        if (!spinUntil([&] { return monitor->isConnected() && monitor->counterEngine().lastReading(); }))
            return false;
        router.setCounters(100 + downloadMiB, 50 + uploadMiB, 0);
        // The cast drops any fraction, so callers pass whole MiB.
        return waitForToday(static_cast<std::uint64_t>(downloadMiB) * kMiB, static_cast<std::uint64_t>(uploadMiB) * kMiB);
    }

    // The commands the router saw from index `from` on, without the quota polls.
    QList<int> liveCommandsFrom(qsizetype from) const
    {
        // Quota polls run on their own loop and interleave unpredictably. Dropping cmd 355 leaves
        // a fixed order to compare.
        QList<int> cmds;
        for (qsizetype i = from; i < router.requests().size(); ++i)
            if (router.requests()[i].cmd != 355)
                cmds.append(router.requests()[i].cmd);
        return cmds;
    }

    // Declared first so the Berlin zone is in force when the clock's start time is computed and
    // for every day and month key. It is destroyed last.
    ScopedTimeZone zone {"Europe/Berlin"};
    QTemporaryDir dir;
    QString databaseName = QStringLiteral("usage.db");
    // An hour before midnight on the last day of a month. A reading an hour or more later
    // therefore falls on a new day and in a new month.
    FakeClock clock {localTime(2024, 3, 31, 23, 0, 0)};
    NoCounters counters;
    FakeZteRouter router;
    std::unique_ptr<TestDatabase> database;
    std::unique_ptr<UsageStore> usage;
    std::unique_ptr<ZTEProviderX20> provider;
    // Declared last so it is destroyed first, before the provider, usage store, database and
    // router it works with.
    std::unique_ptr<RouterMonitor> monitor;
};

// The router grows from 100/50 to 160/70 MiB, so today is 60 down and 20 up, 80 MiB in all. This
// computer measured 30 + 10 = 40 MiB, which leaves 40 unattributed and coverage 0.5.
TEST_F(RouterMonitorTest, CountsIncreasesStoresEveryReadingAndReconcilesTheDay)
{
    build(30 * kMiB, 10 * kMiB);
    EXPECT_EQ(monitor->statusText(), QStringLiteral("Connecting…"));
    monitor->start();
    ASSERT_TRUE(spinUntil([&] { return monitor->isConnected() && monitor->counterEngine().lastReading(); }));
    router.setCounters(160, 70, 1080);
    ASSERT_TRUE(waitForToday(60 * kMiB, 20 * kMiB));

    EXPECT_EQ(monitor->monthDownload(), 60 * kMiB);
    EXPECT_EQ(monitor->monthUpload(), 20 * kMiB);
    EXPECT_EQ(monitor->statusText(), QStringLiteral("Connected"));
    EXPECT_TRUE(monitor->lastErrorMessage().isEmpty());

    // Every reading is stored with its raw values and epoch. The fake clock never advances, so all
    // timestamps equal clock.now().
    const QList<StoredRouterSample> samples = StoredRouterTables(database->path()).samples();
    ASSERT_GE(samples.size(), 2);
    EXPECT_EQ(samples.first(), (StoredRouterSample {clock.now(), 100 * kMiB, 50 * kMiB, 1000 * kMiB, 1}));
    EXPECT_EQ(samples.last(), (StoredRouterSample {clock.now(), 160 * kMiB, 70 * kMiB, 1080 * kMiB, 1}));

    const QList<StoredReconciliation> rows = StoredRouterTables(database->path()).reconciliations();
    // There is one row per day: each reading rewrites the day's reconciliation rather than adding
    // a row.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0], (StoredReconciliation {QStringLiteral("2024-03-31"), 80 * kMiB, 40 * kMiB, 40 * kMiB, 0.5}));
    EXPECT_EQ(monitor->monthReconciliation(), (ReconciliationResult {80 * kMiB, 40 * kMiB, 40 * kMiB, 0.5}));
    EXPECT_EQ(monitor->monthReconciliationValue().toMap().value(QStringLiteral("coveragePercent")).toDouble(), 0.5);
}

// The first reading only sets the baseline, so the router total is 0. The 40 MiB this computer
// measured are all attributed. With no router total there is no coverage: it is stored as NULL and
// left out of the map.
TEST_F(RouterMonitorTest, FirstReadingCountsNothingAndStoresNullCoverage)
{
    build();
    // No reconciliation exists before any reading.
    EXPECT_FALSE(monitor->monthReconciliationValue().isValid());
    monitor->handleSample({clock.now(), 100 * kMiB, 50 * kMiB, 0});
    const QList<StoredReconciliation> rows = StoredRouterTables(database->path()).reconciliations();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0], (StoredReconciliation {QStringLiteral("2024-03-31"), 0, 40 * kMiB, 0, std::nullopt}));
    ASSERT_TRUE(monitor->monthReconciliation());
    EXPECT_FALSE(monitor->monthReconciliation()->coveragePercent);
    EXPECT_FALSE(monitor->monthReconciliationValue().toMap().contains(QStringLiteral("coveragePercent")));
}

TEST_F(RouterMonitorTest, ResetRuleStoresEpochsOneOneTwo)
{
    build();
    QSignalSpy todaySpy(monitor.get(), &RouterMonitor::todayDownloadChanged);
    const std::int64_t t = clock.now();
    // These are raw byte counts, not MiB. The fourth value is the month total, which the stored
    // samples keep unchanged.
    monitor->handleSample({t, 100, 50, 7});
    monitor->handleSample({t + 6, 160, 70, 8});
    // Both counters fall, so this reading starts epoch 2 and adds nothing; today stays at 60 and
    // 20.
    monitor->handleSample({t + 12, 10, 5, 9});
    EXPECT_EQ(monitor->todayDownload(), 60u);
    EXPECT_EQ(monitor->todayUpload(), 20u);
    // Three readings produce one signal. The fourth, an increase of 0 within epoch 2, produces the
    // second.
    EXPECT_EQ(todaySpy.count(), 1);
    // An increase of nothing is still an assignment, and observers hear of it.
    monitor->handleSample({t + 18, 10, 5, 9});
    EXPECT_EQ(todaySpy.count(), 2);

    const QList<StoredRouterSample> samples = StoredRouterTables(database->path()).samples();
    // The fourth sample is stored too, still under epoch 2.
    ASSERT_EQ(samples.size(), 4);
    EXPECT_EQ(samples[0], (StoredRouterSample {t, 100, 50, 7, 1}));
    EXPECT_EQ(samples[1], (StoredRouterSample {t + 6, 160, 70, 8, 1}));
    EXPECT_EQ(samples[2], (StoredRouterSample {t + 12, 10, 5, 9, 2}));
}

// Each case takes three readings: the second adds 25+25 at the start time, the third adds 20+20 at
// the next time. On the same day both totals reach 90. Across midnight, today keeps only 40 while
// the month keeps 90. Across a month boundary both keep 40.
TEST_F(RouterMonitorTest, DayAndMonthRollOverByTheReadingsTime)
{
    const struct {
        std::int64_t start, next;
        std::uint64_t today, month;
    } cases[] = {
        // Same day: both keep counting.
        {localTime(2024, 3, 31, 22, 0, 0), localTime(2024, 3, 31, 23, 30, 0), 90, 90},
        // Next day, same month: today restarts with the increase, the month keeps it all.
        {localTime(2024, 3, 30, 23, 59, 0), localTime(2024, 3, 31, 0, 0, 10), 40, 90},
        // Next month: both restart; the increase counts for the new day and month.
        {localTime(2024, 3, 31, 23, 59, 0), localTime(2024, 4, 1, 0, 0, 10), 40, 40},
    };
    int run = 0;
    for (const auto &c : cases) {
        clock.set(c.start);
        // A separate database file per case keeps each case's stored rows apart.
        databaseName = QStringLiteral("usage-%1.db").arg(run++);
        build(0, 0);
        // The clock stays at the start time, so the day and month are taken from each reading's
        // own timestamp.
        monitor->handleSample({c.start, 100, 100, 0});
        monitor->handleSample({c.start + 30, 125, 125, 0});
        monitor->handleSample({c.next, 145, 145, 0});
        EXPECT_EQ(monitor->todayDownload() + monitor->todayUpload(), c.today) << run;
        EXPECT_EQ(monitor->monthDownload() + monitor->monthUpload(), c.month) << run;
        EXPECT_EQ(monitor->currentDayKey(), UsageTables::dayKey(c.next));
        // The last stored day row belongs to the new reading's day, so its router total equals
        // today's count.
        EXPECT_EQ(StoredRouterTables(database->path()).reconciliations().last().routerTotal, c.today) << run;
        monitor.reset();
    }
}

// Starts a minute before midnight on the month's last day and counts 10/5 MiB. The clock then
// moves past midnight into the next month, and the counters rise from 110/55 to 130/60. The +20/+5
// go to the new day and month. The old day keeps 15 MiB, all unattributed because build(0, 0)
// measured nothing locally.
TEST_F(RouterMonitorTest, MidnightAndMonthEndWithTheRoutersClock)
{
    clock.set(localTime(2024, 3, 31, 23, 59, 0));
    build(0, 0);
    ASSERT_TRUE(startAndCount(10, 5));

    clock.set(localTime(2024, 4, 1, 0, 0, 30));
    router.setCounters(130, 60, 0);
    ASSERT_TRUE(waitForToday(20 * kMiB, 5 * kMiB));
    EXPECT_EQ(monitor->monthDownload(), 20 * kMiB);
    EXPECT_EQ(monitor->currentMonthKey(), QStringLiteral("2024-04"));

    const QList<StoredReconciliation> rows = StoredRouterTables(database->path()).reconciliations();
    // There is one row per day, and both days are kept.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0], (StoredReconciliation {QStringLiteral("2024-03-31"), 15 * kMiB, 0, 15 * kMiB, 0.0}));
    EXPECT_EQ(rows[1].date, QStringLiteral("2024-04-01"));
    EXPECT_EQ(rows[1].routerTotal, 25 * kMiB);
}

// The router now expects a different password from kPassword, so the login is refused.
TEST_F(RouterMonitorTest, WrongPasswordIsNotRetriedUntilRestart)
{
    router.setPassword(QStringLiteral("changed on the router"));
    build();
    monitor->start();
    ASSERT_TRUE(spinUntil([&] { return monitor->loginRefused(); }));
    EXPECT_FALSE(monitor->isConnected());
    EXPECT_EQ(monitor->lastErrorMessage(), kRefused);
    EXPECT_EQ(monitor->statusText(), kRefused);

    // Many retry and quota intervals later: still one attempt, and no quota request either.
    spinUntil([] { return false; }, 400);
    // After all that time there is exactly one token request and one login, and the quota loop has
    // sent nothing.
    EXPECT_EQ(router.count(232), 1);
    EXPECT_EQ(router.count(100), 1);
    EXPECT_EQ(router.count(355), 0);
    // Calling start() on a refused monitor does not log in again.
    monitor->start();
    EXPECT_EQ(router.count(100), 1);

    router.setPassword(kPassword);
    // restart() clears the refusal and logs in again, now with the right password, which makes the
    // second login.
    monitor->restart();
    EXPECT_FALSE(monitor->loginRefused());
    ASSERT_TRUE(spinUntil([&] { return monitor->isConnected() && router.count(205) > 0; }));
    EXPECT_EQ(router.count(100), 2);
}

TEST_F(RouterMonitorTest, UnreachableAtLaunchKeepsTryingUntilTheRouterAnswers)
{
    // The port is kept so the router can come back at the same address the provider was built
    // with.
    const quint16 port = router.port();
    router.close();
    build();
    monitor->start();
    // The error text comes from the network stack. This is not a refused login, so the retries go
    // on.
    ASSERT_TRUE(spinUntil([&] { return monitor->lastErrorMessage() == QStringLiteral("Connection refused"); }));
    EXPECT_FALSE(monitor->isConnected());
    EXPECT_FALSE(monitor->loginRefused());

    ASSERT_TRUE(router.listen(port));
    ASSERT_TRUE(spinUntil([&] { return monitor->isConnected() && monitor->counterEngine().lastReading(); }));
    // 101 against the first reading's 100 MiB raises today by 1 MiB.
    router.setCounters(101, 50, 0);
    EXPECT_TRUE(waitForToday(kMiB, 0));
}

TEST_F(RouterMonitorTest, DroppedSessionLogsInAgainAfterThreeFailedPolls)
{
    build();
    ASSERT_TRUE(startAndCount(20, 10));

    // Requests before this index belong to the first session.
    const qsizetype before = router.requests().size();
    // The router forgets the session, so the next live polls get answers the monitor can't use.
    router.forgetSessions();
    ASSERT_TRUE(spinUntil([&] { return monitor->lastErrorMessage() == kUnexpected; }));
    EXPECT_FALSE(monitor->isConnected());
    ASSERT_TRUE(spinUntil([&] { return router.count(100) == 2 && monitor->isConnected(); }));
    const QList<int> cmds = liveCommandsFrom(before).mid(0, 5);
    // Three failed live polls come first, then a new token request and a new login, in that order.
    EXPECT_EQ(cmds, (QList<int> {205, 205, 205, 232, 100}));

    // A new login is not a reset: going from 120/60 to 125/61 adds 5/1 MiB for 25/11, still in
    // epoch 1.
    router.setCounters(125, 61, 0);
    EXPECT_TRUE(waitForToday(25 * kMiB, 11 * kMiB));
    EXPECT_EQ(monitor->counterEngine().epochID(), 1);
}

TEST_F(RouterMonitorTest, RebootStartsANewEpochAndKeepsTheTotals)
{
    build();
    ASSERT_TRUE(startAndCount(60, 20));

    // The counters drop to 10/5 MiB, below 160/70. Epoch 2 begins and the totals stay at 60/20.
    router.reboot(10, 5, 0);
    ASSERT_TRUE(spinUntil([&] { return monitor->counterEngine().epochID() == 2; }));
    EXPECT_EQ(monitor->todayDownload(), 60 * kMiB);
    EXPECT_EQ(monitor->todayUpload(), 20 * kMiB);
    // From the new baseline of 10/5, reaching 15/9 adds 5/4 MiB, for 65 and 24.
    router.setCounters(15, 9, 0);
    ASSERT_TRUE(waitForToday(65 * kMiB, 24 * kMiB));
    EXPECT_EQ(StoredRouterTables(database->path()).samples().last().epochID, 2);
}

TEST_F(RouterMonitorTest, SilentRouterTimesOutThenRecovers)
{
    build();
    ASSERT_TRUE(startAndCount(10, 0));

    // A silent router makes each poll time out after the provider's 300 ms.
    router.setSilent(true);
    ASSERT_TRUE(spinUntil([&] { return monitor->lastErrorMessage() == QStringLiteral("The request timed out."); }));
    // Past three failed polls the monitor is logging in again, and that times out too.
    ASSERT_TRUE(spinUntil([&] { return router.count(232) >= 2; }));
    router.setSilent(false);
    // From 110/50, reaching 120/52 adds 10/2 MiB, so today reaches 20 and 2.
    router.setCounters(120, 52, 0);
    ASSERT_TRUE(waitForToday(20 * kMiB, 2 * kMiB));
    EXPECT_TRUE(monitor->isConnected());
}

TEST_F(RouterMonitorTest, JunkAnswersOnlyChangeTheStatus)
{
    build();
    ASSERT_TRUE(startAndCount(10, 0));

    // A body with a non-numeric counter and a body that isn't JSON give different error texts.
    // Neither may change today's count of 10 MiB.
    const struct {
        QByteArray body;
        QString error;
    } cases[] = {
        {R"({"flow_dl": "lots", "flow_ul": 1, "mon_total_flow": 1})", kUnexpected},
        {"not json at all", QStringLiteral("The data couldn't be read because it isn't in the correct format.")},
    };
    for (const auto &c : cases) {
        router.setOverride(205, c.body);
        ASSERT_TRUE(spinUntil([&] { return monitor->lastErrorMessage() == c.error; }));
        EXPECT_EQ(monitor->statusText(), c.error);
        EXPECT_EQ(monitor->todayDownload(), 10 * kMiB);
    }
    // With the overrides gone, the next good poll clears the error text.
    router.clearOverrides();
    ASSERT_TRUE(spinUntil([&] { return monitor->isConnected(); }));
    EXPECT_TRUE(monitor->lastErrorMessage().isEmpty());
}

TEST_F(RouterMonitorTest, StartTwiceLogsInOnceAndStopEndsBothLoops)
{
    build();
    monitor->start();
    monitor->start();
    // Even after two starts, both the live loop and the quota loop are running, with a single
    // login.
    ASSERT_TRUE(spinUntil([&] { return router.count(355) >= 1 && router.count(205) >= 2; }));
    EXPECT_EQ(router.count(100), 1);

    monitor->stop();
    // The first wait lets requests already in flight finish. After it, the router must see no new
    // ones.
    spinUntil([] { return false; }, 200);
    const qsizetype seen = router.requests().size();
    spinUntil([] { return false; }, 300);
    EXPECT_EQ(router.requests().size(), seen);
    EXPECT_FALSE(monitor->isRunning());
}

// The other router's counters of 5000/6000 MiB become a new baseline instead of a jump against
// 110/55. Only its later growth of 1 MiB counts.
TEST_F(RouterMonitorTest, RestartForAnotherRouterDoesNotCompareItsCounters)
{
    build();
    ASSERT_TRUE(startAndCount(10, 5));

    FakeZteRouter other;
    ASSERT_TRUE(other.listen());
    other.setPassword(kPassword);
    other.setCounters(5000, 6000, 0);
    provider->setCredentials(other.address(), kPassword);
    monitor->restart(RouterMonitor::RouterChange::otherRouter);
    // Two live polls on the other router ensure its first reading has been taken.
    ASSERT_TRUE(spinUntil([&] { return other.count(205) >= 2; }));
    EXPECT_EQ(monitor->todayDownload(), 10 * kMiB);
    other.setCounters(5001, 6000, 0);
    EXPECT_TRUE(waitForToday(11 * kMiB, 5 * kMiB));
    // The monitor is destroyed here and then given time, so its loops stop before the local router
    // object goes out of scope.
    monitor.reset();
    spinUntil([] { return false; }, 400);
}

} // namespace

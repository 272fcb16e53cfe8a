/*
 * Tests the DataPlan functions that turn daily totals and a cycle into used bytes, a projection
 * and display texts. It also tests DataPlanTracker, which joins settings, the usage store and a
 * clock, and emits changed when any of them moves its figures.
 */
#include "usage/DataPlanStatus.h"
#include "usage/DataPlanTracker.h"

#include "platform/linux/JsonFileKeyValueStore.h"
#include "usage/AppSettings.h"
#include "storage/SqliteConnection.h"
#include "usage/UsageStore.h"
#include "usage/UsageTables.h"

#include "support/FakeClock.h"
#include "support/FakeCounters.h"
#include "support/FakeLoginItem.h"
#include "support/TempDir.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

constexpr std::uint64_t GiB = 1'073'741'824;

} // namespace

TEST(DataPlanStatus, ProjectionArithmeticAndItsAbsenceInTheFirstDays)
{
    struct Case {
        std::uint64_t used;
        double elapsed;
        int cycleDays;
        std::optional<std::uint64_t> projected;
    };
    // There is no projection before two elapsed days; after that, usage is scaled to the whole
    // cycle. For example, 10 GiB in 2 of 30 days gives 150 GiB, and 12 GiB in 3 of 31 days gives
    // 124 GiB.
    const Case cases[] = {
        {10 * GiB, 0.0, 30, std::nullopt},
        {10 * GiB, 0.5, 30, std::nullopt},
        {10 * GiB, 1.99, 30, std::nullopt},
        {10 * GiB, 2.0, 30, 150 * GiB},
        {12 * GiB, 3.0, 31, 124 * GiB},
        {0, 10.0, 30, 0},
        {59 * GiB, 15.0, 30, 118 * GiB},
        {100 * GiB, 30.0, 30, 100 * GiB},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DataPlan::projection(c.used, c.elapsed, c.cycleDays), c.projected) << c.used << " " << c.elapsed;
}

TEST(DataPlanStatus, UsedSumsTheCycleAndTakesTodayFromTheLiveTotals)
{
    ScopedTimeZone tz("Europe/Berlin");
    const DataPlanCycle cycle = DataPlanCycle::containing(QDate(2024, 3, 20), 15);
    const QList<DailyTotal> stored = {
        {"2024-03-14", 100, 10}, // the cycle before
        {"2024-03-15", 1000, 100},
        {"2024-03-19", 2000, 200},
        {"2024-03-20", 300, 30}, // today, as last written
        {"2024-03-21", 7, 7},    // after a clock set back
    };
    struct Case {
        std::optional<UsageTotals> live;
        bool countsUpload;
        std::uint64_t used;
    };
    // Only 15 to 20 March count, and today's stored row is replaced by the live totals when
    // present. Without live totals: 1000+2000+300 = 3300 down, plus 330 up = 3630. With live
    // totals: 1000+2000+500 = 3500, plus 100+200+50 = 3850.
    const Case cases[] = {
        {std::nullopt, true, 3630},
        {std::nullopt, false, 3300},
        {UsageTotals {500, 50}, true, 3850},
        {UsageTotals {500, 50}, false, 3500},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DataPlan::usedBytes(stored, cycle, "2024-03-20", c.live, c.countsUpload), c.used);
}

TEST(DataPlanStatus, FiguresAndTexts)
{
    ScopedTimeZone tz("Europe/Berlin");
    const DataPlanSettings plan {100, 1, true};
    // 59 GiB in the first 15 days of a 30-day April.
    const QList<DailyTotal> stored = {{"2024-04-01", 40 * GiB, 9 * GiB}, {"2024-04-10", 10 * GiB, 0}};
    // At midnight of 16 April, 15 of April's 30 days have elapsed and 15 remain, counting the
    // 16th. Used is 40+9+10 GiB including upload, and the projection is 59/15×30 = 118 GiB. The
    // texts show GiB figures with a GB label.
    const DataPlanStatus status = DataPlan::status(plan, localTime(2024, 4, 16), stored);
    EXPECT_EQ(status.usedBytes, 59 * GiB);
    EXPECT_EQ(status.allowanceBytes, 100 * GiB);
    EXPECT_EQ(status.daysLeft, 15);
    EXPECT_DOUBLE_EQ(status.elapsedDays, 15.0);
    ASSERT_TRUE(status.projectedBytes);
    EXPECT_EQ(*status.projectedBytes, 118 * GiB);
    EXPECT_TRUE(status.projectionExceedsAllowance());
    EXPECT_EQ(DataPlan::projectionText(status), "On pace for 118 GB of 100 GB");
    EXPECT_EQ(DataPlan::usedText(status), "59.0 GB of 100 GB (59%)");
    EXPECT_EQ(DataPlan::remainingText(status), "41.0 GB left of 100 GB");
    EXPECT_EQ(DataPlan::daysLeftText(status.daysLeft), "15 days left");
    EXPECT_EQ(DataPlan::daysLeftText(1), "1 day left");

    // On the evening of the 1st, the row for the 10th is a later day and is not counted. With
    // upload excluded only 40 GiB count. At under two days there is no projection, and 40/2.5
    // gives 1600%.
    const DataPlanStatus firstDay = DataPlan::status({2.5, 1, false}, localTime(2024, 4, 1, 20), stored);
    EXPECT_EQ(firstDay.usedBytes, 40 * GiB);
    EXPECT_FALSE(firstDay.projectedBytes);
    EXPECT_EQ(DataPlan::projectionText(firstDay), "");
    EXPECT_EQ(DataPlan::remainingText(firstDay), "37.5 GB over 2.5 GB");
    EXPECT_EQ(DataPlan::percentText(firstDay), "1600%");
}

TEST(DataPlanStatus, TrackerAddsLiveTotalsAndFollowsSettingsAndResets)
{
    TempHome home;
    ScopedTimeZone tz("Europe/Berlin");
    FakeClock clock(localTime(2024, 4, 16, 10));
    SqliteConnection connection(home.file(QStringLiteral("usage.sqlite3")));
    UsageTables db(connection);
    db.recordSample(localTime(2024, 4, 14, 12), QStringLiteral("combined"), 3 * GiB, 1 * GiB);
    db.recordSample(localTime(2024, 4, 16, 9), QStringLiteral("combined"), 1 * GiB, 0);
    FakeCounters counters;
    counters.next = {{QStringLiteral("eth0"), 0, 0, 2}};
    UsageStore usage(db, counters, clock);
    // Timers are stopped so only explicit tick calls move the live totals.
    usage.stopTimers();
    JsonFileKeyValueStore defaults(home.file(QStringLiteral("settings.json")));
    FakeLoginItem login;
    AppSettings settings(defaults, login);
    DataPlanTracker tracker(settings, usage, clock);
    QSignalSpy changed(&tracker, &DataPlanTracker::changed);

    EXPECT_FALSE(tracker.status()) << "no plan until switched on with an allowance";
    settings.setPlanEnabled(true);
    EXPECT_FALSE(tracker.status());
    ASSERT_TRUE(settings.setPlanAllowanceGB(50));
    ASSERT_TRUE(settings.setPlanResetDay(15));
    EXPECT_GE(changed.count(), 3);
    ASSERT_TRUE(tracker.status());
    EXPECT_EQ(tracker.status()->usedBytes, 1 * GiB) << "the 14th belongs to the cycle before";

    // Reset day 1 takes in the 14th: 3+1 GiB from the 14th plus 1 GiB from the 16th gives 5 GiB.
    settings.setPlanResetDay(1);
    EXPECT_EQ(tracker.status()->usedBytes, 5 * GiB);

    // Traffic counted but not yet written is part of today's live total.
    changed.clear();
    // The counters rise by 2 GiB down and 1 GiB up. After the tick, the live total adds 3 GiB to
    // give 8. Removing upload then leaves 3+1+2 = 6 GiB.
    counters.next = {{QStringLiteral("eth0"), 2 * GiB, GiB, 2}};
    clock.advance(2);
    usage.tick();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(tracker.status()->usedBytes, 8 * GiB);
    settings.setPlanCountsUpload(false);
    EXPECT_EQ(tracker.status()->usedBytes, 6 * GiB);

    usage.resetAllData();
    EXPECT_EQ(tracker.status()->usedBytes, 0u);
}

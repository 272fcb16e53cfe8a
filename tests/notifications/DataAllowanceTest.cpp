/*
 * Tests data-plan notifications at two levels. DataAllowanceEvaluator::proposals turns one
 * DataPlanStatus into proposals for the 80 %, 100 % and pace stages, and a NotificationEngine
 * fixture posts them from real stores over simulated days. The fixture's 10 GB plan resets on the
 * 1st, and the engine reads the plan through a source tied to the tracker. Each dedup key names
 * the stage and the cycle's first day, so each stage posts once per cycle and again in the next.
 */
#include "notifications/DataAllowanceEvaluator.h"
#include "notifications/NotificationEngine.h"

#include "NotificationTestSupport.h"
#include "support/FakeLoginItem.h"
#include "usage/AppSettings.h"
#include "usage/DataPlanTracker.h"

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

// A 10 GB plan that resets on the 1st, on the real stores, with the engine's own throttle.
class DataAllowanceTest : public ::testing::Test {
protected:
    DataAllowanceTest()
    {
        settings.setPlanEnabled(true);
        settings.setPlanAllowanceGB(10);
        settings.setPlanResetDay(1);
        // The other rules have their own tests; here they would only take turns.
        rig.preferences.setEnabled(false, NotificationGroup::summaries);
        rig.preferences.setEnabled(false, NotificationGroup::insights);
        // The source is a lambda over this fixture's tracker, so every call reads the tracker's
        // current status.
        engine.setDataPlanSource([this] { return tracker.status(); });
    }

    // Counts traffic at 10:00 of a day and writes it, then moves to noon, so no spike rule stirs.
    void dayWithTraffic(int month, int day, std::uint64_t bytes)
    {
        rig.clock.set(localTime(2024, month, day, 10));
        rig.idleTick();
        if (bytes)
            rig.addTraffic(bytes, 0);
        // Flushing writes the counted bytes so the tracker, which reads the usage store, sees
        // them.
        rig.usage->flush();
        rig.clock.set(localTime(2024, month, day, 12));
    }
    QStringList posted() const
    {
        QStringList ids;
        for (const NotificationRequest &request : center.requests)
            ids << request.identifier;
        return ids;
    }
    // Evaluations spread over an afternoon: well past the 20-minute gap each time.
    void evaluateAfternoon()
    {
        for (int i = 0; i < 3; ++i) {
            engine.evaluate();
            // An hour between evaluations keeps each one clear of the engine's own throttle.
            rig.clock.advance(3600);
        }
    }

    ScopedTimeZone tz {"Europe/Berlin"};
    StoreRig rig {localTime(2024, 4, 1, 9)};
    FakeLoginItem login;
    AppSettings settings {rig.defaults, login};
    DataPlanTracker tracker {settings, *rig.usage, rig.clock};
    RecordingCenter center;
    NotificationEngine engine {*rig.usage, *rig.apps, rig.preferences, {}, rig.defaults, center, rig.clock,
                               QStringLiteral("Desk")};
};

// Builds a status inside the cycle starting on the 1st, with a 10 GiB allowance and 21 days left;
// only usage, elapsed days and the projection vary.
DataPlanStatus statusWith(std::uint64_t used, double elapsed, std::optional<std::uint64_t> projected)
{
    DataPlanStatus s;
    s.cycle = DataPlanCycle::containing(QDate(2024, 4, 10), 1);
    s.allowanceBytes = 10 * GiB;
    s.usedBytes = used;
    s.elapsedDays = elapsed;
    s.daysLeft = 21;
    s.projectedBytes = projected;
    return s;
}

} // namespace

TEST(DataAllowanceEvaluator, ProposalsForEachStage)
{
    struct Case {
        std::uint64_t used;
        double elapsed;
        std::optional<std::uint64_t> projected;
        QStringList keys;
    };
    // Pace needs enough elapsed days (9.5 is enough, 2.9 is not) and a projection strictly above
    // the allowance. 8 GiB of 10 reaches the 80 % stage. A full plan proposes only the 100 %
    // stage, dropping both the 80 % and the pace proposals.
    const Case cases[] = {
        {5 * GiB, 9.5, 15 * GiB, {"dataAllowance-pace-2024-04-01"}},
        {5 * GiB, 2.9, 50 * GiB, {}},                       // too early to judge the pace
        {5 * GiB, 9.5, 10 * GiB, {}},                       // right on the allowance is not over it
        {8 * GiB, 9.5, 9 * GiB, {"dataAllowance-80-2024-04-01"}},
        {9 * GiB, 9.5, 28 * GiB, {"dataAllowance-80-2024-04-01", "dataAllowance-pace-2024-04-01"}},
        {10 * GiB, 9.5, 31 * GiB, {"dataAllowance-100-2024-04-01"}},
    };
    for (const Case &c : cases) {
        QStringList keys;
        for (const InsightNotification &n : DataAllowanceEvaluator::proposals(statusWith(c.used, c.elapsed, c.projected))) {
            keys << n.dedupKey;
            EXPECT_EQ(n.category, NotificationCategory::dataAllowance);
            EXPECT_EQ(n.route, NotificationRoute::dashboard);
            EXPECT_EQ(n.title, "Brimly");
            // Pace proposals are medium priority and the usage stages high.
            EXPECT_EQ(n.priority, n.dedupKey.contains("pace") ? NotificationPriority::medium : NotificationPriority::high);
        }
        EXPECT_EQ(keys, c.keys) << c.used << " " << c.elapsed;
    }
    const auto full = DataAllowanceEvaluator::proposals(statusWith(10 * GiB + GiB / 2, 9.5, std::nullopt));
    ASSERT_EQ(full.size(), 1);
    // A full plan shows usage with one decimal, while the 80 % warning shows a whole percentage
    // and usage with two decimals.
    EXPECT_EQ(full[0].body, "That's your whole 10 GB plan used 😬 10.5 GB so far, and it resets in 21 days.");
    const auto warning = DataAllowanceEvaluator::proposals(statusWith(8 * GiB + GiB / 2, 9.5, std::nullopt));
    ASSERT_EQ(warning.size(), 1);
    EXPECT_EQ(warning[0].body, "Heads up: you've used 85% of your 10 GB plan (8.50 GB), and it resets in 21 days.");
    const auto pace = DataAllowanceEvaluator::proposals(statusWith(5 * GiB, 9.5, 16 * GiB));
    ASSERT_EQ(pace.size(), 1);
    EXPECT_EQ(pace[0].body, "At this pace you'll use about 16 GB of your 10 GB plan before it resets 👀");
}

TEST_F(DataAllowanceTest, EachNotificationFiresOncePerCycleAndAgainInTheNext)
{
    dayWithTraffic(4, 1, 3 * GiB);
    evaluateAfternoon();
    EXPECT_EQ(posted(), QStringList {}) << "a first day says nothing of the pace";

    // Day 4: 6 GB after three days is on pace for 60 GB.
    dayWithTraffic(4, 4, 3 * GiB);
    evaluateAfternoon();
    EXPECT_EQ(posted(), QStringList {"dataAllowance-pace-2024-04-01"});

    // 6 + 2.5 = 8.5 GB passes 80 %, and the zero-traffic day after it adds nothing to the list.
    dayWithTraffic(4, 5, 2 * GiB + GiB / 2);
    evaluateAfternoon();
    dayWithTraffic(4, 6, 0);
    evaluateAfternoon();
    EXPECT_EQ(posted(), (QStringList {"dataAllowance-pace-2024-04-01", "dataAllowance-80-2024-04-01"}));

    // 10.5 GB passes the whole allowance; a further GB on the 20th shows the 100 % stage is not
    // repeated.
    dayWithTraffic(4, 7, 2 * GiB);
    evaluateAfternoon();
    dayWithTraffic(4, 20, 1 * GiB);
    evaluateAfternoon();
    EXPECT_EQ(posted(), (QStringList {"dataAllowance-pace-2024-04-01", "dataAllowance-80-2024-04-01",
                                      "dataAllowance-100-2024-04-01"}));
    const NotificationRequest &full = center.requests.last();
    EXPECT_EQ(full.userInfo, (QVariantMap {{"route", "dashboard"}}));

    // The next cycle starts afresh.
    dayWithTraffic(5, 1, 9 * GiB);
    evaluateAfternoon();
    dayWithTraffic(5, 4, 2 * GiB);
    evaluateAfternoon();
    EXPECT_EQ(posted().mid(3), (QStringList {"dataAllowance-80-2024-05-01", "dataAllowance-100-2024-05-01"}));
}

TEST_F(DataAllowanceTest, SwitchedOffWithTheAlertsGroupOrWithoutAPlan)
{
    // 11 GB would post the 100 % stage, but first the alerts group being off and then the plan
    // being off keep it quiet. One evaluation once both are on posts it.
    dayWithTraffic(4, 3, 11 * GiB);
    rig.preferences.setEnabled(false, NotificationGroup::alerts);
    evaluateAfternoon();
    settings.setPlanEnabled(false);
    rig.preferences.setEnabled(true, NotificationGroup::alerts);
    evaluateAfternoon();
    EXPECT_TRUE(center.requests.isEmpty());
    settings.setPlanEnabled(true);
    engine.evaluate();
    EXPECT_EQ(posted(), QStringList {"dataAllowance-100-2024-04-01"});
}

/*
 * Tests the notification engine against real usage and app stores on a temporary database, in
 * Berlin time, with a fake clock that each test moves by hand. The fixture seeds three earlier
 * days of 60 MiB and a small early sample for today, so today's row already exists. Each test then
 * adds traffic, a 400 MiB spike or app usage, calls evaluate, and reads back the identifiers that
 * RecordingCenter captured. Together they cover picking one proposal per evaluation, the
 * throttle's gap and daily budget, group switches, failed posts and the debounced evaluation that
 * traffic ticks start.
 */
#include "notifications/NotificationEngine.h"

#include "NotificationTestSupport.h"
#include "apps/Wait.h"

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

class NotificationEngineTest : public ::testing::Test {
protected:
    NotificationEngineTest()
    {
        // Three ordinary days of 60 MiB before today.
        for (int day = 11; day <= 13; ++day)
            rig.database.recordSample(localTime(2024, 3, day, 12), QStringLiteral("eth0"), 60 * MiB, 0);
        // Today's first flush, so the last daily row is today's.
        rig.database.recordSample(localTime(2024, 3, 14, 7), QStringLiteral("eth0"), 1 * MiB, 0);
    }

    QStringList identifiers() const
    {
        QStringList ids;
        for (const NotificationRequest &request : center.requests)
            ids << request.identifier;
        return ids;
    }
    void spikeAt(std::int64_t when) { rig.database.recordSample(when, QStringLiteral("eth0"), 400 * MiB, 0); }
    // The spike's dedup key joins today's date with the clock seconds divided by 3600, so two
    // spikes within the same whole hour share one key and only the first can post.
    QString spikeKey(std::int64_t now) const { return "usageSpike-2024-03-14-" + QString::number(now / 3600); }

    // Declared before rig, so the localTime call in rig's initializer already runs in Berlin time.
    ScopedTimeZone tz {"Europe/Berlin"};
    StoreRig rig {localTime(2024, 3, 14, 9)};
    RecordingCenter center;
    // Declared last because it holds references into rig and center, which must be built first.
    NotificationEngine engine {*rig.usage, *rig.apps, rig.preferences, {}, rig.defaults, center, rig.clock,
                               QStringLiteral("Desk")};
};

} // namespace

// Ten MiB of ordinary traffic plus a 400 MiB sample a minute ago yields two proposals, spike first
// and summary second, but evaluate posts only the first.
TEST_F(NotificationEngineTest, HighestPriorityIsPostedAndOnlyOnePerEvaluation)
{
    rig.addTraffic(10 * MiB, 0);
    spikeAt(rig.clock.now() - 60);
    const InsightContext context = engine.contextBuilder().buildContext();
    const QList<InsightNotification> proposals = engine.proposals(context);
    ASSERT_EQ(proposals.size(), 2);
    EXPECT_EQ(proposals[0].category, NotificationCategory::usageSpike);
    EXPECT_EQ(proposals[1].category, NotificationCategory::dailySummary);

    engine.evaluate();
    ASSERT_EQ(identifiers(), QStringList {spikeKey(rig.clock.now())});
    const NotificationRequest &posted = center.requests[0];
    EXPECT_EQ(posted.title, QStringLiteral("Brimly"));
    EXPECT_EQ(posted.body, proposals[0].body);
    EXPECT_EQ(posted.userInfo, (QVariantMap {{"route", "analytics"}}));
    // The post completes on a later turn of the event loop, so the log line is awaited by spinning
    // events rather than read at once.
    ASSERT_TRUE(processEventsUntil([&] {
        return debugLogLines().contains("[Notifications] Posted usageSpike: " + proposals[0].body);
    }));
}

TEST_F(NotificationEngineTest, LowAtNineBlocksLowAndMediumButNotALaterSpike)
{
    rig.addTraffic(10 * MiB, 0);
    engine.evaluate();
    ASSERT_EQ(identifiers(), QStringList {"dailySummary-2024-03-14"});

    // At 09:19 only 1140 s have passed since the 09:00 summary, short of the 1200 s gap, so even a
    // high-priority spike waits.
    rig.clock.set(localTime(2024, 3, 14, 9, 19));
    spikeAt(localTime(2024, 3, 14, 9, 18));
    engine.evaluate();
    EXPECT_EQ(center.requests.size(), 1) << "within 20 minutes";

    // At 09:20 the gap is met, and the high spike posts although the summary already used the
    // day's low-or-medium budget.
    rig.clock.set(localTime(2024, 3, 14, 9, 20));
    engine.evaluate();
    EXPECT_EQ(identifiers(), (QStringList {"dailySummary-2024-03-14", spikeKey(rig.clock.now())}));

    rig.database.recordAppSample(rig.clock.now(), QStringLiteral("Steam"), QStringLiteral("steam"), 900 * MiB, 0);
    // The 900 MiB Steam sample proposes an app insight, which is blocked because a low-or-medium
    // post already went out today.
    rig.clock.set(localTime(2024, 3, 14, 11));
    engine.evaluate();
    EXPECT_EQ(center.requests.size(), 2) << "the day's low-or-medium budget is spent";

    // After local midnight the budget resets, so the same kind of Steam sample now posts under the
    // next day's key.
    rig.clock.set(localTime(2024, 3, 15, 0, 30));
    rig.database.recordAppSample(rig.clock.now(), QStringLiteral("Steam"), QStringLiteral("steam"), 900 * MiB, 0);
    engine.evaluate();
    EXPECT_EQ(identifiers().last(), QStringLiteral("appInsight-2024-03-15")) << "a new day, a new budget";
}

TEST_F(NotificationEngineTest, DisabledGroupsRunNoRules)
{
    rig.addTraffic(10 * MiB, 0);
    spikeAt(rig.clock.now() - 60);
    // An empty set switches every group off, so no rule produces a proposal and nothing is posted.
    rig.preferences.setEnabledGroups({});
    EXPECT_TRUE(engine.proposals(engine.contextBuilder().buildContext()).isEmpty());
    engine.evaluate();
    EXPECT_TRUE(center.requests.isEmpty());

    rig.preferences.setEnabled(true, NotificationGroup::summaries);
    engine.evaluate();
    EXPECT_EQ(identifiers(), QStringList {"dailySummary-2024-03-14"}) << "the spike's group is still off";
}

// A post that the centre rejects still records its dedup key, and the error text is written to the
// debug log.
TEST_F(NotificationEngineTest, FailedPostIsLoggedAndCountsAsPosted)
{
    center.failWith = QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown: nobody home");
    rig.addTraffic(10 * MiB, 0);
    engine.evaluate();
    EXPECT_EQ(engine.throttle().firedDedupKeys(), QStringList {"dailySummary-2024-03-14"});
    ASSERT_TRUE(processEventsUntil([] {
        return debugLogLines().contains(
            QStringLiteral("[Notifications] Failed to post dailySummary: org.freedesktop.DBus.Error.ServiceUnknown: nobody home"));
    }));
    rig.clock.set(localTime(2024, 3, 14, 10));
    engine.evaluate();
    // At 10:00 the summary key is already recorded, so nothing new is posted.
    EXPECT_EQ(center.requests.size(), 1);
}

TEST_F(NotificationEngineTest, EvaluatesOnceTrafficPauses)
{
    // The 30 s default is cut to 20 ms so the test can wait on the real timer.
    EXPECT_EQ(engine.debounceTimer().interval(), 30'000);
    engine.debounceTimer().setInterval(20);
    // An idle tick republishes unchanged totals and must not start the debounce.
    rig.idleTick();
    EXPECT_FALSE(engine.debounceTimer().isActive()) << "totals republished unchanged";

    rig.addTraffic(10 * MiB, 0);
    EXPECT_TRUE(engine.debounceTimer().isActive());
    ASSERT_TRUE(processEventsUntil([&] { return !center.requests.isEmpty(); }));
    EXPECT_EQ(identifiers(), QStringList {"dailySummary-2024-03-14"});

    // Once the timer has fired, another idle tick leaves it stopped.
    rig.idleTick();
    EXPECT_FALSE(engine.debounceTimer().isActive());
}

/*
 * Drives AlertEngine through a store rig with a settable clock and a recording notification
 * center. Traffic added to the rig's usage store reaches the engine, and the tests check which
 * requests it posts and which lines reach the debug log. Daily thresholds post once per threshold
 * per local day, identified by decimalText of the threshold and the day key. Speed alerts depend
 * on one sample's combined rate and are spaced out in time.
 */
#include "notifications/AlertEngine.h"

#include "NotificationTestSupport.h"
#include "apps/Wait.h"
#include "notifications/DecimalText.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "usage/AppSettings.h"

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

class AlertEngineTest : public ::testing::Test {
protected:
    // The engine is built over the fixture's usage store, settings, center and clock, so settings
    // are configured before this call. Traffic added before it posts nothing.
    std::unique_ptr<AlertEngine> makeEngine()
    {
        return std::make_unique<AlertEngine>(*rig.usage, settings, center, rig.clock);
    }
    QStringList identifiers() const
    {
        QStringList ids;
        for (const NotificationRequest &request : center.requests)
            ids << request.identifier;
        return ids;
    }
    // Bytes in one 2-second sample for a combined speed in Mbps.
    static std::uint64_t sampleFor(double mbps) { return std::uint64_t(mbps * 1'000'000 / 8 * 2); }

    ScopedTimeZone tz {"Europe/Berlin"};
    StoreRig rig {localTime(2024, 3, 14, 9)};
    XdgAutostartLoginItem loginItem {rig.home.file(QStringLiteral("autostart")), QStringLiteral("brimly"),
                                     QStringLiteral("/usr/bin/brimly")};
    AppSettings settings {rig.defaults, loginItem};
    RecordingCenter center;
};

} // namespace

// decimalText writes the shortest text that round-trips and keeps a fractional part on whole
// numbers, so 5 becomes "5.0", while small values stay in exponent form, as with 1e-05.
TEST(DecimalText, ShortestRoundTripWithAFraction)
{
    const std::pair<double, const char *> cases[] = {
        {5, "5.0"}, {2.5, "2.5"}, {0.1, "0.1"}, {1702555200, "1702555200.0"}, {1e-05, "1e-05"}, {-3, "-3.0"},
    };
    for (const auto &[value, text] : cases)
        EXPECT_EQ(decimalText(value), QLatin1String(text)) << text;
}

TEST_F(AlertEngineTest, OneUpdateCrossingTwoThresholdsPostsTwoAlerts)
{
    settings.setDailyThresholdsGB({1, 2});
    rig.addTraffic(GiB / 2, 0);
    auto engine = makeEngine();
    EXPECT_TRUE(center.requests.isEmpty());

    rig.addTraffic(GiB / 2 + GiB + GiB / 5, 0); // 2.2 GB in all
    // Crossing both thresholds in one update posts both, in ascending order.
    EXPECT_EQ(identifiers(), (QStringList {"daily-threshold-1.0-2024-03-14", "daily-threshold-2.0-2024-03-14"}));
    EXPECT_EQ(center.requests[1].title, QStringLiteral("Brimly"));
    EXPECT_EQ(center.requests[1].body, QStringLiteral("Today's usage has passed 2 GB (currently 2.2 GB)."));
    EXPECT_TRUE(center.requests[1].userInfo.isEmpty()) << "alerts lead nowhere";

    // The exact fraction of GiB used is recomputed so the expected log line uses the same
    // decimalText output as the engine.
    const double used = double(2 * GiB + GiB / 5) / double(GiB);
    // Log lines arrive through the event loop, so the test spins it until at least four are
    // present.
    ASSERT_TRUE(processEventsUntil([] { return debugLogLines().size() >= 4; }));
    const QStringList log = debugLogLines();
    EXPECT_TRUE(log.contains(QStringLiteral("[Alerts] posting daily-threshold alert: authorizationStatus=2 alertSetting=2")));
    EXPECT_TRUE(log.contains("[Alerts] Posted daily-threshold alert (2.0 GB, used " + decimalText(used) + " GB)"));

    rig.addTraffic(GiB, 0);
    EXPECT_EQ(center.requests.size(), 2) << "each threshold once a day";
}

TEST_F(AlertEngineTest, ThresholdTextsAndExactBoundary)
{
    struct Case {
        double threshold;
        std::uint64_t bytes;
        QString identifier;
        QString body;
    };
    // The body shows a fractional threshold with two decimals (2.5 as 2.50) and a whole one with
    // none, but current usage with one decimal, so 0.25 GB of usage reads 0.2.
    const Case cases[] = {
        {2.5, std::uint64_t(2.5 * GiB), "daily-threshold-2.5-2024-03-14", "Today's usage has passed 2.50 GB (currently 2.5 GB)."},
        {3, 3 * GiB, "daily-threshold-3.0-2024-03-14", "Today's usage has passed 3 GB (currently 3.0 GB)."},
        {0.25, GiB / 4, "daily-threshold-0.25-2024-03-14", "Today's usage has passed 0.25 GB (currently 0.2 GB)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.identifier.toStdString());
        // Each case gets its own rig, settings and center at the same time, so an earlier case's
        // announcement cannot suppress a later one.
        StoreRig fresh(rig.clock.now());
        AppSettings freshSettings(fresh.defaults, loginItem);
        freshSettings.setDailyThresholdsGB({c.threshold});
        RecordingCenter freshCenter;
        AlertEngine engine(*fresh.usage, freshSettings, freshCenter, fresh.clock);
        // One byte short posts nothing and the final byte posts, so reaching the threshold exactly
        // counts as passing it.
        fresh.addTraffic(c.bytes - 1, 0);
        EXPECT_TRUE(freshCenter.requests.isEmpty());
        fresh.addTraffic(1, 0);
        ASSERT_EQ(freshCenter.requests.size(), 1);
        EXPECT_EQ(freshCenter.requests[0].identifier, c.identifier);
        EXPECT_EQ(freshCenter.requests[0].body, c.body);
    }
}

TEST_F(AlertEngineTest, ThresholdsReArmOnTheFirstUpdateOfANewDay)
{
    settings.setDailyThresholdsGB({1});
    rig.clock.set(localTime(2024, 3, 14, 23, 59, 58));
    auto engine = makeEngine();
    rig.addTraffic(GiB, 0);
    ASSERT_EQ(center.requests.size(), 1);
    // Two seconds before midnight, then one second after it: the first update of the new day
    // re-arms the threshold and moves lastDayKey.
    rig.clock.set(localTime(2024, 3, 15, 0, 0, 1));
    rig.addTraffic(GiB, 0);
    EXPECT_EQ(identifiers(), (QStringList {"daily-threshold-1.0-2024-03-14", "daily-threshold-1.0-2024-03-15"}));
    EXPECT_EQ(engine->lastDayKey(), QStringLiteral("2024-03-15"));
}

TEST_F(AlertEngineTest, ThresholdsCrossedWhileOffAreAnnouncedWhenTurnedOn)
{
    settings.setDailyThresholdsGB({1});
    settings.setAlertsEnabled(false);
    auto engine = makeEngine();
    settings.setSpeedAlertMbps(100);
    rig.addTraffic(2 * GiB, 0);
    EXPECT_TRUE(center.requests.isEmpty());
    // Turning alerts on posts nothing by itself. The next update, even of a single byte, announces
    // the threshold crossed while they were off.
    settings.setAlertsEnabled(true);
    rig.addTraffic(1, 0);
    EXPECT_EQ(identifiers(), (QStringList {"daily-threshold-1.0-2024-03-14"}));
}

TEST_F(AlertEngineTest, SpeedAlertAtMostEveryFiveMinutes)
{
    settings.setDailyThresholdsGB({});
    settings.setSpeedAlertMbps(100);
    auto engine = makeEngine();
    const std::int64_t start = rig.clock.now();
    struct Step {
        std::int64_t offset;
        double mbps;
        bool alerts;
    };
    // sampleFor(100) is 100,000,000 / 8 * 2 = 25,000,000 bytes per 2-second sample. Exactly 100
    // Mbps alerts, and a second alert needs more than 299 seconds since the first, which 301
    // meets.
    const Step steps[] = {
        {0, 99.9, false},
        {2, 100, true}, // exactly the limit
        {301, 400, false}, // 299 s after the alert
        {303, 400, true},  // 301 s after it
        {305, 400, false},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.offset);
        const qsizetype before = center.requests.size();
        rig.clock.set(start + step.offset);
        rig.addTraffic(sampleFor(step.mbps) / 2, sampleFor(step.mbps) / 2);
        EXPECT_EQ(center.requests.size() - before, step.alerts ? 1 : 0);
    }
    ASSERT_EQ(center.requests.size(), 2);
    // The identifier carries the alert time as decimalText of the clock value, hence the trailing
    // ".0".
    EXPECT_EQ(center.requests[0].identifier, "speed-alert-" + QString::number(start + 2) + ".0");
    EXPECT_EQ(center.requests[0].body, QStringLiteral("Combined speed reached 100 Mbps."));
    EXPECT_EQ(center.requests[1].body, QStringLiteral("Combined speed reached 400 Mbps."));
    ASSERT_TRUE(processEventsUntil([] { return debugLogLines().contains(QStringLiteral("[Alerts] Posted speed alert (400.0 Mbps)")); }));
    EXPECT_TRUE(debugLogLines().contains(QStringLiteral("[Alerts] posting speed alert: authorizationStatus=2 alertSetting=2")));
}

TEST_F(AlertEngineTest, NoSpeedLimitMeansNoSpeedAlerts)
{
    // nullopt switches speed alerts off, so even a 10,000 Mbps sample posts nothing.
    settings.setSpeedAlertMbps(std::nullopt);
    settings.setDailyThresholdsGB({});
    auto engine = makeEngine();
    rig.addTraffic(sampleFor(10'000), 0);
    EXPECT_TRUE(center.requests.isEmpty());
}

TEST_F(AlertEngineTest, FailedPostIsLoggedAndStaysAnnounced)
{
    settings.setDailyThresholdsGB({1});
    // The center reports this error, yet the threshold still counts as announced, so the second
    // update does not retry.
    center.failWith = QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown: nobody home");
    auto engine = makeEngine();
    rig.addTraffic(GiB, 0);
    rig.addTraffic(GiB, 0);
    EXPECT_EQ(center.requests.size(), 1);
    ASSERT_TRUE(processEventsUntil([] {
        return debugLogLines().contains(
            QStringLiteral("[Alerts] Failed to post daily-threshold alert: org.freedesktop.DBus.Error.ServiceUnknown: nobody home"));
    }));
}

TEST_F(AlertEngineTest, WithoutANotificationServiceNothingIsPostedOrLogged)
{
    // An unreachable center gets no requests and no log line is written, yet the threshold is
    // still recorded in notifiedThresholdsToday.
    center.reachable = false;
    settings.setDailyThresholdsGB({1});
    settings.setSpeedAlertMbps(100);
    auto engine = makeEngine();
    EXPECT_FALSE(engine->isRunningInAppBundle());
    rig.addTraffic(2 * GiB, sampleFor(1000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(center.requests.isEmpty());
    EXPECT_TRUE(debugLogLines().isEmpty());
    EXPECT_EQ(engine->notifiedThresholdsToday(), QSet<double> {1}) << "still counted as announced";
}

/*
 * Tests InsightContextBuilder, reached through a NotificationEngine, which gathers the store, the
 * clock, synced peers and the stored overnight history into one InsightContext. The fixture pins
 * Berlin time and a clock at 2024-03-14 09:00. Tests swap the peer snapshot through the lambda
 * that reads the peers member. The overnight tests move the clock across the window's end and
 * check that the stored history gains one record per day, is capped at thirty and recovers from
 * corrupt data.
 */
#include "notifications/InsightContext.h"

#include "NotificationTestSupport.h"
#include "notifications/NotificationEngine.h"

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

TrustedPeer peer(const QString &id, const QString &name)
{
    TrustedPeer p;
    p.deviceId = id;
    p.deviceName = name;
    return p;
}

class InsightContextTest : public ::testing::Test {
protected:
    ScopedTimeZone tz {"Europe/Berlin"};
    StoreRig rig {localTime(2024, 3, 14, 9)};
    RecordingCenter center;
    std::optional<PeerUsageSnapshot> peers;
    // The lambda reads peers at every build, so tests can set or reset the snapshot after the
    // engine exists; "Desk" is the name the local device gets in devices.
    NotificationEngine engine {*rig.usage, *rig.apps, rig.preferences, [this] { return peers; }, rig.defaults, center,
                               rig.clock, QStringLiteral("Desk")};
    // A reference into engine, valid because engine is declared before it and lives as long as the
    // fixture.
    InsightContextBuilder &builder = engine.contextBuilder();
};

} // namespace

TEST_F(InsightContextTest, SnapshotOfTodayHistoryWindowAndApps)
{
    rig.database.recordSample(localTime(2024, 3, 12, 12), QStringLiteral("eth0"), 10, 1);
    rig.database.recordSample(localTime(2024, 3, 13, 12), QStringLiteral("eth0"), 20, 2);
    const std::int64_t now = rig.clock.now();
    // The samples at now - 901 and now fall outside the window [now - 900, now), so it holds 330 +
    // 10 = 340.
    rig.database.recordSample(now - 901, QStringLiteral("eth0"), 1000, 0);
    rig.database.recordSample(now - 900, QStringLiteral("eth0"), 300, 30);
    rig.database.recordSample(now - 1, QStringLiteral("eth0"), 5, 5);
    rig.database.recordSample(now, QStringLiteral("eth0"), 7000, 0);
    rig.database.recordAppSample(now, QStringLiteral("Firefox"), QStringLiteral("firefox"), 400, 100);
    rig.database.recordAppSample(now, QStringLiteral("Steam"), QStringLiteral("steam"), 250, 250);
    rig.database.recordAppSample(now, QStringLiteral("curl"), std::nullopt, 10, 0);
    // todayCombinedBytes follows this 600 + 66 = 666, while today's row in recentDaily sums the
    // raw samples: 1000 + 330 + 10 + 7000 = 8340.
    rig.addTraffic(600, 66);

    const InsightContext context = builder.buildContext();
    EXPECT_EQ(context.now, now);
    EXPECT_EQ(context.dayKey, QStringLiteral("2024-03-14"));
    EXPECT_EQ(context.todayCombinedBytes, 666u);
    EXPECT_EQ(context.recentDaily, (QList<DailyUsagePoint> {{"2024-03-12", 11}, {"2024-03-13", 22}, {"2024-03-14", 8340}}));
    EXPECT_EQ(context.recentWindowBytes, 340u) << "[now - 900, now)";
    EXPECT_EQ(context.recentWindowMinutes, 15);
    // 09:00 local is 9 × 60 = 540 minutes after midnight.
    EXPECT_DOUBLE_EQ(context.minutesElapsedToday, 540);
    EXPECT_EQ(context.dayOfMonth, 14);
    EXPECT_EQ(context.daysInMonth, 31);
    ASSERT_TRUE(context.topAppToday);
    // Firefox (400 + 100) and Steam (250 + 250) tie at 500; curl has no bundle id.
    EXPECT_EQ(context.topAppToday->name, QStringLiteral("Firefox")) << "a tie goes to the earlier entry";
    EXPECT_EQ(context.topAppToday->combinedBytes, 500u);
    // The local device is reported with the addTraffic total and marked as local.
    EXPECT_EQ(context.devices, (QList<DeviceUsagePoint> {{"Desk", 666, true}}));
    EXPECT_EQ(context.monthCellularBytes, 0u);
    EXPECT_FALSE(context.monthlyCellularAllowanceGB);
    EXPECT_FALSE(context.timeSinceLastForegroundOpen);
}

TEST_F(InsightContextTest, PeersWithATodayReportJoinAfterTheLocalDevice)
{
    // p1 has no report for today, so only Tablet joins, with 100 + 23 = 123.
    peers = PeerUsageSnapshot {{peer("p1", "Phone"), peer("p2", "Tablet")},
                               {{"p2", PeerDailyUsage {"p2", "2024-03-14", 100, 23}}}};
    rig.addTraffic(5, 5);
    EXPECT_EQ(builder.buildContext().devices,
              (QList<DeviceUsagePoint> {{"Desk", 10, true}, {"Tablet", 123, false}}));
    peers.reset();
    EXPECT_EQ(builder.buildContext().devices.size(), 1) << "sync gone: only this device";
}

TEST_F(InsightContextTest, OvernightWindowIsMeasuredOncePerMorning)
{
    const auto at = [](int hour, int minute = 0) { return localTime(2024, 3, 14, hour, minute); };
    // The samples at 00:59 and 06:00 fall outside the measured window, so it totals 100 + 20 + 3 =
    // 123.
    rig.database.recordSample(at(0, 59), QStringLiteral("eth0"), 1000, 0);
    rig.database.recordSample(at(1), QStringLiteral("eth0"), 100, 0);
    rig.database.recordSample(at(5, 59), QStringLiteral("eth0"), 20, 3);
    rig.database.recordSample(at(6), QStringLiteral("eth0"), 1000, 0);

    rig.clock.set(at(5, 59));
    // At 05:59 the window has not ended yet, so there is no value and nothing is stored.
    EXPECT_FALSE(builder.buildContext().overnightWindowBytes);
    EXPECT_TRUE(builder.overnightHistory().isEmpty());

    rig.clock.set(at(6));
    EXPECT_EQ(builder.buildContext().overnightWindowBytes, 123u);
    EXPECT_EQ(builder.overnightHistory(), (QList<OvernightRecord> {{"2024-03-14", 123}}));

    // A sample that arrives late raises the context's value to 623, but the record stored at 06:00
    // is kept.
    rig.database.recordSample(at(3), QStringLiteral("eth0"), 500, 0);
    rig.clock.set(at(9));
    EXPECT_EQ(builder.buildContext().overnightWindowBytes, 623u);
    EXPECT_EQ(builder.overnightHistory(), (QList<OvernightRecord> {{"2024-03-14", 123}})) << "the first measurement stays";

    // At noon the context no longer carries an overnight value.
    rig.clock.set(at(12));
    EXPECT_FALSE(builder.buildContext().overnightWindowBytes);
}

TEST_F(InsightContextTest, BaselineIsTheMeanOfTheSevenNightsBeforeToday)
{
    for (int day = 6; day <= 14; ++day)
        builder.recordOvernightIfNewDay(std::uint64_t(day) * 10, localTime(2024, 3, day, 7));
    ASSERT_EQ(builder.overnightHistory().size(), 9);
    // Nights of the 7th to the 13th: (70 + ... + 130) / 7 = 100.
    EXPECT_EQ(builder.averageOvernightHistory(localTime(2024, 3, 14, 8)), 100u);
    rig.clock.set(localTime(2024, 3, 14, 15));
    EXPECT_EQ(builder.buildContext().overnightBaselineAverage, 100u);
}

TEST_F(InsightContextTest, OvernightHistoryKeepsThirtyAndRecoversFromCorruption)
{
    // Stored data that does not parse as records reads as an empty history, and the average is
    // then nullopt.
    rig.defaults.setValue(QLatin1String(InsightContextBuilder::kOvernightHistoryKey), QByteArray("[{\"day\":1}]"));
    EXPECT_TRUE(builder.overnightHistory().isEmpty());
    EXPECT_FALSE(builder.averageOvernightHistory(rig.clock.now()));
    for (int i = 0; i < 31; ++i)
        builder.recordOvernightIfNewDay(std::uint64_t(i), localTime(2024, 1, 1, 7) + i * 86'400);
    const QList<OvernightRecord> history = builder.overnightHistory();
    ASSERT_EQ(history.size(), 30);
    EXPECT_EQ(history.first(), (OvernightRecord {"2024-01-02", 1}));
    EXPECT_EQ(history.last(), (OvernightRecord {"2024-01-31", 30}));
}

TEST_F(InsightContextTest, StartHourNotBeforeEndHourMeasuresNothing)
{
    // With the start at 06:00 and the end at 02:00, the window is empty, so the value is 0 rather
    // than nullopt and the 01:00 sample is not counted.
    rig.preferences.setOvernightStartHour(6);
    rig.preferences.setOvernightEndHour(2);
    rig.database.recordSample(localTime(2024, 3, 14, 1), QStringLiteral("eth0"), 100, 0);
    rig.clock.set(localTime(2024, 3, 14, 3));
    EXPECT_EQ(builder.buildContext().overnightWindowBytes, 0u);
}

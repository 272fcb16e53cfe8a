/*
 * Checks that app samples recorded for the same app and hour are merged: bytes add up (Firefox's
 * 100 + 50 and 10 + 5 become 150 and 15), and the latest call overwrites the bundle ID even when
 * it passes none. Recording them leaves the samples table empty.
 */
#include "apps/AppUsageTables.h"

#include "support/DatabaseTest.h"

using namespace brimly;
using namespace brimly::test;

using AppUsageTablesTest = DatabaseTest;

TEST_F(AppUsageTablesTest, AppSamplesAddBytesAndReplaceBundleIdEvenWithNull)
{
    const std::int64_t t = localTime(2024, 3, 7, 10);
    db.recordAppSample(t, QStringLiteral("Firefox"), QStringLiteral("org.mozilla.firefox"), 100, 10);
    db.recordAppSample(t, QStringLiteral("Firefox"), std::nullopt, 50, 5);
    db.recordAppSample(t, QStringLiteral("curl"), QStringLiteral("curl"), 500, 0);
    db.recordAppSample(t, QStringLiteral("ssh"), std::nullopt, 1, 1);

    // With a limit of 2, ssh's 1 and 1 bytes drop out while curl's 500 leads Firefox's 150. The
    // month query with a limit of 10 returns all three apps.
    const auto today = db.topApps(TotalsPeriod::Day, QStringLiteral("2024-03-07"), 2);
    ASSERT_EQ(today.size(), 2);
    EXPECT_EQ(today[0], (AppUsageTotal {QStringLiteral("curl"), QStringLiteral("curl"), 500, 0}));
    EXPECT_EQ(today[1], (AppUsageTotal {QStringLiteral("Firefox"), std::nullopt, 150, 15}));
    const auto month = db.topApps(TotalsPeriod::Month, QStringLiteral("2024-03"), 10);
    EXPECT_EQ(month.size(), 3);
    EXPECT_EQ(count("SELECT count(*) FROM samples"), 0);
}

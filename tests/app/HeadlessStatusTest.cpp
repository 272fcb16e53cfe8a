/*
 * Checks that HeadlessStatus::line appends a data plan summary only when a plan status is passed.
 * stopTimers keeps the store from sampling on its own during the test. Reset day 1 on 16 April at
 * noon gives 15.5 days elapsed, 15 days left and a projection of 59 / 15.5 × 30 ≈ 114 GB.
 */
#include "app/HeadlessStatus.h"

#include "storage/SqliteConnection.h"
#include "usage/UsageTables.h"
#include "usage/UsageStore.h"

#include "support/FakeClock.h"
#include "support/FakeCounters.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

TEST(HeadlessStatus, LineEndsWithThePlanWhenOneIsSet)
{
    TempHome home;
    ScopedTimeZone tz("Europe/Berlin");
    FakeClock clock(localTime(2024, 4, 16, 12));
    SqliteConnection connection(home.file(QStringLiteral("usage.sqlite3")));
    UsageTables db(connection);
    FakeCounters counters;
    counters.next = {{QStringLiteral("eth0"), 0, 0, 2}};
    UsageStore usage(db, counters, clock);
    usage.stopTimers();

    const QString plain = HeadlessStatus::line(usage);
    EXPECT_FALSE(plain.contains(QStringLiteral("plan")));

    constexpr std::uint64_t GiB = 1'073'741'824;
    const DataPlanStatus plan =
        DataPlan::status({100, 1, true}, clock.now(), {{QStringLiteral("2024-04-02"), 59 * GiB, 0}});
    EXPECT_EQ(HeadlessStatus::line(usage, plan),
              plain + QStringLiteral("  |  plan 59.0 GB of 100 GB (59%), 15 days left, on pace for 114 GB of 100 GB"));
}

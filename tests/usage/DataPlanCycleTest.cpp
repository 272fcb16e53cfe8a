#include "usage/DataPlanCycle.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

QDate d(int y, int m, int day)
{
    return QDate(y, m, day);
}

} // namespace

TEST(DataPlanCycle, BoundariesAcrossMonthEnds)
{
    struct Case {
        QDate day;
        int resetDay;
        QDate start;
        QDate end;
        int days;
    };
    const Case cases[] = {
        // The 1st: calendar months.
        {d(2024, 3, 1), 1, d(2024, 3, 1), d(2024, 3, 31), 31},
        {d(2024, 3, 31), 1, d(2024, 3, 1), d(2024, 3, 31), 31},
        {d(2024, 12, 31), 1, d(2024, 12, 1), d(2024, 12, 31), 31},
        // 31 means the month's last day: February of a leap year and of another year.
        {d(2024, 2, 28), 31, d(2024, 1, 31), d(2024, 2, 28), 29},
        {d(2024, 2, 29), 31, d(2024, 2, 29), d(2024, 3, 30), 31},
        {d(2023, 2, 27), 31, d(2023, 1, 31), d(2023, 2, 27), 28},
        {d(2023, 2, 28), 31, d(2023, 2, 28), d(2023, 3, 30), 31},
        // ... and April, which has 30 days.
        {d(2024, 4, 29), 31, d(2024, 3, 31), d(2024, 4, 29), 30},
        {d(2024, 4, 30), 31, d(2024, 4, 30), d(2024, 5, 30), 31},
        {d(2024, 5, 31), 31, d(2024, 5, 31), d(2024, 6, 29), 30},
        // 30 in February, and a cycle over the year's end.
        {d(2024, 3, 1), 30, d(2024, 2, 29), d(2024, 3, 29), 30},
        {d(2025, 1, 10), 15, d(2024, 12, 15), d(2025, 1, 14), 31},
        {d(2025, 1, 15), 15, d(2025, 1, 15), d(2025, 2, 14), 31},
    };
    for (const Case &c : cases) {
        const DataPlanCycle cycle = DataPlanCycle::containing(c.day, c.resetDay);
        const QString name = c.day.toString(Qt::ISODate) + " reset " + QString::number(c.resetDay);
        EXPECT_EQ(cycle.start(), c.start) << name.toStdString();
        EXPECT_EQ(cycle.end(), c.end) << name.toStdString();
        EXPECT_EQ(cycle.days(), c.days) << name.toStdString();
        EXPECT_EQ(cycle.daysLeft(c.day), int(c.day.daysTo(c.end)) + 1) << name.toStdString();
    }
}

TEST(DataPlanCycle, DaysLeftCountsTodayAndStaysInTheCycle)
{
    const DataPlanCycle cycle = DataPlanCycle::containing(d(2024, 4, 10), 1);
    EXPECT_EQ(cycle.daysLeft(d(2024, 4, 1)), 30);
    EXPECT_EQ(cycle.daysLeft(d(2024, 4, 30)), 1);
    EXPECT_EQ(cycle.daysLeft(d(2024, 5, 3)), 0);
    EXPECT_EQ(cycle.daysLeft(d(2024, 3, 20)), 30);
}

TEST(DataPlanCycle, LocalBoundsAndElapsedDaysOnDaylightSavingChanges)
{
    struct Case {
        const char *zone;
        int resetDay;
        std::int64_t now;
        std::int64_t start; // local start of the cycle's first day
        std::int64_t end;
        double elapsed;
    };
    // Zones must be in force before the local times are worked out.
    const auto cases = [] {
        std::vector<Case> list;
        {
            ScopedTimeZone tz("Europe/Berlin");
            // Clocks go forward at 02:00 on the reset day itself: that day has 23 hours, and
            // noon is 11 of them.
            list.push_back({"Europe/Berlin", 31, localTime(2024, 3, 31, 12), localTime(2024, 3, 31),
                            localTime(2024, 4, 30), 11.0 / 23.0});
            // Back at 03:00 on 27 October: 25 hours, so 11:30 is half the day.
            list.push_back({"Europe/Berlin", 27, localTime(2024, 10, 27, 11, 30), localTime(2024, 10, 27),
                            localTime(2024, 11, 27), 0.5});
            list.push_back({"Europe/Berlin", 31, localTime(2024, 4, 2), localTime(2024, 3, 31),
                            localTime(2024, 4, 30), 2.0});
        }
        {
            ScopedTimeZone tz("America/New_York");
            list.push_back({"America/New_York", 10, localTime(2024, 3, 12, 6), localTime(2024, 3, 10),
                            localTime(2024, 4, 10), 2.25});
            list.push_back({"America/New_York", 3, localTime(2024, 11, 3, 11, 30), localTime(2024, 11, 3),
                            localTime(2024, 12, 3), 0.5});
        }
        {
            // Chile moves its clocks at midnight: 8 September 2024 begins at 01:00.
            ScopedTimeZone tz("America/Santiago");
            list.push_back({"America/Santiago", 8, localTime(2024, 9, 9), localTime(2024, 9, 8, 1),
                            localTime(2024, 10, 8), 1.0});
        }
        return list;
    }();
    for (const Case &c : cases) {
        ScopedTimeZone tz(c.zone);
        const DataPlanCycle cycle = DataPlanCycle::at(c.now, c.resetDay);
        EXPECT_EQ(cycle.startTime(), c.start) << c.zone << " " << c.resetDay;
        EXPECT_EQ(cycle.endTime(), c.end) << c.zone << " " << c.resetDay;
        EXPECT_NEAR(cycle.elapsedDays(c.now), c.elapsed, 1e-9) << c.zone << " " << c.resetDay;
    }
}

TEST(DataPlanCycle, CycleOfATimestampFollowsTheLocalDate)
{
    ScopedTimeZone tz("America/New_York");
    // 23:30 on the 14th in New York is already the 15th in UTC.
    const DataPlanCycle cycle = DataPlanCycle::at(localTime(2024, 6, 14, 23, 30), 15);
    EXPECT_EQ(cycle.start(), d(2024, 5, 15));
    EXPECT_EQ(DataPlanCycle::at(localTime(2024, 6, 15, 0, 0), 15).start(), d(2024, 6, 15));
}

/*
 * Tests AnalyticsViewModel with a fixed UK English locale and a clock set to 15:00 on 10 March
 * 2026. The fixture stores one "combined" sample per day relative to that clock, then builds the
 * model with actions that count their calls and refreshes it once. Static helpers such as
 * pointsFrom, alertThreshold, axisMaximum, peakDay and nearestIndex are checked directly with
 * hand-made rows. The other tests read the model's texts after refresh(), after a range or section
 * change, or after a settings change.
 */
#include "ui/AnalyticsViewModel.h"
#include "ui/UsageCalendarModel.h"

#include "UiTestSupport.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

// Binary megabyte; the expected texts show the model formatting in these units, e.g. 20 * MB
// prints as "20.0 MB".
constexpr quint64 MB = 1048576;

class AnalyticsViewModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Expected strings such as "10 Mar 2026" and "Tuesday 10 March" depend on this default
        // locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        // Samples are stored at noon and the clock reads 15:00, so a sample with daysAgo 0 already
        // falls on "today".
        world.clock.set(localTime(2026, 3, 10, 15));
    }
    // One stored day, `daysAgo` before the clock's day.
    void store(int daysAgo, quint64 download, quint64 upload = 0)
    {
        world.database.recordSample(localTime(2026, 3, 10 - daysAgo, 12), QStringLiteral("combined"), download, upload);
    }
    std::unique_ptr<AnalyticsViewModel> makeModel()
    {
        // The model reads nothing until refresh(), so every test gets a model that is already
        // loaded.
        auto model = std::make_unique<AnalyticsViewModel>(
            world.database, world.settings, world.clock,
            AnalyticsViewModel::Actions {[this] { ++historyCalls; }, [this] { ++settingsCalls; }});
        model->refresh();
        return model;
    }
    // Upload is always 0 here, and pointsFrom drops rows whose key does not parse as a date, so
    // the result can be shorter than `days`.
    static QList<DailyPoint> points(std::initializer_list<std::pair<const char *, quint64>> days)
    {
        QList<DailyTotal> rows;
        for (const auto &[key, total] : days)
            rows.append({QString::fromLatin1(key), total, 0});
        return AnalyticsViewModel::pointsFrom(rows);
    }

    UiWorld world;
    int historyCalls = 0;
    int settingsCalls = 0;
};

} // namespace

// With days of 10, 20 and 30 MB, the average is 60 / 3 = 20.0 MB and the peak is today. Only three
// days exist, so the 7- and 30-day ranges must agree. The change is (30 - 20) / 20 = 50%, going
// up.
TEST_F(AnalyticsViewModelTest, ThreeDaysFillWeekAndMonthAlike)
{
    store(2, 10 * MB);
    store(1, 20 * MB);
    store(0, 30 * MB);
    auto model = makeModel();
    for (const char *range : {"7 Days", "30 Days"}) {
        model->setTimeRangeLabel(QString::fromLatin1(range));
        EXPECT_EQ(model->daysTrackedText(), QStringLiteral("3")) << range;
        EXPECT_EQ(model->averageText(), QStringLiteral("20.0 MB")) << range;
        EXPECT_EQ(model->peakText(), QStringLiteral("10 Mar 2026 \u00B7 30.0 MB")) << range;
        // The caption takes its number from the first word of the range label: "7 Days" gives 7.
        EXPECT_EQ(model->chartCaption(), QStringLiteral("Last %1 days with data").arg(QString::fromLatin1(range).split(' ')[0]));
        EXPECT_EQ(model->chartSummary(), model->chartCaption() + QStringLiteral(", 3 days, highest Tuesday 10 March, 30.0 MB"));
    }
    EXPECT_EQ(model->todayText(), QStringLiteral("30.0 MB"));
    EXPECT_EQ(model->yesterdayText(), QStringLiteral("20.0 MB"));
    EXPECT_EQ(model->changeText(), QStringLiteral("50% vs yesterday"));
    EXPECT_TRUE(model->changeUp());
}

TEST_F(AnalyticsViewModelTest, TheWeekIsTheLastSevenDaysWithRows)
{
    // Eleven days with day 3 left out gives 10 rows. The week keeps the last seven rows (days ago
    // 0, 1, 2, 4, 5, 6, 7), and because the gap falls inside them they span eight calendar days.
    for (int daysAgo = 10; daysAgo >= 0; --daysAgo) {
        if (daysAgo != 3)
            store(daysAgo, MB);
    }
    auto model = makeModel();
    const auto week = model->rangePoints();
    ASSERT_EQ(week.size(), 7);
    EXPECT_EQ(week.first().date.daysTo(week.last().date), 7); // eight calendar days
    // There is one slot per calendar day, not one per row.
    EXPECT_EQ(model->slotCount(), 8);
    model->setTimeRange(TimeRange::month);
    EXPECT_EQ(model->rangePoints().size(), 10);
}

TEST_F(AnalyticsViewModelTest, ChangeAgainstYesterday)
{
    struct Case {
        const char *what;
        std::optional<quint64> yesterday, today;
        QString text;
        bool up;
    };
    // A zero or missing day on either side gives no text and counts as up. 200 to 150 MB is -25%
    // and down. 1000 to 1254 bytes is 25.4%, shown as 25%. Unchanged counts as up.
    const Case cases[] = {
        {"yesterday nothing", 0, 5 * MB, {}, true},
        {"no row yesterday", std::nullopt, 5 * MB, {}, true},
        {"no row today", 5 * MB, std::nullopt, {}, true},
        {"down a quarter", 200 * MB, 150 * MB, QStringLiteral("25% vs yesterday"), false},
        {"unchanged", 80 * MB, 80 * MB, QStringLiteral("0% vs yesterday"), true},
        {"rounds", 1000, 1254, QStringLiteral("25% vs yesterday"), true},
    };
    for (const Case &c : cases) {
        // Each case gets its own world so rows from earlier cases do not add up. The fixture's
        // world is left untouched.
        UiWorld fresh;
        fresh.clock.set(localTime(2026, 3, 10, 15));
        if (c.yesterday)
            fresh.database.recordSample(localTime(2026, 3, 9, 12), QStringLiteral("combined"), *c.yesterday, 0);
        if (c.today)
            fresh.database.recordSample(localTime(2026, 3, 10, 12), QStringLiteral("combined"), *c.today, 0);
        AnalyticsViewModel model(fresh.database, fresh.settings, fresh.clock, {});
        model.refresh();
        EXPECT_EQ(model.changeText(), c.text) << c.what;
        EXPECT_EQ(model.changeUp(), c.up) << c.what;
    }
}

TEST_F(AnalyticsViewModelTest, ThresholdRuleOnlyWithinTwoAndAHalfTimesTheLargestDay)
{
    // The smallest configured value wins, read as GiB: {10, 2, 20} gives 2 GiB.
    EXPECT_EQ(AnalyticsViewModel::alertThreshold({10, 2, 20}), std::optional<quint64>(2 * 1073741824ull));
    EXPECT_EQ(AnalyticsViewModel::alertThreshold({}), std::nullopt);
    const auto twoGB = AnalyticsViewModel::alertThreshold({2});
    // Read the second argument as megabytes. 500 × 2.5 = 1250 stays under 2048 MB, so the rule is
    // hidden. 900 × 2.5 = 2250 reaches it, so it is shown. A zero day or no threshold always hides
    // it.
    EXPECT_FALSE(AnalyticsViewModel::thresholdShown(twoGB, 500));
    EXPECT_TRUE(AnalyticsViewModel::thresholdShown(twoGB, 900));
    EXPECT_FALSE(AnalyticsViewModel::thresholdShown(twoGB, 0));
    EXPECT_FALSE(AnalyticsViewModel::thresholdShown(std::nullopt, 900));

    store(0, 900 * MB);
    world.settings.setDailyThresholdsGB({2});
    auto model = makeModel();
    EXPECT_TRUE(model->thresholdVisible());
    // The rule lies above 1.15 x the largest day; the axis rises to show it.
    EXPECT_NEAR(model->thresholdFraction(), 1 / 1.05, 1e-9);
    // No refresh follows, so the model picks up the settings change by itself.
    world.settings.setDailyThresholdsGB({});
    EXPECT_FALSE(model->thresholdVisible());
}

TEST_F(AnalyticsViewModelTest, AxisPeakAndAverage)
{
    // The value is scaled by 1.15 with a floor of 1 underneath: 0.4 is treated as 1, giving 1.15.
    EXPECT_DOUBLE_EQ(AnalyticsViewModel::axisMaximum(0.4), 1.15);
    EXPECT_DOUBLE_EQ(AnalyticsViewModel::axisMaximum(100), 115);
    // The row "bad" is dropped. The average is (3 + 7 + 7) / 3, and chartMaximum returns the
    // largest day in MB.
    const auto range = points({{"2026-03-01", 3 * MB}, {"2026-03-02", 7 * MB}, {"2026-03-04", 7 * MB}, {"bad", 99 * MB}});
    ASSERT_EQ(range.size(), 3);
    EXPECT_EQ(AnalyticsViewModel::peakDay(range)->id, QStringLiteral("2026-03-02")); // the earlier of two
    EXPECT_FALSE(AnalyticsViewModel::peakDay({}).has_value());
    EXPECT_NEAR(AnalyticsViewModel::averageMegabytes(range), 17.0 / 3, 1e-12);
    EXPECT_EQ(AnalyticsViewModel::averageMegabytes({}), 0);
    EXPECT_EQ(AnalyticsViewModel::chartMaximum(range), 7);
}

TEST_F(AnalyticsViewModelTest, PointerSelectsTheNearestDayAndTiesGoEarlier)
{
    const auto range = points({{"2026-03-01", 1}, {"2026-03-02", 2}, {"2026-03-04", 3}});
    struct Case {
        double day;
        int index;
    };
    // The offsets are days from 1 March, so the points sit at 0, 1 and 3. A value of 0.5, or 2
    // (halfway between 1 and 3), ties and takes the earlier point. Values outside the range clamp
    // to the first or last point.
    for (const Case c : {Case {-3, 0}, Case {0.4, 0}, Case {0.5, 0}, Case {0.6, 1}, Case {2, 1}, Case {2.2, 2}, Case {9, 2}})
        EXPECT_EQ(AnalyticsViewModel::nearestIndex(range, c.day), c.index) << c.day;
    EXPECT_EQ(AnalyticsViewModel::nearestIndex({}, 1), -1);

    world.database.recordSample(localTime(2026, 3, 1, 12), QStringLiteral("combined"), 1536, 0);
    world.database.recordSample(localTime(2026, 3, 4, 12), QStringLiteral("combined"), 2048, 0);
    auto model = makeModel();
    // selectAt does not take a day offset: 0.9 picks 4 March even though it is under one day from
    // 1 March. 2048 bytes shows as "2.00 KB" and 1536 bytes as "1.50 KB".
    model->selectAt(0.9);
    EXPECT_EQ(model->selectedText(), QStringLiteral("4 Mar 2026: 2.00 KB"));
    model->selectAt(0.1);
    EXPECT_EQ(model->selectedText(), QStringLiteral("1 Mar 2026: 1.50 KB"));
    model->clearSelection();
    EXPECT_EQ(model->selectedText(), QString());
}

TEST_F(AnalyticsViewModelTest, UnparsableKeysStayOutOfTheChartButNotTheCalendar)
{
    store(0, 4 * MB);
    auto model = makeModel();
    const auto rows = QList<DailyTotal> {{QStringLiteral("2026/03/09"), 2 * MB, 0}, {QStringLiteral("2026-03-10"), 4 * MB, 0}};
    // The slash-separated key is dropped from the chart, but allTimeTotals keeps the rows under
    // their raw keys for the calendar.
    EXPECT_EQ(AnalyticsViewModel::pointsFrom(rows).size(), 1);
    EXPECT_EQ(model->allTimeTotals().value(QStringLiteral("2026-03-10")), 4 * MB);
    EXPECT_EQ(model->calendar().monthTotalText(), QStringLiteral("4.00 MB"));
}

TEST_F(AnalyticsViewModelTest, EmptyHistoryAndActions)
{
    auto model = makeModel();
    EXPECT_FALSE(model->hasPoints());
    EXPECT_EQ(model->todayText(), QStringLiteral("0 B"));
    EXPECT_EQ(model->peakText(), QString());
    EXPECT_EQ(model->daysTrackedText(), QStringLiteral("0"));
    EXPECT_EQ(model->sectionLabel(), QStringLiteral("Trends"));
    model->setSectionLabel(QStringLiteral("Calendar"));
    EXPECT_EQ(model->section(), AnalyticsSection::calendar);
    // An unknown label leaves the current section unchanged.
    model->setSectionLabel(QStringLiteral("Nonsense"));
    EXPECT_EQ(model->section(), AnalyticsSection::calendar);
    EXPECT_TRUE(model->hasHistoryAction());
    model->openHistory();
    model->openSettings();
    EXPECT_EQ(historyCalls, 1);
    EXPECT_EQ(settingsCalls, 1);
    // With empty Actions, both has-action checks report false.
    AnalyticsViewModel bare(world.database, world.settings, world.clock, {});
    EXPECT_FALSE(bare.hasHistoryAction());
    EXPECT_FALSE(bare.hasSettingsAction());
}

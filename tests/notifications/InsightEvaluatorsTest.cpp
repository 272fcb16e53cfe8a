/*
 * Tests the pure InsightEvaluators functions that turn an InsightContext into optional
 * notifications. Each case is pinned at or near Thursday 2024-03-14 09:00 Berlin time with a US
 * English default locale, which fixes number formatting and makes weeks start on Sunday. contextAt
 * builds recentDaily as history days ending yesterday plus a row for today. Most tables probe each
 * threshold exactly and just below it. Rotating texts are checked by their index: hours since the
 * epoch mod 3 for spikes, and the day of the month mod 3 for device and overnight texts.
 */
#include "notifications/InsightEvaluators.h"

#include "NotificationTestSupport.h"
#include "usage/ByteFormatter.h"

#include <QDate>
#include <QLocale>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;
namespace IE = brimly::InsightEvaluators;

namespace {

class InsightEvaluatorsTest : public ::testing::Test {
protected:
    // The locale is set per test and reset to C in the destructor, so later tests see the default
    // again.
    InsightEvaluatorsTest() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~InsightEvaluatorsTest() override { QLocale::setDefault(QLocale::c()); }

    // A context at the given local time whose history ends yesterday and whose last daily
    // row is today.
    static InsightContext contextAt(std::int64_t now, std::uint64_t today, const QList<std::uint64_t> &history)
    {
        InsightContext context;
        context.now = now;
        context.dayKey = UsageTables::dayKey(now);
        context.todayCombinedBytes = today;
        const QDate date = QDateTime::fromSecsSinceEpoch(now).date();
        // history[i] is dated size - i days before today, so the last entry is yesterday; with
        // three entries they fall on 03-11, 03-12 and 03-13.
        for (qsizetype i = 0; i < history.size(); ++i)
            context.recentDaily.append(
                {date.addDays(i - history.size()).toString(Qt::ISODate), history[i]});
        context.recentDaily.append({context.dayKey, today});
        return context;
    }

    ScopedTimeZone tz {"Europe/Berlin"};
    // Thursday 2024-03-14 09:00.
    std::int64_t morning = localTime(2024, 3, 14, 9);
};

} // namespace

TEST_F(InsightEvaluatorsTest, DailySummaryBands)
{
    struct Case {
        const char *what;
        QList<std::uint64_t> history;
        std::uint64_t today;
        std::optional<NotificationPriority> priority;
        QString body;
    };
    // u is the mean of three 100 MiB days, which the "heavier" text quotes as the normal.
    const QString u = ByteFormatter::string(100 * MiB);
    // x is today divided by the mean of the history. The bands are: below 0.35 "barely", 0.35 up
    // to 0.65 "quiet", silent up to just under 1.3, 1.3 "heavier", and 1.8 "expensive" at medium
    // priority. Fewer than three days, or a mean of 50 MiB, stays silent. In the last case the two
    // 10 GiB days fall outside the 14-day span, so the mean is 100 MiB and 180 MiB gives x = 1.8.
    const Case cases[] = {
        {"three days, mean 60 MiB, today 10 MiB", {60 * MiB, 60 * MiB, 60 * MiB}, 10 * MiB, NotificationPriority::low,
         QStringLiteral("Awwn 🥹 You barely used any data today, just ") + ByteFormatter::string(10 * MiB) + "."},
        {"two days are too few", {60 * MiB, 60 * MiB}, 10 * MiB, std::nullopt, {}},
        {"usual day exactly 50 MiB", {50 * MiB, 50 * MiB, 50 * MiB}, 1 * MiB, std::nullopt, {}},
        {"x just under 0.35 is the low band", {100 * MiB, 100 * MiB, 100 * MiB}, 35 * MiB - 1, NotificationPriority::low,
         QStringLiteral("Awwn 🥹 You barely used any data today, just ") + ByteFormatter::string(35 * MiB - 1) + "."},
        {"x 0.35 is quiet", {100 * MiB, 100 * MiB, 100 * MiB}, 35 * MiB, NotificationPriority::low,
         QStringLiteral("Pretty quiet day 👀 You've used ") + ByteFormatter::string(35 * MiB) + " today."},
        {"x 0.65 is ordinary", {100 * MiB, 100 * MiB, 100 * MiB}, 65 * MiB, std::nullopt, {}},
        {"x just under 1.3 is ordinary", {100 * MiB, 100 * MiB, 100 * MiB}, 130 * MiB - 1, std::nullopt, {}},
        {"x 1.3 is heavier", {100 * MiB, 100 * MiB, 100 * MiB}, 130 * MiB, NotificationPriority::low,
         QStringLiteral("Heavier than usual: ") + ByteFormatter::string(130 * MiB) + " today, above your normal " + u + "."},
        {"x exactly 1.8 is expensive", {100 * MiB, 100 * MiB, 100 * MiB}, 180 * MiB, NotificationPriority::medium,
         QStringLiteral("Okay… today was expensive 😂 You've already used ") + ByteFormatter::string(180 * MiB) + "."},
        {"only the last 14 days count",
         {10 * GiB, 10 * GiB, 100 * MiB, 100 * MiB, 100 * MiB, 100 * MiB, 100 * MiB, 100 * MiB, 100 * MiB, 100 * MiB,
          100 * MiB, 100 * MiB, 100 * MiB, 100 * MiB, 100 * MiB, 100 * MiB},
         180 * MiB, NotificationPriority::medium,
         QStringLiteral("Okay… today was expensive 😂 You've already used ") + ByteFormatter::string(180 * MiB) + "."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = IE::dailySummary(contextAt(morning, c.today, c.history));
        ASSERT_EQ(result.has_value(), c.priority.has_value());
        if (!result)
            continue;
        EXPECT_EQ(result->priority, *c.priority);
        EXPECT_EQ(result->body, c.body);
        EXPECT_EQ(result->title, QStringLiteral("Brimly"));
        EXPECT_EQ(result->category, NotificationCategory::dailySummary);
        EXPECT_EQ(result->route, NotificationRoute::analytics);
        EXPECT_EQ(result->dedupKey, QStringLiteral("dailySummary-2024-03-14"));
    }
}

TEST_F(InsightEvaluatorsTest, DailySummaryWaitsFourHoursAfterAnOpen)
{
    InsightContext context = contextAt(morning, 10 * MiB, {60 * MiB, 60 * MiB, 60 * MiB});
    // 14400 s is four hours; 14399 s after an open is still too soon.
    for (auto [since, fires] : {std::pair {14'399.0, false}, {14'400.0, true}}) {
        context.timeSinceLastForegroundOpen = since;
        EXPECT_EQ(IE::dailySummary(context).has_value(), fires) << since;
    }
}

TEST_F(InsightEvaluatorsTest, UsageSpikeRules)
{
    struct Case {
        const char *what;
        double minutes;
        std::uint64_t today;
        std::uint64_t window;
        bool spike;
    };
    // More than 15 minutes must have passed. A window of 300 MiB fires on its own; otherwise a
    // relative rule compares the window with today's total, and it needs at least 100 MiB and some
    // usage today. At noon, 120 MiB fires against 1 GiB but not against 2 GiB.
    const Case cases[] = {
        {"16 minutes in, absolute rule", 16, 400 * MiB, 350 * MiB, true},
        {"15 minutes in is too early", 15, 400 * MiB, 350 * MiB, false},
        {"noon, 1 GiB today, 120 MiB window", 720, 1 * GiB, 120 * MiB, true},
        {"noon, 2 GiB today, 120 MiB window", 720, 2 * GiB, 120 * MiB, false},
        {"relative but under 100 MiB", 720, 100 * MiB, 99 * MiB, false},
        {"relative at exactly 100 MiB", 720, 200 * MiB, 100 * MiB, true},
        {"absolute exactly 300 MiB", 720, 100 * GiB, 300 * MiB, true},
        {"empty window", 720, 1 * GiB, 0, false},
        {"nothing expected today, relative rule off", 720, 0, 200 * MiB, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InsightContext context = contextAt(morning, c.today, {});
        context.minutesElapsedToday = c.minutes;
        context.recentWindowBytes = c.window;
        const auto result = IE::usageSpike(context);
        ASSERT_EQ(result.has_value(), c.spike);
        if (result) {
            EXPECT_EQ(result->priority, NotificationPriority::high);
            EXPECT_EQ(result->route, NotificationRoute::analytics);
        }
    }
}

TEST_F(InsightEvaluatorsTest, UsageSpikeTextRotatesByHourAndKeysByHour)
{
    const QString r = ByteFormatter::string(400 * MiB);
    const QString bodies[] = {
        QStringLiteral("Whoa. ") + r + " just disappeared.",
        QStringLiteral("Your data usage just jumped. ") + r + " in the last few minutes.",
        QStringLiteral("Something is using a LOT of data 👀 ") + r + " just now.",
    };
    for (int offset = 0; offset < 3; ++offset) {
        InsightContext context = contextAt(morning + offset * 3600, 1 * GiB, {});
        context.minutesElapsedToday = 600;
        context.recentWindowBytes = 400 * MiB;
        // hour counts hours since the epoch, not the local hour; it picks the body by hour % 3 and
        // ends the dedup key, so each hour gets its own key.
        const std::int64_t hour = context.now / 3600;
        const auto result = IE::usageSpike(context);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->body, bodies[hour % 3]);
        EXPECT_EQ(result->dedupKey, QStringLiteral("usageSpike-2024-03-14-") + QString::number(hour));
    }
}

TEST_F(InsightEvaluatorsTest, DeviceInsightShares)
{
    struct Case {
        const char *what;
        QList<DeviceUsagePoint> devices;
        std::optional<QString> body; // for day 14 (14 mod 3 = 2)
    };
    // The share is the top device's bytes over the total. It needs two or more devices and a total
    // above the 190 MiB case. 220 of 400 MiB is exactly 0.55 and fires; 216 of 400 does not; 300
    // of 400 gives the peer 75%.
    const Case cases[] = {
        {"150 and 40 MiB is under 200 MiB", {{"Desk", 150 * MiB, true}, {"Phone", 40 * MiB, false}}, std::nullopt},
        {"one device only", {{"Desk", 1 * GiB, true}}, std::nullopt},
        {"share 0.55 exactly", {{"Desk", 55 * MiB * 4, true}, {"Phone", 45 * MiB * 4, false}},
         QStringLiteral("One device used 55% of today's data. It was Desk.")},
        {"share just under 0.55", {{"Desk", 54 * MiB * 4, true}, {"Phone", 46 * MiB * 4, false}}, std::nullopt},
        {"peer is top", {{"Desk", 100 * MiB, true}, {"Phone", 300 * MiB, false}},
         QStringLiteral("One device used 75% of today's data. It was Phone.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InsightContext context = contextAt(morning, 0, {});
        context.devices = c.devices;
        const auto result = IE::deviceInsight(context);
        ASSERT_EQ(result.has_value(), c.body.has_value());
        if (result) {
            EXPECT_EQ(result->body, *c.body);
            EXPECT_EQ(result->priority, NotificationPriority::medium);
            EXPECT_EQ(result->route, NotificationRoute::devices);
            EXPECT_EQ(result->dedupKey, QStringLiteral("deviceInsight-2024-03-14"));
        }
    }
}

TEST_F(InsightEvaluatorsTest, DeviceInsightTextRotatesByDayOfMonth)
{
    const QList<DeviceUsagePoint> lopsided {{"Desk", 900 * MiB, true}, {"Phone", 100 * MiB, false}};
    const QString b = ByteFormatter::string(900 * MiB);
    // Days 15, 16 and 17 give 0, 1 and 2 mod 3 and so select the three texts in turn.
    const std::pair<int, QString> days[] = {
        {15, QStringLiteral("We found the biggest spender 👀 Desk used 90% of today's data.")},
        {16, QStringLiteral("Desk used 90% of today's data (") + b + ")."},
        {17, QStringLiteral("One device used 90% of today's data. It was Desk.")},
    };
    for (const auto &[day, body] : days) {
        InsightContext context = contextAt(localTime(2024, 3, day, 9), 0, {});
        context.devices = lopsided;
        const auto result = IE::deviceInsight(context);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->body, body);
    }
}

TEST_F(InsightEvaluatorsTest, AppInsightThresholds)
{
    struct Case {
        const char *what;
        std::optional<TopApp> app;
        std::uint64_t today;
        bool fires;
    };
    // The app fires at 500 MiB regardless of share, or at a share of 0.4 of today (40 of 100 MiB);
    // with nothing used today it stays silent even at 600 MiB.
    const Case cases[] = {
        {"no app", std::nullopt, 1 * GiB, false},
        {"nothing today", TopApp {"Firefox", 600 * MiB}, 0, false},
        {"500 MiB absolute", TopApp {"Firefox", 500 * MiB}, 10 * GiB, true},
        {"share 0.4", TopApp {"Firefox", 40 * MiB}, 100 * MiB, true},
        {"share under 0.4, under 500 MiB", TopApp {"Firefox", 40 * MiB - 1}, 100 * MiB, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InsightContext context = contextAt(morning, c.today, {});
        context.topAppToday = c.app;
        const auto result = IE::appInsight(context);
        ASSERT_EQ(result.has_value(), c.fires);
        if (result) {
            EXPECT_EQ(result->body, c.app->name + " is already at " + ByteFormatter::string(c.app->combinedBytes) + " today 👀");
            EXPECT_EQ(result->route, NotificationRoute::apps);
            EXPECT_EQ(result->priority, NotificationPriority::medium);
            EXPECT_EQ(result->dedupKey, QStringLiteral("appInsight-2024-03-14"));
        }
    }
}

TEST_F(InsightEvaluatorsTest, OvernightThresholds)
{
    struct Case {
        const char *what;
        std::optional<std::uint64_t> night;
        std::optional<std::uint64_t> baseline;
        bool fires;
    };
    // The threshold is twice the baseline, with the baseline floored at 75 MiB, so 20 MiB gives
    // 150 MiB. An 8 MiB baseline falls back to the no-baseline rule of 300 MiB, which 160 MiB
    // misses; the 10 MiB case reaches 300 MiB and fires either way.
    const Case cases[] = {
        {"no window", std::nullopt, 80 * MiB, false},
        {"160 MiB over baseline 80 MiB", 160 * MiB, 80 * MiB, true},
        {"just under twice the baseline", 160 * MiB - 1, 80 * MiB, false},
        {"small baseline is floored at 75 MiB", 150 * MiB, 20 * MiB, true},
        {"just under the floored threshold", 150 * MiB - 1, 20 * MiB, false},
        {"baseline 8 MiB is ignored", 160 * MiB, 8 * MiB, false},
        {"baseline exactly 10 MiB is ignored", 300 * MiB, 10 * MiB, true},
        {"no baseline, 300 MiB", 300 * MiB, std::nullopt, true},
        {"no baseline, under 300 MiB", 300 * MiB - 1, std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InsightContext context = contextAt(morning, 0, {});
        context.overnightWindowBytes = c.night;
        context.overnightBaselineAverage = c.baseline;
        const auto result = IE::overnightActivity(context);
        ASSERT_EQ(result.has_value(), c.fires);
        if (result) {
            // Day 14: 14 mod 3 = 2.
            EXPECT_EQ(result->body, "Quite a night. " + ByteFormatter::string(*c.night) + " moved overnight while you were away.");
            EXPECT_EQ(result->route, NotificationRoute::history);
            EXPECT_EQ(result->dedupKey, QStringLiteral("overnight-2024-03-14"));
        }
    }
}

TEST_F(InsightEvaluatorsTest, ClimbingTrend)
{
    struct Case {
        QList<std::uint64_t> totals;
        bool climbing;
    };
    // Every row gets the same date, so only the order of totals matters. Two days are too few, a
    // flat step breaks the climb, and only the last three totals count, so the leading 5 GiB is
    // ignored. 126 and 125 sit on either side of the bound.
    const Case cases[] = {
        {{100 * MiB, 110 * MiB, 126 * MiB}, true},
        {{100 * MiB, 110 * MiB, 125 * MiB}, false},
        {{100 * MiB, 100 * MiB, 200 * MiB}, false},
        {{110 * MiB, 126 * MiB}, false},
        {{5 * GiB, 100 * MiB, 110 * MiB, 126 * MiB}, true},
    };
    for (const Case &c : cases) {
        QList<DailyUsagePoint> days;
        for (std::uint64_t total : c.totals)
            days.append({QStringLiteral("2024-03-01"), total});
        EXPECT_EQ(IE::climbingTrendBody(days).has_value(), c.climbing) << c.totals.size();
    }
}

TEST_F(InsightEvaluatorsTest, PatternDiscoveryClimbThenWeekday)
{
    // At least 21 history days are needed, so 20 flat days give nothing.
    QList<std::uint64_t> flat(20, 100 * MiB);
    EXPECT_FALSE(IE::patternDiscovery(contextAt(morning, 0, flat))) << "20 history days are too few";

    QList<std::uint64_t> climbing(21, 100 * MiB);
    // The climb is taken from the last three history days and wins over any weekday pattern.
    climbing[18] = 100 * MiB;
    climbing[19] = 110 * MiB;
    climbing[20] = 126 * MiB;
    auto result = IE::patternDiscovery(contextAt(morning, 0, climbing));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->body, QStringLiteral("Your data usage has been climbing for 3 days straight."));
    EXPECT_EQ(result->dedupKey, QStringLiteral("pattern-climb-2024-03-14"));
    EXPECT_EQ(result->priority, NotificationPriority::low);
    EXPECT_EQ(result->route, NotificationRoute::history);

    // History runs 2024-02-22 .. 2024-03-13; the Saturdays are heavy.
    QList<std::uint64_t> weekends(21, 100 * MiB);
    // The first history day is 21 days before 03-14, i.e. 2024-02-22. The weekday key carries the
    // month, not the day.
    const QDate first = QDate(2024, 3, 14).addDays(-21);
    for (int i = 0; i < 21; ++i) {
        if (first.addDays(i).dayOfWeek() == Qt::Saturday)
            weekends[i] = 400 * MiB;
    }
    result = IE::patternDiscovery(contextAt(morning, 0, weekends));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->body, QStringLiteral("You usually use more data on Saturdays."));
    EXPECT_EQ(result->dedupKey, QStringLiteral("pattern-weekday-Saturday-2024-03"));
}

TEST_F(InsightEvaluatorsTest, WeekdayPatternNeedsThreeOfTheLastFourHigh)
{
    // Mondays 2024-01-01, -08, -15, -22 and filler days of 100 MiB on the following days.
    const auto days = [](const QList<std::uint64_t> &mondays) {
        QList<DailyUsagePoint> list;
        QDate monday(2024, 1, 1);
        for (std::uint64_t total : mondays) {
            list.append({monday.toString(Qt::ISODate), total});
            for (int d = 1; d < 7; ++d)
                list.append({monday.addDays(d).toString(Qt::ISODate), 100 * MiB});
            monday = monday.addDays(7);
        }
        return list;
    };
    // Three of the last four Mondays at 500 MiB against 100 MiB filler make a pattern. Two of
    // four, only two weeks, or days of zero bytes give none.
    EXPECT_EQ(IE::weekdayPatternBody(days({500 * MiB, 500 * MiB, 500 * MiB, 100 * MiB})),
              (IE::WeekdayPattern {"Monday", "You usually use more data on Mondays."}));
    EXPECT_FALSE(IE::weekdayPatternBody(days({500 * MiB, 500 * MiB, 100 * MiB, 100 * MiB})));
    EXPECT_FALSE(IE::weekdayPatternBody(days({500 * MiB, 500 * MiB})));
    EXPECT_FALSE(IE::weekdayPatternBody({{"2024-01-01", 0}, {"2024-01-08", 0}, {"2024-01-15", 0}}));
}

TEST_F(InsightEvaluatorsTest, LowestDayOfTheMonth)
{
    // Today is 2024-03-14; the history's March days are 03-01 .. 03-13.
    QList<std::uint64_t> history(20, 300 * MiB);
    history.last() = 50 * MiB;
    auto result = IE::milestones(contextAt(morning, 0, history));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->body, "New record 🎉 Yesterday was your lowest usage day this month, just " + ByteFormatter::string(50 * MiB) + ".");
    EXPECT_EQ(result->dedupKey, QStringLiteral("milestone-lowmonth-2024-03"));
    EXPECT_EQ(result->priority, NotificationPriority::medium);

    // Only four days of March so far (today 2024-03-05).
    const std::int64_t fifth = localTime(2024, 3, 5, 9); // a Tuesday
    // With today on 03-05, the history 02-26 to 03-04 holds only four March days, too few for a
    // record.
    EXPECT_FALSE(IE::milestones(contextAt(fifth, 0, {300 * MiB, 300 * MiB, 300 * MiB, 300 * MiB, 300 * MiB, 300 * MiB, 50 * MiB})));

    history.last() = 0;
    EXPECT_FALSE(IE::milestones(contextAt(morning, 0, history))) << "a zero day is no record";
    history.last() = 300 * MiB;
    EXPECT_FALSE(IE::milestones(contextAt(morning, 0, history))) << "equal days: the first wins";
}

TEST_F(InsightEvaluatorsTest, WeeklyMilestonesOnlyOnTheFirstWeekday)
{
    // Sunday 2024-03-17; with the US calendar weeks run Sunday to Saturday. History: two
    // full weeks 03-03..03-09 and 03-10..03-16.
    const std::int64_t sunday = localTime(2024, 3, 17, 9);
    // Each day holds the weekly total / 7 with integer division, so a week sums to before / 7 × 7,
    // e.g. 1400 MiB / 7 = 200 MiB per day.
    const auto weeks = [](std::uint64_t before, std::uint64_t last) {
        QList<std::uint64_t> history;
        for (int i = 0; i < 7; ++i)
            history.append(before / 7);
        for (int i = 0; i < 7; ++i)
            history.append(last / 7);
        return history;
    };
    struct Case {
        const char *what;
        std::int64_t now;
        std::uint64_t before;
        std::uint64_t last;
        std::optional<QString> key;
        NotificationPriority priority;
    };
    // Saving 700 of 1400 MiB fires, while 1260 is only 10% below and stays silent. Doubling 700 to
    // 1400 MiB is a medium-priority record, but 70 MiB is too small. On Monday neither check runs.
    const Case cases[] = {
        {"saved 700 MiB", sunday, 1400 * MiB, 700 * MiB, QStringLiteral("milestone-weeksaved-2024-W11"), NotificationPriority::low},
        {"saved but not 15%", sunday, 1400 * MiB, 1260 * MiB, std::nullopt, NotificationPriority::low},
        {"record week", sunday, 700 * MiB, 1400 * MiB, QStringLiteral("milestone-weekrecord-2024-W11"), NotificationPriority::medium},
        {"record week too small", sunday, 7 * MiB, 70 * MiB, std::nullopt, NotificationPriority::low},
        {"not the first weekday", sunday + 86'400, 1400 * MiB, 700 * MiB, std::nullopt, NotificationPriority::low},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QList<std::uint64_t> history = weeks(c.before, c.last);
        if (c.now != sunday)
            history.append(c.last / 7); // Sunday itself is now history
        // Keep the lowest-day check quiet: yesterday is not the month's lowest.
        history.prepend(1);
        const auto result = IE::milestones(contextAt(c.now, 0, history));
        ASSERT_EQ(result.has_value(), c.key.has_value());
        if (result) {
            EXPECT_EQ(result->dedupKey, *c.key);
            EXPECT_EQ(result->priority, c.priority);
            if (c.key->contains("saved"))
                EXPECT_EQ(result->body, "You used " + ByteFormatter::string(c.before / 7 * 7 - c.last / 7 * 7) + " less than last week.");
            else
                EXPECT_EQ(result->body, "You just broke your weekly usage record with " + ByteFormatter::string(c.last / 7 * 7) + " this week.");
        }
    }
}

TEST_F(InsightEvaluatorsTest, HistoryDropsTheLastRowEvenWithoutTodayYet)
{
    InsightContext context;
    context.recentDaily = {{"2024-03-12", 1}, {"2024-03-13", 2}};
    // The last row is dropped as today's even though its date is 03-13, not today.
    EXPECT_EQ(IE::history(context), (QList<DailyUsagePoint> {{"2024-03-12", 1}}));
}

TEST_F(InsightEvaluatorsTest, WeeklyTotalsKeysFollowTheFirstWeekday)
{
    // Rows with invalid dates ("bad", "2024-02-30", "2024-3-18") are skipped. With US weeks
    // starting on Sunday, 03-09 is W10, 03-10 to 03-16 make W11 with 2 + 4 + 16 = 22, and 03-17
    // opens W12 with 32.
    const QList<DailyUsagePoint> days {{"2024-03-09", 1}, {"2024-03-10", 2}, {"2024-03-11", 4}, {"bad", 8}, {"2024-02-30", 64}, {"2024-3-18", 128}, {"2024-03-16", 16}, {"2024-03-17", 32}};
    EXPECT_EQ(IE::weeklyTotals(days), (QList<IE::WeekTotal> {{"2024-W10", 1}, {"2024-W11", 22}, {"2024-W12", 32}}));
    // German weeks start on Monday, so Saturday and Sunday join W10 (1 + 2 = 3) and W11 sums 4 +
    // 16 + 32 = 52; the destructor restores the C locale afterwards.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(IE::weeklyTotals(days), (QList<IE::WeekTotal> {{"2024-W10", 3}, {"2024-W11", 52}}));
}

/*
 * Tests UsageCalendarModel. The static cells builder lays out one month as leading blank cells
 * plus day cells keyed yyyy-MM-dd, each with shading, a threshold dot and a today flag; weekday
 * symbols and month totals are tested alongside it. An instance driven by an injected today
 * function is stepped through months while the selected day is toggled and moved, and its title,
 * total and selection texts are checked. The fixture fixes a UK English locale so formatted dates
 * and names stay stable.
 */
#include "ui/UsageCalendarModel.h"

#include "UiTestSupport.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

class UsageCalendarModelTest : public ::testing::Test {
protected:
    // UK English gives day-first dates such as "2 March 2026" and English month and weekday names.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }
};

// Counts blank cells, which only pad the start of the month before its first day.
int blanks(const QList<CalendarCell> &cells)
{
    return int(std::count_if(cells.cbegin(), cells.cend(), [](const CalendarCell &c) { return c.blank; }));
}

} // namespace

TEST_F(UsageCalendarModelTest, LeadingBlanksFollowTheFirstWeekday)
{
    struct Case {
        QDate month;
        Qt::DayOfWeek first;
        int blanks;
        int days;
    };
    // Any date within a month selects that month. With Monday first, a Sunday 1st needs six
    // blanks; a Saturday-first week puts the Monday 1 June 2026 after two blanks.
    const Case cases[] = {
        {QDate(2026, 2, 14), Qt::Monday, 6, 28}, // February 2026 begins on a Sunday
        {QDate(2026, 2, 1), Qt::Sunday, 0, 28},
        {QDate(2024, 2, 29), Qt::Monday, 3, 29}, // a leap February begins on a Thursday
        {QDate(2026, 6, 1), Qt::Monday, 0, 30},
        {QDate(2026, 6, 1), Qt::Saturday, 2, 30},
    };
    for (const Case &c : cases) {
        // Called with no totals, a zero peak, no threshold and no today.
        const auto cells = UsageCalendarModel::cells(c.month, c.first, {}, 0, std::nullopt, QDate());
        EXPECT_EQ(blanks(cells), c.blanks) << c.month.toString().toStdString();
        EXPECT_EQ(cells.size() - blanks(cells), c.days);
        // The cell right after the blanks is the 1st of the month.
        EXPECT_EQ(cells[c.blanks].key, c.month.toString(QStringLiteral("yyyy-MM-01")));
    }
    EXPECT_EQ(UsageCalendarModel::weekdaySymbols(Qt::Monday).first(), QStringLiteral("M"));
    EXPECT_EQ(UsageCalendarModel::weekdaySymbols(Qt::Sunday),
              (QStringList {"S", "M", "T", "W", "T", "F", "S"}));
}

TEST_F(UsageCalendarModelTest, ShadingThresholdDotAndToday)
{
    const QHash<QString, quint64> totals {
        {QStringLiteral("2026-01-10"), 1000}, // the largest day ever stored
        {QStringLiteral("2026-02-03"), 500},
        {QStringLiteral("2026-02-04"), 300},
        {QStringLiteral("2026-02-05"), 0},
    };
    // Peak 1000, threshold 300, today 4 February. February 2026 starts on a Sunday and weeks here
    // start on Sunday, so there are no blanks and cells[d - 1] is day d.
    const auto cells = UsageCalendarModel::cells(QDate(2026, 2, 1), Qt::Sunday, totals, 1000, 300, QDate(2026, 2, 4));
    const auto day = [&](int d) { return cells[d - 1]; };
    EXPECT_DOUBLE_EQ(day(3).fillOpacity(), 0.475); // half the all-time peak
    // A stored zero (day 5) and a day with no entry (day 6) both get the 0.06 floor, while the
    // 1000 peak below gets 0.8.
    EXPECT_DOUBLE_EQ(day(5).fillOpacity(), 0.06);
    EXPECT_DOUBLE_EQ(day(6).fillOpacity(), 0.06);
    EXPECT_TRUE(day(4).overThreshold); // equal to the threshold
    EXPECT_TRUE(day(3).overThreshold);
    EXPECT_FALSE(day(5).overThreshold);
    EXPECT_TRUE(day(4).isToday);
    EXPECT_FALSE(day(3).isToday);

    const auto january = UsageCalendarModel::cells(QDate(2026, 1, 1), Qt::Sunday, totals, 1000, std::nullopt, QDate());
    // January 2026 starts on a Thursday, so four blanks come first with Sunday first, and index 4
    // + 9 is the 10th, the peak day.
    EXPECT_DOUBLE_EQ(january[4 + 9].fillOpacity(), 0.8);
    EXPECT_FALSE(january[4 + 9].overThreshold); // no threshold, no dot
    // February sums 500 + 300 + 0 = 800; March has no entries.
    EXPECT_EQ(UsageCalendarModel::monthTotal(QDate(2026, 2, 20), totals), 800u);
    EXPECT_EQ(UsageCalendarModel::monthTotal(QDate(2026, 3, 1), totals), 0u);
}

TEST_F(UsageCalendarModelTest, DaysAcrossDaylightSavingChangesAreEachListedOnce)
{
    // Chile moves its clocks at midnight, so the first of those days has no 00:00.
    ScopedTimeZone tz("America/Santiago");
    // Both months contain a clock change in this zone; each day must appear exactly once, in
    // calendar order.
    for (const QDate &month : {QDate(2026, 9, 1), QDate(2026, 4, 1)}) {
        const auto cells = UsageCalendarModel::cells(month, Qt::Monday, {}, 0, std::nullopt, QDate());
        QStringList keys;
        for (const CalendarCell &cell : cells) {
            if (!cell.blank)
                keys.append(cell.key);
        }
        ASSERT_EQ(keys.size(), month.daysInMonth());
        for (int d = 0; d < keys.size(); ++d)
            EXPECT_EQ(keys[d], month.addDays(d).toString(QStringLiteral("yyyy-MM-dd")));
    }
}

TEST_F(UsageCalendarModelTest, MonthSteppingClearsTheSelectionAndStopsAtTheCurrentMonth)
{
    QDate today(2026, 3, 7);
    // today is captured by reference, so changing it later changes what the model treats as the
    // current month.
    UsageCalendarModel model([&] { return today; });
    model.setFirstWeekday(Qt::Monday);
    model.setDailyTotals({{QStringLiteral("2026-03-02"), 2048}, {QStringLiteral("2026-02-27"), 1024}});
    EXPECT_EQ(model.monthTitle(), QStringLiteral("March 2026"));
    EXPECT_FALSE(model.canGoForward());
    // 2048 bytes shows as 2.00 KB, so a kilobyte here is 1024 bytes.
    EXPECT_EQ(model.monthTotalText(), QStringLiteral("2.00 KB"));

    model.toggleDay(QStringLiteral("2026-03-02"));
    EXPECT_EQ(model.selectedText(), QStringLiteral("2 March 2026: 2.00 KB"));
    model.toggleDay(QStringLiteral("2026-03-03")); // no stored total: nothing to say
    EXPECT_EQ(model.selectedText(), QString());
    // Toggling the selected day again clears the selection.
    model.toggleDay(QStringLiteral("2026-03-03"));
    EXPECT_FALSE(model.selectedDayKey().has_value());
    // Reselected so the month step below can be seen to clear it.
    model.toggleDay(QStringLiteral("2026-03-02"));

    model.shiftMonth(-1);
    EXPECT_FALSE(model.selectedDayKey().has_value());
    EXPECT_EQ(model.monthTitle(), QStringLiteral("February 2026"));
    EXPECT_TRUE(model.canGoForward());
    EXPECT_EQ(model.monthTotalText(), QStringLiteral("1.00 KB"));
    model.shiftMonth(1);
    EXPECT_FALSE(model.canGoForward());

    // An empty month: every day unshaded, a zero total.
    model.shiftMonth(-14);
    EXPECT_EQ(model.monthTitle(), QStringLiteral("January 2025"));
    EXPECT_EQ(model.monthTotalText(), QStringLiteral("0 B"));
    for (const CalendarCell &cell : model.cells())
        EXPECT_DOUBLE_EQ(cell.blank ? 0.06 : cell.fillOpacity(), 0.06);

    // Midnight into April re-enables the way forward without a refresh.
    model.shiftMonth(14);
    today = QDate(2026, 4, 1);
    // canGoForward is worked out from today on each call.
    EXPECT_TRUE(model.canGoForward());
}

TEST_F(UsageCalendarModelTest, ArrowKeysMoveTheSelectionWithinTheMonth)
{
    const QDate today(2026, 3, 7);
    UsageCalendarModel model([&] { return today; });
    struct Case {
        const char *what;
        int months; // shown month relative to today's
        std::optional<QString> selected;
        int days;
        std::optional<QString> expected;
    };
    // With nothing selected, the first arrow key only picks the start (today in the current month,
    // the 1st in any other) whatever the step. Later keys move by the step but stay put when the
    // target falls outside the shown month, as with 2 March minus a week or 28 February plus a
    // day.
    const Case cases[] = {
        {"first key in the current month starts at today", 0, std::nullopt, 1, QStringLiteral("2026-03-07")},
        {"first key in an earlier month starts at the 1st", -1, std::nullopt, -7, QStringLiteral("2026-02-01")},
        {"right", 0, QStringLiteral("2026-03-07"), 1, QStringLiteral("2026-03-08")},
        {"up a week", 0, QStringLiteral("2026-03-09"), -7, QStringLiteral("2026-03-02")},
        {"not out of the month", 0, QStringLiteral("2026-03-02"), -7, QStringLiteral("2026-03-02")},
        {"not past its end", -1, QStringLiteral("2026-02-28"), 1, QStringLiteral("2026-02-28")},
    };
    for (const Case &c : cases) {
        model.shiftMonth(c.months);
        if (c.selected)
            model.toggleDay(*c.selected);
        model.moveSelection(c.days);
        EXPECT_EQ(model.selectedDayKey(), c.expected) << c.what;
        // Returns to today's month before the next case.
        model.shiftMonth(-c.months);
        model.shiftMonth(0);
    }
}

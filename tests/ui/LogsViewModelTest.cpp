/*
 * Checks LogsViewModel's pure helpers and its list model over a test database: search over day
 * keys and long dates, grouping into month sections newest first, and the rows, empty texts and
 * search results the QML list receives. The helper rows() builds DailyTotal entries with growing
 * byte counts so that each day has a distinct size, and keys() reduces any row list to its date
 * keys for comparison. The fixture fixes the default locale, because month names and the order of
 * a long date come from it.
 */
#include "ui/LogsViewModel.h"

#include "UiTestSupport.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

// Gives the nth key, counting from 1, the totals n × 1000 and n × 10, so the third key carries
// 3000 and 30; the comma operator moves n on after each append.
QList<DailyLogRow> rows(std::initializer_list<const char *> keys)
{
    QList<DailyTotal> totals;
    quint64 n = 1;
    for (const char *key : keys)
        totals.append({QString::fromLatin1(key), n * 1000, n * 10}), ++n;
    return LogsViewModel::rowsFrom(totals);
}

QStringList keys(const QList<DailyLogRow> &list)
{
    QStringList out;
    for (const DailyLogRow &row : list)
        out.append(row.date);
    return out;
}

class LogsViewModelTest : public ::testing::Test {
protected:
    // With English (United Kingdom), 2026-09-14 reads as 14 September 2026, which is why "14 sep"
    // and "September" find it.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }
};

} // namespace

TEST_F(LogsViewModelTest, SearchMatchesDayKeysAndLongDatesIgnoringCase)
{
    const auto all = rows({"2025-09-30", "2026-01-31", "2026-02-01", "2026-02-10", "2026-09-14", "2026-13-45"});
    struct Case {
        const char *search;
        QStringList expected;
    };
    const Case cases[] = {
        {"", keys(all)},
        {"jan", {"2026-01-31"}},
        {"JANUARY", {"2026-01-31"}},
        {"2026-02", {"2026-02-01", "2026-02-10"}},
        {"September", {"2025-09-30", "2026-09-14"}},
        {"2026", {"2026-01-31", "2026-02-01", "2026-02-10", "2026-09-14", "2026-13-45"}},
        {"2026-09-1", {"2026-09-14"}},
        {"14 sep", {"2026-09-14"}},
        {"13-45", {"2026-13-45"}}, // a key that does not parse is compared as itself
        {"march", {}},
    };
    // Matching ignores case and works on substrings of either form, so "jan" finds only the long
    // date of 2026-01-31, while "2026-09-1" finds only the key 2026-09-14.
    for (const Case &c : cases)
        EXPECT_EQ(keys(LogsViewModel::filtered(all, QString::fromLatin1(c.search))), c.expected) << c.search;
}

TEST_F(LogsViewModelTest, MonthsNewestFirstWithTheirDaysNewestFirst)
{
    const auto groups = LogsViewModel::monthGroups(
        rows({"2025-12-31", "2026-01-02", "2026-01-31", "2026-01-15", "2026-13-01", "2026-02-01"}));
    ASSERT_EQ(groups.size(), 3); // 2026-13 does not parse and is left out
    EXPECT_EQ(groups[0].monthKey, QStringLiteral("2026-02"));
    EXPECT_EQ(groups[0].title, QStringLiteral("February 2026"));
    EXPECT_EQ(groups[1].title, QStringLiteral("January 2026"));
    // The January keys are the second, third and fourth given to rows(), so the largest day is the
    // fourth: 4000 + 40 = 4040 = 4 × 1010, the sum of both counts.
    EXPECT_EQ(keys(groups[1].rows), (QStringList {"2026-01-31", "2026-01-15", "2026-01-02"}));
    EXPECT_EQ(groups[2].title, QStringLiteral("December 2025"));
    // The largest day of the section sets the bars' scale.
    EXPECT_EQ(groups[1].maxDay(), 4 * 1010u);
    // A section with no rows reports 1 rather than 0, so a scale taken from it is never zero.
    EXPECT_EQ(MonthGroup {}.maxDay(), 1u);
}

TEST_F(LogsViewModelTest, EmptyTextsAndTheListFollowTheStoredDaysAndSearch)
{
    UiWorld world;
    LogsViewModel model(world.database);
    model.refresh();
    EXPECT_FALSE(model.hasRows());
    EXPECT_EQ(model.emptyText(), QStringLiteral("No history recorded yet."));

    world.database.recordSample(localTime(2026, 1, 31, 12), QStringLiteral("combined"), 1000, 500);
    world.database.recordSample(localTime(2026, 2, 1, 12), QStringLiteral("combined"), 3000, 1000);
    model.refresh();
    EXPECT_TRUE(model.hasRows());
    EXPECT_EQ(model.emptyText(), QString());

    auto *list = qobject_cast<QAbstractListModel *>(model.listObject());
    ASSERT_EQ(list->rowCount(), 4); // two month headers, two days
    const auto at = [&](int row, LogsListModel::Role role) { return list->data(list->index(row), role); };
    EXPECT_EQ(at(0, LogsListModel::KindRole).toString(), QStringLiteral("month"));
    EXPECT_EQ(at(0, LogsListModel::TitleRole).toString(), QStringLiteral("February 2026"));
    // February holds one day of 3000 + 1000 = 4000 bytes, shown as 4000 / 1024 ≈ 3.91 KB.
    EXPECT_EQ(at(0, LogsListModel::ValueRole).toString(), QStringLiteral("3.91 KB"));
    EXPECT_EQ(at(1, LogsListModel::TitleRole).toString(), QStringLiteral("1 February 2026"));
    // The only day of February is also its largest, so its bar is full, and it is the last row of
    // its section.
    EXPECT_EQ(at(1, LogsListModel::FractionRole).toDouble(), 1.0);
    EXPECT_TRUE(at(1, LogsListModel::LastRole).toBool());

    model.setSearchText(QStringLiteral("jan"));
    // The search keeps January's header together with its one matching day, 31 January.
    EXPECT_EQ(list->rowCount(), 2);
    EXPECT_EQ(list->data(list->index(1), LogsListModel::TitleRole).toString(), QStringLiteral("31 January 2026"));

    model.setSearchText(QStringLiteral("1999"));
    EXPECT_EQ(list->rowCount(), 0);
    // With no rows left, the empty text quotes the search instead of saying that nothing is
    // recorded.
    EXPECT_EQ(model.emptyText(), QStringLiteral("No days match \"1999\"."));
}

/*
 * Tests the view model behind the notification settings: the three groups in a fixed order with
 * their texts, switching a group on or off, the overnight hours and their 12-hour labels. Every
 * case builds NotificationPreferences on the test world's defaults store. A second
 * NotificationPreferences made afterwards on the same store shows what was written there.
 */
#include "ui/NotificationPreferencesViewModel.h"

#include "notifications/NotificationPreferences.h"

#include "UiTestSupport.h"

#include <QLocale>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

// Turns the QVariantList that the QML side receives into maps, so keys such as raw and enabled can
// be read.
QList<QVariantMap> rows(const QVariantList &list)
{
    QList<QVariantMap> out;
    for (const QVariant &row : list)
        out.append(row.toMap());
    return out;
}

} // namespace

TEST(NotificationPreferencesViewModelTest, GroupsInOrderWithTheirTexts)
{
    UiWorld world;
    NotificationPreferences preferences(world.defaults);
    NotificationPreferencesViewModel model(preferences);
    struct Case {
        const char *raw;
        const char *title;
        const char *subtitle;
    };
    const Case cases[] = {
        {"summaries", "Daily & Weekly Summaries", "How today and this week compare with usual, plus new records"},
        {"alerts", "Usage Alerts", "Sudden spikes, active nights, and data limit warnings"},
        {"insights", "Device & App Insights", "Which device or app is using the most data"},
    };
    const QList<QVariantMap> groups = rows(model.groups());
    ASSERT_EQ(groups.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(groups[i].value(QStringLiteral("raw")).toString(), QString::fromUtf8(cases[i].raw));
        EXPECT_EQ(groups[i].value(QStringLiteral("title")).toString(), QString::fromUtf8(cases[i].title));
        EXPECT_EQ(groups[i].value(QStringLiteral("subtitle")).toString(), QString::fromUtf8(cases[i].subtitle));
        // Every group starts enabled.
        EXPECT_TRUE(groups[i].value(QStringLiteral("enabled")).toBool());
    }
}

TEST(NotificationPreferencesViewModelTest, SwitchingAGroupIsStoredAndShown)
{
    UiWorld world;
    {
        NotificationPreferences preferences(world.defaults);
        NotificationPreferencesViewModel model(preferences);
        QSignalSpy changed(&model, &NotificationPreferencesViewModel::groupsChanged);
        model.setGroupEnabled(QStringLiteral("summaries"), false);
        // An unknown raw value leaves the groups as they are; the signal count is only bounded
        // below, so one or two emissions both pass.
        model.setGroupEnabled(QStringLiteral("nonsense"), false);
        EXPECT_GE(changed.count(), 1);
        EXPECT_FALSE(rows(model.groups())[0].value(QStringLiteral("enabled")).toBool());
        EXPECT_TRUE(rows(model.groups())[1].value(QStringLiteral("enabled")).toBool());
    }
    NotificationPreferences reread(world.defaults);
    EXPECT_FALSE(reread.isEnabled(NotificationGroup::summaries));
    EXPECT_TRUE(reread.isEnabled(NotificationGroup::alerts));
    EXPECT_TRUE(reread.isEnabled(NotificationGroup::insights));
}

TEST(NotificationPreferencesViewModelTest, OvernightHours)
{
    UiWorld world;
    NotificationPreferences preferences(world.defaults);
    NotificationPreferencesViewModel model(preferences);
    // Defaults before any change are 1 and 6.
    EXPECT_EQ(model.overnightStartHour(), 1);
    EXPECT_EQ(model.overnightEndHour(), 6);

    struct Case {
        int start;
        int end;
        int expectedStart;
        int expectedEnd;
    };
    // The cases run in order on one model, so a refused pair keeps the previous case's values:
    // after 6 and 6, the out-of-range 24 and -1 leave 6 and 6.
    const Case cases[] = {
        {23, 7, 23, 7},
        {6, 6, 6, 6},   // the same hour twice is taken as it is
        {24, -1, 6, 6}, // not an hour: nothing changes
        {0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        model.setOvernightStartHour(c.start);
        model.setOvernightEndHour(c.end);
        EXPECT_EQ(preferences.overnightStartHour(), c.expectedStart) << c.start;
        EXPECT_EQ(preferences.overnightEndHour(), c.expectedEnd) << c.end;
    }
    NotificationPreferences reread(world.defaults);
    // Only the last case, 0 to 0, remains in the store.
    EXPECT_EQ(reread.overnightStartHour(), 0);
}

TEST(NotificationPreferencesViewModelTest, HoursAreShownAsTimesOfDay)
{
    // Uses the locale passed in, here English (United States), giving one label for each hour from
    // 0 to 23.
    const QStringList labels = NotificationPreferencesViewModel::hourLabels(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_EQ(labels.size(), 24);
    struct Case {
        int hour;
        const char *label;
    };
    for (const Case &c : {Case {0, "12 AM"}, Case {1, "1 AM"}, Case {6, "6 AM"}, Case {12, "12 PM"}, Case {23, "11 PM"}})
        EXPECT_EQ(labels[c.hour], QString::fromUtf8(c.label)) << c.hour;
}

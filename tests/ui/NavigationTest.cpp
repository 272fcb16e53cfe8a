/*
 * Tests the tab list, the navigation object that the windows and menus share, and
 * MainWindowModel's rules for which tabs appear and which one is displayed. MainTabs maps each tab
 * to a raw value, a title and a symbol. AppNavigation holds the selected tab and the history and
 * settings sheets, and asks for the main window when one of its open calls runs. MainWindowModel
 * filters the built tabs by whether sync is available, and falls back to the first visible tab
 * without changing the stored selection.
 */
#include "ui/AppNavigation.h"
#include "ui/MainTab.h"
#include "ui/MainWindowModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace brimly;

TEST(MainTabTest, TabsInOrderWithRawValuesAndTitles)
{
    struct Case {
        MainTab tab;
        const char *raw;
        const char *title;
    };
    const Case cases[] = {
        {MainTab::dashboard, "dashboard", "Dashboard"},
        {MainTab::apps, "apps", "Apps"},
        {MainTab::analytics, "analytics", "Analytics"},
        {MainTab::speedTest, "speedTest", "Speed Test"},
        {MainTab::devices, "devices", "Devices"},
    };
    const auto all = MainTabs::all();
    ASSERT_EQ(all.size(), 5);
    // Each tab must round-trip through its raw value, and MainTabs::all() must list the tabs in
    // the order of cases.
    for (int i = 0; i < 5; ++i) {
        const Case &c = cases[i];
        EXPECT_EQ(all[i], c.tab) << c.raw;
        EXPECT_EQ(MainTabs::rawValue(c.tab), QString::fromLatin1(c.raw));
        EXPECT_EQ(MainTabs::title(c.tab), QString::fromLatin1(c.title));
        EXPECT_EQ(MainTabs::fromRawValue(QString::fromLatin1(c.raw)), c.tab);
        EXPECT_FALSE(MainTabs::symbol(c.tab).isEmpty());
    }
    // fromRawValue matches raw values exactly: the title spelling and an empty string both give no
    // tab.
    EXPECT_EQ(MainTabs::fromRawValue(QStringLiteral("Dashboard")), std::nullopt);
    EXPECT_EQ(MainTabs::fromRawValue(QString()), std::nullopt);
}

TEST(AppNavigationTest, StartsOnDashboardWithoutSheets)
{
    AppNavigation navigation;
    EXPECT_EQ(navigation.selectedTab(), MainTab::dashboard);
    EXPECT_FALSE(navigation.showHistory());
    EXPECT_FALSE(navigation.showSettings());
    // QML sees the selectedTab property as the raw value string.
    EXPECT_EQ(navigation.property("selectedTab").toString(), QStringLiteral("dashboard"));
}

TEST(AppNavigationTest, OpenCallsRequestTheWindowAndSetTheirState)
{
    AppNavigation navigation;
    QSignalSpy requested(&navigation, &AppNavigation::mainWindowRequested);
    // The window that opens on the request already finds its screen chosen.
    MainTab tabWhenRequested = MainTab::dashboard;
    // The handler reads the tab at the moment of the signal, so open() must set the tab before it
    // emits.
    QObject::connect(&navigation, &AppNavigation::mainWindowRequested,
                     [&] { tabWhenRequested = navigation.selectedTab(); });

    navigation.open(MainTab::apps);
    EXPECT_EQ(navigation.selectedTab(), MainTab::apps);
    EXPECT_EQ(tabWhenRequested, MainTab::apps);
    navigation.openTab(QStringLiteral("speedTest"));
    EXPECT_EQ(navigation.selectedTab(), MainTab::speedTest);
    navigation.openHistory();
    EXPECT_TRUE(navigation.showHistory());
    navigation.openSettings();
    EXPECT_TRUE(navigation.showSettings());
    navigation.openMainWindow();
    // The five calls above produce five requests in all.
    EXPECT_EQ(requested.count(), 5);
}

TEST(AppNavigationTest, EveryAssignmentNotifiesAndUnknownRawValuesAreIgnored)
{
    AppNavigation navigation;
    QSignalSpy tabChanged(&navigation, &AppNavigation::selectedTabChanged);
    navigation.setSelectedTab(MainTab::dashboard);
    navigation.setProperty("selectedTab", QStringLiteral("devices"));
    EXPECT_EQ(navigation.selectedTab(), MainTab::devices);
    navigation.setProperty("selectedTab", QStringLiteral("history"));
    EXPECT_EQ(navigation.selectedTab(), MainTab::devices);
    // Two notifications: setting the dashboard, which is already selected, still emits, and the
    // unknown raw value "history" neither changes the tab nor emits.
    EXPECT_EQ(tabChanged.count(), 2);
}

TEST(MainWindowModelTest, VisibleTabsFollowBuiltScreensAndSync)
{
    using T = MainTab;
    const QSet<T> everything {T::dashboard, T::apps, T::analytics, T::speedTest, T::devices};
    struct Case {
        const char *what;
        QSet<T> built;
        bool sync;
        QList<T> expected;
    };
    // Devices appears only when sync is on, whatever is built; the result follows the tab order,
    // not the set's order, and it can be empty.
    const Case cases[] = {
        {"this build", MainWindowModel::builtTabs(), true, {T::dashboard, T::apps, T::analytics, T::speedTest, T::devices}},
        {"this build, no sync", MainWindowModel::builtTabs(), false, {T::dashboard, T::apps, T::analytics, T::speedTest}},
        {"every screen, sync", everything, true, {T::dashboard, T::apps, T::analytics, T::speedTest, T::devices}},
        {"every screen, no sync: four tabs", everything, false, {T::dashboard, T::apps, T::analytics, T::speedTest}},
        {"order is the tab order, not the set's", {T::devices, T::apps, T::dashboard}, true, {T::dashboard, T::apps, T::devices}},
        {"devices alone without sync", {T::devices}, false, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MainWindowModel::visibleTabs(c.built, c.sync), c.expected) << c.what;
}

TEST(MainWindowModelTest, AHiddenSelectionShowsTheFirstTabAndIsKept)
{
    using T = MainTab;
    struct Case {
        T selected;
        QList<T> visible;
        T shown;
    };
    const Case cases[] = {
        {T::dashboard, {T::dashboard}, T::dashboard},
        {T::devices, {T::dashboard, T::apps, T::analytics, T::speedTest}, T::dashboard},
        {T::analytics, {T::dashboard, T::apps, T::analytics}, T::analytics},
        {T::apps, {}, T::apps},
    };
    // When the selection is hidden, the first visible tab is shown; with no visible tab at all,
    // the selection itself is returned.
    for (const Case &c : cases)
        EXPECT_EQ(MainWindowModel::displayedTab(c.selected, c.visible), c.shown)
            << MainTabs::rawValue(c.selected).toStdString();
}

/*
 * Tests DashboardViewModel, which combines the live usage store (summary cards and the active
 * interfaces), the database (a week of daily bars and a 24-hour chart), an optional app source
 * (live and top apps), settings (the coachmark) and a shared icon cache. The fixture uses a UK
 * English locale and builds the model from one UiWorld, and the devices action and the app source
 * can each be left out. Pure converters such as hourlyPointsFrom and weekPointsFrom are tested on
 * their own. Other tests check what refresh() loads and which signals fire when the usage store or
 * the app source changes without a refresh.
 */
#include "ui/DashboardViewModel.h"

#include "ui/AppIconCache.h"
#include "ui/UsageSummaryModel.h"

#include "UiTestSupport.h"

#include <QLocale>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

class DashboardViewModelTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }

    // Without devices, openDevices stays unset, which makes the coachmark untappable in the
    // coachmark test.
    std::unique_ptr<DashboardViewModel> makeModel(bool withDevices, AppUsageSource *apps)
    {
        DashboardViewModel::Actions actions;
        actions.openSettings = [this] { ++openSettingsCalls; };
        if (withDevices)
            actions.openDevices = [this] { ++openDevicesCalls; };
        return std::make_unique<DashboardViewModel>(*world.usage, world.settings, world.database,
                                                    apps, world.clock, *world.plan, icons, actions);
    }
    std::unique_ptr<DashboardViewModel> makeModel(bool withDevices = true)
    {
        return makeModel(withDevices, &world.apps);
    }
    // Pulls one named field out of each QVariantMap row that the model hands to QML.
    static QStringList texts(const QVariantList &rows, const char *field)
    {
        QStringList out;
        for (const QVariant &row : rows)
            out.append(row.toMap().value(QString::fromLatin1(field)).toString());
        return out;
    }

    UiWorld world;
    std::shared_ptr<AppIconCache> icons = std::make_shared<AppIconCache>();
    int openSettingsCalls = 0;
    int openDevicesCalls = 0;
};

} // namespace

TEST_F(DashboardViewModelTest, NewInstallationShowsZerosAndEveryEmptyText)
{
    auto model = makeModel();
    model->refresh();

    const auto &summary = model->summary();
    EXPECT_EQ(summary.currentSpeed().combinedText, QStringLiteral("0 B/s"));
    EXPECT_EQ(summary.currentSpeed().downloadText, QStringLiteral("0 B/s"));
    EXPECT_EQ(summary.today().combinedText, QStringLiteral("0 B"));
    EXPECT_EQ(summary.thisMonth().uploadText, QStringLiteral("0 B"));
    EXPECT_EQ(summary.currentSpeed().title, QStringLiteral("Current Speed"));
    EXPECT_EQ(summary.today().title, QStringLiteral("Today"));
    EXPECT_EQ(summary.thisMonth().title, QStringLiteral("This Month"));

    EXPECT_FALSE(model->weekVisible());
    EXPECT_FALSE(model->hasHourlyPoints());
    EXPECT_EQ(model->hourlyEmptyText(), QStringLiteral("Not enough data yet. Check back a little later."));
    EXPECT_TRUE(model->liveAppRows().isEmpty());
    EXPECT_EQ(model->liveAppsEmptyText(), QStringLiteral("No active network traffic detected right now."));
    EXPECT_TRUE(model->topAppRows().isEmpty());
    EXPECT_EQ(model->topAppsEmptyText(), QStringLiteral("No app usage recorded yet today."));
    // The coachmark shows because a fresh world has not recorded it as seen.
    EXPECT_TRUE(model->coachmarkVisible());
    EXPECT_EQ(model->coachmarkText(),
              QStringLiteral("Track your data usage from another device using your local network."));
    // eth0 comes from the defaults of the test world's counters.
    EXPECT_EQ(model->activeInterfacesText(), QStringLiteral("Active interfaces: eth0"));
}

TEST_F(DashboardViewModelTest, HourLabelsThatDoNotParseAreDropped)
{
    const QList<HourlyTotal> rows {
        {QStringLiteral("2024-03-07 13:00"), 100, 10},
        {QStringLiteral("garbage"), 1, 1},
        {QStringLiteral("2024-13-07 14:00"), 1, 1},
        {QStringLiteral("2024-03-07 25:00"), 1, 1},
        {QString(), 1, 1},
        {QStringLiteral("2024-03-07 14:00"), 200, 20},
    };
    // Month 13, hour 25, an empty label and free text are dropped. Identifiers start at the given
    // 7 and advance only for kept rows, so the two survivors get 7 and 8.
    const auto points = DashboardViewModel::hourlyPointsFrom(rows, 7);
    ASSERT_EQ(points.size(), 2);
    EXPECT_EQ(points[0].hour, QDateTime(QDate(2024, 3, 7), QTime(13, 0)));
    EXPECT_EQ(points[0].download, 100u);
    EXPECT_EQ(points[0].upload, 10u);
    EXPECT_EQ(points[1].hour, QDateTime(QDate(2024, 3, 7), QTime(14, 0)));
    EXPECT_EQ(points[0].id, 7);
    EXPECT_EQ(points[1].id, 8);
}

TEST_F(DashboardViewModelTest, WeekPointsSumTheirDaysAndSkipBadKeys)
{
    const QList<DailyTotal> rows {
        {QStringLiteral("2024-03-01"), 1000, 24},
        {QStringLiteral("2024-02-30"), 5, 5},
        {QStringLiteral("total"), 5, 5},
        {QStringLiteral("2024-03-04"), 0, 2048},
    };
    // 30 February is not a real date and is dropped like "total". Combined means download plus
    // upload: 1000 + 24 = 1024.
    const auto points = DashboardViewModel::weekPointsFrom(rows);
    ASSERT_EQ(points.size(), 2);
    EXPECT_EQ(points[0].id, QStringLiteral("2024-03-01"));
    EXPECT_EQ(points[0].date, QDate(2024, 3, 1));
    EXPECT_EQ(points[0].combined, 1024u);
    EXPECT_EQ(points[1].combined, 2048u);
    EXPECT_EQ(DashboardViewModel::weekTotal(points), 3072u);
    EXPECT_EQ(DashboardViewModel::weekTotal({}), 0u);
    EXPECT_DOUBLE_EQ(DashboardViewModel::mebibytes(3 * 1048576ull), 3.0);
}

TEST_F(DashboardViewModelTest, RefreshReadsTheLastWeekAndDay)
{
    // All samples are at ten past the hour, except those shifted by whole seconds.
    const auto at = [](int day, int hour) { return localTime(2024, 3, day, hour, 10); };
    auto &db = world.database;
    db.recordSample(at(1, 9), QStringLiteral("combined"), 1, 1);          // within the latest 7 days with rows
    db.recordSample(at(2, 9), QStringLiteral("combined"), 1048576, 0);
    db.recordSample(at(4, 9), QStringLiteral("combined"), 0, 3 * 1048576); // 3 Mar has no traffic
    db.recordSample(at(5, 12), QStringLiteral("combined"), 1, 0);
    db.recordSample(at(6, 13), QStringLiteral("combined"), 1, 0);         // before the last 24 hours
    db.recordSample(at(6, 14) + 1800, QStringLiteral("combined"), 4 * 1048576, 1048576);
    db.recordSample(at(6, 23), QStringLiteral("combined"), 1048576, 0);
    db.recordSample(at(7, 14), QStringLiteral("combined"), 2 * 1048576, 1048576);
    db.recordSample(at(7, 8), QStringLiteral("combined"), 1, 0);
    db.recordSample(at(7, 8) + 600, QStringLiteral("combined"), 1, 0);

    auto model = makeModel();
    QSignalSpy changed(model.get(), &DashboardViewModel::historyChanged);
    model->refresh();
    EXPECT_EQ(changed.count(), 1);

    QStringList days;
    for (const auto &point : model->weekPoints())
        days.append(point.id);
    // 3 March has no rows and gets no point. The days sum as 2 B, 1 MB, 3 MB, 1 B, 6 MB + 1 B and
    // 3 MB + 2 B, which shows as "13.0 MB".
    EXPECT_EQ(days, (QStringList {"2024-03-01", "2024-03-02", "2024-03-04", "2024-03-05", "2024-03-06", "2024-03-07"}));
    EXPECT_TRUE(model->weekVisible());
    EXPECT_EQ(model->weekTotalText(), QStringLiteral("13.0 MB"));
    EXPECT_EQ(texts(model->weekBars(), "label"), (QStringList {"Fri 1", "Sat 2", "Mon 4", "Tue 5", "Wed 6", "Thu 7"}));
    EXPECT_EQ(texts(model->weekBars(), "valueText"), (QStringList {"2 B", "1.00 MB", "3.00 MB", "1 B", "6.00 MB", "3.00 MB"}));
    // Wednesday's 6 MB at a fraction of 0.6 means the bar scale tops out at 10 MB, not at the
    // largest day.
    EXPECT_NEAR(model->weekBars()[4].toMap().value("fraction").toDouble(), 0.6, 1e-6);

    // The query starts at 14:30 yesterday, so the axis runs from 14:00 yesterday to 14:00 today.
    const auto &hours = model->hourlyPoints();
    // Kept rows fall in four hours: 14:00 and 23:00 on the 6th, and 08:00 and 14:00 on the 7th.
    // The two 08:xx samples add up to 2 bytes.
    ASSERT_EQ(hours.size(), 4);
    EXPECT_EQ(hours[0].hour, QDateTime(QDate(2024, 3, 6), QTime(14, 0)));
    EXPECT_EQ(hours[2].hour, QDateTime(QDate(2024, 3, 7), QTime(8, 0)));
    EXPECT_EQ(hours[2].download, 2u);
    EXPECT_EQ(hours[3].download, 2u * 1048576);
    // 25 slots cover both ends of the 24-hour span, and each bar's slot is its hour's offset from
    // 14:00 yesterday: 0, 9, 18 and 24.
    EXPECT_EQ(model->hourlySlotCount(), 25);
    QList<int> slotIndexes;
    for (const QVariant &bar : model->hourlyBars())
        slotIndexes.append(bar.toMap().value("slot").toInt());
    EXPECT_EQ(slotIndexes, (QList<int> {0, 9, 18, 24}));
    EXPECT_EQ(texts(model->hourlyTimeLabels(), "text"), (QStringList {"18:00", "00:00", "06:00", "12:00"}));
    // The scale is in MB of the largest download (4 MB), so the first bar has download 4/4 = 1 and
    // upload 1/4 = 0.25.
    EXPECT_NEAR(model->hourlyScale().maximum, 4.0, 1e-9);
    EXPECT_NEAR(model->hourlyBars()[0].toMap().value("downloadFraction").toDouble(), 1.0, 1e-9);
    EXPECT_NEAR(model->hourlyBars()[0].toMap().value("uploadFraction").toDouble(), 0.25, 1e-9);
}

TEST_F(DashboardViewModelTest, HourlyPointsGetFreshIdentifiersOnEveryRefresh)
{
    world.database.recordSample(world.clock.now() - 60, QStringLiteral("combined"), 10, 10);
    auto model = makeModel();
    model->refresh();
    const int first = model->hourlyPoints().at(0).id;
    model->refresh();
    // Two refreshes of the same data must give different identifiers.
    EXPECT_NE(model->hourlyPoints().at(0).id, first);
}

TEST_F(DashboardViewModelTest, LiveAppsShowTheFirstFive)
{
    QList<LiveAppUsage> live;
    for (int i = 0; i < 7; ++i)
        live.append({QStringLiteral("app%1").arg(i), QStringLiteral("App %1").arg(i), std::nullopt,
                     quint64(7 - i) * 1024, 0, i == 0 ? makeIcon(Qt::red) : QImage()});
    auto model = makeModel();
    QSignalSpy changed(model.get(), &DashboardViewModel::liveAppsChanged);
    world.apps.setLiveApps(live);

    // The list updates from the app source's change alone, with no refresh.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(texts(model->liveAppRows(), "name"), (QStringList {"App 0", "App 1", "App 2", "App 3", "App 4"}));
    EXPECT_EQ(texts(model->liveAppRows(), "downloadText"),
              (QStringList {"7.00 KB", "6.00 KB", "5.00 KB", "4.00 KB", "3.00 KB"}));
    const QStringList iconSources = texts(model->liveAppRows(), "iconSource");
    // The icon is cached under "live/app0", and the slash is percent-encoded in the image URL.
    // Apps without an icon get an empty source.
    EXPECT_EQ(iconSources[0], QStringLiteral("image://appicon/live%2Fapp0"));
    EXPECT_EQ(iconSources[1], QString());
    EXPECT_FALSE(icons->get(QStringLiteral("live/app0")).isNull());

    world.apps.setLiveApps({});
    EXPECT_TRUE(model->liveAppRows().isEmpty());
    // Clearing the live apps also evicts their icons from the cache.
    EXPECT_TRUE(icons->get(QStringLiteral("live/app0")).isNull());
}

TEST_F(DashboardViewModelTest, TopAppsTodayComeWithIconsOrThePlaceholder)
{
    const auto now = world.clock.now();
    auto &db = world.database;
    db.recordAppSample(now - 100, QStringLiteral("Firefox"), QStringLiteral("org.mozilla.firefox"), 5000, 100);
    db.recordAppSample(now - 100, QStringLiteral("rsync"), std::nullopt, 9000, 0);
    db.recordAppSample(now - 100, QStringLiteral("Unknown"), QStringLiteral("gone.app"), 10, 0);
    // Exactly one day old, this row is left out of today's list.
    db.recordAppSample(now - 86400, QStringLiteral("Yesterday"), std::nullopt, 99999, 0);
    world.apps.icons.insert(QStringLiteral("org.mozilla.firefox"), makeIcon(Qt::blue));

    auto model = makeModel();
    model->refresh();
    EXPECT_EQ(world.apps.topAppsCalls, 1);
    ASSERT_EQ(model->topAppsToday().size(), 3);
    // The order follows download: 9000 B (8.79 KB), 5000 B (4.88 KB), 10 B. Icons are looked up by
    // bundle id and cached under "today/<name>". "gone.app" has no stored icon, so it shows the
    // placeholder.
    EXPECT_EQ(texts(model->topAppRows(), "name"), (QStringList {"rsync", "Firefox", "Unknown"}));
    EXPECT_EQ(texts(model->topAppRows(), "downloadText"), (QStringList {"8.79 KB", "4.88 KB", "10 B"}));
    EXPECT_EQ(texts(model->topAppRows(), "uploadText"), (QStringList {"0 B", "100 B", "0 B"}));
    EXPECT_EQ(texts(model->topAppRows(), "iconSource"),
              (QStringList {"", "image://appicon/today%2FFirefox", ""}));
}

TEST_F(DashboardViewModelTest, WithoutAnAppStoreBothListsStayEmpty)
{
    world.database.recordAppSample(world.clock.now(), QStringLiteral("Firefox"), std::nullopt, 5, 5);
    // With a null app source, both lists stay empty even though the database holds app rows.
    auto model = makeModel(true, nullptr);
    model->refresh();
    EXPECT_TRUE(model->liveAppRows().isEmpty());
    EXPECT_TRUE(model->topAppRows().isEmpty());
}

TEST_F(DashboardViewModelTest, CoachmarkDismissAndTapRules)
{
    struct Case {
        const char *what;
        bool sync;
        bool tap;
        bool tappable;
        bool hiddenAfter;
        int devicesOpened;
    };
    const Case cases[] = {
        {"dismiss with sync", true, false, true, true, 0},
        {"tap with sync", true, true, true, true, 1},
        {"dismiss without sync", false, false, false, true, 0},
        {"tap without sync does nothing", false, true, false, false, 0},
    };
    for (const Case &c : cases) {
        // The world is shared across cases, so the seen flag and the counter are reset each time.
        world.settings.setHasSeenDashboardCoachmark(false);
        openDevicesCalls = 0;
        auto model = makeModel(c.sync);
        QSignalSpy visibility(model.get(), &DashboardViewModel::coachmarkVisibleChanged);
        EXPECT_EQ(model->coachmarkTappable(), c.tappable) << c.what;
        EXPECT_TRUE(model->coachmarkVisible()) << c.what;
        if (c.tap)
            model->tapCoachmark();
        else
            model->dismissCoachmark();
        // Dismissing always hides the coachmark and records it as seen. A tap does the same only
        // when the devices action exists, and it opens devices once. The visibility signal fires
        // only when the coachmark actually hides.
        EXPECT_EQ(!model->coachmarkVisible(), c.hiddenAfter) << c.what;
        EXPECT_EQ(world.settings.hasSeenDashboardCoachmark(), c.hiddenAfter) << c.what;
        EXPECT_EQ(visibility.count(), c.hiddenAfter ? 1 : 0) << c.what;
        EXPECT_EQ(openDevicesCalls, c.devicesOpened) << c.what;
    }
}

TEST_F(DashboardViewModelTest, SettingsButtonCallsItsAction)
{
    auto model = makeModel();
    model->openSettings();
    EXPECT_EQ(openSettingsCalls, 1);
}

TEST_F(DashboardViewModelTest, LiveValuesFollowTheUsageStore)
{
    auto model = makeModel();
    QSignalSpy cards(&model->summary(), &UsageSummaryModel::changed);
    QSignalSpy interfaces(model.get(), &DashboardViewModel::activeInterfacesChanged);

    // Speeds come out at half the byte counts (3072 B gives 1.50 KB/s download, 4096 B gives 2.00
    // KB/s combined), while today's total counts the full 4096 bytes. The interface signal fires
    // once.
    world.tick(3072, 1024);
    EXPECT_EQ(model->summary().currentSpeed().combinedText, QStringLiteral("2.00 KB/s"));
    EXPECT_EQ(model->summary().currentSpeed().downloadText, QStringLiteral("1.50 KB/s"));
    EXPECT_EQ(model->summary().today().combinedText, QStringLiteral("4.00 KB"));
    EXPECT_EQ(model->summary().thisMonth().uploadText, QStringLiteral("1.00 KB"));
    EXPECT_GE(cards.count(), 1);
    EXPECT_EQ(interfaces.count(), 1);

    // Samples that change nothing on screen do not redraw the cards.
    world.tick(6144, 2048);
    world.tick(6144, 2048);
    const int before = int(cards.count());
    world.tick(6144, 2048);
    world.tick(6144, 2048);
    EXPECT_EQ(cards.count(), before);

    // With no interfaces reported on the next tick, the interface text becomes empty.
    world.counters.next = {};
    world.usage->tick();
    EXPECT_EQ(model->activeInterfacesText(), QString());
}

TEST(DashboardTextTest, ActiveInterfacesJoined)
{
    // No interfaces give an empty string. Several names are joined with ", " after the prefix.
    EXPECT_EQ(DashboardViewModel::activeInterfacesText({}), QString());
    EXPECT_EQ(DashboardViewModel::activeInterfacesText({QStringLiteral("eth0")}),
              QStringLiteral("Active interfaces: eth0"));
    EXPECT_EQ(DashboardViewModel::activeInterfacesText({QStringLiteral("eth0"), QStringLiteral("wlan0")}),
              QStringLiteral("Active interfaces: eth0, wlan0"));
}

#include "apps/AppUsageStore.h"
#include "platform/linux/JsonFileKeyValueStore.h"

#include "Wait.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

class FakeWorkspace final : public Workspace {
public:
    QList<RunningApplication> apps;
    QList<RunningApplication> runningApplications() override { return apps; }
    QString urlForApplication(const QString &) override { return {}; }
    QString iconForFile(const QString &) override { return {}; }
};

class FixedSource final : public ProcessTrafficSource {
public:
    explicit FixedSource(QList<ProcessNetworkSample> samples)
        : m_samples(std::move(samples))
    {
    }
    QList<ProcessNetworkSample> measure(std::stop_token) override { return m_samples; }

private:
    QList<ProcessNetworkSample> m_samples;
};

class AppUsageStoreTest : public testing::Test {
protected:
    AppUsageStoreTest()
    {
        workspace.apps = {{10, QStringLiteral("Google Chrome"), QStringLiteral("com.google.Chrome"), {}}};
        QObject::connect(&store, &AppUsageStore::liveAppsChanged, [this] { ++liveAppsChanges; });
    }

    QStringList liveIds() const
    {
        QStringList ids;
        for (const AppUsageInfo &app : store.liveApps())
            ids << app.id;
        return ids;
    }

    TempHome home;
    ScopedTimeZone tz {"Europe/Berlin"};
    FakeClock clock {localTime(2024, 3, 7, 12)};
    Database database {home.file(QStringLiteral("usage.sqlite3"))};
    JsonFileKeyValueStore defaults {home.file(QStringLiteral("settings.json"))};
    FakeWorkspace workspace;
    AppIconResolver resolver {workspace};
    std::shared_ptr<FixedSource> source = std::make_shared<FixedSource>(
        QList<ProcessNetworkSample> {{QStringLiteral("curl"), 20, 300, 30}});
    AppUsageStore store {database, defaults, clock, source, resolver, 20, 90, 30};
    int liveAppsChanges = 0;
};

TEST_F(AppUsageStoreTest, HelpersMergeUnderTheApplicationKeyAndListSortsBySize)
{
    store.handleSnapshot({{QStringLiteral("Google Chrome Helper (Renderer)"), 11, 100, 10},
                          {QStringLiteral("curl"), 20, 1000, 0},
                          {QStringLiteral("Google Chrome"), 10, 50, 5},
                          {QStringLiteral("idle"), 30, 0, 0}});
    const QList<AppUsageInfo> live = store.liveApps();
    ASSERT_EQ(live.size(), 2);
    EXPECT_EQ(live[0].id, QStringLiteral("curl"));
    EXPECT_EQ(live[0].displayName, QStringLiteral("curl"));
    EXPECT_EQ(live[0].bundleID, std::nullopt);
    EXPECT_TRUE(live[0].icon.isNull());
    EXPECT_EQ(live[1].id, QStringLiteral("com.google.Chrome"));
    EXPECT_EQ(live[1].displayName, QStringLiteral("Google Chrome"));
    EXPECT_EQ(live[1].bundleID, QStringLiteral("com.google.Chrome"));
    EXPECT_EQ(live[1].downloadBytes, 150u);
    EXPECT_EQ(live[1].uploadBytes, 15u);
    EXPECT_EQ(store.pendingByApp().value(QStringLiteral("com.google.Chrome")),
              (AppUsageStore::Pending {150, 15, QStringLiteral("com.google.Chrome"), QStringLiteral("Google Chrome")}));
    EXPECT_EQ(liveAppsChanges, 1);
}

TEST_F(AppUsageStoreTest, EqualSumsKeepTheirOrderAndEveryAssignmentNotifies)
{
    const QList<ProcessNetworkSample> samples = {
        {QStringLiteral("beta"), 1, 10, 0}, {QStringLiteral("alpha"), 2, 0, 10}, {QStringLiteral("gamma"), 3, 5, 6}};
    store.handleSnapshot(samples);
    EXPECT_EQ(liveIds(), (QStringList {QStringLiteral("gamma"), QStringLiteral("alpha"), QStringLiteral("beta")}));
    store.handleSnapshot(samples);
    EXPECT_EQ(liveAppsChanges, 2);
    EXPECT_EQ(store.pendingByApp().value(QStringLiteral("gamma")).download, 10u);
}

TEST_F(AppUsageStoreTest, SnapshotOfOnlyZeroBytesPublishesAnEmptyListAndFlushWritesNothing)
{
    store.handleSnapshot({{QStringLiteral("curl"), 20, 1, 1}});
    store.handleSnapshot({{QStringLiteral("curl"), 20, 0, 0}, {QStringLiteral("wget"), 21, 0, 0}});
    EXPECT_TRUE(store.liveApps().isEmpty());
    EXPECT_EQ(liveAppsChanges, 2);

    AppUsageStore fresh {database, defaults, clock, source, resolver, 20, 90, 30};
    fresh.handleSnapshot({{QStringLiteral("wget"), 21, 0, 0}});
    EXPECT_TRUE(fresh.pendingByApp().isEmpty());
    fresh.flush();
    EXPECT_TRUE(fresh.topAppsToday(10).isEmpty());
}

TEST_F(AppUsageStoreTest, FlushWritesPendingBytesOnceUnderTheDisplayName)
{
    store.handleSnapshot({{QStringLiteral("Google Chrome Helper"), 11, 100, 10}, {QStringLiteral("curl"), 20, 7, 3}});
    store.handleSnapshot({{QStringLiteral("Google Chrome"), 10, 1, 1}});
    store.flush();
    EXPECT_TRUE(store.pendingByApp().isEmpty());
    store.flush(); // nothing pending: no second write

    const QList<AppUsageTotal> expected = {
        {QStringLiteral("Google Chrome"), QStringLiteral("com.google.Chrome"), 101, 11},
        {QStringLiteral("curl"), std::nullopt, 7, 3}};
    EXPECT_EQ(store.topAppsToday(10), expected);
    EXPECT_EQ(store.topAppsThisMonth(10), expected);
    EXPECT_EQ(store.topAppsToday(1), expected.mid(0, 1));

    clock.advance(86400); // tomorrow, same month
    EXPECT_TRUE(store.topAppsToday(10).isEmpty());
    EXPECT_EQ(store.topAppsThisMonth(10), expected);
}

TEST_F(AppUsageStoreTest, IgnoringDropsTheAppFromLiveListPendingAndLaterSnapshots)
{
    store.handleSnapshot({{QStringLiteral("curl"), 20, 7, 3}});
    store.flush();
    store.handleSnapshot({{QStringLiteral("curl"), 20, 5, 5}, {QStringLiteral("Google Chrome"), 10, 1, 1}});
    const int before = liveAppsChanges;

    store.setIgnored(true, QStringLiteral("curl"));
    EXPECT_EQ(liveIds(), QStringList {QStringLiteral("com.google.Chrome")});
    EXPECT_EQ(liveAppsChanges, before + 1);
    EXPECT_FALSE(store.pendingByApp().contains(QStringLiteral("curl")));
    EXPECT_EQ(store.ignoredAppKeyList(), QStringList {QStringLiteral("curl")});
    EXPECT_EQ(JsonFileKeyValueStore(defaults.path()).value(QStringLiteral("ignoredAppKeys")),
              QVariant(QVariantList {QStringLiteral("curl")}));

    store.handleSnapshot({{QStringLiteral("curl"), 20, 9, 9}});
    EXPECT_TRUE(store.liveApps().isEmpty());
    EXPECT_FALSE(store.pendingByApp().contains(QStringLiteral("curl")));
    // What was stored before stays.
    EXPECT_EQ(store.topAppsToday(10), (QList<AppUsageTotal> {{QStringLiteral("curl"), std::nullopt, 7, 3}}));

    // The list survives a restart.
    AppUsageStore restarted {database, defaults, clock, source, resolver, 20, 90, 30};
    EXPECT_TRUE(restarted.isIgnored(QStringLiteral("curl")));

    store.setIgnored(false, QStringLiteral("curl"));
    EXPECT_TRUE(store.ignoredAppKeys().isEmpty());
    store.handleSnapshot({{QStringLiteral("curl"), 20, 2, 2}});
    EXPECT_EQ(store.pendingByApp().value(QStringLiteral("curl")).download, 2u);
}

TEST_F(AppUsageStoreTest, StartSamplesAtOnceAndRunsBothTimers)
{
    EXPECT_FALSE(store.monitor().isRunning());
    EXPECT_EQ(store.monitor().interval(), 90);
    EXPECT_EQ(store.foregroundSampleInterval(), 20);
    EXPECT_EQ(store.backgroundSampleInterval(), 90);
    EXPECT_EQ(store.flushTimer(), nullptr);

    store.start();
    EXPECT_TRUE(store.monitor().isRunning());
    ASSERT_NE(store.monitor().timer(), nullptr);
    EXPECT_EQ(store.monitor().timer()->interval(), 90000);
    ASSERT_NE(store.flushTimer(), nullptr);
    EXPECT_EQ(store.flushTimer()->interval(), 30000);
    ASSERT_TRUE(processEventsUntil([&] { return !store.liveApps().isEmpty(); }));
    EXPECT_EQ(liveIds(), QStringList {QStringLiteral("curl")});

    store.start();
    EXPECT_EQ(store.findChildren<QTimer *>(Qt::FindDirectChildrenOnly).size(), 1);

    store.monitor().stop();
    store.stopFlushTimer();
    EXPECT_EQ(store.flushTimer(), nullptr);
    EXPECT_FALSE(store.monitor().isRunning());
    EXPECT_EQ(liveIds(), QStringList {QStringLiteral("curl")}); // kept while stopped
}

TEST_F(AppUsageStoreTest, UnreadableIgnoreListStartsEmpty)
{
    defaults.setValue(QStringLiteral("ignoredAppKeys"), QStringLiteral("curl"));
    AppUsageStore other {database, defaults, clock, source, resolver, 20, 90, 30};
    EXPECT_TRUE(other.ignoredAppKeys().isEmpty());
}

} // namespace

/*
 * Tests AppUsageStore, which turns per-process traffic snapshots into per-application totals.
 * handleSnapshot groups the samples under an application key, publishes a live list ordered by
 * bytes and adds the bytes to a pending map. flush writes the pending map to daily and monthly
 * tables, and the top-apps queries read those tables back. The fixture wires the store to a fake
 * clock in a fixed time zone, a test database, a JSON settings file, a workspace that reports
 * Chrome for any process, and a source that always measures one curl sample. Most tests call
 * handleSnapshot directly; the start test lets the store measure on its own. Results are checked
 * through the store's getters and through rowsOf, which reads the database file itself.
 */
#include "apps/AppUsageStore.h"
#include "platform/linux/JsonFileKeyValueStore.h"

#include "Wait.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace brimly;
using namespace brimly::test;

namespace {

// Reports its applications whatever processes are asked about, and remembers which were.
class FakeWorkspace final : public Workspace {
public:
    // Returned for any pid list, so every snapshot resolves against the same applications.
    QList<RunningApplication> apps;
    // Recorded by runningApplications so a test can check which pids were asked about and on which
    // thread.
    QList<std::int32_t> askedPids;
    QThread *askedOn = nullptr;
    QList<RunningApplication> runningApplications(const QList<std::int32_t> &pids) override
    {
        askedPids = pids;
        askedOn = QThread::currentThread();
        return apps;
    }
    // These lookups return empty strings; no test here depends on them.
    QString urlForApplication(const QString &) override { return {}; }
    QString iconForFile(const QString &) override { return {}; }
};

// Each measure returns the same samples with 1 as the second field.
class FixedSource final : public ProcessTrafficSource {
public:
    explicit FixedSource(QList<ProcessNetworkSample> samples)
        : m_samples(std::move(samples))
    {
    }
    // The stop token is ignored; the result is immediate.
    ProcessTrafficReading measure(std::stop_token) override { return {m_samples, 1}; }

private:
    QList<ProcessNetworkSample> m_samples;
};

// One row of a per-application table; the defaulted == compares every field, so whole tables can
// be compared with EXPECT_EQ.
struct AppRow {
    QString key; // date or month
    QString appName;
    std::optional<QString> bundleID;
    std::int64_t download = 0;
    std::int64_t upload = 0;
    bool operator==(const AppRow &) const = default;
};

// gtest calls this to print AppRow values in failure messages; a missing bundle id prints as "-".
void PrintTo(const AppRow &r, std::ostream *os)
{
    *os << qPrintable(r.key) << ' ' << qPrintable(r.appName) << ' ' << qPrintable(r.bundleID.value_or("-")) << ' '
        << r.download << '/' << r.upload;
}

// Every row of a per-application table, read from the database file itself.
QList<AppRow> rowsOf(const QString &databasePath, const char *table, const char *keyColumn)
{
    QList<AppRow> rows;
    sqlite3 *db = nullptr;
    // Opened read-only so the check cannot change the store's file; the handle is closed even on
    // failure because sqlite3_open_v2 can allocate one when it fails.
    if (sqlite3_open_v2(QFile::encodeName(databasePath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        ADD_FAILURE() << "cannot open " << qPrintable(databasePath);
        return rows;
    }
    // Rows are ordered by key, then by app name with SQLite's default byte comparison, so "Google
    // Chrome" sorts before "curl" ('G' is 0x47 and 'c' is 0x63); the expected lists rely on this
    // order.
    const QByteArray sql = QByteArray("SELECT ") + keyColumn + ", app_name, bundle_id, download_bytes, upload_bytes FROM "
        + table + " ORDER BY " + keyColumn + ", app_name";
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK) {
        auto text = [&](int column) {
            return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)));
        };
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            // A NULL bundle_id becomes nullopt rather than an empty string, so a missing id and an
            // empty one compare unequal.
            rows.append({text(0), text(1),
                         sqlite3_column_type(stmt, 2) == SQLITE_NULL ? std::nullopt : std::optional<QString>(text(2)),
                         sqlite3_column_int64(stmt, 3), sqlite3_column_int64(stmt, 4)});
        }
    } else {
        ADD_FAILURE() << sqlite3_errmsg(db);
    }
    // Finalizing a null statement is a no-op, so this is safe after a failed prepare.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// Wraps samples with their duration in seconds (default 1) and an empty third member.
ProcessSnapshot snap(QList<ProcessNetworkSample> samples, double seconds = 1)
{
    return {std::move(samples), seconds, {}};
}

class AppUsageStoreTest : public testing::Test {
protected:
    AppUsageStoreTest()
    {
        workspace.apps = {{10, QStringLiteral("Google Chrome"), QStringLiteral("com.google.Chrome"), {}}};
        // Counts every liveAppsChanged emission, so tests can check how many times the list was
        // published.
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
    // The zone and the fake clock fix the local day and month that flush uses as table keys.
    ScopedTimeZone tz {"Europe/Berlin"};
    FakeClock clock {localTime(2024, 3, 7, 12)};
    TestDatabase database {home.file(QStringLiteral("usage.sqlite3"))};
    JsonFileKeyValueStore defaults {home.file(QStringLiteral("settings.json"))};
    FakeWorkspace workspace;
    AppIconResolver resolver {workspace};
    std::shared_ptr<FixedSource> source = std::make_shared<FixedSource>(
        QList<ProcessNetworkSample> {{QStringLiteral("curl"), 20, 300, 30}});
    // The numbers 20, 90 and 30 are checked in the start test as the foreground and background
    // sample intervals and the flush timer interval, all in seconds.
    AppUsageStore store {database, defaults, clock, source, resolver, 20, 90, 30};
    int liveAppsChanges = 0;
};

TEST_F(AppUsageStoreTest, HelpersMergeUnderTheApplicationKeyAndListSortsBySize)
{
    // The helper (pid 11, 100/10) and Chrome (pid 10, 50/5) merge to 150/15. "idle" moved no bytes
    // and is left out. curl's 1000 sorts ahead of Chrome's 165.
    store.handleSnapshot(snap({{QStringLiteral("Google Chrome Helper (Renderer)"), 11, 100, 10},
                          {QStringLiteral("curl"), 20, 1000, 0},
                          {QStringLiteral("Google Chrome"), 10, 50, 5},
                          {QStringLiteral("idle"), 30, 0, 0}}));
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
    // One snapshot causes exactly one notification.
    EXPECT_EQ(liveAppsChanges, 1);
}

TEST_F(AppUsageStoreTest, EqualSumsKeepTheirOrderAndEveryAssignmentNotifies)
{
    // gamma's bytes add up to 11 and it leads; alpha and beta both add up to 10, and the expected
    // list puts alpha before beta.
    const QList<ProcessNetworkSample> samples = {
        {QStringLiteral("beta"), 1, 10, 0}, {QStringLiteral("alpha"), 2, 0, 10}, {QStringLiteral("gamma"), 3, 5, 6}};
    store.handleSnapshot(snap(samples));
    EXPECT_EQ(liveIds(), (QStringList {QStringLiteral("gamma"), QStringLiteral("alpha"), QStringLiteral("beta")}));
    // Publishing the same list again still notifies, and pending accumulates: gamma has 5 + 5 =
    // 10.
    store.handleSnapshot(snap(samples));
    EXPECT_EQ(liveAppsChanges, 2);
    EXPECT_EQ(store.pendingByApp().value(QStringLiteral("gamma")).download, 10u);
}

TEST_F(AppUsageStoreTest, SnapshotOfOnlyZeroBytesPublishesAnEmptyListAndFlushWritesNothing)
{
    store.handleSnapshot(snap({{QStringLiteral("curl"), 20, 1, 1}}));
    // A snapshot in which every sample is zero empties the live list but still notifies.
    store.handleSnapshot(snap({{QStringLiteral("curl"), 20, 0, 0}, {QStringLiteral("wget"), 21, 0, 0}}));
    EXPECT_TRUE(store.liveApps().isEmpty());
    EXPECT_EQ(liveAppsChanges, 2);

    // A fresh store that only ever saw zero bytes has nothing pending, so flush adds no row for
    // today.
    AppUsageStore fresh {database, defaults, clock, source, resolver, 20, 90, 30};
    fresh.handleSnapshot(snap({{QStringLiteral("wget"), 21, 0, 0}}));
    EXPECT_TRUE(fresh.pendingByApp().isEmpty());
    fresh.flush();
    EXPECT_TRUE(fresh.topAppsToday(10).isEmpty());
}

TEST_F(AppUsageStoreTest, FlushWritesPendingBytesOnceUnderTheDisplayName)
{
    const QString path = home.file(QStringLiteral("usage.sqlite3"));
    // The helper's 100/10 and Chrome's 1/1 are stored together as 101/11 under the display name
    // "Google Chrome" with its bundle id.
    store.handleSnapshot(snap({{QStringLiteral("Google Chrome Helper"), 11, 100, 10}, {QStringLiteral("curl"), 20, 7, 3}}));
    store.handleSnapshot(snap({{QStringLiteral("Google Chrome"), 10, 1, 1}}));
    store.flush();
    EXPECT_TRUE(store.pendingByApp().isEmpty());
    const QList<AppRow> daily = {
        {QStringLiteral("2024-03-07"), QStringLiteral("Google Chrome"), QStringLiteral("com.google.Chrome"), 101, 11},
        {QStringLiteral("2024-03-07"), QStringLiteral("curl"), std::nullopt, 7, 3}};
    const QList<AppRow> monthly = {
        {QStringLiteral("2024-03"), QStringLiteral("Google Chrome"), QStringLiteral("com.google.Chrome"), 101, 11},
        {QStringLiteral("2024-03"), QStringLiteral("curl"), std::nullopt, 7, 3}};
    EXPECT_EQ(rowsOf(path, "app_daily_totals", "date"), daily);
    EXPECT_EQ(rowsOf(path, "app_monthly_totals", "month"), monthly);

    store.flush(); // nothing pending: no second write
    EXPECT_EQ(rowsOf(path, "app_daily_totals", "date"), daily);

    // The next day adds its own daily rows and grows the month's.
    clock.advance(86400);
    store.handleSnapshot(snap({{QStringLiteral("curl"), 20, 1000, 2000}}));
    store.flush();
    EXPECT_EQ(rowsOf(path, "app_daily_totals", "date"),
              (daily + QList<AppRow> {{QStringLiteral("2024-03-08"), QStringLiteral("curl"), std::nullopt, 1000, 2000}}));
    EXPECT_EQ(rowsOf(path, "app_monthly_totals", "month"),
              (QList<AppRow> {monthly[0], {QStringLiteral("2024-03"), QStringLiteral("curl"), std::nullopt, 1007, 2003}}));

    // The month's list is ordered by size, so curl (3010 bytes) comes before Chrome (112).
    const QList<AppUsageTotal> expected = {{QStringLiteral("curl"), std::nullopt, 1007, 2003},
                                           {QStringLiteral("Google Chrome"), QStringLiteral("com.google.Chrome"), 101, 11}};
    EXPECT_EQ(store.topAppsThisMonth(10), expected);
    EXPECT_EQ(store.topAppsToday(10), (QList<AppUsageTotal> {{QStringLiteral("curl"), std::nullopt, 1000, 2000}}));
}

TEST_F(AppUsageStoreTest, LiveListShowsBytesPerSecondWhilePendingKeepsEveryByte)
{
    // A run covering 20 s: the live list reads as a rate, the stored total is the whole.
    store.handleSnapshot(snap({{QStringLiteral("curl"), 20, 20'000, 4'010}, {QStringLiteral("Google Chrome"), 10, 100, 0}}, 20));
    const QList<AppUsageInfo> live = store.liveApps();
    ASSERT_EQ(live.size(), 2);
    EXPECT_EQ(live[0].id, QStringLiteral("curl"));
    EXPECT_EQ(live[0].downloadBytes, 1000u);
    EXPECT_EQ(live[0].uploadBytes, 201u); // 200.5 rounds up
    EXPECT_EQ(live[1].downloadBytes, 5u);
    EXPECT_EQ(store.pendingByApp().value(QStringLiteral("curl")),
              (AppUsageStore::Pending {20'000, 4'010, std::nullopt, QStringLiteral("curl")}));
}

TEST_F(AppUsageStoreTest, IgnoringDropsTheAppFromLiveListPendingAndLaterSnapshots)
{
    store.handleSnapshot(snap({{QStringLiteral("curl"), 20, 7, 3}}));
    store.flush();
    store.handleSnapshot(snap({{QStringLiteral("curl"), 20, 5, 5}, {QStringLiteral("Google Chrome"), 10, 1, 1}}));
    const int before = liveAppsChanges;

    // Ignoring removes curl from the live list and from pending, notifies once, and saves the key
    // list to the settings file, which is checked by reopening it.
    store.setIgnored(true, QStringLiteral("curl"));
    EXPECT_EQ(liveIds(), QStringList {QStringLiteral("com.google.Chrome")});
    EXPECT_EQ(liveAppsChanges, before + 1);
    EXPECT_FALSE(store.pendingByApp().contains(QStringLiteral("curl")));
    EXPECT_EQ(store.ignoredAppKeyList(), QStringList {QStringLiteral("curl")});
    EXPECT_EQ(JsonFileKeyValueStore(defaults.path()).value(QStringLiteral("ignoredAppKeys")),
              QVariant(QVariantList {QStringLiteral("curl")}));

    // Once curl is ignored, its later samples are skipped entirely.
    store.handleSnapshot(snap({{QStringLiteral("curl"), 20, 9, 9}}));
    EXPECT_TRUE(store.liveApps().isEmpty());
    EXPECT_FALSE(store.pendingByApp().contains(QStringLiteral("curl")));
    // What was stored before stays.
    EXPECT_EQ(store.topAppsToday(10), (QList<AppUsageTotal> {{QStringLiteral("curl"), std::nullopt, 7, 3}}));

    // The list survives a restart.
    AppUsageStore restarted {database, defaults, clock, source, resolver, 20, 90, 30};
    // A new store reads the ignore list back from the same settings.
    EXPECT_TRUE(restarted.isIgnored(QStringLiteral("curl")));

    store.setIgnored(false, QStringLiteral("curl"));
    EXPECT_TRUE(store.ignoredAppKeys().isEmpty());
    // After un-ignoring, curl is counted again from zero; the 5/5 pending before the ignore was
    // dropped, so only 2 is pending.
    store.handleSnapshot(snap({{QStringLiteral("curl"), 20, 2, 2}}));
    EXPECT_EQ(store.pendingByApp().value(QStringLiteral("curl")).download, 2u);
}

TEST_F(AppUsageStoreTest, StartSamplesAtOnceAndRunsBothTimers)
{
    // Before start the monitor is idle and no flush timer exists.
    EXPECT_FALSE(store.monitor().isRunning());
    EXPECT_EQ(store.monitor().interval(), 90);
    EXPECT_EQ(store.foregroundSampleInterval(), 20);
    EXPECT_EQ(store.backgroundSampleInterval(), 90);
    EXPECT_EQ(store.flushTimer(), nullptr);

    store.start();
    EXPECT_TRUE(store.monitor().isRunning());
    ASSERT_NE(store.monitor().timer(), nullptr);
    // Intervals given in seconds become milliseconds on the timers: 90 becomes 90000 and 30
    // becomes 30000.
    EXPECT_EQ(store.monitor().timer()->interval(), 90000);
    ASSERT_NE(store.flushTimer(), nullptr);
    EXPECT_EQ(store.flushTimer()->interval(), 30000);
    // The first sample arrives through the event loop, so the test processes events until the live
    // list fills.
    ASSERT_TRUE(processEventsUntil([&] { return !store.liveApps().isEmpty(); }));
    EXPECT_EQ(liveIds(), QStringList {QStringLiteral("curl")});
    // Applications were looked up for the snapshot's processes only, off the main thread.
    EXPECT_EQ(workspace.askedPids, QList<std::int32_t> {20});
    // The application lookup ran on another thread than the test's.
    EXPECT_NE(workspace.askedOn, QThread::currentThread());

    store.start();
    // Calling start again leaves exactly one QTimer directly owned by the store.
    EXPECT_EQ(store.findChildren<QTimer *>(Qt::FindDirectChildrenOnly).size(), 1);

    store.monitor().stop();
    store.stopFlushTimer();
    EXPECT_EQ(store.flushTimer(), nullptr);
    EXPECT_FALSE(store.monitor().isRunning());
    // Stopping keeps the last published live list.
    EXPECT_EQ(liveIds(), QStringList {QStringLiteral("curl")}); // kept while stopped
}

TEST_F(AppUsageStoreTest, UnreadableIgnoreListStartsEmpty)
{
    // A single string where a list is expected is treated as unreadable, so the new store starts
    // with no ignored keys.
    defaults.setValue(QStringLiteral("ignoredAppKeys"), QStringLiteral("curl"));
    AppUsageStore other {database, defaults, clock, source, resolver, 20, 90, 30};
    EXPECT_TRUE(other.ignoredAppKeys().isEmpty());
}

} // namespace

TEST_F(AppUsageStoreTest, FailedFlushKeepsEveryAppsBytesForTheNextOne)
{
    const QString path = home.file(QStringLiteral("usage.sqlite3"));
    store.handleSnapshot(snap({{QStringLiteral("Google Chrome"), 10, 100, 10}, {QStringLiteral("curl"), 20, 7, 3}}));

    // Another process holds the database for longer than the busy wait.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
    // The exclusive transaction holds the lock, so this flush fails and both apps stay pending.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    store.flush();
    EXPECT_EQ(store.pendingByApp().size(), 2);
    // Once the lock is released, the next flush writes exactly the first snapshot's 100/10 and
    // 7/3, so nothing was lost or counted twice.
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    store.flush();
    EXPECT_TRUE(store.pendingByApp().isEmpty());
    EXPECT_EQ(rowsOf(path, "app_daily_totals", "date"),
              (QList<AppRow> {{QStringLiteral("2024-03-07"), QStringLiteral("Google Chrome"), QStringLiteral("com.google.Chrome"), 100, 10},
                              {QStringLiteral("2024-03-07"), QStringLiteral("curl"), std::nullopt, 7, 3}}));
}

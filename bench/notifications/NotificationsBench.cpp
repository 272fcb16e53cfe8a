// Cost of one insight evaluation's context and rules on five years of 30-second samples
// with 200 applications, and of the alert engine's reaction to one sampler tick.
#include "notifications/AlertEngine.h"
#include "notifications/InsightContext.h"
#include "notifications/InsightEvaluators.h"
#include "notifications/NotificationPreferences.h"
#include "platform/Clock.h"
#include "platform/LoginItem.h"
#include "platform/NotificationCenter.h"
#include "platform/linux/JsonFileKeyValueStore.h"
#include "usage/AppSettings.h"
#include "apps/AppUsageTables.h"
#include "storage/SqliteConnection.h"
#include "usage/UsageTables.h"

#include "HistoryFixture.h"
#include "usage/UsageStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>

using namespace brimly;

namespace {

// Seconds in one day, used to step back whole days from the evaluation time when building day
// keys.
constexpr std::int64_t kDay = 86'400;
constexpr int kYears = 5;
constexpr int kApps = 200;

// 08:00 local time on a day late in 2025: the overnight window has closed, so the context
// measures it too.
std::int64_t evaluationTime()
{
    // Built in the local time zone, so the epoch value, and with it every day key derived from it,
    // depends on the machine's zone setting.
    return QDateTime(QDate(2025, 12, 4), QTime(8, 0)).toSecsSinceEpoch();
}

// Every reader of this clock sees the same instant, so each iteration measures identical day and
// window boundaries.
class FixedClock final : public Clock {
public:
    std::int64_t now() const override { return evaluationTime(); }
};

// Builds (once) five years of samples every 30 s up to the evaluation time, their daily and
// monthly totals, and 200 applications' totals for each of the last 60 days.
QString benchDatabase()
{
    // The callback adds 60 × 200 = 12,000 application rows on top of the sample history; day 0 is
    // the evaluation day itself.
    return bench::historyDatabase(QStringLiteral("brimly-notifications-bench-5y"), kYears, evaluationTime(), [](sqlite3 *db) {
        const std::int64_t end = evaluationTime();
        sqlite3_stmt *app = nullptr;
        // One prepared statement is reused for every row: bound, stepped, then reset.
        sqlite3_prepare_v2(db, "INSERT INTO app_daily_totals (date, app_name, bundle_id, download_bytes, upload_bytes) VALUES (?, ?, ?, ?, ?)",
                           -1, &app, nullptr);
        for (int day = 0; day < 60; ++day) {
            const QByteArray date = UsageTables::dayKey(end - day * kDay).toLatin1();
            for (int i = 0; i < kApps; ++i) {
                const QByteArray name = "Application " + QByteArray::number(i);
                const QByteArray bundle = "org.example.app" + QByteArray::number(i);
                // SQLITE_TRANSIENT makes SQLite copy the text, because the name and bundle buffers
                // are destroyed at the end of each inner iteration.
                sqlite3_bind_text(app, 1, date.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(app, 2, name.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(app, 3, bundle.constData(), -1, SQLITE_TRANSIENT);
                // The download figure varies with both app and day, e.g. app 2 on day 1 gives 2 ×
                // 7919 + 31 = 15,869 bytes; the upload figure depends on the app only, 7,142 for
                // app 2.
                sqlite3_bind_int64(app, 4, (i * 7919 + day * 31) % 100'000'000);
                sqlite3_bind_int64(app, 5, (i * 3571) % 10'000'000);
                sqlite3_step(app);
                // Reset returns the statement to its start so the next bindings can run it again.
                sqlite3_reset(app);
            }
        }
        sqlite3_finalize(app);
    });
}

// DoNotOptimize keeps each rule's result live so the evaluation cannot be dropped as unused.
void runAllRules(const InsightContext &context)
{
    for (const InsightEvaluators::Rule &rule : InsightEvaluators::rules())
        benchmark::DoNotOptimize(rule.evaluate(context));
}

// Deterministic from the index, so calling it twice for the same i yields the same device id used
// as the map key below.
TrustedPeer peer(int i)
{
    TrustedPeer p;
    p.deviceId = QStringLiteral("peer-%1").arg(i);
    p.deviceName = QStringLiteral("Device %1").arg(i);
    return p;
}

void BM_BuildContextAndAllRules(benchmark::State &state)
{
    QTemporaryDir dir;
    SqliteConnection connection(benchDatabase());
    UsageTables database(connection);
    AppUsageTables appTables(connection);
    JsonFileKeyValueStore defaults(dir.filePath(QStringLiteral("settings.json")));
    NotificationPreferences preferences(defaults);
    FixedClock clock;
    PeerUsageSnapshot peers;
    // Three peers, each filed under today's day key with two fixed byte counts.
    for (int i = 0; i < 3; ++i) {
        peers.peers.append(peer(i));
        peers.peerUsageToday.insert(peer(i).deviceId, {peer(i).deviceId, UsageTables::dayKey(clock.now()), 300'000'000, 20'000'000});
    }
    // The builder reads the usage tables and preferences itself; the callbacks supply a constant
    // 1,500,000,000, today's top applications limited as asked, a copy of the peer snapshot and
    // the device name "Desk".
    InsightContextBuilder builder(
        database, preferences, defaults, clock,
        {[] { return std::uint64_t(1'500'000'000); },
         [&](int limit) {
             return appTables.topApps(TotalsPeriod::Day,
                                     UsageTables::dayKey(clock.now()), limit);
         },
         [&] { return std::optional<PeerUsageSnapshot>(peers); }, QStringLiteral("Desk")});
    // Each iteration builds a fresh context, database reads included, before running the rules, so
    // both costs are timed together.
    for (auto _ : state)
        runAllRules(builder.buildContext());
}
BENCHMARK(BM_BuildContextAndAllRules)->Unit(benchmark::kMillisecond);

void BM_AllRulesOnABuiltContext(benchmark::State &state)
{
    // Filled by hand with no database, so only the rules' own cost is timed.
    InsightContext context;
    context.now = evaluationTime();
    context.dayKey = UsageTables::dayKey(context.now);
    // 61 entries from 60 days ago to today: the oldest holds 400,000,000 + 60 × 1,000,003 =
    // 460,000,180 bytes, today 400,000,000.
    for (int day = 60; day >= 0; --day)
        context.recentDaily.append({UsageTables::dayKey(context.now - day * kDay), std::uint64_t(400'000'000 + day * 1'000'003)});
    context.todayCombinedBytes = 300'000'000;
    context.devices = {{"Desk", 300'000'000, true}, {"Phone", 100'000'000, false}};
    // 480 minutes matches the 08:00 evaluation time.
    context.minutesElapsedToday = 480;
    context.recentWindowBytes = 20'000'000;
    context.overnightWindowBytes = 50'000'000;
    context.overnightBaselineAverage = 40'000'000;
    context.topAppToday = TopApp {"Application 1", 90'000'000};
    for (auto _ : state)
        runAllRules(context);
}
BENCHMARK(BM_AllRulesOnABuiltContext)->Unit(benchmark::kMicrosecond);

// Stubs: no interface counters, an unregistered login item, and a notification center that reports
// itself reachable but discards requests and never calls back.
class NoCounters final : public InterfaceCounterReader {
public:
    QList<InterfaceCounters> readCounters() override { return {}; }
};

class NoLoginItem final : public LoginItem {
public:
    Status status() const override { return Status::NotRegistered; }
    bool registerItem(QString *) override { return true; }
    bool unregisterItem(QString *) override { return true; }
};

class SilentCenter final : public NotificationCenter {
public:
    bool isReachable() const override { return true; }
    void add(const NotificationRequest &, Completion) override {}
    void getSettings(std::function<void(const NotificationSettings &)>) override {}
};

// What one sampler tick costs the alert engine: both observations run, nothing is crossed.
void BM_AlertEngineTick(benchmark::State &state)
{
    QTemporaryDir dir;
    SqliteConnection connection(dir.filePath(QStringLiteral("usage.sqlite3")));
    UsageTables database(connection);
    NoCounters counters;
    FixedClock clock;
    UsageStore usage(database, counters, clock);
    usage.stopTimers();
    JsonFileKeyValueStore defaults(dir.filePath(QStringLiteral("settings.json")));
    NoLoginItem loginItem;
    AppSettings settings(defaults, loginItem);
    settings.setSpeedAlertMbps(500);
    SilentCenter center;
    std::optional<AlertEngine> engine;
    // With argument 0 no engine exists, so the loop times bare signal emission; the difference
    // from argument 1 is the engine's reaction.
    if (state.range(0))
        engine.emplace(usage, settings, center, clock);
    for (auto _ : state) {
        Q_EMIT usage.todayUploadChanged();
        Q_EMIT usage.currentUploadRateChanged();
    }
    state.SetLabel(state.range(0) ? "with the alert engine" : "signals only");
}
BENCHMARK(BM_AlertEngineTick)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    // Built before any benchmark runs, so the one-time database creation stays outside the timed
    // loops and its size can be reported.
    const QString path = benchDatabase();
    std::printf("database: 5 years of 30 s samples and %d applications, %.1f MB\n", kApps,
                QFileInfo(path).size() / 1048576.0);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}

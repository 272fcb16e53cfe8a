// Cost of the dashboard's data plan figures on five years of 30-second samples: the cycle's
// stored days read afresh (as after a new day or a changed plan), and the figures from the
// days already read (as on every sample while traffic flows).
#include "platform/Clock.h"
#include "platform/linux/JsonFileKeyValueStore.h"
#include "usage/AppSettings.h"
#include "usage/DataPlanTracker.h"
#include "storage/SqliteConnection.h"
#include "usage/UsageTables.h"
#include "usage/UsageStore.h"

#include "HistoryFixture.h"
#include "support/FakeCounters.h"
#include "support/FakeLoginItem.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace brimly;

namespace {

constexpr std::int64_t kEnd = 1'765'000'000; // late 2025, as the other history benchmarks

class FixedClock final : public Clock {
public:
    std::int64_t now() const override { return kEnd; }
};

// A 100 GB plan that resets on the 20th: a cycle of about a month and a half of it gone.
struct PlanRig {
    PlanRig()
        : connection(bench::historyDatabase(QStringLiteral("brimly-bench-5y"), 5, kEnd))
        , database(connection)
        , defaults(dir.filePath(QStringLiteral("settings.json")))
        , settings(defaults, login)
        , usage(database, counters, clock)
        , tracker(settings, usage, clock)
    {
        usage.stopTimers();
        settings.setPlanEnabled(true);
        settings.setPlanAllowanceGB(100);
        settings.setPlanResetDay(20);
    }

    QTemporaryDir dir;
    FixedClock clock;
    test::FakeCounters counters;
    test::FakeLoginItem login;
    SqliteConnection connection;
    UsageTables database;
    JsonFileKeyValueStore defaults;
    AppSettings settings;
    UsageStore usage;
    DataPlanTracker tracker;
};

PlanRig &rig()
{
    static PlanRig instance;
    return instance;
}

QString cardTexts(const DataPlanStatus &status)
{
    return DataPlan::usedText(status) + DataPlan::daysLeftText(status.daysLeft) + DataPlan::projectionText(status)
        + DataPlan::remainingText(status);
}

void BM_DataPlanFiguresFromTheDatabase(benchmark::State &state)
{
    PlanRig &r = rig();
    for (auto _ : state) {
        r.tracker.invalidate();
        const std::optional<DataPlanStatus> status = r.tracker.status();
        benchmark::DoNotOptimize(cardTexts(*status));
    }
    state.counters["cycleDays"] = r.tracker.status()->cycle.days();
}
BENCHMARK(BM_DataPlanFiguresFromTheDatabase)->Unit(benchmark::kMicrosecond);

void BM_DataPlanFiguresFromReadDays(benchmark::State &state)
{
    PlanRig &r = rig();
    for (auto _ : state) {
        const std::optional<DataPlanStatus> status = r.tracker.status();
        benchmark::DoNotOptimize(cardTexts(*status));
    }
}
BENCHMARK(BM_DataPlanFiguresFromReadDays)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}

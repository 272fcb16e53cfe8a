// What the shell adds to the UI thread: the dashboard's 15-second refresh on a month of
// samples, and the tray item's share of each 2-second sample.
#include "platform/Clock.h"
#include "platform/InterfaceCounterReader.h"
#include "platform/LoginItem.h"
#include "platform/linux/JsonFileKeyValueStore.h"
#include "ui/AppIconCache.h"
#include "platform/linux/ProcNetDevReader.h"
#include "ui/DashboardViewModel.h"
#include "ui/DataPlanCardModel.h"
#include "usage/DataPlanTracker.h"
#include "ui/MenuBarLabel.h"
#include "usage/NetworkByteCounter.h"
#include "usage/AppSettings.h"
#include "support/TestDatabase.h"
#include "usage/UsageStore.h"

#include "support/SampleUsage.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace brimly;

namespace {

class NoCounters final : public InterfaceCounterReader {
public:
    QList<InterfaceCounters> readCounters() override { return {}; }
};

struct Fixture {
    QTemporaryDir dir;
    test::TestDatabase database {dir.filePath(QStringLiteral("usage.sqlite3"))};
    NoCounters counters;
    JsonFileKeyValueStore defaults {dir.filePath(QStringLiteral("settings.json"))};
    test::FakeLoginItem login;
    AppSettings settings {defaults, login};
    std::unique_ptr<UsageStore> usage;
    std::unique_ptr<DataPlanTracker> planTracker;
    std::unique_ptr<DataPlanCardModel> plan;

    Fixture()
    {
        // A month of 30-second flushes, as a busy machine leaves them.
        const std::int64_t now = SystemClock::instance().now();
        for (std::int64_t t = now - 30LL * 86400; t < now; t += 30)
            database.recordSample(t, QStringLiteral("combined"), 1000 + t % 7919, 100 + t % 911);
        usage = std::make_unique<UsageStore>(database, counters, SystemClock::instance());
        usage->stopTimers();
        planTracker = std::make_unique<DataPlanTracker>(settings, *usage, SystemClock::instance());
        plan = std::make_unique<DataPlanCardModel>(*planTracker);
    }
};

void BM_DashboardRefresh(benchmark::State &state)
{
    static Fixture fixture;
    DashboardViewModel model(*fixture.usage, fixture.settings, fixture.database, nullptr,
                             SystemClock::instance(), *fixture.plan, std::make_shared<AppIconCache>(), {});
    for (auto _ : state) {
        model.refresh();
        benchmark::DoNotOptimize(model.hourlyBars());
    }
}
BENCHMARK(BM_DashboardRefresh)->Unit(benchmark::kMillisecond);

// Counters that grow by a different amount each reading, so every sample changes the rates.
class GrowingCounters final : public InterfaceCounterReader {
public:
    QList<InterfaceCounters> readCounters() override
    {
        m_received += 1000 + (m_step * 7919) % 900000;
        m_sent += 100 + (m_step * 911) % 90000;
        ++m_step;
        return {{QStringLiteral("eth0"), m_received, m_sent}};
    }

private:
    quint64 m_received = 0, m_sent = 0, m_step = 0;
};

// One sample with the machine's real counters (the store's own cost), with and without the tray
// item following it; the difference is the tray item's share.
void runSamples(benchmark::State &state, UsageTables &database, InterfaceCounterReader &counters)
{
    UsageStore usage(database, counters, SystemClock::instance());
    usage.stopTimers();
    std::unique_ptr<MenuBarLabel> label;
    if (state.range(0))
        label = std::make_unique<MenuBarLabel>(usage);
    for (auto _ : state) {
        usage.tick();
        QCoreApplication::processEvents();
    }
}

void BM_SampleRealCounters(benchmark::State &state)
{
    static Fixture fixture;
    ProcNetDevReader proc;
    NetworkByteCounter counter(proc);
    runSamples(state, fixture.database, counter);
}
BENCHMARK(BM_SampleRealCounters)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Worst case for the tray item: the rates change on every sample.
void BM_SampleChangingRates(benchmark::State &state)
{
    static Fixture fixture;
    GrowingCounters counters;
    runSamples(state, fixture.database, counters);
}
BENCHMARK(BM_SampleChangingRates)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

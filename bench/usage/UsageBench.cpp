// Costs of the sampler's tick and flush, and of the history queries on five years of
// 30-second samples (about 5.3 million rows).
#include "platform/Clock.h"
#include "platform/linux/NetlinkCounterReader.h"
#include "platform/linux/ProcNetDevReader.h"
#include "storage/SqliteConnection.h"
#include "usage/UsageTables.h"
#include "usage/NetworkByteCounter.h"
#include "usage/UsageStore.h"

#include "HistoryFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <ctime>

using namespace brimly;

// Heap allocations made by the code under measurement (glibc's allocator is interposed).
static std::atomic<long long> g_allocations {0};
// Each interposed allocator function bumps the counter and then calls glibc's own internal entry
// point directly, so counting never re-enters the interposed function. The count is relaxed
// because only the running total is read, never ordered against other memory.
extern "C" void *__libc_malloc(std::size_t);
extern "C" void *__libc_realloc(void *, std::size_t);
extern "C" void *__libc_calloc(std::size_t, std::size_t);
extern "C" void *malloc(std::size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
// Every realloc call counts as one allocation, whatever its size, including calls that shrink or
// move a block.
extern "C" void *realloc(void *p, std::size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
extern "C" void *calloc(std::size_t count, std::size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, n);
}

namespace {

// Reports the allocations per iteration of the loop that ran since `before`.
void reportAllocations(benchmark::State &state, long long before)
{
    // kAvgIterations divides the total by the iteration count: 3000 allocations over 1000 ticks
    // reports 3. The counter is process-wide, so anything else that allocates during the loop is
    // counted too.
    state.counters["allocs/iter"] = benchmark::Counter(static_cast<double>(g_allocations.load() - before),
                                                       benchmark::Counter::kAvgIterations);
}

constexpr std::int64_t kYear = 365 * 86400;
constexpr std::int64_t kEnd = 1'765'000'000; // late 2025

// The database is named after its span. The 5-year one is "brimly-bench-5y", the same name and end
// time that DataPlanBench passes.
QString historyDatabase(int years)
{
    return bench::historyDatabase(QStringLiteral("brimly-bench-%1y").arg(years), years, kEnd);
}

class FixedClock final : public Clock {
public:
    std::int64_t now() const override { return m_now; }
    std::int64_t m_now = kEnd;
};

// One sample through the given reader of every interface (netlink link dump or /proc/net/dev).
template <typename Reader>
void BM_Tick(benchmark::State &state)
{
    // A fresh temporary database for each run, so earlier runs' rows do not change the cost of the
    // ticks.
    QTemporaryDir dir;
    SqliteConnection connection(dir.filePath(QStringLiteral("usage.sqlite3")));
    UsageTables db(connection);
    Reader all;
    NetworkByteCounter counter(all);
    UsageStore store(db, counter, SystemClock::instance());
    // Timers are stopped so that only the explicit ticks below sample. The single tick before
    // `before` is taken keeps the first reading's one-off work out of both the timing and the
    // allocation count.
    store.stopTimers();
    store.tick();
    const long long before = g_allocations.load();
    for (auto _ : state)
        store.tick();
    reportAllocations(state, before);
}
BENCHMARK(BM_Tick<NetlinkCounterReader>);
BENCHMARK(BM_Tick<ProcNetDevReader>);

template <typename Reader>
void BM_ReadCounters(benchmark::State &state)
{
    Reader all;
    NetworkByteCounter counter(all);
    // A warm-up read, so the reported allocations are those of a steady-state read.
    counter.readCounters();
    const long long before = g_allocations.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(counter.readCounters());
    reportAllocations(state, before);
}
BENCHMARK(BM_ReadCounters<NetlinkCounterReader>);
BENCHMARK(BM_ReadCounters<ProcNetDevReader>);

void BM_Flush(benchmark::State &state)
{
    QTemporaryDir dir;
    SqliteConnection connection(dir.filePath(QStringLiteral("usage.sqlite3")));
    UsageTables db(connection);
    // The time advances 30 s per iteration, so each sample lands at a new timestamp as successive
    // flushes do.
    std::int64_t t = kEnd;
    for (auto _ : state) {
        // One flush = one recordSample transaction (the store's flush adds only bookkeeping).
        db.recordSample(t, QStringLiteral("combined"), 123456, 7890);
        t += 30;
    }
}
BENCHMARK(BM_Flush);

class History : public benchmark::Fixture {
public:
    void SetUp(const benchmark::State &) override
    {
        // SetUp runs before every History benchmark. The static members and the null check open
        // the 5-year database once and share it among all four.
        if (!db) {
            connection = std::make_unique<SqliteConnection>(historyDatabase(5));
            db = std::make_unique<UsageTables>(*connection);
        }
    }
    static std::unique_ptr<SqliteConnection> connection;
    static std::unique_ptr<UsageTables> db;
};
std::unique_ptr<SqliteConnection> History::connection;
std::unique_ptr<UsageTables> History::db;

BENCHMARK_F(History, HourlyTotals24)(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(db->hourlyTotals(24, kEnd));
}

BENCHMARK_F(History, RecentDailyTotals60)(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(db->recentDailyTotals(60));
}

BENCHMARK_F(History, BytesInRange15Minutes)(benchmark::State &state)
{
    // A 900-second window ending at kEnd holds 30 slots of 30 seconds.
    for (auto _ : state)
        benchmark::DoNotOptimize(db->bytesInRange(kEnd - 900, kEnd));
}

BENCHMARK_F(History, AllDailyTotals)(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(db->allDailyTotals());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    // Both databases are built before any benchmark runs, so their creation is never timed. The
    // printed sizes are the files' bytes divided by 1048576, giving MiB.
    const QString oneYear = historyDatabase(1);
    const QString fiveYears = historyDatabase(5);
    std::printf("database size: 1 year of 30 s samples = %.1f MB, 5 years = %.1f MB\n",
                QFileInfo(oneYear).size() / 1048576.0, QFileInfo(fiveYears).size() / 1048576.0);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}

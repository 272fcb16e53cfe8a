// Cost of one router poll: the request to a loopback router, reading its answer, the counter
// engine, the stored sample and the reconciliation row. The router runs on its own thread.
#include "platform/Clock.h"
#include "router/RouterMonitor.h"
#include "router/ZTEProviderX20.h"
#include "router/ZTEResponse.h"
#include "router/RouterTestSupport.h"
#include "support/FakeZteRouter.h"
#include "support/TaskAwait.h"
#include "router/RouterTables.h"
#include "storage/SqliteConnection.h"
#include "usage/UsageTables.h"
#include "usage/UsageStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <vector>

using namespace brimly;

namespace {

class RouterOnThread {
public:
    RouterOnThread()
    {
        m_router.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(&m_router, [this] {
            m_router.listen();
            m_router.setCounters(1000, 200, 5000);
            pthread_getcpuclockid(pthread_self(), &m_cpuClock);
        }, Qt::BlockingQueuedConnection);
    }
    ~RouterOnThread()
    {
        QMetaObject::invokeMethod(&m_router, [this] { m_router.close(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    QString address() const { return m_router.address(); }
    void grow() { QMetaObject::invokeMethod(&m_router, [this] { m_router.setCounters(m_next += 1, 200, 5000); }); }
    // CPU time the router's thread has used, in milliseconds.
    double cpuMs() const { return cpuMilliseconds(m_cpuClock); }

    static double cpuMilliseconds(clockid_t clock)
    {
        timespec t {};
        clock_gettime(clock, &t);
        return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
    }

private:
    QThread m_thread;
    clockid_t m_cpuClock = CLOCK_THREAD_CPUTIME_ID;
    test::FakeZteRouter m_router;
    double m_next = 1000;
};

struct PollSetup {
    QTemporaryDir dir;
    SqliteConnection connection {dir.filePath(QStringLiteral("usage.db"))};
    UsageTables usageTables {connection};
    RouterTables database {connection};
    test::NoCounters counters;
    UsageStore usage {usageTables, counters, SystemClock::instance()};
    RouterOnThread router;
    ZTEProviderX20 provider {router.address(), QStringLiteral("admin-secret"), SystemClock::instance()};
    RouterMonitor monitor {database, usage, provider, SystemClock::instance()};

    PollSetup()
    {
        usage.stopTimers();
        test::await(provider.login());
        // The first reading of a run only sets the baseline.
        monitor.handleSample(test::await(provider.pollLiveTraffic()));
    }
};

void BM_PollHandleStoreReconcile(benchmark::State &state)
{
    PollSetup setup;
    for (auto _ : state) {
        setup.router.grow();
        setup.monitor.handleSample(test::await(setup.provider.pollLiveTraffic()));
    }
    if (setup.monitor.todayDownload() == 0)
        state.SkipWithError("no traffic counted");
}
// process_time: both threads (the fake router's and this one); without it only
// this thread, where the application's own poll work runs.
BENCHMARK(BM_PollHandleStoreReconcile)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PollHandleStoreReconcile)->Unit(benchmark::kMicrosecond);

void BM_HandleStoreReconcile(benchmark::State &state)
{
    PollSetup setup;
    std::uint64_t download = 1 << 20;
    for (auto _ : state)
        setup.monitor.handleSample({1'765'000'000, download += 4096, 1 << 20, 5 << 20});
}
BENCHMARK(BM_HandleStoreReconcile)->Unit(benchmark::kMicrosecond);

// The monitor's own loop as a running instance makes it: one poll every `pause` ms, so every
// wake-up finds the caches gone cold (at 0 they stay hot), with the connection handling of a
// real run. Manual time is this process's CPU per poll, the fake router's thread left out.
void BM_MonitorLoop(benchmark::State &state)
{
    const std::chrono::milliseconds pause(state.range(0));
    QTemporaryDir dir;
    SqliteConnection connection(dir.filePath(QStringLiteral("usage.db")));
    UsageTables usageTables(connection);
    RouterTables database(connection);
    test::NoCounters counters;
    UsageStore usage(usageTables, counters, SystemClock::instance());
    usage.stopTimers();
    RouterOnThread router;
    ZTEProviderX20 provider(router.address(), QStringLiteral("admin-secret"), SystemClock::instance());
    RouterMonitor monitor(database, usage, provider, SystemClock::instance());
    RouterMonitor::Timing timing;
    timing.liveInterval = pause;
    // One quota request per ten polls, as in a running instance; none in the hot loop.
    timing.quotaInterval = pause.count() > 0 ? pause * 10 : std::chrono::milliseconds(3600000);
    monitor.setTiming(timing);

    int polls = 0;
    QEventLoop loop;
    QObject::connect(&monitor, &RouterMonitor::monthReconciliationChanged, &loop, [&] {
        ++polls;
        loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Waits without spinning: a busy wait would be counted as poll cost.
    const auto waitForPoll = [&] {
        const int target = polls + 1;
        limit.start(pause + std::chrono::milliseconds(10000));
        while (polls < target && limit.isActive())
            loop.exec();
        return polls >= target;
    };
    const auto appCpuMs = [&] { return RouterOnThread::cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID) - router.cpuMs(); };

    monitor.start();
    // Login and the first reading, which only sets the baseline.
    if (!waitForPoll()) {
        state.SkipWithError("the monitor never polled");
        return;
    }
    std::vector<double> samples;
    for (auto _ : state) {
        router.grow();
        const double cpu0 = appCpuMs();
        if (!waitForPoll()) {
            state.SkipWithError("a poll did not arrive");
            break;
        }
        const double cpu = appCpuMs() - cpu0;
        samples.push_back(cpu);
        state.SetIterationTime(cpu / 1000);
    }
    monitor.stop();
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        state.counters["median_ms"] = samples[samples.size() / 2];
        state.counters["max_ms"] = samples.back();
    }
}
BENCHMARK(BM_MonitorLoop)->Arg(0)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MonitorLoop)->Arg(6000)->Iterations(10)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ParseLiveAnswer(benchmark::State &state)
{
    const QByteArray body = R"({"flow_dl": "1024.5", "flow_ul": 200, "mon_total_flow": "5000", "other": [1, 2, 3]})";
    for (auto _ : state)
        benchmark::DoNotOptimize(ZTEResponse::trafficSample(ZTEResponse::parseObject(body), 0));
}
BENCHMARK(BM_ParseLiveAnswer);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

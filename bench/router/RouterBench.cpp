// Cost of one router poll: the request to a loopback router, reading its answer, the counter
// engine, the stored sample and the reconciliation row. The router runs on its own thread.
#include "platform/Clock.h"
#include "router/RouterMonitor.h"
#include "router/ZTEProviderX20.h"
#include "router/ZTEResponse.h"
#include "router/RouterTestSupport.h"
#include "support/FakeZteRouter.h"
#include "support/TaskAwait.h"
#include "usage/Database.h"
#include "usage/UsageStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

using namespace brimly;

namespace {

class RouterOnThread {
public:
    RouterOnThread()
    {
        m_router.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(&m_router, [this] { m_router.listen(); m_router.setCounters(1000, 200, 5000); },
                                  Qt::BlockingQueuedConnection);
    }
    ~RouterOnThread()
    {
        QMetaObject::invokeMethod(&m_router, [this] { m_router.close(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    QString address() const { return m_router.address(); }
    void grow() { QMetaObject::invokeMethod(&m_router, [this] { m_router.setCounters(m_next += 1, 200, 5000); }); }

private:
    QThread m_thread;
    test::FakeZteRouter m_router;
    double m_next = 1000;
};

struct PollSetup {
    QTemporaryDir dir;
    Database database {dir.filePath(QStringLiteral("usage.db"))};
    test::NoCounters counters;
    UsageStore usage {database, counters, SystemClock::instance()};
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
// process_time: every thread (the router's, Qt's HTTP thread and this one); without it only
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

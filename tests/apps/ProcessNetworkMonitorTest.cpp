/*
 * Drives ProcessNetworkMonitor with GatedSource and Recorder. GatedSource is a
 * ProcessTrafficSource whose measure blocks until the test opens it or the run's stop token fires.
 * Recorder captures each snapshot handed to the monitor's handler. Tests pump the main event loop
 * with processEventsUntil. They check that measuring and app resolution run off the main thread
 * while reports arrive on it, that runs never overlap, and that empty results go unreported. They
 * also check that the baseline is forgotten after a stop and how the timer is created and
 * restarted.
 */
#include "apps/ProcessNetworkMonitor.h"

#include "Wait.h"

#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace brimly;
using brimly::test::processEventsUntil;

namespace {

// A source whose runs block until the test opens the gate (or the run is stopped).
class GatedSource final : public ProcessTrafficSource {
public:
    // Calls and the current thread are recorded under the mutex before blocking, so polling
    // calls() tells the test that the worker has entered measure. The wait overload that takes a
    // stop token belongs to condition_variable_any. It returns when the gate opens or a stop is
    // requested, and a stopped run hands back an empty reading.
    ProcessTrafficReading measure(std::stop_token stop) override
    {
        std::unique_lock lock(m_mutex);
        ++m_calls;
        // Stores how many forgetBaseline calls came in since the previous run, then resets the
        // count, so forgetsBeforeRun() holds one entry per run.
        m_forgetsBeforeRun.append(m_forgets);
        m_forgets = 0;
        m_thread = QThread::currentThread();
        m_changed.notify_all();
        std::condition_variable_any &cv = m_changed;
        cv.wait(lock, stop, [&] { return m_open; });
        if (!m_open)
            return {};
        // 20 becomes the reading's seconds, which the first test checks as snapshot.seconds.
        return {m_result, 20};
    }
    void forgetBaseline() override
    {
        std::lock_guard lock(m_mutex);
        ++m_forgets;
    }
    // How often the baseline was forgotten before each run.
    QList<int> forgetsBeforeRun()
    {
        std::lock_guard lock(m_mutex);
        return m_forgetsBeforeRun;
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void setResult(QList<ProcessNetworkSample> result)
    {
        std::lock_guard lock(m_mutex);
        m_result = std::move(result);
    }
    int calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    QThread *thread()
    {
        std::lock_guard lock(m_mutex);
        return m_thread;
    }

private:
    // One mutex guards every field, since measure runs on the monitor's worker thread while the
    // test reads and sets the fields from the main thread.
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    bool m_open = false;
    int m_calls = 0;
    int m_forgets = 0;
    QList<int> m_forgetsBeforeRun;
    QThread *m_thread = nullptr;
    QList<ProcessNetworkSample> m_result = {{QStringLiteral("curl"), 7, 100, 50}};
};

struct Recorder {
    int snapshots = 0;
    ProcessSnapshot last;
    QThread *thread = nullptr;
    // The handler records its thread, so tests can check that reports arrive on the main thread.
    ProcessNetworkMonitor::SnapshotHandler handler()
    {
        return [this](const ProcessSnapshot &snapshot) {
            ++snapshots;
            last = snapshot;
            thread = QThread::currentThread();
        };
    }
};

// A monitor whose source answers at once, reporting to a recorder.
struct OpenMonitor {
    // source is declared before monitor because members are built in declaration order and the
    // monitor is given the source. The 90 is the interval in seconds, which restartTimer turns
    // into 90000 ms.
    std::shared_ptr<GatedSource> source = std::make_shared<GatedSource>();
    ProcessNetworkMonitor monitor {source, 90};
    Recorder recorder;
    OpenMonitor()
    {
        source->open();
        monitor.setOnSnapshot(recorder.handler());
    }
};

TEST(ProcessNetworkMonitor, RunsOffTheMainThreadAndReportsOnIt)
{
    OpenMonitor m;
    auto &[source, monitor, recorder] = m;
    monitor.sampleOnce();
    // The snapshot reaches the handler only while the main thread processes events, hence the
    // polling loop.
    ASSERT_TRUE(processEventsUntil([&] { return recorder.snapshots == 1; }));
    EXPECT_NE(source->thread(), QThread::currentThread());
    EXPECT_EQ(recorder.thread, QThread::currentThread());
    EXPECT_EQ(recorder.last.samples, (QList<ProcessNetworkSample> {{QStringLiteral("curl"), 7, 100, 50}}));
    EXPECT_EQ(recorder.last.seconds, 20);
    EXPECT_TRUE(recorder.last.apps.isEmpty()); // no resolver set
    EXPECT_FALSE(monitor.isSampling());
}

TEST(ProcessNetworkMonitor, ResolverRunsOnTheWorkerAndItsAnswerTravelsWithTheSnapshot)
{
    OpenMonitor m;
    auto &[source, monitor, recorder] = m;
    QThread *resolvedOn = nullptr;
    monitor.setAppResolver([&](const QList<ProcessNetworkSample> &samples) {
        resolvedOn = QThread::currentThread();
        QList<ResolvedAppInfo> apps;
        for (const ProcessNetworkSample &sample : samples)
            apps.append(ResolvedAppInfo {sample.processName.toUpper(), QStringLiteral("org.example.Curl"), {}, {}});
        return apps;
    });
    monitor.sampleOnce();
    ASSERT_TRUE(processEventsUntil([&] { return recorder.snapshots == 1; }));
    EXPECT_NE(resolvedOn, QThread::currentThread());
    ASSERT_EQ(recorder.last.apps.size(), 1);
    EXPECT_EQ(recorder.last.apps[0].name, QStringLiteral("CURL"));
    EXPECT_EQ(recorder.last.apps[0].bundleID, QStringLiteral("org.example.Curl"));
}

TEST(ProcessNetworkMonitor, FirstRunAfterAStopStartsAfresh)
{
    OpenMonitor m;
    auto &[source, monitor, recorder] = m;
    monitor.setRunning(true);
    monitor.sampleOnce();
    ASSERT_TRUE(processEventsUntil([&] { return recorder.snapshots == 1; }));
    monitor.sampleOnce();
    ASSERT_TRUE(processEventsUntil([&] { return recorder.snapshots == 2; }));
    monitor.stop();
    monitor.setRunning(true);
    monitor.sampleOnce();
    ASSERT_TRUE(processEventsUntil([&] { return recorder.snapshots == 3; }));
    // The first setRunning(true) forgets nothing. After stop and another setRunning(true), the
    // source sees exactly one forgetBaseline before the third run.
    EXPECT_EQ(source->forgetsBeforeRun(), (QList<int> {0, 0, 1}));
}

TEST(ProcessNetworkMonitor, SampleOnceDuringARunDoesNothing)
{
    auto source = std::make_shared<GatedSource>();
    ProcessNetworkMonitor monitor(source, 90);
    Recorder recorder;
    monitor.setOnSnapshot(recorder.handler());
    monitor.sampleOnce();
    // Waiting for calls() == 1 makes sure the worker is blocked inside measure, so the next two
    // sampleOnce calls land during a run and must be ignored.
    ASSERT_TRUE(processEventsUntil([&] { return source->calls() == 1; }));
    EXPECT_TRUE(monitor.isSampling());
    monitor.sampleOnce();
    monitor.sampleOnce();
    source->open();
    ASSERT_TRUE(processEventsUntil([&] { return recorder.snapshots == 1; }));
    EXPECT_EQ(source->calls(), 1);

    monitor.sampleOnce(); // the run is over: a new one starts
    ASSERT_TRUE(processEventsUntil([&] { return recorder.snapshots == 2; }));
    EXPECT_EQ(source->calls(), 2);
}

TEST(ProcessNetworkMonitor, EmptyResultIsNotReported)
{
    auto source = std::make_shared<GatedSource>();
    source->setResult({});
    source->open();
    ProcessNetworkMonitor monitor(source, 90);
    Recorder recorder;
    monitor.setOnSnapshot(recorder.handler());
    monitor.sampleOnce();
    // After the run has ended, one more processEvents delivers any report already queued, so a
    // count of zero means none was sent.
    ASSERT_TRUE(processEventsUntil([&] { return source->calls() == 1 && !monitor.isSampling(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.snapshots, 0);
}

TEST(ProcessNetworkMonitor, StopEndsTheTimerButARunInProgressStillReports)
{
    auto source = std::make_shared<GatedSource>();
    ProcessNetworkMonitor monitor(source, 90);
    Recorder recorder;
    monitor.setOnSnapshot(recorder.handler());
    monitor.setRunning(true);
    // With a 90-second interval the timer cannot fire during the test, so only sampleOnce starts
    // the run.
    monitor.restartTimer();
    monitor.sampleOnce();
    ASSERT_TRUE(processEventsUntil([&] { return source->calls() == 1; }));
    monitor.stop();
    EXPECT_FALSE(monitor.isRunning());
    EXPECT_EQ(monitor.timer(), nullptr);
    source->open();
    EXPECT_TRUE(processEventsUntil([&] { return recorder.snapshots == 1; }));
}

TEST(ProcessNetworkMonitor, RestartTimerUsesTheCurrentIntervalAndDoesNotRunAtOnce)
{
    auto source = std::make_shared<GatedSource>();
    ProcessNetworkMonitor monitor(source, 90);
    EXPECT_EQ(monitor.timer(), nullptr);
    EXPECT_FALSE(monitor.isRunning());
    monitor.restartTimer();
    // The interval is kept in milliseconds: 90 s becomes 90000.
    EXPECT_EQ(monitor.timer()->interval(), 90000);
    monitor.setInterval(20);
    EXPECT_EQ(monitor.timer()->interval(), 90000); // only a restart applies it
    monitor.restartTimer();
    ASSERT_NE(monitor.timer(), nullptr);
    EXPECT_EQ(monitor.timer()->interval(), 20000);
    EXPECT_TRUE(monitor.timer()->isActive());
    // Restarting the timer does not sample right away, so the source has still not been called.
    QCoreApplication::processEvents();
    EXPECT_EQ(source->calls(), 0);
}

TEST(ProcessNetworkMonitor, TimerTicksStartRuns)
{
    auto source = std::make_shared<GatedSource>();
    source->open();
    // An interval of 0.02 s gives a 20 ms timer, so at least two ticks arrive within the wait.
    ProcessNetworkMonitor monitor(source, 0.02);
    Recorder recorder;
    monitor.setOnSnapshot(recorder.handler());
    monitor.restartTimer();
    EXPECT_TRUE(processEventsUntil([&] { return recorder.snapshots >= 2; }));
}

TEST(ProcessNetworkMonitor, DestroyedDuringARunStopsItWithoutReporting)
{
    auto source = std::make_shared<GatedSource>();
    Recorder recorder;
    {
        ProcessNetworkMonitor monitor(source, 90);
        monitor.setOnSnapshot(recorder.handler());
        // The gate is never opened, so this run can end only through its stop token.
        monitor.sampleOnce();
        ASSERT_TRUE(processEventsUntil([&] { return source->calls() == 1; }));
    }
    // Gives any report queued by the ended run a chance to arrive before counting.
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.snapshots, 0);
}

} // namespace

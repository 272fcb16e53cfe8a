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
    QList<ProcessNetworkSample> measure(std::stop_token stop) override
    {
        std::unique_lock lock(m_mutex);
        ++m_calls;
        m_thread = QThread::currentThread();
        m_changed.notify_all();
        std::condition_variable_any &cv = m_changed;
        cv.wait(lock, stop, [&] { return m_open; });
        if (!m_open)
            return {};
        return m_result;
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
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    bool m_open = false;
    int m_calls = 0;
    QThread *m_thread = nullptr;
    QList<ProcessNetworkSample> m_result = {{QStringLiteral("curl"), 7, 100, 50}};
};

struct Recorder {
    int snapshots = 0;
    QList<ProcessNetworkSample> last;
    QThread *thread = nullptr;
    ProcessNetworkMonitor::SnapshotHandler handler()
    {
        return [this](const QList<ProcessNetworkSample> &samples) {
            ++snapshots;
            last = samples;
            thread = QThread::currentThread();
        };
    }
};

TEST(ProcessNetworkMonitor, RunsOffTheMainThreadAndReportsOnIt)
{
    auto source = std::make_shared<GatedSource>();
    source->open();
    ProcessNetworkMonitor monitor(source, 90);
    Recorder recorder;
    monitor.setOnSnapshot(recorder.handler());
    monitor.sampleOnce();
    ASSERT_TRUE(processEventsUntil([&] { return recorder.snapshots == 1; }));
    EXPECT_NE(source->thread(), QThread::currentThread());
    EXPECT_EQ(recorder.thread, QThread::currentThread());
    EXPECT_EQ(recorder.last, (QList<ProcessNetworkSample> {{QStringLiteral("curl"), 7, 100, 50}}));
    EXPECT_FALSE(monitor.isSampling());
}

TEST(ProcessNetworkMonitor, SampleOnceDuringARunDoesNothing)
{
    auto source = std::make_shared<GatedSource>();
    ProcessNetworkMonitor monitor(source, 90);
    Recorder recorder;
    monitor.setOnSnapshot(recorder.handler());
    monitor.sampleOnce();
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
    EXPECT_EQ(monitor.timer()->interval(), 90000);
    monitor.setInterval(20);
    EXPECT_EQ(monitor.timer()->interval(), 90000); // only a restart applies it
    monitor.restartTimer();
    ASSERT_NE(monitor.timer(), nullptr);
    EXPECT_EQ(monitor.timer()->interval(), 20000);
    EXPECT_TRUE(monitor.timer()->isActive());
    QCoreApplication::processEvents();
    EXPECT_EQ(source->calls(), 0);
}

TEST(ProcessNetworkMonitor, TimerTicksStartRuns)
{
    auto source = std::make_shared<GatedSource>();
    source->open();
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
        monitor.sampleOnce();
        ASSERT_TRUE(processEventsUntil([&] { return source->calls() == 1; }));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.snapshots, 0);
}

} // namespace

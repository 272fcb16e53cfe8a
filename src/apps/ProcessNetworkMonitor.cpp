/*
 * Runs a ProcessTrafficSource on a background std::jthread, one run at a time, and posts each
 * non-empty result back to the monitor through a queued call. A QTimer drives sampleOnce. Each run
 * measures, optionally resolves applications, clears isSampling, then posts under the shared
 * mutex. Shared is held by both the monitor and the worker's lambda, so a worker can outlive the
 * monitor and finds owner cleared.
 */
#include "apps/ProcessNetworkMonitor.h"

#include <QMetaObject>

#include <atomic>
#include <mutex>

namespace brimly {

// What the worker thread shares with the monitor. The worker posts results only while the
// monitor is alive; a result posted just before the monitor dies is discarded with it.
struct ProcessNetworkMonitor::Shared {
    // Claimed by sampleOnce before a worker starts and cleared by the worker after measuring and
    // resolving, so at most one run is in flight.
    std::atomic<bool> isSampling {false};
    // Set by stop and consumed by the next worker, which then has the source forget its baseline.
    std::atomic<bool> stopped {false};
    AppResolver resolver;
    std::mutex mutex;
    // Read and cleared only under mutex, so a worker finishing after destruction posts nothing.
    ProcessNetworkMonitor *owner = nullptr;
};

ProcessNetworkMonitor::ProcessNetworkMonitor(std::shared_ptr<ProcessTrafficSource> source,
                                             double interval, QObject *parent)
    : QObject(parent)
    , m_source(std::move(source))
    , m_shared(std::make_shared<Shared>())
    , m_interval(interval)
{
    m_shared->owner = this;
}

ProcessNetworkMonitor::~ProcessNetworkMonitor()
{
    {
        // Clearing owner before joining means a worker waiting on the mutex finds null instead of
        // posting to a destroyed object.
        std::lock_guard lock(m_shared->mutex);
        m_shared->owner = nullptr;
    }
    // Sources return promptly once asked to stop.
    m_worker.request_stop();
    if (m_worker.joinable())
        m_worker.join();
}

void ProcessNetworkMonitor::setAppResolver(AppResolver resolver)
{
    m_shared->resolver = std::move(resolver);
}

bool ProcessNetworkMonitor::isSampling() const
{
    return m_shared->isSampling.load();
}

void ProcessNetworkMonitor::restartTimer()
{
    delete m_timer;
    m_timer = new QTimer(this);
    // Seconds to milliseconds with a 1 ms floor: 20 gives 20000, 0.0004 gives 1.
    m_timer->setInterval(std::max(1, static_cast<int>(m_interval * 1000.0)));
    connect(m_timer, &QTimer::timeout, this, &ProcessNetworkMonitor::sampleOnce);
    m_timer->start();
}

void ProcessNetworkMonitor::stop()
{
    m_isRunning = false;
    m_shared->stopped = true;
    // The QPointer reads null once the timer is deleted, so a second stop or a later restartTimer
    // deletes nothing.
    delete m_timer;
}

void ProcessNetworkMonitor::sampleOnce()
{
    // exchange(true) tests and claims the flag in one step, so overlapping timeouts cannot start
    // two workers.
    if (!m_source || m_shared->isSampling.exchange(true))
        return;
    // The previous worker has cleared isSampling, so it is at most posting its result.
    if (m_worker.joinable())
        m_worker.join();
    // The lambda holds its own shared_ptr copies of Shared and the source, so both stay alive for
    // the worker even if the monitor is destroyed meanwhile.
    m_worker = std::jthread([shared = m_shared, source = m_source](std::stop_token stop) {
        if (shared->stopped.exchange(false))
            source->forgetBaseline();
        ProcessTrafficReading reading = source->measure(stop);
        ProcessSnapshot snapshot {std::move(reading.samples), reading.seconds, {}};
        if (!snapshot.samples.isEmpty() && !stop.stop_requested() && shared->resolver)
            snapshot.apps = shared->resolver(snapshot.samples);
        // Cleared before posting, so the next sampleOnce's join waits only for the posting step.
        shared->isSampling = false;
        if (snapshot.samples.isEmpty() || stop.stop_requested())
            return;
        std::lock_guard lock(shared->mutex);
        if (ProcessNetworkMonitor *owner = shared->owner) {
            // The snapshot is moved into the lambda, and deliver runs later in the owner's thread
            // through the event loop.
            QMetaObject::invokeMethod(
                owner, [owner, snapshot = std::move(snapshot)] { owner->deliver(snapshot); },
                Qt::QueuedConnection);
        }
    });
}

void ProcessNetworkMonitor::deliver(const ProcessSnapshot &snapshot)
{
    if (m_onSnapshot)
        m_onSnapshot(snapshot);
}

} // namespace brimly

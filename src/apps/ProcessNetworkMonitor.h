#pragma once

#include "apps/AppUsageInfo.h"
#include "platform/ProcessTrafficSource.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <thread>

namespace brimly {

// One run's result as the owner receives it.
struct ProcessSnapshot {
    QList<ProcessNetworkSample> samples;
    double seconds = 1; // the interval the samples' bytes cover
    // The application of each sample, in the same order, when the monitor has a resolver;
    // empty otherwise.
    QList<ResolvedAppInfo> apps;
};

// Runs the process-traffic source every `interval` seconds on a worker thread, one run at a
// time, and hands non-empty results to `onSnapshot` on the main thread.
class ProcessNetworkMonitor : public QObject {
    Q_OBJECT
public:
    using SnapshotHandler = std::function<void(const ProcessSnapshot &)>;
    // Maps a run's samples to their applications; runs on the worker thread after each run.
    using AppResolver = std::function<QList<ResolvedAppInfo>(const QList<ProcessNetworkSample> &)>;

    ProcessNetworkMonitor(std::shared_ptr<ProcessTrafficSource> source, double interval,
                          QObject *parent = nullptr);
    ~ProcessNetworkMonitor() override;

    void setOnSnapshot(SnapshotHandler handler) { m_onSnapshot = std::move(handler); }
    // Set before the first run; the resolver must be safe to call from the worker thread.
    void setAppResolver(AppResolver resolver);

    double interval() const { return m_interval; }
    void setInterval(double seconds) { m_interval = seconds; }
    bool isRunning() const { return m_isRunning; }
    void setRunning(bool running) { m_isRunning = running; }
    bool isSampling() const;
    QTimer *timer() const { return m_timer; }

    // (Re)creates the repeating timer with the current interval; its first run is one
    // interval away.
    void restartTimer();
    // Starts one run now unless one is in progress.
    void sampleOnce();
    // Ends the timer. A run in progress still completes and still reports. The next run after
    // a stop starts afresh: what happened while stopped is not counted.
    void stop();

private:
    struct Shared;
    void deliver(const ProcessSnapshot &snapshot);

    std::shared_ptr<ProcessTrafficSource> m_source;
    std::shared_ptr<Shared> m_shared;
    SnapshotHandler m_onSnapshot;
    double m_interval;
    bool m_isRunning = false;
    QPointer<QTimer> m_timer;
    std::jthread m_worker;
};

} // namespace brimly

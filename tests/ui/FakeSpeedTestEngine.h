/*
 * Returns fixed latency and throughput results, and the chosen outcome decides whether the
 * download hangs for an hour or is slowed by 50 ms, or whether the upload throws a transfer
 * failure.
 */
#pragma once

#include "speedtest/SpeedTestEngine.h"
#include "speedtest/SpeedTestError.h"

#include <QCoroTimer>

#include <chrono>
#include <memory>

namespace brimly::test {

// An engine with fixed results, for screens: the network parts are tested on their own.
class FakeSpeedTestEngine final : public SpeedTestEngine {
public:
    enum class Outcome { succeed, hangInDownload, failUpload, slowDownload };

    explicit FakeSpeedTestEngine(Outcome outcome, double downloadMbps = 94.26)
        : m_outcome(outcome)
        , m_downloadMbps(downloadMbps)
    {
    }

    QCoro::Task<LatencyResult> measureLatency() override
    {
        co_return LatencyResult {{12, 30, 18, 25, 15}, 18};
    }

    QCoro::Task<ThroughputResult> measureDownload(ProgressHandler progress) override
    {
        // Progress is reported once before any wait, so a screen shows mid-test figures even when
        // the download then hangs.
        if (progress)
            progress({0.6, 9'000'000, 120.4});
        if (m_outcome == Outcome::hangInDownload)
            co_await QCoro::sleepFor(std::chrono::hours(1));
        if (m_outcome == Outcome::slowDownload)
            co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        co_return ThroughputResult {m_downloadMbps, 26'214'400, 2.4};
    }

    QCoro::Task<ThroughputResult> measureUpload(ProgressHandler progress) override
    {
        // Counted before the failure check, so a failing upload still counts as started.
        ++*uploadsStarted;
        if (m_outcome == Outcome::failUpload)
            throw SpeedTestError(SpeedTestError::Kind::transferFailed, QStringLiteral("Connection reset by peer"));
        if (progress)
            progress({0.6, 4'000'000, 50});
        co_return ThroughputResult {41.73, 26'214'400, 5.1};
    }

    // Only counts; it does not end the hour-long sleep.
    void cancel() override { ++*cancels; }

    // Shared counters let a test keep its own copy of the pointer and read the counts after the
    // engine itself is gone.
    std::shared_ptr<int> uploadsStarted = std::make_shared<int>(0);
    std::shared_ptr<int> cancels = std::make_shared<int>(0);

private:
    Outcome m_outcome;
    double m_downloadMbps;
};

} // namespace brimly::test

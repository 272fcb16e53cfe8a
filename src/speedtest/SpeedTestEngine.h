#pragma once

#include "speedtest/SpeedTestModels.h"

#include <QCoroTask>

#include <functional>

namespace brimly {

// What the speed-test screen and the terminal command drive. Every measurement throws
// SpeedTestError on failure.
class SpeedTestEngine {
public:
    using ProgressHandler = std::function<void(const ThroughputSample &)>;

    virtual ~SpeedTestEngine() = default;

    virtual QCoro::Task<LatencyResult> measureLatency() = 0;
    virtual QCoro::Task<ThroughputResult> measureDownload(ProgressHandler progress) = 0;
    virtual QCoro::Task<ThroughputResult> measureUpload(ProgressHandler progress) = 0;
    // Stops the measurement running now, which throws cancelled, and any later one.
    virtual void cancel() {}
};

} // namespace brimly

#pragma once

#include "speedtest/SpeedTestEngine.h"

#include <QString>

#include <functional>

namespace brimly {

struct SpeedTestResults {
    LatencyResult latency;
    ThroughputResult download;
    ThroughputResult upload;
};

// One whole test as the screen and the terminal command run it: latency, then download, then
// upload, one after another.
namespace SpeedTestRun {

enum class Step { latency, download, upload };

// What the user is told when any step fails.
QString failureMessage();

// onStep is called as each step begins, onProgress with the live samples of the transfers.
// Throws what the engine throws.
QCoro::Task<SpeedTestResults> run(SpeedTestEngine &engine, std::function<void(Step)> onStep,
                                  SpeedTestEngine::ProgressHandler onProgress);

} // namespace SpeedTestRun

} // namespace brimly

#include "speedtest/SpeedTestRun.h"

namespace brimly::SpeedTestRun {

QString failureMessage()
{
    return QStringLiteral("Couldn't complete the test. Check your connection and try again.");
}

QCoro::Task<SpeedTestResults> run(SpeedTestEngine &engine, std::function<void(Step)> onStep,
                                  SpeedTestEngine::ProgressHandler onProgress)
{
    // Each task is started in a statement of its own and awaited in the next: g++ 12 can destroy
    // the temporaries of a full-expression holding co_await twice.
    SpeedTestResults results;
    onStep(Step::latency);
    auto latency = engine.measureLatency();
    results.latency = co_await latency;
    onStep(Step::download);
    auto download = engine.measureDownload(onProgress);
    results.download = co_await download;
    onStep(Step::upload);
    auto upload = engine.measureUpload(onProgress);
    results.upload = co_await upload;
    co_return results;
}

} // namespace brimly::SpeedTestRun

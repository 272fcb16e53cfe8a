#include "speedtest/SpeedTestRun.h"

namespace brimly::SpeedTestRun {

QString failureMessage()
{
    return QStringLiteral("Couldn't complete the test. Check your connection and try again.");
}

QCoro::Task<SpeedTestResults> run(SpeedTestEngine &engine, std::function<void(Step)> onStep,
                                  SpeedTestEngine::ProgressHandler onProgress)
{
    SpeedTestResults results;
    onStep(Step::latency);
    results.latency = co_await engine.measureLatency();
    onStep(Step::download);
    results.download = co_await engine.measureDownload(onProgress);
    onStep(Step::upload);
    results.upload = co_await engine.measureUpload(onProgress);
    co_return results;
}

} // namespace brimly::SpeedTestRun

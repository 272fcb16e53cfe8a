/*
 * Runs one whole speed test from the command line and prints its results. run() makes a Qt core
 * application if none exists, then builds an engine from the fetched configuration inside a
 * coroutine. It drives SpeedTestRun::run through that engine while redrawing a progress line on
 * err, and blocks in QCoro::waitFor until the coroutine ends. cancel() reaches the running engine
 * through a pointer that the coroutine sets and clears, with a flag for a cancel that arrives
 * before the engine exists. Results go to out as text or JSON, and failures go to err.
 */
#include "speedtest/SpeedTestCommand.h"

#include "speedtest/HTTPSpeedTestEngine.h"
#include "speedtest/SpeedTestError.h"
#include "speedtest/SpeedTestRun.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QScopeGuard>

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

#include <unistd.h>

namespace brimly::SpeedTestCommand {

namespace {

// The keys are the ThroughputResult field names, and duration stays in seconds.
nlohmann::json throughputJson(const ThroughputResult &result)
{
    return {{"averageMbps", result.averageMbps},
            {"bytesTransferred", result.bytesTransferred},
            {"duration", result.duration}};
}

// Gives the phase label shown on the progress line; the final empty return is reached only for a
// value outside the enumeration.
const char *stepName(SpeedTestRun::Step step)
{
    switch (step) {
    case SpeedTestRun::Step::latency:
        return "Checking latency";
    case SpeedTestRun::Step::download:
        return "Testing download";
    case SpeedTestRun::Step::upload:
        return "Testing upload";
    }
    return "";
}

// The test that run() is running; a cancel that comes before its engine exists waits here.
SpeedTestEngine *g_runningEngine = nullptr;
// Set by cancel() and reset at each run(); the coroutine checks it right after the engine is
// built, so a cancel made during the configuration fetch still stops the test.
bool g_cancelRequested = false;

// Flushes at once so that a progress line without a newline shows on the terminal immediately.
void writeText(FILE *stream, const QByteArray &text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stream);
    std::fflush(stream);
}

} // namespace

// Samples keep their measurement order; the dump is compact, so the whole object is one line
// ending in a newline.
QByteArray toJson(const SpeedTestResults &results)
{
    nlohmann::json samples = nlohmann::json::array();
    for (double sample : results.latency.samplesMillis)
        samples.push_back(sample);
    const nlohmann::json object = {
        {"latency", {{"medianMillis", results.latency.medianMillis}, {"samplesMillis", samples}}},
        {"download", throughputJson(results.download)},
        {"upload", throughputJson(results.upload)},
    };
    return QByteArray::fromStdString(object.dump()) + '\n';
}

// Speeds round to one decimal and latency to whole milliseconds: a median of 12.6 ms prints as 13.
QString toText(const SpeedTestResults &results)
{
    return QStringLiteral("Download speed: %1 Mbps\nUpload speed: %2 Mbps\nLatency: %3 ms\n")
        .arg(QString::asprintf("%.1f", results.download.averageMbps),
             QString::asprintf("%.1f", results.upload.averageMbps),
             QString::asprintf("%.0f", results.latency.medianMillis));
}

void cancel()
{
    g_cancelRequested = true;
    if (g_runningEngine)
        g_runningEngine->cancel();
}

// When this call makes the QCoreApplication, it lives only for this call; argc and argv are static
// because QCoreApplication keeps references to them.
int run(const QString &configURL, bool json, FILE *out, FILE *err)
{
    std::optional<QCoreApplication> ownApp;
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "brimly";
        static char *argv[] = {name, nullptr};
        ownApp.emplace(argc, argv);
    }
    // The progress line is drawn only when err is a terminal, so a redirected err gets just the
    // failure text.
    const bool live = isatty(fileno(err));
    const char *phase = "";
    // phase is captured by reference, so onStep's change shows in the next draw. The latency step
    // draws the label alone; the transfers add the rounded speed, so 93.7 Mbps shows as "Testing
    // download… 94 Mbps".
    auto drawLine = [&](double mbps, bool withSpeed) {
        if (!live)
            return;
        const QByteArray line = withSpeed ? QByteArray(phase) + QByteArray("… ") + QByteArray::number(mbps, 'f', 0) + " Mbps"
                                          : QByteArray(phase) + QByteArray("…");
        writeText(err, "\r\033[K" + line);
    };

    // One network manager serves both the configuration fetch and the engine built from it, and it
    // outlives the coroutine because waitFor returns only after the coroutine ends.
    QNetworkAccessManager shared;
    const QUrl url = configURL.isEmpty() ? SpeedTestEndpointConfig::defaultConfigURL() : QUrl(configURL);
    // The failure is caught inside the coroutine: waitFor never returns from one that throws.
    struct Outcome {
        std::optional<SpeedTestResults> results;
        QString failure;
    };
    auto test = [&]() -> QCoro::Task<Outcome> {
        try {
            // Tasks are started and awaited in separate statements: g++ 12 can destroy the
            // temporaries of a full-expression holding co_await twice.
            auto building = HTTPSpeedTestEngine::fromFetchedConfig(shared, url);
            const std::unique_ptr<SpeedTestEngine> engine = co_await building;
            g_runningEngine = engine.get();
            // Declared after engine, so the guard clears the pointer before the engine is
            // destroyed, on return or on exception; cancel() then cannot reach an engine being
            // torn down.
            const auto forget = qScopeGuard([] { g_runningEngine = nullptr; });
            if (g_cancelRequested)
                engine->cancel();
            const std::function<void(SpeedTestRun::Step)> onStep = [&](SpeedTestRun::Step step) {
                phase = stepName(step);
                drawLine(0, step != SpeedTestRun::Step::latency);
            };
            // Each live sample redraws the line with its instantaneous speed, not the running
            // average.
            const SpeedTestEngine::ProgressHandler onProgress = [&](const ThroughputSample &sample) {
                drawLine(sample.instantaneousMbps, true);
            };
            auto running = SpeedTestRun::run(*engine, onStep, onProgress);
            SpeedTestResults results = co_await running;
            co_return Outcome {std::move(results), {}};
        } catch (const SpeedTestError &error) {
            co_return Outcome {std::nullopt, error.description()};
        }
    };
    // Cleared before each test so that a cancel left from an earlier run does not stop this one.
    g_cancelRequested = false;
    const Outcome outcome = QCoro::waitFor(test());
    // The progress line is erased before anything else is printed, so results and errors start on
    // a clean line.
    if (live)
        writeText(err, "\r\033[K");
    if (!outcome.results) {
        writeText(err, SpeedTestRun::failureMessage().toUtf8() + '\n' + outcome.failure.toUtf8() + '\n');
        return 1;
    }
    // Returns 0 only after all three results are printed.
    writeText(out, json ? toJson(*outcome.results) : toText(*outcome.results).toUtf8());
    return 0;
}

} // namespace brimly::SpeedTestCommand

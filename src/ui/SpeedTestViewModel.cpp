/*
 * Runs one speed test at a time as a coroutine and derives every displayed text and the ring
 * fraction from m_phase, m_liveMbps and the three stored results, announcing each change with the
 * single changed signal. runTest builds an engine through the factory, then drives
 * SpeedTestRun::run with callbacks that advance the phase and record the live speed. The coroutine
 * captures two shared flags, m_alive for the object and a cancelled flag of its own run, and
 * returns without touching members once either says it is gone. m_engine points at the engine
 * owned by the running coroutine, so cancelTest and the destructor can stop a transfer.
 */
#include "ui/SpeedTestViewModel.h"

#include "platform/Logging.h"
#include "speedtest/SpeedTestError.h"
#include "speedtest/SpeedTestRun.h"

#include <algorithm>
#include <exception>

namespace brimly {

namespace {

// QString::asprintf formats in the C locale, so these numbers always use "." as the decimal sign.
QString formatted(const char *format, double value)
{
    return QString::asprintf(format, value);
}

} // namespace

SpeedTestViewModel::SpeedTestViewModel(EngineFactory makeEngine, std::function<void()> onOpenSettings, QObject *parent)
    : QObject(parent)
    , m_makeEngine(std::move(makeEngine))
    , m_onOpenSettings(std::move(onOpenSettings))
{
}

// The running coroutine holds its own copy of m_alive, so it can still read this false flag after
// the object is gone.
SpeedTestViewModel::~SpeedTestViewModel()
{
    *m_alive = false;
    // A transfer of a screen that has gone would otherwise run to its end.
    if (m_engine)
        m_engine->cancel();
}

bool SpeedTestViewModel::isRunning(TestPhase phase)
{
    // Only the three testing phases count, so done and failed both allow a new start.
    return phase == TestPhase::testingLatency || phase == TestPhase::testingDownload || phase == TestPhase::testingUpload;
}

double SpeedTestViewModel::progressFraction(TestPhase phase, double liveMbps)
{
    switch (phase) {
    case TestPhase::idle:
    case TestPhase::failed:
        return 0;
    case TestPhase::testingLatency:
        return 0.1;
    case TestPhase::testingDownload:
        // The ring follows speed, not time: 100 Mbps download gives 0.15 + 0.6 * 0.5 = 0.45 and
        // 200 Mbps or more gives 0.75; upload at 50 Mbps gives 0.8 + 0.075 = 0.875, capped at
        // 0.95.
        return std::min(0.15 + 0.6 * std::min(liveMbps / 200, 1.0), 0.75);
    case TestPhase::testingUpload:
        return std::min(0.8 + 0.15 * std::min(liveMbps / 100, 1.0), 0.95);
    case TestPhase::done:
        return 1;
    }
    return 0;
}

QString SpeedTestViewModel::speedText(TestPhase phase, double liveMbps, const std::optional<ThroughputResult> &download)
{
    switch (phase) {
    case TestPhase::idle:
    case TestPhase::failed:
        return QStringLiteral("—");
    case TestPhase::testingLatency:
        return QStringLiteral("…");
    case TestPhase::testingDownload:
    case TestPhase::testingUpload:
        return formatted("%.0f", liveMbps);
    case TestPhase::done:
        // The finished ring shows the download average with one decimal, or 0.0 if no download
        // result is held.
        return formatted("%.1f", download ? download->averageMbps : 0);
    }
    return {};
}

QString SpeedTestViewModel::statusText(TestPhase phase)
{
    switch (phase) {
    case TestPhase::idle:
        return QStringLiteral("Mbps");
    case TestPhase::testingLatency:
        return QStringLiteral("Checking latency…");
    case TestPhase::testingDownload:
        return QStringLiteral("Testing download…");
    case TestPhase::testingUpload:
        return QStringLiteral("Testing upload…");
    case TestPhase::done:
        return QStringLiteral("Mbps download");
    case TestPhase::failed:
        return QStringLiteral("Couldn't finish");
    }
    return {};
}

QString SpeedTestViewModel::buttonText(TestPhase phase)
{
    switch (phase) {
    case TestPhase::idle:
        return QStringLiteral("Test My Speed");
    // After a failure the button is enabled and starts a new run, so it says so.
    case TestPhase::done:
    case TestPhase::failed:
        return QStringLiteral("Test Again");
    default:
        return QStringLiteral("Testing…");
    }
}

QString SpeedTestViewModel::phaseName() const
{
    switch (m_phase) {
    case TestPhase::idle:
        return QStringLiteral("idle");
    case TestPhase::testingLatency:
        return QStringLiteral("testingLatency");
    case TestPhase::testingDownload:
        return QStringLiteral("testingDownload");
    case TestPhase::testingUpload:
        return QStringLiteral("testingUpload");
    case TestPhase::done:
        return QStringLiteral("done");
    case TestPhase::failed:
        return QStringLiteral("failed");
    }
    return {};
}

bool SpeedTestViewModel::transferRunning() const
{
    return m_phase == TestPhase::testingDownload || m_phase == TestPhase::testingUpload;
}

QString SpeedTestViewModel::headerText() const
{
    return m_phase == TestPhase::idle ? QStringLiteral("How fast is your internet?") : QString();
}

bool SpeedTestViewModel::resultsVisible() const
{
    // The result card needs all three results, not just the done phase.
    return m_phase == TestPhase::done && m_downloadResult && m_uploadResult && m_latencyResult;
}

QString SpeedTestViewModel::downloadText() const
{
    return m_downloadResult ? formatted("%.1f Mbps", m_downloadResult->averageMbps) : QString();
}

QString SpeedTestViewModel::uploadText() const
{
    return m_uploadResult ? formatted("%.1f Mbps", m_uploadResult->averageMbps) : QString();
}

QString SpeedTestViewModel::latencyText() const
{
    return m_latencyResult ? formatted("%.0f ms", m_latencyResult->medianMillis) : QString();
}

void SpeedTestViewModel::setPhase(TestPhase phase)
{
    // Resetting the live speed makes each phase start from its lowest fraction, e.g. upload starts
    // at 0.8 rather than near the download's end.
    m_phase = phase;
    m_liveMbps = 0;
    Q_EMIT changed();
}

void SpeedTestViewModel::startTest()
{
    if (isRunning())
        return;
    runTest();
}

void SpeedTestViewModel::cancelTest()
{
    if (!isRunning())
        return;
    *m_runCancelled = true;
    // Setting the run's flag makes gone() true, so when the coroutine resumes it returns without
    // changing phase or results.
    if (m_engine)
        m_engine->cancel();
    // Cleared here because the cancelled coroutine returns early and never clears it itself.
    m_engine = nullptr;
    m_failureMessage.clear();
    // The results of an earlier run stay as they were.
    setPhase(m_downloadResult && m_uploadResult && m_latencyResult ? TestPhase::done : TestPhase::idle);
}

QCoro::Task<void> SpeedTestViewModel::runTest()
{
    const std::shared_ptr<bool> alive = m_alive;
    // Each run gets a fresh flag, so a cancelled run still waiting on the network keeps seeing its
    // own flag set even after a new run starts.
    m_runCancelled = std::make_shared<bool>(false);
    const std::shared_ptr<bool> cancelled = m_runCancelled;
    const auto gone = [alive, cancelled] { return !*alive || *cancelled; };
    // Running from the first moment, so the button cannot start a second test while the
    // configuration is fetched.
    setPhase(TestPhase::testingLatency);
    m_failureMessage.clear();
    try {
        // Tasks are started and awaited in separate statements: g++ 12 can destroy the
        // temporaries of a full-expression holding co_await twice.
        auto building = m_makeEngine();
        // The engine belongs to this coroutine frame and is destroyed when the coroutine ends, on
        // every path.
        const std::unique_ptr<SpeedTestEngine> engine = co_await building;
        // Returning here destroys the new engine before m_engine ever points at it.
        if (gone())
            co_return;
        m_engine = engine.get();
        // Throwing a cancelled error from the step callback starts no further transfer; in the
        // catch below gone() is then true, so it sets no failed phase.
        const std::function<void(SpeedTestRun::Step)> onStep = [this, gone](SpeedTestRun::Step step) {
            // A screen that has gone, or a cancelled test, starts no further transfer.
            if (gone())
                throw SpeedTestError(SpeedTestError::Kind::cancelled);
            switch (step) {
            case SpeedTestRun::Step::latency:
                break; // already shown while the configuration is fetched
            case SpeedTestRun::Step::download:
                setPhase(TestPhase::testingDownload);
                break;
            case SpeedTestRun::Step::upload:
                setPhase(TestPhase::testingUpload);
                break;
            }
        };
        const SpeedTestEngine::ProgressHandler onProgress = [this, gone](const ThroughputSample &sample) {
            if (gone())
                return;
            m_liveMbps = sample.instantaneousMbps;
            Q_EMIT changed();
        };
        auto running = SpeedTestRun::run(*engine, onStep, onProgress);
        const SpeedTestResults results = co_await running;
        // Results of a run cancelled or outliving the screen are dropped.
        if (gone())
            co_return;
        // Cleared before the engine is destroyed at the end of the coroutine, so m_engine never
        // points at a freed engine.
        m_engine = nullptr;
        m_latencyResult = results.latency;
        m_downloadResult = results.download;
        m_uploadResult = results.upload;
        setPhase(TestPhase::done);
    } catch (const std::exception &error) {
        // The log keeps the exception text; the screen only shows the generic message from
        // SpeedTestRun::failureMessage.
        qCDebug(lcSpeedTest) << "speed test failed:" << error.what();
        if (gone())
            co_return;
        m_engine = nullptr;
        m_failureMessage = SpeedTestRun::failureMessage();
        setPhase(TestPhase::failed);
    }
}

void SpeedTestViewModel::openSettings()
{
    // The callback is optional; without one the call does nothing.
    if (m_onOpenSettings)
        m_onOpenSettings();
}

} // namespace brimly

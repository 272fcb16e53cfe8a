#pragma once

#include "speedtest/SpeedTestEngine.h"
#include "speedtest/SpeedTestModels.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace brimly {

enum class TestPhase { idle, testingLatency, testingDownload, testingUpload, done, failed };

// The Speed Test screen: runs one test on request and derives the ring, its texts, the result
// card and the button from the phase. State is lost with the screen.
class SpeedTestViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString phase READ phaseName NOTIFY changed)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY changed)
    Q_PROPERTY(bool transferRunning READ transferRunning NOTIFY changed)
    Q_PROPERTY(double progressFraction READ progressFraction NOTIFY changed)
    Q_PROPERTY(QString speedText READ speedText NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString headerText READ headerText NOTIFY changed)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY changed)
    Q_PROPERTY(bool resultsVisible READ resultsVisible NOTIFY changed)
    Q_PROPERTY(QString downloadText READ downloadText NOTIFY changed)
    Q_PROPERTY(QString uploadText READ uploadText NOTIFY changed)
    Q_PROPERTY(QString latencyText READ latencyText NOTIFY changed)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)
    // While a test runs, it can be cancelled.
    Q_PROPERTY(bool canCancel READ isRunning NOTIFY changed)

public:
    // Builds the engine of one test (fetching its configuration first).
    using EngineFactory = std::function<QCoro::Task<std::unique_ptr<SpeedTestEngine>>()>;

    SpeedTestViewModel(EngineFactory makeEngine, std::function<void()> onOpenSettings, QObject *parent = nullptr);
    ~SpeedTestViewModel() override;

    // The derivations, as pure functions of the state.
    static double progressFraction(TestPhase phase, double liveMbps);
    static QString speedText(TestPhase phase, double liveMbps, const std::optional<ThroughputResult> &download);
    static QString statusText(TestPhase phase);
    static QString buttonText(TestPhase phase);
    static bool isRunning(TestPhase phase);

    TestPhase testPhase() const { return m_phase; }
    double liveMbps() const { return m_liveMbps; }
    const std::optional<LatencyResult> &latencyResult() const { return m_latencyResult; }
    const std::optional<ThroughputResult> &downloadResult() const { return m_downloadResult; }
    const std::optional<ThroughputResult> &uploadResult() const { return m_uploadResult; }

    QString phaseName() const;
    bool isRunning() const { return isRunning(m_phase); }
    bool transferRunning() const;
    double progressFraction() const { return progressFraction(m_phase, m_liveMbps); }
    QString speedText() const { return speedText(m_phase, m_liveMbps, m_downloadResult); }
    QString statusText() const { return statusText(m_phase); }
    QString headerText() const;
    QString failureMessage() const { return m_failureMessage; }
    bool resultsVisible() const;
    QString downloadText() const;
    QString uploadText() const;
    QString latencyText() const;
    QString buttonText() const { return buttonText(m_phase); }

    // The whole run; done when the phase is done or failed.
    QCoro::Task<void> runTest();

public Q_SLOTS:
    // The action button; does nothing while a test runs.
    void startTest();
    // Stops the running test at once; the screen returns to what it showed before the run.
    void cancelTest();
    void openSettings();

Q_SIGNALS:
    void changed();

private:
    void setPhase(TestPhase phase);

    EngineFactory m_makeEngine;
    std::function<void()> m_onOpenSettings;
    TestPhase m_phase = TestPhase::idle;
    double m_liveMbps = 0;
    QString m_failureMessage;
    std::optional<LatencyResult> m_latencyResult;
    std::optional<ThroughputResult> m_downloadResult;
    std::optional<ThroughputResult> m_uploadResult;
    // Lets a run that outlives the screen know it is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Set when the running test was cancelled; each run has its own.
    std::shared_ptr<bool> m_runCancelled = std::make_shared<bool>(false);
    SpeedTestEngine *m_engine = nullptr; // of the running test, once built
};

} // namespace brimly

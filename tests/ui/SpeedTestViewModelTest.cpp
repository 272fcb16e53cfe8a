/*
 * Tests for SpeedTestViewModel. Its static helpers map a phase and a live speed to ring progress
 * and to the speed, status and button texts. The instance tests drive startTest, cancelTest and
 * openSettings against FakeSpeedTestEngine. Each model gets an engine factory that yields one fake
 * engine per run, chosen by an Outcome, plus a settings action. The fake engines succeed, fail,
 * hang or end late, so the tests can see the phases a run passes through, what it keeps from an
 * earlier run, and that a cancelled or destroyed run starts no upload.
 */
#include "ui/SpeedTestViewModel.h"

#include "FakeSpeedTestEngine.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTest>

using namespace brimly;
using namespace brimly::test;

namespace {

// Builds an engine factory that hands out one fake engine per call, taking outcomes from the front
// of the list in order. The list sits behind a shared_ptr, so every copy of the factory uses the
// same queue. Each run calls the factory once, so a list of two outcomes serves two runs, and a
// factory built from an empty list must not be called.
SpeedTestViewModel::EngineFactory engines(QList<FakeSpeedTestEngine::Outcome> outcomes)
{
    auto queue = std::make_shared<QList<FakeSpeedTestEngine::Outcome>>(std::move(outcomes));
    return [queue]() -> QCoro::Task<std::unique_ptr<SpeedTestEngine>> {
        const auto outcome = queue->takeFirst();
        co_return std::make_unique<FakeSpeedTestEngine>(outcome);
    };
}

} // namespace

TEST(SpeedTestViewModel, ProgressFractionFollowsPhaseAndLiveSpeed)
{
    struct Case {
        TestPhase phase;
        double liveMbps;
        double fraction;
    };
    // Download progress runs from 0.15 to 0.75 and upload from 0.8 to 0.95; each rises with live
    // speed and stops at its top. In download, 100 Mbps adds 0.3; in upload, 50 Mbps adds 0.075;
    // 300 and 1000 already reach the caps.
    const Case cases[] = {
        {TestPhase::idle, 50, 0},
        {TestPhase::failed, 50, 0},
        {TestPhase::testingLatency, 0, 0.1},
        {TestPhase::testingDownload, 0, 0.15},
        {TestPhase::testingDownload, 100, 0.45},
        {TestPhase::testingDownload, 300, 0.75}, // stops at 0.75
        {TestPhase::testingUpload, 0, 0.8},
        {TestPhase::testingUpload, 50, 0.875},
        {TestPhase::testingUpload, 1000, 0.95},
        {TestPhase::done, 0, 1},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(SpeedTestViewModel::progressFraction(c.phase, c.liveMbps), c.fraction, 1e-12)
            << int(c.phase) << " at " << c.liveMbps;
}

TEST(SpeedTestViewModel, TextsFollowThePhase)
{
    struct Case {
        TestPhase phase;
        const char *speed;
        const char *status;
        const char *button;
    };
    const Case cases[] = {
        {TestPhase::idle, "—", "Mbps", "Test My Speed"},
        {TestPhase::testingLatency, "…", "Checking latency…", "Testing…"},
        {TestPhase::testingDownload, "124", "Testing download…", "Testing…"},
        {TestPhase::testingUpload, "124", "Testing upload…", "Testing…"},
        {TestPhase::done, "94.3", "Mbps download", "Test Again"},
        {TestPhase::failed, "—", "Couldn't finish", "Test Again"},
    };
    // While testing, speedText shows the live 123.6 Mbps rounded to "124". Once done, it shows the
    // finished download's 94.26 Mbps average as "94.3". Idle and failed ignore both values and
    // show a dash.
    const ThroughputResult download {94.26, 26'214'400, 2.4};
    for (const Case &c : cases) {
        EXPECT_EQ(SpeedTestViewModel::speedText(c.phase, 123.6, download), QString::fromUtf8(c.speed)) << c.status;
        EXPECT_EQ(SpeedTestViewModel::statusText(c.phase), QString::fromUtf8(c.status));
        EXPECT_EQ(SpeedTestViewModel::buttonText(c.phase), QString::fromUtf8(c.button));
    }
}

TEST(SpeedTestViewModel, RunPassesThroughEachPhaseAndStoresTheResultsTogether)
{
    SpeedTestViewModel model(engines({FakeSpeedTestEngine::Outcome::succeed}), [] {});
    QStringList phases;
    // changed can fire several times within one phase, so a phase is appended only when it differs
    // from the last one recorded.
    QObject::connect(&model, &SpeedTestViewModel::changed, [&] {
        if (phases.isEmpty() || phases.last() != model.phaseName())
            phases.append(model.phaseName());
    });
    EXPECT_EQ(model.headerText(), QStringLiteral("How fast is your internet?"));
    // With the succeed outcome the whole run ends before startTest returns, so the phases and
    // results can be checked straight after.
    model.startTest();

    EXPECT_EQ(phases, QStringList({"testingLatency", "testingDownload", "testingUpload", "done"}));
    EXPECT_TRUE(model.resultsVisible());
    EXPECT_EQ(model.downloadText(), QStringLiteral("94.3 Mbps"));
    EXPECT_EQ(model.uploadText(), QStringLiteral("41.7 Mbps"));
    EXPECT_EQ(model.latencyText(), QStringLiteral("18 ms"));
    EXPECT_EQ(model.speedText(), QStringLiteral("94.3"));
    // The header question disappears once results are shown.
    EXPECT_EQ(model.headerText(), QString());
}

TEST(SpeedTestViewModel, FailureDuringUploadKeepsThePreviousRunsResults)
{
    // The first run succeeds and the second fails during its upload.
    SpeedTestViewModel model(engines({FakeSpeedTestEngine::Outcome::succeed, FakeSpeedTestEngine::Outcome::failUpload}),
                             [] {});
    model.startTest();
    ASSERT_EQ(model.testPhase(), TestPhase::done);
    model.startTest();

    EXPECT_EQ(model.testPhase(), TestPhase::failed);
    // A failed run hides the result row and empties the ring, yet the download stored by the first
    // run can still be read.
    EXPECT_FALSE(model.resultsVisible());
    EXPECT_EQ(model.progressFraction(), 0);
    EXPECT_EQ(model.statusText(), QStringLiteral("Couldn't finish"));
    EXPECT_EQ(model.failureMessage(), QStringLiteral("Couldn't complete the test. Check your connection and try again."));
    EXPECT_FALSE(model.isRunning()); // the button starts a new run
    ASSERT_TRUE(model.downloadResult());
    EXPECT_DOUBLE_EQ(model.downloadResult()->averageMbps, 94.26);
}

TEST(SpeedTestViewModel, LiveSamplesDriveTheRingWhileTheButtonIsDisabled)
{
    // hangInDownload never leaves the download phase. The model stays mid-run with the engine's
    // live sample of 120.4 Mbps, which the ring text rounds to "120".
    SpeedTestViewModel model(engines({FakeSpeedTestEngine::Outcome::hangInDownload}), [] {});
    model.startTest();
    EXPECT_EQ(model.testPhase(), TestPhase::testingDownload);
    EXPECT_DOUBLE_EQ(model.liveMbps(), 120.4);
    EXPECT_EQ(model.speedText(), QStringLiteral("120"));
    EXPECT_TRUE(model.isRunning());
    model.startTest(); // ignored while running
    EXPECT_EQ(model.testPhase(), TestPhase::testingDownload);
}

TEST(SpeedTestViewModel, RunWhoseScreenHasGoneStartsNoFurtherTransfer)
{
    // The counter is shared with the engine so it can still be read after the model, and the
    // engine with it, is destroyed.
    const auto uploads = std::make_shared<int>(0);
    auto model = std::make_unique<SpeedTestViewModel>(
        [uploads]() -> QCoro::Task<std::unique_ptr<SpeedTestEngine>> {
            auto engine = std::make_unique<FakeSpeedTestEngine>(FakeSpeedTestEngine::Outcome::slowDownload);
            engine->uploadsStarted = uploads;
            co_return engine;
        },
        [] {});
    model->startTest();
    ASSERT_EQ(model->testPhase(), TestPhase::testingDownload);
    // Destroys the model mid-download; the slow download's later end must not lead to an upload.
    model.reset();
    QTest::qWait(200); // the download ends meanwhile
    EXPECT_EQ(*uploads, 0);
}

TEST(SpeedTestViewModel, CancelStopsTheTransferAndRestoresTheScreen)
{
    // Cancelled before any result, after a finished run, and during a slow download that ends
    // later: the screen returns to what it showed and the late end changes nothing.
    struct Case {
        const char *what;
        bool earlierRun;
        FakeSpeedTestEngine::Outcome outcome;
        TestPhase after;
    };
    using O = FakeSpeedTestEngine::Outcome;
    const Case cases[] = {
        {"first run", false, O::hangInDownload, TestPhase::idle},
        {"after a finished run", true, O::hangInDownload, TestPhase::done},
        {"a download that ends after the cancel", false, O::slowDownload, TestPhase::idle},
    };
    for (const Case &c : cases) {
        // Each case gets fresh counters and a fresh outcome queue, captured by value into the
        // factory, so that case's engines report into them.
        const auto cancels = std::make_shared<int>(0);
        const auto uploads = std::make_shared<int>(0);
        auto outcomes = std::make_shared<QList<O>>();
        if (c.earlierRun)
            outcomes->append(O::succeed);
        outcomes->append(c.outcome);
        SpeedTestViewModel model(
            [=]() -> QCoro::Task<std::unique_ptr<SpeedTestEngine>> {
                auto engine = std::make_unique<FakeSpeedTestEngine>(outcomes->takeFirst());
                engine->cancels = cancels;
                engine->uploadsStarted = uploads;
                co_return engine;
            },
            [] {});
        // canCancel is read through Qt's property system, as QML would read it. It is false before
        // any run and true while one is in progress.
        EXPECT_FALSE(model.property("canCancel").toBool()) << c.what;
        if (c.earlierRun)
            model.startTest();
        // The earlier successful run has already uploaded, so the final check compares against
        // this count rather than zero.
        const int uploadsBefore = *uploads;
        model.startTest();
        ASSERT_EQ(model.testPhase(), TestPhase::testingDownload) << c.what;
        EXPECT_TRUE(model.property("canCancel").toBool()) << c.what;
        model.cancelTest();
        EXPECT_EQ(*cancels, 1) << c.what;
        EXPECT_EQ(model.testPhase(), c.after) << c.what;
        EXPECT_EQ(model.resultsVisible(), c.earlierRun) << c.what;
        EXPECT_FALSE(model.isRunning()) << c.what;
        // Gives the slow download time to end; the phase must not move and no upload may start
        // after the cancel.
        QTest::qWait(150);
        EXPECT_EQ(model.testPhase(), c.after) << c.what;
        EXPECT_EQ(*uploads, uploadsBefore) << c.what;
    }
}

TEST(SpeedTestViewModel, SettingsButtonCallsTheHostsAction)
{
    int opened = 0;
    // The factory is never called here, because no test is started.
    SpeedTestViewModel model(engines({}), [&] { ++opened; });
    model.openSettings();
    EXPECT_EQ(opened, 1);
}

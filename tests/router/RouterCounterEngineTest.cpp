#include "router/RouterCounterEngine.h"

#include <gtest/gtest.h>

#include <vector>

using namespace brimly;

namespace {

struct Step {
    std::uint64_t download, upload;
    RouterCounterEngine::Delta delta;
    int epoch;
};

TEST(RouterCounterEngineTest, IncreasesWithinAnEpochAndNothingAcrossAReset)
{
    const std::vector<std::vector<Step>> runs = {
        // A reboot: the third reading starts epoch 2 and adds nothing.
        {{100, 50, {0, 0, true}, 1}, {160, 70, {60, 20, false}, 1}, {10, 5, {0, 0, true}, 2}},
        // Counting resumes from the first reading after the reset.
        {{100, 50, {0, 0, true}, 1}, {10, 5, {0, 0, true}, 2}, {15, 9, {5, 4, false}, 2}},
        // Only one counter going down is still a reset.
        {{100, 50, {0, 0, true}, 1}, {200, 49, {0, 0, true}, 2}},
        {{100, 50, {0, 0, true}, 1}, {99, 60, {0, 0, true}, 2}},
        // Unchanged counters count nothing but keep the epoch.
        {{100, 50, {0, 0, true}, 1}, {100, 50, {0, 0, false}, 1}},
        // Counters near the top of 64 bits.
        {{0, 0, {0, 0, true}, 1}, {~0ull, ~0ull, {~0ull, ~0ull, false}, 1}},
    };
    for (std::size_t r = 0; r < runs.size(); ++r) {
        RouterCounterEngine engine;
        EXPECT_EQ(engine.epochID(), 0);
        std::int64_t t = 1000;
        for (const Step &step : runs[r]) {
            EXPECT_EQ(engine.record({t++, step.download, step.upload}), step.delta) << "run " << r;
            EXPECT_EQ(engine.epochID(), step.epoch) << "run " << r;
            EXPECT_EQ(engine.lastReading()->downloadBytes, step.download);
        }
    }
}

TEST(RouterCounterEngineTest, ForgettingTheLastReadingStartsANewEpoch)
{
    RouterCounterEngine engine;
    engine.record({1, 100, 50});
    engine.forgetLastReading();
    EXPECT_EQ(engine.record({2, 5000, 6000}), (RouterCounterEngine::Delta {0, 0, true}));
    EXPECT_EQ(engine.epochID(), 2);
}

} // namespace

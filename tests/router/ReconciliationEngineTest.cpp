/*
 * Checks ReconciliationEngine::reconcile against a table of router totals and device usage lists.
 * Each full result is compared, and the router total is printed when a case fails.
 */
#include "router/ReconciliationEngine.h"

#include <gtest/gtest.h>

using namespace brimly;

namespace {

TEST(ReconciliationEngineTest, AttributedUnattributedAndCoverage)
{
    // The expected fields are router total, attributed, unattributed and coverage. For example,
    // router 1000 with devices 100+0 and 0+300 gives 400, 600 and 0.4. Attribution beyond the
    // router leaves 0 unattributed and coverage above 1. A router total of 0 gives no coverage.
    const struct {
        std::uint64_t router;
        QList<DeviceUsage> devices;
        ReconciliationResult expected;
    } cases[] = {
        {0, {{QStringLiteral("this-mac"), 0, 0}}, {0, 0, 0, std::nullopt}},
        {0, {{QStringLiteral("this-mac"), 10, 5}}, {0, 15, 0, std::nullopt}},
        {1000, {{QStringLiteral("this-mac"), 800, 400}}, {1000, 1200, 0, 1.2}},
        {1000, {{QStringLiteral("this-mac"), 700, 175}}, {1000, 875, 125, 0.875}},
        {1000, {}, {1000, 0, 1000, 0.0}},
        {1000, {{QStringLiteral("a"), 100, 0}, {QStringLiteral("b"), 0, 300}}, {1000, 400, 600, 0.4}},
        {~0ull, {{QStringLiteral("a"), ~0ull, ~0ull}}, {~0ull, ~0ull, 0, 1.0}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReconciliationEngine::reconcile(c.router, c.devices), c.expected) << c.router;
}

} // namespace

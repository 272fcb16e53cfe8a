/*
 * Checks how RouterSectionModel turns router monitor state into the dashboard's router texts.
 * textsFor and coverage are static functions checked against case tables. The last test wires a
 * live RouterMonitor into a DashboardViewModel, feeds it samples and watches the section reached
 * through dashboard.router(). That section's visibility follows whether the dashboard was given a
 * monitor and whether that monitor still exists.
 */
#include "ui/RouterSectionModel.h"

#include "router/RouterMonitor.h"
#include "ui/DashboardViewModel.h"
#include "ui/AppIconCache.h"

#include "UiTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

using Metrics = QList<RouterSectionModel::Metric>;

// Builds the four rows in the order the section shows them: router total, this computer,
// unattributed, coverage. Each case then lists only the formatted values.
Metrics metrics(const char *total, const char *computer, const char *unattributed, const char *coverage)
{
    return {{QStringLiteral("Router Total"), QString::fromUtf8(total)},
            {QStringLiteral("This Computer"), QString::fromUtf8(computer)},
            {QStringLiteral("Unattributed"), QString::fromUtf8(unattributed)},
            {QStringLiteral("Coverage"), QString::fromUtf8(coverage)}};
}

} // namespace

TEST(RouterSectionModel, TextsFollowTheMonitorState)
{
    struct Case {
        const char *name;
        RouterSectionModel::State state;
        const char *status;
        const char *symbol;
        bool hasComparison;
        Metrics metrics;
        const char *error;
    };
    // The values line up with the metric rows, as the expectations below show: 8 MB routed, 7 MB
    // on this computer and 1 MB unattributed. The fraction 7/8 = 0.875 is shown as 87.5%.
    const ReconciliationResult partial {8 * 1048576ull, 7 * 1048576ull, 1048576ull, 0.875};
    // The router has counted nothing, so there is no fraction and coverage reads as a dash. The
    // 5120 bytes from this computer show as 5.00 KB.
    const ReconciliationResult nothingYet {0, 5120, 0, std::nullopt};
    // The computer measured more than the router (1200 against 1000 bytes, fraction 1.2), so
    // coverage reads Not comparable. The computer row, 1200 / 1024, gives 1.17 KB.
    const ReconciliationResult over {1000, 1200, 0, 1.2};
    const QString refused = QStringLiteral("Router login failed: <b>bad</b> password");
    const Case cases[] = {
        {"before the first answer", {}, "Connecting…", "exclamationmark.triangle.fill", false, {}, ""},
        {"connected, waiting for a reading", {true, std::nullopt, false, std::nullopt}, "Connected",
         "checkmark.circle.fill", false, {}, ""},
        {"connected with coverage", {true, std::nullopt, false, partial}, "Connected", "checkmark.circle.fill", true,
         metrics("8.00 MB", "7.00 MB", "1.00 MB", "87.5%"), ""},
        {"router counted nothing", {true, std::nullopt, false, nothingYet}, "Connected", "checkmark.circle.fill", true,
         metrics("0 B", "5.00 KB", "0 B", "—"), ""},
        {"more measured than routed", {true, std::nullopt, false, over}, "Connected", "checkmark.circle.fill", true,
         metrics("1000 B", "1.17 KB", "0 B", "Not comparable"), ""},
        {"poll failing keeps the last comparison",
         {false, QStringLiteral("Unexpected response from the router."), false, partial}, "Reconnecting…",
         "exclamationmark.triangle.fill", true, metrics("8.00 MB", "7.00 MB", "1.00 MB", "87.5%"),
         "Unexpected response from the router."},
        {"refused login is not retried", {false, refused, true, std::nullopt}, "Not connected",
         "exclamationmark.triangle.fill", false, {}, "Router login failed: <b>bad</b> password"},
    };
    for (const Case &c : cases) {
        const RouterSectionModel::Texts t = RouterSectionModel::textsFor(c.state);
        EXPECT_EQ(t.statusText, QString::fromUtf8(c.status)) << c.name;
        EXPECT_EQ(t.statusSymbol, QString::fromUtf8(c.symbol)) << c.name;
        EXPECT_EQ(t.connected, c.state.connected) << c.name;
        EXPECT_EQ(t.hasComparison, c.hasComparison) << c.name;
        EXPECT_EQ(t.metrics, c.metrics) << c.name;
        // Only the over case carries a coverage note; every other case has either no fraction or
        // one at or below 1.
        EXPECT_EQ(t.coverageNote.isEmpty(), c.state.month != over) << c.name;
        EXPECT_EQ(t.errorText, QString::fromUtf8(c.error)) << c.name;
    }
}

TEST(RouterSectionModel, CoverageIsNeverAbove100Percent)
{
    // A router that rebooted or counts one band only can count far less than the computer.
    struct Case {
        std::optional<double> fraction;
        const char *text;
        const char *noteStart; // "" for no note
    };
    const Case cases[] = {
        {0.875, "87.5%", ""},
        {1.0, "100.0%", ""},
        {0.0, "0.0%", ""},
        {0.12345, "12.3%", ""},
        {1.04, "100.0%", "The router counted slightly less than this computer"},
        {1.1, "100.0%", "The router counted slightly less"},
        {1.2, "Not comparable", "The router counted less than this computer this month, so the two cannot be compared."},
        {915.706, "Not comparable", "The router counted less"},
        {std::nullopt, "—", ""},
    };
    for (const Case &c : cases) {
        // In these cases, fractions up to 1.1 are clamped to 100.0% with a note only above 1.0,
        // while 1.2 and more read Not comparable. Values keep one decimal, so 0.12345 shows as
        // 12.3%.
        const RouterSectionModel::Coverage shown = RouterSectionModel::coverage(c.fraction);
        EXPECT_EQ(shown.text, QString::fromUtf8(c.text)) << c.fraction.value_or(-1);
        // An empty noteStart requires an empty note; otherwise only the opening words are
        // compared, so the rest of the wording can change freely.
        if (*c.noteStart == 0)
            EXPECT_TRUE(shown.note.isEmpty()) << shown.note.toStdString();
        else
            EXPECT_TRUE(shown.note.startsWith(QString::fromUtf8(c.noteStart))) << shown.note.toStdString();
    }
}

TEST(RouterSectionModel, FollowsTheMonitorAndHidesWhenItIsGone)
{
    UiWorld world;
    UnreachableRouter router;
    auto monitor = std::make_unique<RouterMonitor>(world.database, *world.usage, router, world.clock);
    // The monitor is the dashboard's last argument, and the section reports visible before any
    // sample has arrived.
    DashboardViewModel dashboard(*world.usage, world.settings, world.database, &world.apps, world.clock, *world.plan,
                                 std::make_shared<AppIconCache>(), {}, nullptr, monitor.get());
    RouterSectionModel &section = dashboard.router();
    EXPECT_TRUE(section.visible());
    EXPECT_FALSE(section.hasComparison());

    // The spy is attached after construction, so it counts only the changes caused by the samples
    // below.
    QSignalSpy changed(&section, &RouterSectionModel::changed);
    const qint64 now = world.clock.now();
    monitor->handleSample({now, 100 * 1048576ull, 10 * 1048576ull, 0});
    monitor->handleSample({now + 6, 103 * 1048576ull, 11 * 1048576ull, 0});
    EXPECT_GE(changed.size(), 2);
    ASSERT_TRUE(section.hasComparison());
    // The 4.00 MB router total matches the combined growth of the two counters between the
    // samples, 3 MB plus 1 MB.
    EXPECT_EQ(section.texts().metrics.value(0).value, QStringLiteral("4.00 MB"));

    // Destroying the monitor alone, while the dashboard is still alive, is expected to hide the
    // section.
    monitor.reset();
    EXPECT_FALSE(section.visible());

    // A dashboard built without a monitor argument shows no router section.
    DashboardViewModel without(*world.usage, world.settings, world.database, &world.apps, world.clock, *world.plan,
                               std::make_shared<AppIconCache>(), {});
    EXPECT_FALSE(without.router().visible());
}

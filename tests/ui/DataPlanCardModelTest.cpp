/*
 * Checks the data-plan card's texts for a plan over usage stored this month, then how the card
 * follows live traffic, plan settings and a dashboard refresh, and that the tray label and the
 * card read one tracker. Each case builds a UiWorld whose clock stands at 7 March 2024 14:30.
 * Samples go into its database, and the plan is switched on through its settings. The card is then
 * read from a DashboardViewModel or through the tracker that a MenuBarLabel is given. Plan
 * settings reach the card without a refresh, but a change of cycle by the clock alone shows only
 * after refresh().
 */
#include "ui/DashboardViewModel.h"
#include "ui/DataPlanCardModel.h"

#include "ui/AppIconCache.h"
#include "ui/MenuBarLabel.h"
#include "usage/DataPlanTracker.h"

#include "UiTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

// One binary gigabyte. The expected texts show whole multiples of it as "GB", so 6 × 2 GiB reads
// "12.0 GB".
constexpr std::uint64_t GiB = 1'073'741'824;

// The world's clock stands at 7 March 2024 14:30 in Berlin.
class DataPlanCardModelTest : public ::testing::Test {
protected:
    // Builds a dashboard over the fixture's world, with a fresh icon cache and no actions, so
    // tests can watch its plan card.
    std::unique_ptr<DashboardViewModel> makeDashboard()
    {
        return std::make_unique<DashboardViewModel>(*world.usage, world.settings, world.database, &world.apps,
                                                    world.clock, *world.plan, std::make_shared<AppIconCache>(),
                                                    DashboardViewModel::Actions {});
    }
    // Switches the plan on and sets its allowance and reset day in one step.
    void setPlan(double allowanceGB, int resetDay)
    {
        world.settings.setPlanEnabled(true);
        world.settings.setPlanAllowanceGB(allowanceGB);
        world.settings.setPlanResetDay(resetDay);
    }
    // Writes one sample at 10:00 on the given day of March 2024 under the "combined" key.
    void store(int day, std::uint64_t download, std::uint64_t upload)
    {
        world.database.recordSample(localTime(2024, 3, day, 10), QStringLiteral("combined"), download, upload);
    }

    UiWorld world;
};

} // namespace

TEST_F(DataPlanCardModelTest, CardTexts)
{
    // One expected state of the card for a given allowance and reset day, after the same six days
    // of stored traffic.
    struct Case {
        const char *name;
        double allowanceGB;
        int resetDay;
        std::uint64_t perDay; // stored on the 1st to the 6th, half of it uploaded
        bool visible;
        QString used;
        QString percent;
        // Expected bar fill; the "used up" case expects 1.0 at 120%, so the fill stops at a full
        // bar.
        double fraction;
        QString daysLeft;
        QString projection;
        // True where the projected whole-GB total is above the allowance: 56 > 50 sets it, 56 <
        // 100 does not.
        bool exceeds;
        bool over;
    };
    // From 7 March with a reset on the 1st, 7 through 31 March gives "25 days left". A reset on
    // the 6th runs to 6 April, so 30 days are left, and only the 6th's 2 GB falls in that cycle.
    const Case cases[] = {
        {"no plan", 0, 1, 2 * GiB, false, "", "", 0, "", "", false, false},
        // 12 GB in 6.6 days of March's 31: on pace for about 58 GB.
        {"on pace to pass", 50, 1, 2 * GiB, true, "12.0 GB of 50 GB", "24%", 0.24, "25 days left",
         "On pace for 56 GB of 50 GB", true, false},
        {"within", 100, 1, 2 * GiB, true, "12.0 GB of 100 GB", "12%", 0.12, "25 days left",
         "On pace for 56 GB of 100 GB", false, false},
        // A cycle that began yesterday (the 6th): too early for a projection.
        {"first days", 10, 6, 2 * GiB, true, "2.00 GB of 10 GB", "20%", 0.2, "30 days left", "", false, false},
        {"used up", 10, 1, 2 * GiB, true, "12.0 GB of 10 GB", "120%", 1.0, "25 days left",
         "On pace for 56 GB of 10 GB", true, true},
    };
    for (const Case &c : cases) {
        // A fresh world for each case, so the samples of one case do not add to the next.
        UiWorld fresh;
        world.settings.setPlanEnabled(false);
        for (int day = 1; day <= 6; ++day)
            fresh.database.recordSample(localTime(2024, 3, day, 10), QStringLiteral("combined"), c.perDay / 2, c.perDay / 2);
        // An allowance of 0 stands for "no plan": the plan stays off, and every text is expected
        // empty.
        if (c.allowanceGB > 0) {
            fresh.settings.setPlanEnabled(true);
            fresh.settings.setPlanAllowanceGB(c.allowanceGB);
            fresh.settings.setPlanResetDay(c.resetDay);
        }
        DashboardViewModel dashboard(*fresh.usage, fresh.settings, fresh.database, &fresh.apps, fresh.clock, *fresh.plan,
                                     std::make_shared<AppIconCache>(), DashboardViewModel::Actions {});
        // The card's texts are read after one refresh, with no live traffic added.
        dashboard.refresh();
        const DataPlanCardModel &card = dashboard.plan();
        EXPECT_EQ(card.visible(), c.visible) << c.name;
        EXPECT_EQ(card.usedText(), c.used) << c.name;
        EXPECT_EQ(card.percentText(), c.percent) << c.name;
        EXPECT_NEAR(card.fraction(), c.fraction, 0.001) << c.name;
        EXPECT_EQ(card.daysLeftText(), c.daysLeft) << c.name;
        EXPECT_EQ(card.projectionText(), c.projection) << c.name;
        EXPECT_EQ(card.projectionExceeds(), c.exceeds) << c.name;
        EXPECT_EQ(card.overAllowance(), c.over) << c.name;
    }
}

// Starts with the plan off, then switches it on without a refresh, so the card must react to
// settings and live ticks directly.
TEST_F(DataPlanCardModelTest, FollowsLiveTrafficSettingsAndTheDashboardRefresh)
{
    // 4 GB of download on 1 March, and no upload.
    store(1, 4 * GiB, 0);
    auto dashboard = makeDashboard();
    DataPlanCardModel &card = dashboard->plan();
    // Counts the card's change signals, so the cycle change below can be shown to emit one.
    QSignalSpy changed(&card, &DataPlanCardModel::changed);
    EXPECT_FALSE(card.visible());

    setPlan(10, 1);
    EXPECT_TRUE(card.visible());
    EXPECT_EQ(card.usedText(), "4.00 GB of 10 GB");

    // Live traffic not yet written counts at once.
    world.tick(GiB, GiB);
    // 4 GB stored plus the tick's 1 GB down and 1 GB up gives 6 GB.
    EXPECT_EQ(card.usedText(), "6.00 GB of 10 GB");
    world.settings.setPlanCountsUpload(false);
    // Without upload, only the tick's 1 GB of download adds to the stored 4 GB, giving 5 GB.
    EXPECT_EQ(card.usedText(), "5.00 GB of 10 GB");
    EXPECT_EQ(card.summaryLine(), "5.00 GB of 10 GB (50%) · 25 days left");
    // The tooltip line is the summary line with a "Plan: " prefix.
    EXPECT_EQ(card.toolTipLine(), "Plan: 5.00 GB of 10 GB (50%) · 25 days left");

    // A new cycle without any traffic: the refresh notices the date.
    const int before = int(changed.count());
    // 1 April is the reset day, so a new cycle starts; April's 30 days give "30 days left".
    world.clock.set(localTime(2024, 4, 1, 9));
    dashboard->refresh();
    // The refresh, not the clock change, makes the card notice the date and emit a change.
    EXPECT_GT(changed.count(), before);
    EXPECT_EQ(card.daysLeftText(), "30 days left");
}

TEST_F(DataPlanCardModelTest, TrayTooltipAndCardSayTheSame)
{
    // One tracker behind the tray and the card: the tooltip line is the card's own words.
    struct Case {
        // One tracker state; the reset day is left at its default, and from 7 March that gives 25
        // days left.
        const char *name;
        double allowanceGB;
        std::uint64_t stored; // on the 2nd
        std::uint64_t live;   // today, not yet written
        QString used;
        QString percent;
        QString toolTipLine;
    };
    const Case cases[] = {
        {"within", 100, 3 * GiB, GiB, "4.00 GB of 100 GB", "4%", "Plan: 4.00 GB of 100 GB (4%) · 25 days left"},
        {"exactly used up", 4, 3 * GiB, GiB, "4.00 GB of 4 GB", "100%", "Plan: 4.00 GB of 4 GB (100%) · 25 days left"},
        {"far over", 100, 161 * GiB, GiB + 644245094, "162.6 GB of 100 GB", "162%",
         "Plan: 162.6 GB of 100 GB (162%) · 25 days left"},
    };
    for (const Case &c : cases) {
        UiWorld fresh;
        fresh.database.recordSample(localTime(2024, 3, 2, 10), QStringLiteral("combined"), c.stored, 0);
        // Adds live traffic that is not yet stored, so the used total is stored plus live.
        fresh.tick(c.live, 0);
        MenuBarLabel label(*fresh.usage);
        label.setDataPlan(fresh.plan.get());
        // While the plan is off, the label's tooltip carries no plan line.
        EXPECT_FALSE(label.toolTip().contains("Plan")) << c.name;
        fresh.settings.setPlanEnabled(true);
        fresh.settings.setPlanAllowanceGB(c.allowanceGB);
        EXPECT_EQ(fresh.plan->usedText(), c.used) << c.name;
        EXPECT_EQ(fresh.plan->percentText(), c.percent) << c.name;
        EXPECT_EQ(fresh.plan->toolTipLine(), c.toolTipLine) << c.name;
        // The plan line comes after a newline at the end of the label's tooltip, and the tray icon
        // shows that same tooltip.
        EXPECT_TRUE(label.toolTip().endsWith(QLatin1Char('\n') + c.toolTipLine)) << label.toolTip().toStdString();
        EXPECT_EQ(label.trayIcon().toolTip(), label.toolTip()) << c.name;
    }
}

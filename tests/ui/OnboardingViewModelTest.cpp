/*
 * Tests the introduction's three steps. It covers the button text of each step, and that only the
 * third press finishes, marks onboarding complete in the settings store and runs the finish
 * callback once. It also checks that alerts end up on only when the notifications button was
 * pressed, the sample device rows, and that MainWindowModel hides the introduction once every step
 * is done.
 */
#include "ui/OnboardingViewModel.h"

#include "ui/AppIconCache.h"
#include "ui/MainWindowModel.h"

#include "UiTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

TEST(OnboardingViewModelTest, ThreePressesFinish)
{
    UiWorld world;
    int finished = 0;
    OnboardingViewModel model(world.settings, [&] { ++finished; });
    struct Case {
        int step;
        const char *button;
    };
    const Case cases[] = {{0, "Continue"}, {1, "Continue"}, {2, "Get Started"}};
    // Before each press, nothing is completed and the callback has not run.
    for (const Case &c : cases) {
        EXPECT_EQ(model.step(), c.step);
        EXPECT_EQ(model.buttonText(), QString::fromUtf8(c.button));
        EXPECT_FALSE(world.settings.hasCompletedOnboarding());
        EXPECT_EQ(finished, 0);
        model.advance();
    }
    EXPECT_TRUE(world.settings.hasCompletedOnboarding());
    EXPECT_EQ(finished, 1);
    // The completion is written under the hasCompletedOnboarding key of the shared defaults.
    EXPECT_EQ(world.defaults.value(QStringLiteral("hasCompletedOnboarding")), QVariant(true));
}

TEST(OnboardingViewModelTest, TurnOnNotificationsEnablesAlertsOnlyWhenPressed)
{
    struct Case {
        const char *what;
        bool press;
        bool alertsAfter;
    };
    // Each case starts from a fresh world with alerts off; two advances reach the notifications
    // step, and the third press finishes.
    for (const Case &c : {Case {"skipped", false, false}, Case {"pressed", true, true}}) {
        UiWorld world;
        world.settings.setAlertsEnabled(false);
        OnboardingViewModel model(world.settings, {});
        model.advance();
        model.advance();
        if (c.press)
            model.turnOnNotifications();
        EXPECT_EQ(model.requested(), c.press) << c.what;
        model.advance();
        // Alerts are read after finishing, so the check covers the state that onboarding leaves
        // behind, not the moment of the press.
        EXPECT_EQ(world.settings.alertsEnabled(), c.alertsAfter) << c.what;
        EXPECT_TRUE(world.settings.hasCompletedOnboarding()) << c.what;
    }
}

TEST(OnboardingViewModelTest, SampleDevicesNameThisComputer)
{
    UiWorld world;
    OnboardingViewModel model(world.settings, {});
    const QVariantList rows = model.sampleDevices();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toMap().value(QStringLiteral("name")).toString(), QStringLiteral("This Computer"));
    EXPECT_EQ(rows[0].toMap().value(QStringLiteral("total")).toString(), QStringLiteral("1.5 GB"));
    EXPECT_EQ(rows[1].toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Quobel's iPhone"));
}

TEST(OnboardingViewModelTest, TheWindowShowsOnboardingUntilFinished)
{
    UiWorld world;
    MainWindowModel window(*world.usage, world.settings, world.navigation, world.database, world.database, &world.apps,
                           world.clock, *world.plan, std::make_shared<AppIconCache>(), nullptr);
    QSignalSpy changed(&window, &MainWindowModel::showOnboardingChanged);
    EXPECT_TRUE(window.showOnboarding());
    // The window's flag turns false and notifies once, after the last of kStepCount advances.
    for (int i = 0; i < OnboardingViewModel::kStepCount; ++i)
        window.onboarding().advance();
    EXPECT_FALSE(window.showOnboarding());
    EXPECT_EQ(changed.count(), 1);
}

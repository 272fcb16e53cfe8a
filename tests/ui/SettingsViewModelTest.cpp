/*
 * Tests SettingsViewModel's number parsing and threshold labels directly, then drives models built
 * by the fixture. Each model sits over UiWorld settings and usage, a recording per-app source and
 * action callbacks that count calls. Most tests check that each edit writes straight through to
 * the settings. Parsing and labels follow the default QLocale, which some tests switch to German
 * or French. The last two tests build a whole MainWindowModel to check that a reset and the
 * history button reach the dashboard and the navigation state.
 */
#include "ui/SettingsViewModel.h"

#include "ui/DashboardViewModel.h"
#include "ui/MainWindowModel.h"
#include "ui/AppIconCache.h"

#include "UiTestSupport.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <optional>

using namespace brimly;
using namespace brimly::test;

namespace {

// Records what the settings ask of per-application sampling.
class RecordingAppSource final : public AppUsageSource {
public:
    // Every query returns nothing; only setSampling has an effect, appending each requested state
    // to calls.
    QList<LiveAppUsage> liveApps() const override { return {}; }
    QList<AppUsageTotal> topAppsToday(int) override { return {}; }
    QList<AppUsageTotal> topAppsThisMonth(int) override { return {}; }
    QImage icon(const std::optional<QString> &) override { return {}; }
    QStringList ignoredAppKeys() const override { return {}; }
    void setIgnored(bool, const QString &) override {}
    void setSampling(bool on) override { calls.append(on); }

    QList<bool> calls;
};

// Fixed locales for the cases: English uses a point as its decimal mark, German and French a
// comma.
const QLocale kEnglish(QLocale::English, QLocale::UnitedKingdom);
const QLocale kGerman(QLocale::German, QLocale::Germany);
const QLocale kFrench(QLocale::French, QLocale::France);

// Pulls the label field from each row map; labels and checks let tests compare the model's
// QVariantList rows as plain lists.
QStringList labels(const QVariantList &rows)
{
    QStringList out;
    for (const QVariant &row : rows)
        out.append(row.toMap().value(QStringLiteral("label")).toString());
    return out;
}

QList<bool> checks(const QVariantList &rows)
{
    QList<bool> out;
    for (const QVariant &row : rows)
        out.append(row.toMap().value(QStringLiteral("checked")).toBool());
    return out;
}

class SettingsViewModelTest : public ::testing::Test {
protected:
    // Resetting in both SetUp and TearDown keeps a locale switched to inside one test from
    // affecting later tests.
    void SetUp() override { QLocale::setDefault(kEnglish); }
    void TearDown() override { QLocale::setDefault(kEnglish); }

    std::unique_ptr<SettingsViewModel> makeModel()
    {
        // The actions only count their calls, so tests can check that openHistory and a confirmed
        // reset each invoke theirs exactly once.
        SettingsViewModel::Actions actions;
        actions.openHistory = [this] { ++historyCalls; };
        actions.afterReset = [this] { ++afterResetCalls; };
        return std::make_unique<SettingsViewModel>(world.settings, *world.usage, &apps, actions);
    }

    UiWorld world;
    RecordingAppSource apps;
    int historyCalls = 0;
    int afterResetCalls = 0;
};

} // namespace

TEST(SettingsNumberParsing, AcceptsTheLocaleSeparatorAndAPoint)
{
    struct Case {
        const char *text;
        QLocale locale;
        std::optional<double> expected;
    };
    // In every locale tested, a point is accepted as the decimal mark, and the locale's comma is
    // accepted too. In English a comma is a group separator, so 2,5 and 1,000 are refused rather
    // than read as 25 or 1000. Surrounding spaces are trimmed, while blanks, units, two
    // separators, inf and nan give no value.
    const Case cases[] = {
        {"2.5", kEnglish, 2.5},
        {"  250 ", kEnglish, 250},
        {"-3", kEnglish, -3},
        {"0", kEnglish, 0},
        {"2,5", kEnglish, std::nullopt}, // a group separator, not a decimal one
        {"1,000", kEnglish, std::nullopt},
        {"2,5", kGerman, 2.5},
        {"2.5", kGerman, 2.5},
        {"12,75", kFrench, 12.75},
        {"12.75", kFrench, 12.75},
        {"", kEnglish, std::nullopt},
        {"   ", kGerman, std::nullopt},
        {"abc", kEnglish, std::nullopt},
        {"2.5 GB", kEnglish, std::nullopt},
        {"1.2.3", kGerman, std::nullopt},
        {"inf", kEnglish, std::nullopt},
        {"nan", kEnglish, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SettingsViewModel::parseNumber(QString::fromUtf8(c.text), c.locale), c.expected)
            << c.text << " in " << c.locale.name().toStdString();
}

TEST(SettingsThresholdLabel, WholeValuesWithoutDecimalsOthersWithOne)
{
    struct Case {
        double value;
        QLocale locale;
        const char *expected;
    };
    // Whole numbers drop the decimals and others keep one, using the locale's mark, with GB
    // appended. 1024 shows no group separator.
    const Case cases[] = {
        {10, kEnglish, "10 GB"},
        {2.5, kEnglish, "2.5 GB"},
        {2.5, kGerman, "2,5 GB"},
        {0.4, kEnglish, "0.4 GB"},
        {1024, kEnglish, "1024 GB"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SettingsViewModel::thresholdLabel(c.value, c.locale), QString::fromUtf8(c.expected)) << c.value;
}

TEST_F(SettingsViewModelTest, ThresholdEditsFollowPresetsAndTheCustomField)
{
    struct Case {
        const char *what;
        QList<double> start;
        std::function<void(SettingsViewModel &)> act;
        QList<double> expected;
        QStringList custom;
        QList<bool> presetsChecked; // 5, 10, 20, 50
        bool errorShown;
    };
    const Case cases[] = {
        {"check 10, add 2.5", {}, [](SettingsViewModel &m) {
             m.setPresetThreshold(10, true);
             // Stored thresholds come back sorted ascending, so 2.5 added after checking 10 is
             // stored first.
             m.setCustomThresholdText(QStringLiteral("2.5"));
             m.addCustomThreshold();
         }, {2.5, 10}, {QStringLiteral("2.5 GB")}, {false, true, false, false}, false},
        {"a preset typed as custom", {}, [](SettingsViewModel &m) {
             // Typing a preset's value stores it and shows it as a checked preset rather than as a
             // custom row.
             m.setCustomThresholdText(QStringLiteral("10"));
             m.addCustomThreshold();
         }, {10}, {}, {false, true, false, false}, false},
        {"uncheck 20", {10, 20}, [](SettingsViewModel &m) { m.setPresetThreshold(20, false); },
         {10}, {}, {false, true, false, false}, false},
        {"zero is refused", {10}, [](SettingsViewModel &m) {
             // Zero, negatives and text are refused with an error and leave the stored list
             // unchanged.
             m.setCustomThresholdText(QStringLiteral("0"));
             m.addCustomThreshold();
         }, {10}, {}, {false, true, false, false}, true},
        {"negative is refused", {10}, [](SettingsViewModel &m) {
             m.setCustomThresholdText(QStringLiteral("-4"));
             m.addCustomThreshold();
         }, {10}, {}, {false, true, false, false}, true},
        {"letters are refused", {10}, [](SettingsViewModel &m) {
             m.setCustomThresholdText(QStringLiteral("lots"));
             m.addCustomThreshold();
         }, {10}, {}, {false, true, false, false}, true},
        {"remove a custom one", {3, 7.5, 50}, [](SettingsViewModel &m) { m.removeThreshold(3); },
         {7.5, 50}, {QStringLiteral("7.5 GB")}, {false, false, false, true}, false},
        {"custom rows ascending", {}, [](SettingsViewModel &m) {
             // The custom rows appear in ascending order whatever order they were added in.
             for (const char *text : {"12", "1.5", "100"}) {
                 m.setCustomThresholdText(QString::fromLatin1(text));
                 m.addCustomThreshold();
             }
         }, {1.5, 12, 100}, {QStringLiteral("1.5 GB"), QStringLiteral("12 GB"), QStringLiteral("100 GB")},
         {false, false, false, false}, false},
    };
    // Each case stores its start list and builds a fresh model, so cases cannot affect one another
    // through model state.
    for (const Case &c : cases) {
        world.settings.setDailyThresholdsGB(c.start);
        auto model = makeModel();
        c.act(*model);
        EXPECT_EQ(world.settings.dailyThresholdsGB(), c.expected) << c.what;
        EXPECT_EQ(labels(model->customThresholds()), c.custom) << c.what;
        EXPECT_EQ(checks(model->presetThresholds()), c.presetsChecked) << c.what;
        EXPECT_EQ(!model->customThresholdError().isEmpty(), c.errorShown) << c.what;
        // A refused value stays in the field to be corrected; an accepted one clears it.
        EXPECT_EQ(model->customThresholdText().isEmpty(), !c.errorShown) << c.what;
    }
    // The preset rows are fixed at 5, 10, 20 and 50 GB in that order, matching the presetsChecked
    // columns above.
    EXPECT_EQ(labels(makeModel()->presetThresholds()),
              (QStringList {QStringLiteral("5 GB"), QStringLiteral("10 GB"), QStringLiteral("20 GB"),
                            QStringLiteral("50 GB")}));
}

TEST_F(SettingsViewModelTest, AddIsOfferedOnlyForANumber)
{
    auto model = makeModel();
    struct Case {
        const char *text;
        bool canAdd;
    };
    // Add is offered whenever the text parses as a number, so 0 is offered even though adding it
    // is refused. 2,5 is not a number under the English default.
    for (const Case &c : {Case {"", false}, Case {"abc", false}, Case {"2.5", true}, Case {"0", true}, Case {"2,5", false}}) {
        model->setCustomThresholdText(QString::fromUtf8(c.text));
        EXPECT_EQ(model->canAddCustomThreshold(), c.canAdd) << c.text;
    }
}

TEST_F(SettingsViewModelTest, CustomThresholdInTheUsersLocale)
{
    // The model reads the default locale, so German input and German labels apply without a locale
    // being passed in.
    QLocale::setDefault(kGerman);
    world.settings.setDailyThresholdsGB({});
    auto model = makeModel();
    model->setCustomThresholdText(QStringLiteral("2,5"));
    EXPECT_TRUE(model->canAddCustomThreshold());
    model->addCustomThreshold();
    EXPECT_EQ(world.settings.dailyThresholdsGB(), QList<double> {2.5});
    EXPECT_EQ(labels(model->customThresholds()), QStringList {QStringLiteral("2,5 GB")});
}

TEST_F(SettingsViewModelTest, SpeedFieldSetsOrClearsTheLimit)
{
    struct Case {
        const char *text;
        QLocale locale;
        std::optional<double> limit;
        bool errorShown;
    };
    // Empty text clears the limit without an error. In every refused case here the limit is also
    // cleared and an error shown, so the starting 100 Mbps limit does not stay active.
    const Case cases[] = {
        {"250", kEnglish, 250, false},
        {"", kEnglish, std::nullopt, false},
        {"fast", kEnglish, std::nullopt, true},
        {"0", kEnglish, std::nullopt, true},
        {"-5", kEnglish, std::nullopt, true},
        {"12,5", kGerman, 12.5, false},
        {"12.5", kGerman, 12.5, false},
        {"12,5", kEnglish, std::nullopt, true},
    };
    for (const Case &c : cases) {
        QLocale::setDefault(c.locale);
        // Every case starts from a 100 Mbps limit, so the alert is enabled and a clear is visible.
        world.settings.setSpeedAlertMbps(100.0);
        auto model = makeModel();
        ASSERT_TRUE(model->speedAlertEnabled());
        model->setSpeedAlertText(QString::fromUtf8(c.text));
        EXPECT_EQ(world.settings.speedAlertMbps(), c.limit) << c.text;
        EXPECT_EQ(!model->speedAlertError().isEmpty(), c.errorShown) << c.text;
    }
}

TEST_F(SettingsViewModelTest, SpeedToggle)
{
    world.settings.setSpeedAlertMbps(std::nullopt);
    auto model = makeModel();
    EXPECT_FALSE(model->speedAlertEnabled());
    EXPECT_EQ(model->speedAlertText(), QString());

    // Turning it on sets no limit by itself.
    model->setSpeedAlertEnabled(true);
    EXPECT_EQ(world.settings.speedAlertMbps(), std::nullopt);
    model->setSpeedAlertText(QStringLiteral("250"));
    EXPECT_EQ(world.settings.speedAlertMbps(), 250.0);

    // Turning the alert off clears both the stored limit and the text field.
    model->setSpeedAlertEnabled(false);
    EXPECT_EQ(world.settings.speedAlertMbps(), std::nullopt);
    EXPECT_EQ(model->speedAlertText(), QString());
}

TEST_F(SettingsViewModelTest, AppearingShowsTheStoredLimitAsAWholeNumber)
{
    // The limit changes after the model is built; appeared() must reload it, and a fresh model
    // shows the same value.
    world.settings.setSpeedAlertMbps(99.6);
    auto model = makeModel();
    world.settings.setSpeedAlertMbps(250.0);
    model->appeared();
    EXPECT_TRUE(model->speedAlertEnabled());
    EXPECT_EQ(model->speedAlertText(), QStringLiteral("250"));
    EXPECT_EQ(makeModel()->speedAlertText(), QStringLiteral("250"));
}

TEST_F(SettingsViewModelTest, TogglesWriteThrough)
{
    auto model = makeModel();
    model->setAlertsEnabled(false);
    EXPECT_FALSE(world.settings.alertsEnabled());
    model->setLaunchAtLogin(true);
    EXPECT_TRUE(world.settings.launchAtLogin());
    // The flag is also expected under the launchAtLogin key of world.defaults.
    EXPECT_EQ(world.defaults.value(QStringLiteral("launchAtLogin")), QVariant(true));

    model->setPerAppTrackingEnabled(false);
    // The repeated false is not forwarded, so setSampling sees only the two real changes.
    model->setPerAppTrackingEnabled(false);
    model->setPerAppTrackingEnabled(true);
    EXPECT_TRUE(world.settings.perAppTrackingEnabled());
    EXPECT_EQ(apps.calls, (QList<bool> {false, true}));
}

TEST_F(SettingsViewModelTest, HistoryAndResetConfirmation)
{
    auto model = makeModel();
    EXPECT_TRUE(model->canOpenHistory());
    model->openHistory();
    EXPECT_EQ(historyCalls, 1);
    EXPECT_EQ(model->dataCaption(), QStringLiteral("Your usage history stays on this computer."));

    // Asking for the reset deletes nothing yet.
    world.tick(1000, 1000);
    // The two ticks give the usage store some download for today, so a reset has something to
    // clear.
    world.tick(5000, 3000);
    ASSERT_GT(world.usage->todayDownload(), 0u);
    model->setShowResetConfirmation(true);
    model->setShowResetConfirmation(false);
    EXPECT_GT(world.usage->todayDownload(), 0u);
    EXPECT_EQ(afterResetCalls, 0);

    model->setShowResetConfirmation(true);
    // Only confirmReset deletes data; it also closes the confirmation and runs afterReset once.
    model->confirmReset();
    EXPECT_FALSE(model->showResetConfirmation());
    EXPECT_EQ(world.usage->todayDownload(), 0u);
    EXPECT_EQ(afterResetCalls, 1);
}

TEST(SettingsInTheWindow, ResetShowsOnTheDashboardAtOnce)
{
    UiWorld world;
    // populate adds enough history for the week chart and the hourly points to show, so their
    // disappearance below shows the reset reached the dashboard.
    world.populate();
    MainWindowModel window(*world.usage, world.settings, world.navigation, world.database, world.database, &world.apps,
                           world.clock, *world.plan, std::make_shared<AppIconCache>(), nullptr);
    window.start();
    ASSERT_TRUE(window.dashboard().weekVisible());
    ASSERT_TRUE(window.dashboard().hasHourlyPoints());

    // The reset goes through the window's own settings model and should clear both today's and
    // this month's totals as well as the dashboard.
    window.settings().confirmReset();
    EXPECT_FALSE(window.dashboard().weekVisible());
    EXPECT_FALSE(window.dashboard().hasHourlyPoints());
    EXPECT_EQ(world.usage->todayDownload(), 0u);
    EXPECT_EQ(world.usage->monthDownload(), 0u);
}

TEST(SettingsInTheWindow, HistoryButtonSwapsTheSheets)
{
    UiWorld world;
    MainWindowModel window(*world.usage, world.settings, world.navigation, world.database, world.database, &world.apps,
                           world.clock, *world.plan, std::make_shared<AppIconCache>(), nullptr);
    // The settings sheet is open first; openHistory closes it and opens the history sheet in the
    // shared navigation state.
    world.navigation.setShowSettings(true);
    window.settings().openHistory();
    EXPECT_FALSE(world.navigation.showSettings());
    EXPECT_TRUE(world.navigation.showHistory());
    // Without notification preferences the sheet has no page for them.
    EXPECT_EQ(window.notificationPreferences(), nullptr);
}

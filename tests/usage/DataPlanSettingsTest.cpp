/*
 * Checks the data-plan part of AppSettings: its first-start defaults, and setters that refuse
 * out-of-range values and keep the previous ones. It also checks that stored values of the wrong
 * type or range read as defaults, both through AppSettings and through the static storedDataPlan,
 * which reads a store without building AppSettings.
 */
#include "usage/AppSettings.h"

#include "platform/linux/JsonFileKeyValueStore.h"

#include "support/FakeLoginItem.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <limits>

using namespace brimly;
using namespace brimly::test;

namespace {


class DataPlanSettingsTest : public ::testing::Test {
protected:
    QString path() const { return home.file(QStringLiteral("settings.json")); }

    TempHome home;
    FakeLoginItem login;
};

} // namespace

TEST_F(DataPlanSettingsTest, DefaultsOnAFirstStart)
{
    JsonFileKeyValueStore store(path());
    AppSettings settings(store, login);
    EXPECT_FALSE(settings.planEnabled());
    EXPECT_FALSE(settings.planAllowanceGB());
    EXPECT_EQ(settings.planResetDay(), 1);
    EXPECT_TRUE(settings.planCountsUpload());
    // No plan is produced while the plan is disabled and has no allowance. Only planEnabled and
    // planCountsUpload are written on a first start; the allowance key stays absent.
    EXPECT_FALSE(settings.dataPlan());
    EXPECT_EQ(store.value("planEnabled"), QVariant(false));
    EXPECT_EQ(store.value("planCountsUpload"), QVariant(true));
    EXPECT_FALSE(store.contains("planAllowanceGB"));
}

TEST_F(DataPlanSettingsTest, OutOfRangeValuesAreRefusedAndNothingIsStored)
{
    JsonFileKeyValueStore store(path());
    AppSettings settings(store, login);
    ASSERT_TRUE(settings.setPlanAllowanceGB(100));
    ASSERT_TRUE(settings.setPlanResetDay(31));
    // Zero, negative, infinite, NaN and 2e6 GB allowances are refused, as are reset days outside 1
    // to 31. Each refusal returns false and leaves 100 and 31 in place.
    for (double bad : {0.0, -5.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 2e6})
        EXPECT_FALSE(settings.setPlanAllowanceGB(bad)) << bad;
    for (int bad : {0, -1, 32, 100})
        EXPECT_FALSE(settings.setPlanResetDay(bad)) << bad;
    EXPECT_EQ(settings.planAllowanceGB(), 100.0);
    EXPECT_EQ(settings.planResetDay(), 31);

    settings.setPlanEnabled(true);
    settings.setPlanCountsUpload(false);
    JsonFileKeyValueStore reread(path());
    AppSettings again(reread, login);
    EXPECT_EQ(again.dataPlan(), (DataPlanSettings {100, 31, false}));
    EXPECT_EQ(AppSettings::storedDataPlan(reread), (DataPlanSettings {100, 31, false}));
}

TEST_F(DataPlanSettingsTest, StoredValuesOfTheWrongTypeOrRangeReadAsDefaults)
{
    struct Case {
        const char *key;
        QVariant stored;
    };
    const Case cases[] = {
        {"planAllowanceGB", QStringLiteral("100")},
        {"planAllowanceGB", -3.0},
        {"planResetDay", 0},
        {"planResetDay", 32},
        {"planResetDay", 2.5},
        {"planEnabled", QStringLiteral("yes")},
    };
    for (const Case &c : cases) {
        // A separate home per case, so each case starts from the same valid plan with just one key
        // overwritten.
        TempHome caseHome;
        const QString file = caseHome.file(QStringLiteral("settings.json"));
        {
            JsonFileKeyValueStore store(file);
            store.setValue("planEnabled", true);
            store.setValue("planAllowanceGB", 20.0);
            store.setValue("planResetDay", 12);
            store.setValue(QString::fromLatin1(c.key), c.stored);
        }
        JsonFileKeyValueStore store(file);
        // Read before AppSettings is built, since construction repairs the store; the two views
        // must still agree.
        const std::optional<DataPlanSettings> readOnly = AppSettings::storedDataPlan(store);
        AppSettings settings(store, login);
        const std::string name = std::string(c.key) + " " + c.stored.toString().toStdString();
        EXPECT_EQ(settings.dataPlan(), readOnly) << name;
        if (QLatin1String(c.key) == QLatin1String("planAllowanceGB")) {
            EXPECT_FALSE(settings.planAllowanceGB()) << name;
            // An invalid allowance is removed, while an invalid reset day, including the
            // non-integer 2.5, is rewritten as 1.
            EXPECT_FALSE(store.contains("planAllowanceGB")) << name;
        } else if (QLatin1String(c.key) == QLatin1String("planResetDay")) {
            EXPECT_EQ(settings.planResetDay(), 1) << name;
            EXPECT_EQ(store.value("planResetDay").toInt(), 1) << name;
        } else {
            EXPECT_FALSE(settings.planEnabled()) << name;
        }
    }
}

/*
 * Checks that the data-plan settings form writes an allowance or reset day to the settings only
 * when the typed text parses and is in range, and otherwise keeps the stored value and shows an
 * error. The model comes from a SettingsViewModel over a UiWorld. Each case first stores a known
 * value, so a refused text can be seen to leave it alone. The test then checks that appeared()
 * reloads the texts from the stored values and clears the messages. Finally, the enabled and
 * upload switches are shown to write through.
 */
#include "ui/DataPlanSettingsModel.h"
#include "ui/SettingsViewModel.h"

#include "UiTestSupport.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

TEST(DataPlanSettingsModel, FieldsRefuseWhatDoesNotParseOrIsOutOfRange)
{
    // Sets a UK English locale, so "2.5" parses with a dot as its decimal mark.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    UiWorld world;
    SettingsViewModel settings(world.settings, *world.usage, &world.apps, {});
    DataPlanSettingsModel &model = settings.dataPlan();
    EXPECT_EQ(model.allowanceText(), "");
    EXPECT_EQ(model.resetDayText(), "1");

    struct Case {
        QString text;
        bool taken;
    };
    // Allowances must be numbers above 0. Surrounding spaces are trimmed before parsing, and
    // exponent forms, "inf" and empty text are refused.
    const Case allowances[] = {{"100", true}, {"2.5", true}, {" 40 ", true}, {"0", false}, {"-3", false},
                               {"lots", false}, {"1e9", false}, {"inf", false}, {"", false}};
    for (const Case &c : allowances) {
        // Stores 7 before each case, so a refused text must leave exactly 7 in the settings.
        world.settings.setPlanAllowanceGB(7);
        model.setAllowanceText(c.text);
        // The field keeps the text as typed, spaces and refused input included.
        EXPECT_EQ(model.allowanceText(), c.text);
        EXPECT_EQ(model.allowanceError().isEmpty(), c.taken) << c.text.toStdString();
        if (c.taken)
            EXPECT_EQ(world.settings.planAllowanceGB(), c.text.trimmed().toDouble()) << c.text.toStdString();
        else
            EXPECT_EQ(world.settings.planAllowanceGB(), 7.0) << c.text.toStdString();
    }
    model.setAllowanceText("0");
    EXPECT_EQ(model.allowanceError(), "Enter an allowance above 0 GB, such as 100 or 2.5. The allowance stays as it was.");

    // Reset days must be whole numbers from 1 to 31.
    const Case days[] = {{"15", true}, {"1", true}, {"31", true}, {"0", false}, {"32", false}, {"2.5", false},
                         {"x", false}, {"", false}};
    for (const Case &c : days) {
        world.settings.setPlanResetDay(9);
        model.setResetDayText(c.text);
        EXPECT_EQ(model.resetDayError().isEmpty(), c.taken) << c.text.toStdString();
        EXPECT_EQ(world.settings.planResetDay(), c.taken ? c.text.toInt() : 9) << c.text.toStdString();
    }

    // Appearing again starts from the stored values, without a message.
    world.settings.setPlanAllowanceGB(2.5);
    // The last day case was refused, so the stored reset day is still 9, and appearing shows "9"
    // with no error.
    settings.appeared();
    EXPECT_EQ(model.allowanceText(), "2.5");
    EXPECT_EQ(model.resetDayText(), "9");
    EXPECT_EQ(model.resetDayError(), "");

    model.setEnabled(true);
    model.setCountsUpload(false);
    EXPECT_EQ(world.settings.dataPlan(), (DataPlanSettings {2.5, 9, false}));
}

/*
 * Tests the raw string forms of the notification enums, and how NotificationPreferences reads and
 * writes its keys in a JSON key-value store. A table writes raw values under the enabled-groups
 * and overnight start-hour keys, builds fresh preferences, and checks what they parse: missing or
 * ill-typed values fall back to all groups and hour 1, and the end hour stays 6. A second test
 * changes values, counts the change signals, then reopens the same file and checks that the values
 * and their stored type survived.
 */
#include "notifications/NotificationPreferences.h"

#include "platform/linux/JsonFileKeyValueStore.h"
#include "support/TempDir.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

using Groups = QSet<NotificationGroup>;
const Groups kAll {NotificationGroup::summaries, NotificationGroup::alerts, NotificationGroup::insights};

} // namespace

TEST(NotificationTypes, RawValuesRoundTripAndUnknownParsesToNothing)
{
    EXPECT_EQ(NotificationGroups::rawValue(NotificationGroup::insights), QStringLiteral("insights"));
    EXPECT_EQ(NotificationCategories::rawValue(NotificationCategory::overnightActivity), QStringLiteral("overnightActivity"));
    // Eight categories in all; each maps to one group, as the two group checks show.
    EXPECT_EQ(NotificationCategories::all().size(), 8);
    EXPECT_EQ(NotificationCategories::group(NotificationCategory::dataAllowance), NotificationGroup::alerts);
    EXPECT_EQ(NotificationCategories::group(NotificationCategory::milestone), NotificationGroup::summaries);
    for (NotificationRoute route : NotificationRoutes::all())
        EXPECT_EQ(NotificationRoutes::fromRawValue(NotificationRoutes::rawValue(route)), route);
    // An unknown raw string parses to an empty result rather than to some default route.
    EXPECT_FALSE(NotificationRoutes::fromRawValue(QStringLiteral("speedTest")));
    EXPECT_LT(NotificationPriority::medium, NotificationPriority::high);
}

TEST(NotificationPreferences, StoredValuesAndFallbacks)
{
    struct Case {
        const char *what;
        QVariant groups;
        QVariant startHour;
        Groups expected;
        int expectedStart;
    };
    // "weekly" is skipped while "alerts" is kept, but a number anywhere in the array rejects the
    // whole array and gives all groups; a start hour stored as the string "3" is ignored and falls
    // back to 1.
    const Case cases[] = {
        {"missing keys", {}, {}, kAll, 1},
        {"alerts and an unknown string", QVariantList {"alerts", "weekly"}, qint64(22), {NotificationGroup::alerts}, 22},
        {"empty array turns every group off", QVariantList {}, {}, {}, 1},
        {"a string instead of an array", QStringLiteral("alerts"), {}, kAll, 1},
        {"an array with a number", QVariantList {"alerts", qint64(3)}, {}, kAll, 1},
        {"start hour stored as a string", {}, QStringLiteral("3"), kAll, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh home for each case, so no case reads another case's settings file.
        TempHome home;
        JsonFileKeyValueStore store(home.file(QStringLiteral("settings.json")));
        // An invalid QVariant in the table means the key is left unset.
        if (c.groups.isValid())
            store.setValue(QLatin1String(NotificationPreferences::kEnabledGroupsKey), c.groups);
        if (c.startHour.isValid())
            store.setValue(QLatin1String(NotificationPreferences::kOvernightStartHourKey), c.startHour);
        NotificationPreferences preferences(store);
        EXPECT_EQ(preferences.enabledGroups(), c.expected);
        EXPECT_EQ(preferences.overnightStartHour(), c.expectedStart);
        EXPECT_EQ(preferences.overnightEndHour(), 6);
    }
}

TEST(NotificationPreferences, ChangesSurviveARestart)
{
    TempHome home;
    const QString path = home.file(QStringLiteral("settings.json"));
    {
        JsonFileKeyValueStore store(path);
        NotificationPreferences preferences(store);
        QSignalSpy groups(&preferences, &NotificationPreferences::enabledGroupsChanged);
        QSignalSpy end(&preferences, &NotificationPreferences::overnightEndHourChanged);
        // Turning off summaries out of all three groups leaves alerts and insights, as the reload
        // checks below.
        preferences.setEnabled(false, NotificationGroup::summaries);
        preferences.setOvernightEndHour(7);
        // Assigning the same end hour again still emits, so end counts 2 while groups counts 1.
        preferences.setOvernightEndHour(7);
        EXPECT_EQ(groups.count(), 1);
        EXPECT_EQ(end.count(), 2) << "every assignment is published";
    }
    // A new store and new preferences on the same path read back what the inner block wrote.
    JsonFileKeyValueStore store(path);
    NotificationPreferences preferences(store);
    EXPECT_EQ(preferences.enabledGroups(), (Groups {NotificationGroup::alerts, NotificationGroup::insights}));
    EXPECT_EQ(preferences.overnightEndHour(), 7);
    // Hours are written as 64-bit integers, the same type the load path accepts (qint64(22)
    // above).
    EXPECT_EQ(store.value(QLatin1String(NotificationPreferences::kOvernightEndHourKey)).typeId(), QMetaType::LongLong);
}

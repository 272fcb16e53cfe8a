/*
 * Exercises AppSettings over a real JSON file store and a fake login item. On first start the
 * defaults are written back, and a start writes the file at most once and compactly. Wrongly typed
 * values are replaced by defaults after the file is copied aside, and setters persist immediately.
 * Launch-at-login follows the login item's real state rather than the stored flag.
 */
#include "usage/AppSettings.h"

#include "platform/LoginItem.h"
#include "platform/linux/JsonFileKeyValueStore.h"

#include "support/FileReplacementWatch.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

// Stands in for the platform login item. It counts the register and unregister calls that arrive.
// When fail is set, registration reports an error and leaves the status unchanged.
class FakeLoginItem final : public LoginItem {
public:
    Status current = Status::NotRegistered;
    int calls = 0;
    bool fail = false;
    Status status() const override { return current; }
    bool registerItem(QString *error) override
    {
        ++calls;
        if (fail) {
            *error = QStringLiteral("denied");
            return false;
        }
        current = Status::Enabled;
        return true;
    }
    bool unregisterItem(QString *) override
    {
        ++calls;
        current = Status::NotRegistered;
        return true;
    }
};

class AppSettingsTest : public ::testing::Test {
protected:
    TempHome home;
    // Declared after home because its initializer calls home.file, and members are initialised in
    // declaration order.
    QString path = home.file(QStringLiteral("settings.json"));
    FakeLoginItem login;
};

} // namespace

TEST_F(AppSettingsTest, FirstStartWritesEveryDefaultBack)
{
    {
        JsonFileKeyValueStore store(path);
        AppSettings settings(store, login);
        EXPECT_FALSE(settings.launchAtLogin());
        EXPECT_TRUE(settings.alertsEnabled());
        EXPECT_EQ(settings.dailyThresholdsGB(), (QList<double> {10, 20}));
        EXPECT_FALSE(settings.speedAlertMbps());
        EXPECT_TRUE(settings.perAppTrackingEnabled());
        EXPECT_EQ(settings.routerLanAddress(), QStringLiteral("192.168.0.1"));
        EXPECT_FALSE(settings.routerReconciliationEnabled());
        EXPECT_FALSE(settings.hasCompletedOnboarding());
        EXPECT_FALSE(settings.hasSeenDashboardCoachmark());
        EXPECT_FALSE(settings.isInitializing());
    }
    JsonFileKeyValueStore reopened(path);
    for (const char *key : {"alertsEnabled", "dailyThresholdsGB", "perAppTrackingEnabled", "routerLanAddress",
                            "routerReconciliationEnabled", "hasCompletedOnboarding", "hasSeenDashboardCoachmark"})
        EXPECT_TRUE(reopened.contains(QString::fromLatin1(key))) << key;
    // launchAtLogin and speedAlertMbps are the two settings not written back. The first comes from
    // the login item, and the second is absent when no limit is set. Constructing AppSettings made
    // no login-item call.
    EXPECT_FALSE(reopened.contains(QStringLiteral("launchAtLogin")));
    EXPECT_FALSE(reopened.contains(QStringLiteral("speedAlertMbps")));
    EXPECT_EQ(login.calls, 0);
}

TEST_F(AppSettingsTest, StartWritesTheFileAtMostOnceAndCompactly)
{
    // Counts replacements of settings.json in the test home. The checks rely on take yielding only
    // the replacements since the previous take.
    FileReplacementWatch watch(home.path(), "settings.json");
    ASSERT_TRUE(watch.isWatching());
    {
        JsonFileKeyValueStore store(path);
        AppSettings settings(store, login);
    }
    EXPECT_EQ(watch.take(), 1);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Compact JSON has no line breaks and no space after a colon.
    EXPECT_FALSE(text.contains('\n')) << text.toStdString();
    EXPECT_FALSE(text.contains(": ")) << text.toStdString();
    // Nothing to repair and nothing new on the next start: no write at all.
    {
        JsonFileKeyValueStore store(path);
        AppSettings settings(store, login);
    }
    EXPECT_EQ(watch.take(), 0);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".corrupt")));
}

TEST_F(AppSettingsTest, WrongTypesFallBackToDefaultsAndAreRepaired)
{
    {
        JsonFileKeyValueStore store(path);
        store.setValue(QStringLiteral("alertsEnabled"), QStringLiteral("yes"));
        // Each key gets a value of the wrong type, except hasCompletedOnboarding, which holds a
        // valid bool and must survive the repair.
        store.setValue(QStringLiteral("dailyThresholdsGB"), QVariantList {20.0, 10, 20});
        store.setValue(QStringLiteral("speedAlertMbps"), QStringLiteral("fast"));
        store.setValue(QStringLiteral("perAppTrackingEnabled"), 0);
        store.setValue(QStringLiteral("routerLanAddress"), 17);
        store.setValue(QStringLiteral("hasCompletedOnboarding"), true);
    }
    QFile original(path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray originalText = original.readAll();
    JsonFileKeyValueStore store(path);
    AppSettings settings(store, login);
    // The values that were replaced stay recoverable from a copy of the file as it was.
    QFile copy(path + QStringLiteral(".corrupt"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), originalText);
    EXPECT_TRUE(settings.alertsEnabled());
    // The repaired value is written back as a real bool, not left as the string.
    EXPECT_EQ(store.value(QStringLiteral("alertsEnabled")).metaType().id(), QMetaType::Bool);
    EXPECT_EQ(settings.dailyThresholdsGB(), (QList<double> {10, 20}));
    EXPECT_FALSE(settings.speedAlertMbps());
    // An invalid speed limit is dropped from the store rather than replaced, since no limit means
    // the key is absent.
    EXPECT_FALSE(store.contains(QStringLiteral("speedAlertMbps")));
    EXPECT_TRUE(settings.perAppTrackingEnabled());
    EXPECT_EQ(settings.routerLanAddress(), QStringLiteral("192.168.0.1"));
    EXPECT_TRUE(settings.hasCompletedOnboarding());

    // A single non-number in the list invalidates the whole list, so a fresh AppSettings over the
    // same store reads the defaults.
    store.setValue(QStringLiteral("dailyThresholdsGB"), QVariantList {5, QStringLiteral("x")});
    AppSettings again(store, login);
    EXPECT_EQ(again.dailyThresholdsGB(), (QList<double> {10, 20}));
}

TEST_F(AppSettingsTest, AssignmentsPersistAndClearingSpeedLimitRemovesKey)
{
    JsonFileKeyValueStore store(path);
    AppSettings settings(store, login);
    settings.setSpeedAlertMbps(250.5);
    // Thresholds are sorted and duplicates dropped, so {5, 1, 5} reads back as {1, 5}. Each setter
    // has already written the file, because a second store over the same path sees the values.
    settings.setDailyThresholdsGB({5, 1, 5});
    settings.setHasSeenDashboardCoachmark(true);
    {
        JsonFileKeyValueStore reread(path);
        EXPECT_EQ(reread.value(QStringLiteral("speedAlertMbps")).toDouble(), 250.5);
        AppSettings restarted(reread, login);
        EXPECT_EQ(restarted.speedAlertMbps(), 250.5);
        EXPECT_EQ(restarted.dailyThresholdsGB(), (QList<double> {1, 5}));
        EXPECT_TRUE(restarted.hasSeenDashboardCoachmark());
    }
    settings.setSpeedAlertMbps(std::nullopt);
    EXPECT_FALSE(JsonFileKeyValueStore(path).contains(QStringLiteral("speedAlertMbps")));
}

TEST_F(AppSettingsTest, LaunchAtLoginStartsFromTheRealStateAndCallsOnlyOnChange)
{
    JsonFileKeyValueStore store(path);
    store.setValue(QStringLiteral("launchAtLogin"), false);
    login.current = LoginItem::Status::Enabled;
    // The stored false is overridden by the login item reporting Enabled, and reading that state
    // makes no register or unregister call.
    AppSettings settings(store, login);
    EXPECT_TRUE(settings.launchAtLogin());
    EXPECT_EQ(login.calls, 0);

    settings.setLaunchAtLogin(true); // unchanged
    EXPECT_EQ(login.calls, 0);
    // Only a real change reaches the login item: one unregister call, and the stored key follows.
    settings.setLaunchAtLogin(false);
    EXPECT_EQ(login.calls, 1);
    EXPECT_EQ(login.current, LoginItem::Status::NotRegistered);
    EXPECT_EQ(store.value(QStringLiteral("launchAtLogin")), QVariant(false));

    login.fail = true;
    settings.setLaunchAtLogin(true); // failure is only logged; the switch keeps the user's choice
    EXPECT_TRUE(settings.launchAtLogin());
}

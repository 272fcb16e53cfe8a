/*
 * Tests that AppDelegate::applyRouterSettings creates, restarts and removes the router monitor as
 * the settings change while the app runs. A fake ZTE router listens locally and accepts only the
 * password "right". The settings are then walked through four states in order: enabled with no
 * stored password, a wrong password, the right password, and disabled. Each step checks the
 * monitor pointer and its login state.
 */
#include "app/AppDelegate.h"
#include "app/SingleInstance.h"

#include "BrimlyProcess.h"
#include "platform/linux/FileSecureStore.h"
#include "platform/linux/KeychainSecureStore.h"
#include "router/RouterCredentialStore.h"
#include "router/RouterMonitor.h"
#include "support/FakeZteRouter.h"
#include "usage/AppSettings.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

// Stores the password through the secret store that AppDelegate::makeRouterSecretStore builds, so
// the delegate can read it back on its next applyRouterSettings call. The ASSERT only ends this
// helper, not the calling test.
void storePassword(const QString &address, const QString &password)
{
    std::unique_ptr<FileSecureStore> fallback;
    auto secrets = AppDelegate::makeRouterSecretStore(fallback);
    ASSERT_TRUE(RouterCredentialStore(*secrets).setPassword(address, password));
}

} // namespace

// Changing the router settings while running takes effect without a restart.
TEST(ApplyRouterSettings, BuildsRestartsAndDropsTheMonitorAsTheSettingsSay)
{
    qunsetenv("DBUS_SESSION_BUS_ADDRESS"); // no keyring: the private file store keeps the password
    TempHome home;
    FakeZteRouter router;
    ASSERT_TRUE(router.listen());
    router.setPassword(QStringLiteral("right"));

    AppDelegate delegate({}, nullptr);
    delegate.applicationDidFinishLaunching();
    // With no router address saved yet, launching creates no monitor.
    ASSERT_EQ(delegate.routerMonitor(), nullptr);
    AppSettings &settings = delegate.settings();

    // On, but no password for the address yet: still nothing.
    settings.setRouterLanAddress(router.address());
    settings.setRouterReconciliationEnabled(true);
    delegate.applyRouterSettings();
    EXPECT_EQ(delegate.routerMonitor(), nullptr);

    storePassword(router.address(), QStringLiteral("wrong"));
    delegate.applyRouterSettings();
    RouterMonitor *monitor = delegate.routerMonitor();
    ASSERT_NE(monitor, nullptr);
    // The refusal comes over the network, so the test polls for up to ten seconds instead of
    // checking at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor->loginRefused(); }, 10000));
    EXPECT_TRUE(monitor->statusText().startsWith(QStringLiteral("Router login failed: "))) << monitor->statusText().toStdString();

    // A corrected password restarts the same monitor, which forgets the refusal.
    storePassword(router.address(), QStringLiteral("right"));
    delegate.applyRouterSettings();
    // The pointer must stay the same: a new password restarts the existing monitor rather than
    // replacing it.
    EXPECT_EQ(delegate.routerMonitor(), monitor);
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor->isConnected(); }, 10000)) << monitor->statusText().toStdString();
    EXPECT_EQ(monitor->statusText(), QStringLiteral("Connected"));

    settings.setRouterReconciliationEnabled(false);
    delegate.applyRouterSettings();
    // Turning reconciliation off removes the monitor completely.
    EXPECT_EQ(delegate.routerMonitor(), nullptr);
    delegate.applicationWillTerminate();
}

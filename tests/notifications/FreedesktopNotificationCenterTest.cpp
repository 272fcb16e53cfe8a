/*
 * Tests FreedesktopNotificationCenter against FakeNotificationServer on a private bus. The server
 * and client use separate connections, so every call really crosses the bus. The tests cover the
 * Notify arguments each engine produces, click routing through NotificationDelegate and
 * NotificationRouter, and clicks that carry no route or come from another sender. They also cover
 * markup escaping and the logging when no server owns the name or no bus exists. Posting is
 * asynchronous, so each test pumps the event loop with processEventsUntil until the completion,
 * server call or log line it expects appears.
 */
#include "platform/linux/FreedesktopNotificationCenter.h"

#include "FakeNotificationServer.h"
#include "NotificationTestSupport.h"
#include "apps/Wait.h"
#include "notifications/AlertEngine.h"
#include "notifications/NotificationDelegate.h"
#include "notifications/NotificationEngine.h"
#include "notifications/NotificationRouter.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "ui/AppNavigation.h"
#include "usage/AppSettings.h"

#include <QDBusMessage>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

class FreedesktopNotificationCenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The member connections were already made during construction; they are asserted on only
        // once the bus is known to run, since a skip in SetUp ends the test before its body.
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon cannot start";
        ASSERT_TRUE(serverBus.isConnected());
        ASSERT_TRUE(clientBus.isConnected());
    }

    // An insight that goes somewhere, posted through the centre; returns the server's id.
    uint postInsight(FreedesktopNotificationCenter &center, NotificationRoute route)
    {
        // The identifier is "test-" followed by the raw route, e.g. "test-history", which the
        // route test reads back from the activation signal.
        const QString identifier = QStringLiteral("test-") + NotificationRoutes::rawValue(route);
        bool done = false;
        center.add({identifier, QStringLiteral("Brimly"), QStringLiteral("body"),
                    {{QStringLiteral("route"), NotificationRoutes::rawValue(route)}}},
                   [&](const std::optional<QString> &) { done = true; });
        // The completion ignores the error; a failed post leaves serverId at 0, which callers
        // assert against.
        EXPECT_TRUE(processEventsUntil([&] { return done; }));
        return center.serverId(identifier);
    }

    // A fixed zone and a clock at 2024-03-14 09:00 local make day keys such as
    // "appInsight-2024-03-14" in the expectations predictable.
    ScopedTimeZone tz {"Europe/Berlin"};
    StoreRig rig {localTime(2024, 3, 14, 9)};
    PrivateBus bus;
    // Declaration order matters: bus is built before the connections that need it, and server
    // after serverBus. The server is not started here, so each test decides whether a service
    // exists.
    QDBusConnection serverBus = bus.connect(QStringLiteral("server"));
    QDBusConnection clientBus = bus.connect(QStringLiteral("client"));
    FakeNotificationServer server {serverBus};
};

} // namespace

TEST_F(FreedesktopNotificationCenterTest, EachKindCarriesItsTextsHintsAndActions)
{
    ASSERT_TRUE(server.start());
    FreedesktopNotificationCenter center(clientBus);
    EXPECT_TRUE(center.isReachable());

    XdgAutostartLoginItem loginItem(rig.home.file(QStringLiteral("autostart")), QStringLiteral("brimly"), QStringLiteral("/usr/bin/brimly"));
    AppSettings settings(rig.defaults, loginItem);
    // A 1 GB daily threshold and a 50 Mbps speed limit are low enough that the single traffic
    // sample below triggers both alerts.
    settings.setDailyThresholdsGB({1});
    settings.setSpeedAlertMbps(50);
    AlertEngine alerts(*rig.usage, settings, center, rig.clock);
    NotificationEngine insights(*rig.usage, *rig.apps, rig.preferences, {}, rig.defaults, center, rig.clock);

    rig.addTraffic(GiB, 0); // passes 1 GB and runs at about 4295 Mbps
    rig.database.recordAppSample(rig.clock.now(), QStringLiteral("Steam"), QStringLiteral("steam"), 900 * MiB, 0);
    insights.evaluate();
    // Three calls are expected: the speed and threshold alerts raised by addTraffic and the app
    // insight from evaluate, in the order the table below checks.
    ASSERT_TRUE(processEventsUntil([&] { return server.calls.size() == 3; }));

    // Every kind carries the same hints; only the body and the actions differ.
    const QVariantMap hints {{"desktop-entry", "brimly"}, {"sound-name", "message-new-instant"}};
    struct Expected {
        QString body;
        QStringList actions;
    };
    // Only the insight gets the "default" action labelled "Open", so only it can be clicked
    // through.
    const Expected expected[] = {
        {QStringLiteral("Combined speed reached 4295 Mbps."), {}},
        {QStringLiteral("Today's usage has passed 1 GB (currently 1.0 GB)."), {}},
        {QStringLiteral("Steam is already at 900.0 MB today 👀"), {"default", "Open"}},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const FakeNotificationServer::Call &call = server.calls[i];
        EXPECT_EQ(call.appName, QStringLiteral("Brimly"));
        EXPECT_EQ(call.appIcon, QStringLiteral("brimly"));
        EXPECT_EQ(call.replacesId, 0u);
        EXPECT_EQ(call.summary, QStringLiteral("Brimly"));
        EXPECT_EQ(call.body, expected[i].body);
        EXPECT_EQ(call.actions, expected[i].actions);
        EXPECT_EQ(call.hints, hints);
        // An expire timeout of -1 leaves the display time to the server, per the freedesktop spec.
        EXPECT_EQ(call.expireTimeout, -1);
    }
    // serverId is filled in when the Notify reply reaches the client, which can come after the
    // server has recorded the call, hence this separate wait.
    ASSERT_TRUE(processEventsUntil([&] { return center.serverId(QStringLiteral("appInsight-2024-03-14")) != 0; }));
    EXPECT_EQ(center.serverId(QStringLiteral("appInsight-2024-03-14")), server.calls[2].id);
    EXPECT_EQ(center.serverId(QStringLiteral("daily-threshold-1.0-2024-03-14")), server.calls[1].id);

    // The engine writes this log line only after its post completes, so it is waited for as well.
    ASSERT_TRUE(processEventsUntil([] {
        return debugLogLines().contains("[Notifications] Posted appInsight: Steam is already at 900.0 MB today 👀");
    }));
    EXPECT_TRUE(debugLogLines().contains(QStringLiteral("[Alerts] posting speed alert: authorizationStatus=2 alertSetting=2")));
}

TEST_F(FreedesktopNotificationCenterTest, ClickRoutesToTheNotificationsScreen)
{
    ASSERT_TRUE(server.start());
    FreedesktopNotificationCenter center(clientBus);
    AppNavigation navigation;
    NotificationRouter router;
    router.setNavigation(&navigation);
    // The delegate connects the centre's activations to the router. With navigation set and no
    // window action, the router updates navigation and emits mainWindowRequested.
    NotificationDelegate delegate(center, router);
    QSignalSpy windowRequests(&navigation, &AppNavigation::mainWindowRequested);

    struct Case {
        NotificationRoute route;
        MainTab tab;
        bool history;
        bool settings;
    };
    // Routes without a tab of their own land on the dashboard with flags: history sets
    // showHistory, and settings sets both showHistory and showSettings.
    const Case cases[] = {
        {NotificationRoute::apps, MainTab::apps, false, false},
        {NotificationRoute::analytics, MainTab::analytics, false, false},
        {NotificationRoute::devices, MainTab::devices, false, false},
        {NotificationRoute::dashboard, MainTab::dashboard, false, false},
        {NotificationRoute::history, MainTab::dashboard, true, false},
        {NotificationRoute::settings, MainTab::dashboard, true, true},
    };
    int opened = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(NotificationRoutes::rawValue(c.route).toStdString());
        const uint id = postInsight(center, c.route);
        ASSERT_NE(id, 0u);
        server.click(id);
        // Waiting for exactly one more window request per click ensures each case's navigation
        // state is read after its own click.
        ASSERT_TRUE(processEventsUntil([&] { return windowRequests.count() == opened + 1; }));
        ++opened;
        EXPECT_EQ(navigation.selectedTab(), c.tab);
        EXPECT_EQ(navigation.showHistory(), c.history);
        EXPECT_EQ(navigation.showSettings(), c.settings);
    }

    // With a window action, it opens the window instead.
    int actions = 0;
    // Once a window action is set, the router calls it instead of requesting the main window, so
    // windowRequests must stay at opened.
    router.setOpenWindowAction([&] { ++actions; });
    server.click(postInsight(center, NotificationRoute::apps));
    ASSERT_TRUE(processEventsUntil([&] { return actions == 1; }));
    EXPECT_EQ(windowRequests.count(), opened);
}

TEST_F(FreedesktopNotificationCenterTest, ClicksWithoutARouteOrFromAnotherSenderAreIgnored)
{
    ASSERT_TRUE(server.start());
    FreedesktopNotificationCenter center(clientBus);
    QSignalSpy activated(&center, &NotificationCenter::notificationActivated);

    bool done = false;
    // Posted with an empty user-info map, so its click carries no route and must produce no
    // activation.
    center.add({QStringLiteral("daily-threshold-1.0-2024-03-14"), QStringLiteral("Brimly"), QStringLiteral("alert"), {}},
               [&](const std::optional<QString> &) { done = true; });
    ASSERT_TRUE(processEventsUntil([&] { return done; }));
    server.click(center.serverId(QStringLiteral("daily-threshold-1.0-2024-03-14")));

    const uint insight = postInsight(center, NotificationRoute::history);
    // stranger is a third connection: its signal matches the real one in path, interface, member
    // and arguments, and differs only in the sender, so the centre must filter on who sent it.
    QDBusConnection stranger = bus.connect(QStringLiteral("stranger"));
    QDBusMessage forged = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("ActionInvoked"));
    forged << insight << QStringLiteral("default");
    ASSERT_TRUE(stranger.send(forged));

    // The real click comes last; once it arrives the two before it have been seen.
    server.click(insight);
    ASSERT_TRUE(processEventsUntil([&] { return activated.count() >= 1; }));
    // One more pass of the event loop lets any further queued activation arrive before the count
    // is required to be exactly 1.
    QCoreApplication::processEvents();
    ASSERT_EQ(activated.count(), 1);
    // The activation carries the posted identifier and the user-info map given to add.
    EXPECT_EQ(activated[0][0].toString(), QStringLiteral("test-history"));
    EXPECT_EQ(activated[0][1].toMap(), (QVariantMap {{"route", "history"}}));

    // CloseNotification makes the fake emit NotificationClosed; the centre then drops its mapping,
    // so serverId for the identifier goes back to 0.
    server.CloseNotification(insight);
    ASSERT_TRUE(processEventsUntil([&] { return center.serverId(QStringLiteral("test-history")) == 0; }));
}

TEST_F(FreedesktopNotificationCenterTest, BodiesAreEscapedForServersThatRenderMarkup)
{
    // The capability must be added before start, so the first GetCapabilities already reports
    // markup support.
    server.capabilities << QStringLiteral("body-markup");
    ASSERT_TRUE(server.start());
    FreedesktopNotificationCenter center(clientBus);
    int done = 0;
    // Two posts with one capability query asserted below show that the answer is cached per
    // server.
    for (int i = 0; i < 2; ++i)
        center.add({QStringLiteral("appInsight-%1").arg(i), QStringLiteral("Brimly"),
                    QStringLiteral("<b>Tom & Jerry</b> is already at 1.0 GB today 👀"), {{"route", "apps"}}},
                   [&](const std::optional<QString> &) { ++done; });
    ASSERT_TRUE(processEventsUntil([&] { return done == 2; }));
    ASSERT_EQ(server.calls.size(), 2);
    // The second call is checked to show that the cached answer still applies: <, > and & become
    // entities, while the emoji passes through unchanged.
    EXPECT_EQ(server.calls[1].body, QStringLiteral("&lt;b&gt;Tom &amp; Jerry&lt;/b&gt; is already at 1.0 GB today 👀"));
    EXPECT_EQ(server.capabilityQueries, 1) << "asked once per server";
}

TEST_F(FreedesktopNotificationCenterTest, MissingServerOnlyLogs)
{
    // The server is never started, so nobody owns the service name and the centre reports itself
    // unreachable.
    FreedesktopNotificationCenter center(clientBus);
    EXPECT_FALSE(center.isReachable());

    XdgAutostartLoginItem loginItem(rig.home.file(QStringLiteral("autostart")), QStringLiteral("brimly"), QStringLiteral("/usr/bin/brimly"));
    AppSettings settings(rig.defaults, loginItem);
    settings.setDailyThresholdsGB({1});
    AlertEngine alerts(*rig.usage, settings, center, rig.clock);
    NotificationEngine insights(*rig.usage, *rig.apps, rig.preferences, {}, rig.defaults, center, rig.clock);
    rig.addTraffic(GiB, 0);
    rig.database.recordAppSample(rig.clock.now(), QStringLiteral("Steam"), QStringLiteral("steam"), 900 * MiB, 0);
    insights.evaluate();

    ASSERT_TRUE(processEventsUntil([] { return !debugLogLines().isEmpty(); }));
    const QStringList log = debugLogLines();
    // Only the insight's failure is logged, although the same traffic raises alerts in the
    // previous test.
    ASSERT_EQ(log.size(), 1) << "the alert engine stays silent without a service";
    EXPECT_TRUE(log[0].startsWith(
        QStringLiteral("[Notifications] Failed to post appInsight: org.freedesktop.DBus.Error.ServiceUnknown: ")))
        << log[0].toStdString();
    // The dedup key is still recorded as fired after the failed post.
    EXPECT_EQ(insights.throttle().firedDedupKeys(), QStringList {"appInsight-2024-03-14"});
}

TEST_F(FreedesktopNotificationCenterTest, ServerGoneAfterStartIsLoggedByTheAlertEngine)
{
    ASSERT_TRUE(server.start());
    FreedesktopNotificationCenter center(clientBus);
    XdgAutostartLoginItem loginItem(rig.home.file(QStringLiteral("autostart")), QStringLiteral("brimly"), QStringLiteral("/usr/bin/brimly"));
    AppSettings settings(rig.defaults, loginItem);
    settings.setDailyThresholdsGB({1});
    AlertEngine alerts(*rig.usage, settings, center, rig.clock);
    // The server stops after the centre was built while it was present, so the alert's post is
    // attempted and fails with ServiceUnknown, which AlertEngine logs under its own prefix.
    server.stop();
    rig.addTraffic(GiB, 0);
    ASSERT_TRUE(processEventsUntil([] {
        for (const QString &line : debugLogLines()) {
            if (line.startsWith(QStringLiteral("[Alerts] Failed to post daily-threshold alert: org.freedesktop.DBus.Error.ServiceUnknown: ")))
                return true;
        }
        return false;
    }));
    EXPECT_TRUE(server.calls.isEmpty());
}

TEST(FreedesktopNotificationCenterNoBus, PostingFailsWithTheBusError)
{
    TempHome home;
    // No bus listens at this path inside the temporary home, so the named connection never
    // connects.
    QDBusConnection nowhere = QDBusConnection::connectToBus(QStringLiteral("unix:path=") + home.file(QStringLiteral("no-bus")),
                                                             QStringLiteral("nowhere"));
    FreedesktopNotificationCenter center(nowhere);
    EXPECT_FALSE(center.isReachable());
    std::optional<QString> error;
    bool done = false;
    center.add({QStringLiteral("x"), QStringLiteral("Brimly"), QStringLiteral("body"), {}},
               [&](const std::optional<QString> &e) { error = e; done = true; });
    // Even an immediate failure is delivered through the event loop, never synchronously.
    EXPECT_FALSE(done) << "completions never run inside add()";
    ASSERT_TRUE(processEventsUntil([&] { return done; }));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->startsWith(QStringLiteral("org.freedesktop.DBus.Error."))) << error->toStdString();
    // Releases the named connection "nowhere" from Qt's connection registry.
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}

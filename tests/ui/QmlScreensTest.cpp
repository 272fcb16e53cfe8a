/*
 * Loads each QML screen with real view models over a test world and checks every rendering the
 * same way. Each screen is rendered with empty and populated data, or with its own phases, in both
 * the light and the dark palette. The parameterised fixture builds the models a screen needs.
 * render() then shows the window, waits, saves a screenshot, collects every visible text with its
 * place, and requires no overlapping, off-window or non-plain text and a passing keyboard audit.
 * After each screen's own text checks, no warning may have been logged except the router
 * monitor's. Standalone tests cover markup in an application name, a first start through
 * onboarding to the sheets, Escape closing each sheet and dialog, and the apps list keeping its
 * place across a refresh.
 */
#include "ui/AnalyticsViewModel.h"
#include "ui/AppIconCache.h"
#include "ui/AppsViewModel.h"
#include "ui/LogsViewModel.h"
#include "ui/UsageCalendarModel.h"
#include "ui/AddDeviceViewModel.h"
#include "ui/DashboardViewModel.h"
#include "ui/DevicesViewModel.h"
#include "ui/PeerDetailViewModel.h"
#include "ui/DataPlanCardModel.h"
#include "ui/DataPlanSettingsModel.h"
#include "usage/DataPlanTracker.h"
#include "ui/MainWindowModel.h"
#include "ui/NotificationPreferencesViewModel.h"
#include "ui/OnboardingViewModel.h"
#include "ui/SettingsViewModel.h"
#include "ui/QmlEnvironment.h"
#include "ui/RouterSectionModel.h"
#include "ui/RouterSettingsModel.h"
#include "platform/linux/FileSecureStore.h"
#include "router/RouterMonitor.h"
#include "ui/SpeedTestViewModel.h"
#include "ui/UsageSummaryModel.h"

#include "notifications/NotificationPreferences.h"

#include "FakeDeviceSyncSource.h"
#include "FakeSpeedTestEngine.h"
#include "UiTestSupport.h"

#include <QGuiApplication>
#include <QLocale>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

using namespace brimly;
using namespace brimly::test;

// Declared here because it is defined further down, outside the anonymous namespace, and the
// devices screen uses it before that.
QStringList visibleTexts(QQuickWindow &window);

namespace {

// One drawn text: its content, its bounding rectangle mapped to scene coordinates, and its
// textFormat, which is read only for texts from the screens' own QML and taken as plain text for
// the rest.
struct PlacedText {
    QString text;
    QRectF rect; // in the window
    // The default 0 is Qt::PlainText, the value that the plain-text check expects.
    int format = 0;
};

// A text item declared in Brimly's own QML, as opposed to one inside a Qt Quick Controls style.
bool ownText(QQuickItem *item)
{
    // Items made from C++ have no QML context and do not count; for the rest, the file that
    // declares the item must lie under the screens' base URL, which screenUrl gives for an empty
    // name.
    const QQmlContext *context = qmlContext(item);
    return context && context->baseUrl().toString().startsWith(QmlEnvironment::screenUrl(QString()).toString());
}

// Every visible text on screen, with where it is drawn.
void collectTexts(QQuickItem *item, QList<PlacedText> &out)
{
    // Returning here skips the whole subtree, so the children of a hidden or fully transparent
    // item are never collected, even when they are visible themselves.
    if (!item->isVisible() || item->opacity() == 0)
        return;
    const QVariant text = item->property("text");
    // Many controls have a text property; requiring a QQuickText keeps only the items that draw
    // it, and empty texts are ignored.
    if (text.isValid() && !text.toString().isEmpty() && item->inherits("QQuickText"))
        out.append({text.toString(), item->mapRectToScene(item->boundingRect()),
                    ownText(item) ? item->property("textFormat").toInt() : int(Qt::PlainText)});
    for (QQuickItem *child : item->childItems())
        collectTexts(child, out);
}

// Texts that are drawn over each other, as "A / B".
QStringList overlaps(const QList<PlacedText> &texts)
{
    QStringList found;
    // Each pair is compared once, i before j, so an overlap is reported as "first / second" in
    // collection order.
    for (int i = 0; i < texts.size(); ++i) {
        for (int j = i + 1; j < texts.size(); ++j) {
            // Each rectangle first shrinks by one pixel on every side, so texts that only touch
            // are not overlaps: 100×20 boxes at y 0 and y 20 become 98×18 boxes at y 1 and y 21,
            // which do not meet.
            const QRectF a = texts[i].rect.adjusted(1, 1, -1, -1);
            if (a.intersects(texts[j].rect.adjusted(1, 1, -1, -1)))
                found.append(texts[i].text + QStringLiteral(" / ") + texts[j].text);
        }
    }
    return found;
}

// An item declared in Brimly's own QML.
bool ownItem(QQuickItem *item)
{
    // Uses the same test as for texts: the item's QML context lies under the screens' base URL.
    return ownText(item);
}

bool shown(QQuickItem *item)
{
    // Disabled items count as not shown, so they are left out of the keyboard audit.
    return item->isVisible() && item->isEnabled() && item->opacity() > 0;
}

void allItems(QQuickItem *item, QList<QQuickItem *> &out)
{
    // Pre-order: the item itself, then each child's subtree in child order.
    out.append(item);
    for (QQuickItem *child : item->childItems())
        allItems(child, out);
}

bool hasAncestor(QQuickItem *item, const std::function<bool(QQuickItem *)> &test)
{
    // Starts at the parent, so the item itself is never tested.
    for (QQuickItem *a = item->parentItem(); a; a = a->parentItem()) {
        if (test(a))
            return true;
    }
    return false;
}

// Reads whether a signal has a handler, QML ones included.
struct SignalPeek : QObject {
    using QObject::isSignalConnected;
};

bool handles(QObject *object, const char *signature)
{
    // indexOfSignal needs the normalised signature and returns -1 when the object has no such
    // signal, which counts as not handled; isSignalConnected is protected in QObject and is
    // reached through SignalPeek's using-declaration.
    const int index = object->metaObject()->indexOfSignal(signature);
    return index >= 0 && static_cast<SignalPeek *>(object)->isSignalConnected(object->metaObject()->method(index));
}

QString describe(QQuickItem *item)
{
    const QVariant name = item->property("text");
    // Labels an item by its text, or by its objectName when it has none, after its class name, for
    // failure messages.
    const QString label = name.isValid() && !name.toString().isEmpty() ? name.toString() : item->objectName();
    return QString::fromLatin1(item->metaObject()->className()) + QLatin1Char(' ') + label;
}

// Keyboard use of one window: Tab reaches every control, each with a visible focus ring;
// controls outside the Tab order are reached from one inside it (arrow keys); nothing responds
// to the pointer alone except the charts, whose content is also in their summaries.
void auditKeyboard(QQuickWindow *window, const std::string &name)
{
    // Key clicks go to the active window, so the audit of this window stops if it never becomes
    // active.
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window)) << name;
    QList<QQuickItem *> items;
    allItems(window->contentItem(), items);
    QList<QPointer<QQuickItem>> stops;
    // First pass: sort the screen's own shown items into Tab stops and check all the others.
    for (QQuickItem *item : std::as_const(items)) {
        if (!shown(item) || !ownItem(item))
            continue;
        // An item in the Tab order is a stop and needs no further check here.
        if (item->activeFocusOnTab()) {
            stops.append(item);
            continue;
        }
        // An item counts as reached by keys when an ancestor is in the Tab order or is a menu bar,
        // or when a sibling is in the Tab order.
        const bool reachable = [&] {
            return hasAncestor(item, [](QQuickItem *a) { return a->activeFocusOnTab() || a->inherits("QQuickMenuBar"); })
                || (item->parentItem() && std::any_of(item->parentItem()->childItems().cbegin(),
                                                      item->parentItem()->childItems().cend(),
                                                      [](QQuickItem *sibling) { return sibling->activeFocusOnTab(); }));
        }();
        // Only buttons must be reachable; other items are checked only for pointer handlers.
        if (item->inherits("QQuickAbstractButton"))
            EXPECT_TRUE(reachable) << name << ": no key reaches " << describe(item).toStdString();
        // A mouse area other than the one named chartPointer may not handle a click, press,
        // release or double-click, since those would answer the pointer alone.
        if (item->inherits("QQuickMouseArea") && item->objectName() != QLatin1String("chartPointer")) {
            for (const char *signal : {"clicked(QQuickMouseEvent*)", "pressed(QQuickMouseEvent*)",
                                       "released(QQuickMouseEvent*)", "doubleClicked(QQuickMouseEvent*)"})
                EXPECT_FALSE(handles(item, signal)) << name << ": a pointer-only control " << signal;
        }
    }
    QSet<QQuickItem *> reached;
    // Presses Tab 2 × stops + 2 times, so with 5 stops it presses 12 times; stops already reached
    // are skipped, so wrapping round does no harm.
    for (int i = 0; i < 2 * stops.size() + 2; ++i) {
        QTest::keyClick(window, Qt::Key_Tab);
        // A focus scope (a list) hands the focus on to an item inside it.
        QQuickItem *focused = window->activeFocusItem();
        // Walks up from the focused item to the nearest item in the Tab order, which is the stop
        // that was reached.
        while (focused && !focused->activeFocusOnTab())
            focused = focused->parentItem();
        if (!focused || reached.contains(focused))
            continue;
        reached.insert(focused);
        // Focus can rebuild a part of the screen (a calendar selects a day): look afresh.
        QList<QQuickItem *> now;
        allItems(window->contentItem(), now);
        bool ring = false;
        // A ring counts when a visible item named focusRing has its focusItem property set to the
        // stop that was reached.
        for (QQuickItem *item : std::as_const(now)) {
            if (item->objectName() == QLatin1String("focusRing") && item->isVisible()
                && item->property("focusItem").value<QQuickItem *>() == focused)
                ring = true;
        }
        EXPECT_TRUE(ring) << name << ": no visible focus on " << describe(focused).toStdString();
    }
    // Stops are held as QPointer because a rebuilt part of the screen may delete them; a deleted
    // stop is skipped instead of being reported.
    for (const QPointer<QQuickItem> &stop : std::as_const(stops)) {
        if (stop)
            EXPECT_TRUE(reached.contains(stop)) << name << ": Tab never reaches " << describe(stop).toStdString();
    }
}

// Screens with their own phases take the later values: the speed test its four phases, the
// introduction its three steps.
enum class Data { empty, populated, idle, running, done, failed, welcome, devices, notifications, approval, nearby, manual, paired };

// Gives each Data value the capitalised name used in test names; render() lowercases it for
// screenshot files.
const char *dataName(Data data)
{
    switch (data) {
    case Data::empty:
        return "Empty";
    case Data::populated:
        return "Populated";
    case Data::idle:
        return "Idle";
    case Data::running:
        return "Running";
    case Data::done:
        return "Done";
    case Data::failed:
        return "Failed";
    case Data::welcome:
        return "Welcome";
    case Data::devices:
        return "Devices";
    case Data::notifications:
        return "Notifications";
    case Data::approval:
        return "Approval";
    case Data::nearby:
        return "Nearby";
    case Data::manual:
        return "Manual";
    case Data::paired:
        return "Paired";
    }
    // Reached only for a value outside the enum.
    return "";
}

enum class Look { light, dark };
using Param = std::tuple<const char *, Data, Look>;

// Each instance receives a (screen file, data, look) triple: screen() gives the file name, data()
// what the world holds, and look() which palette is set.
class QmlScreensTest : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override
    {
        // The UK English locale fixes how dates and numbers read in the expected texts, such as 7
        // March 2024.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        // The palette is application-wide, so it is saved before a dark palette replaces it and is
        // restored in TearDown; otherwise one dark case would turn the light cases after it dark.
        m_savedPalette = QGuiApplication::palette();
        if (look() == Look::dark)
            QGuiApplication::setPalette(darkPalette());
        QmlEnvironment::configureProcess();
        // Sample data is added only for populated cases, before the engine is prepared; the
        // screens with their own phases get their state in the test body.
        if (data() == Data::populated)
            world.populate();
        QmlEnvironment::prepareEngine(engine, icons);
    }
    void TearDown() override { QGuiApplication::setPalette(m_savedPalette); }

    QString lookName() const { return look() == Look::dark ? QStringLiteral("dark") : QStringLiteral("light"); }
    QString screen() const { return QString::fromLatin1(std::get<0>(GetParam())); }
    Data data() const { return std::get<1>(GetParam()); }
    Look look() const { return std::get<2>(GetParam()); }

    std::unique_ptr<DashboardViewModel> makeDashboard(RouterMonitor *router = nullptr)
    {
        DashboardViewModel::Actions actions;
        // The actions do nothing here.
        actions.openSettings = [] {};
        actions.openDevices = [] {};
        auto model = std::make_unique<DashboardViewModel>(*world.usage, world.settings, world.database,
                                                          &world.apps, world.clock, *world.plan, icons, actions, nullptr, router);
        // refresh() loads the current figures before the screen is shown.
        model->refresh();
        return model;
    }

    // A monitor that has logged in and compared two readings with this computer's month.
    std::unique_ptr<RouterMonitor> makeConnectedRouterMonitor()
    {
        // The router reports readings stamped with the test clock's current time.
        busyRouter.setTimestamp(world.clock.now());
        auto monitor = std::make_unique<RouterMonitor>(world.database, *world.usage, busyRouter, world.clock);
        RouterMonitor::Timing timing;
        // A 20 ms interval lets the monitor take its readings quickly.
        timing.liveInterval = std::chrono::milliseconds(20);
        monitor->setTiming(timing);
        monitor->start();
        // Waits up to 5 s for the counter engine to reach epoch 1 with a nonzero month download,
        // then stops the monitor so that nothing changes while the screen renders.
        EXPECT_TRUE(QTest::qWaitFor([&] { return monitor->counterEngine().epochID() == 1 && monitor->monthDownload() > 0; }, 5000));
        monitor->stop();
        return monitor;
    }

    // Four paired devices in the states their rows show, the first with 45 days of history.
    void pairDevices()
    {
        const std::int64_t now = world.clock.now();
        // Adds one peer with a given last-seen time; std::nullopt means the device was never seen.
        const auto pair = [&](const char *id, const char *name, const char *platform, std::optional<std::int64_t> seen) {
            TrustedPeer peer = devices.makePeer(QString::fromLatin1(id), QString::fromUtf8(name), QString::fromLatin1(platform));
            peer.lastSeenAt = seen;
            devices.addPeer(peer);
        };
        // The offsets match the row texts the test expects: 660 s is "Last seen 11 minutes ago"
        // and 120 s is "Last seen 2 minutes ago".
        pair(kLaptopId, "Quobel's Laptop", "linux", now - 60);
        pair("9a8b7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d", "Quobel's iPhone", "ios", std::nullopt);
        pair("1d2c3b4a-5f6e-4d7c-8b9a-0f1e2d3c4b5a", "Attic Android", "android", now - 660);
        pair("7e6d5c4b-3a29-4187-9f6e-5d4c3b2a1908", "Study Desktop", "windows", now - 120);
        const QDate today = QDateTime::fromSecsSinceEpoch(now).date();
        // Offsets i - 44 run from 44 days ago to today; downloads are (200 + 37i mod 500) MiB and
        // uploads (10 + i mod 40) MiB, so day 0 has 200 and 10 MiB and day 10 has 570 and 20 MiB.
        for (int i = 0; i < 45; ++i)
            world.database.upsertPeerUsageDaily(QString::fromLatin1(kLaptopId), today.addDays(i - 44).toString(Qt::ISODate),
                                                quint64(200 + (i * 37) % 500) << 20, quint64(10 + i % 40) << 20);
        // Refreshes the source's peer list once all four peers are added.
        devices.refreshPeers();
    }
    static constexpr const char *kLaptopId = "2f0e6c1a-7d3b-4e59-8a41-c6b2d9e0f713";

    // Shows the window, lets the week chart finish its entrance and saves a screenshot; returns
    // the visible texts, none of which may be drawn over another.
    QStringList render(QQuickWindow *window, const std::function<void()> &whenShown = {})
    {
        // The window is exposed before whenShown runs, so the callback changes data on a window
        // already on screen.
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        if (whenShown)
            whenShown();
        QTest::qWait(700);
        const QImage image = window->grabWindow();
        EXPECT_FALSE(image.isNull());
        // At QT_SCALE_FACTOR=2 the pictures are kept apart.
        const QString scale = window->devicePixelRatio() > 1 ? QStringLiteral("-scale%1").arg(window->devicePixelRatio())
                                                             : QString();
        // The file name is the screen without ".qml", the data name in lower case, the look and
        // any scale suffix, for example DashboardView-populated-dark.png.
        const QString name = QStringLiteral("%1-%2-%3%4.png")
                                 .arg(screen().chopped(4), QString::fromLatin1(dataName(data())).toLower(),
                                      look() == Look::dark ? QStringLiteral("dark") : QStringLiteral("light"), scale);
        // Screenshots go to artifactDir() for inspection; the checks never read them back.
        image.save(artifactDir() + QLatin1Char('/') + name);
        QList<PlacedText> placed;
        collectTexts(window->contentItem(), placed);
        // The overlap list must be empty; each pair that fails is printed.
        EXPECT_EQ(overlaps(placed), QStringList()) << name.toStdString();
        for (const PlacedText &text : placed)
            EXPECT_TRUE(text.rect.left() >= 0 && text.rect.right() <= window->width() + 0.5)
                << name.toStdString() << ": " << text.text.toStdString() << " runs off the window";
        // Names from outside (applications, devices, routers) must never be read as markup; the
        // screens show only plain text.
        for (const PlacedText &text : placed)
            EXPECT_EQ(text.format, int(Qt::PlainText)) << name.toStdString() << ": " << text.text.toStdString();
        QStringList texts;
        for (const PlacedText &text : placed)
            texts.append(text.text);
        // The keyboard audit runs after the screenshot because it presses Tab and moves focus, so
        // the picture shows the screen before any key.
        auditKeyboard(window, name.toStdString());
        return texts;
    }

    // Populated screens show a 20 GB plan that resets on the 1st.
    void setPlanWhenPopulated()
    {
        if (data() != Data::populated)
            return;
        world.settings.setPlanEnabled(true);
        world.settings.setPlanAllowanceGB(20);
        world.settings.setPlanResetDay(1);
    }

    QStringList renderItem(const QVariantMap &properties, QSize size)
    {
        // Screens whose root is an item are shown in a QQuickView on the fixture's engine, which
        // SetUp prepared.
        QQuickView view(&engine, nullptr);
        // The initial properties are set before setSource so that the root object is created with
        // its model.
        view.setInitialProperties(properties);
        view.setSource(QmlEnvironment::screenUrl(screen()));
        // On a load error, the first error message is printed.
        EXPECT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
        // The background takes the palette's window colour, so dark screenshots get a dark
        // background.
        view.setColor(QGuiApplication::palette().window().color());
        // The root item follows the view's size, so the size passed in is the layout that the
        // texts are checked against.
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(size);
        return render(&view);
    }

    std::unique_ptr<QQuickWindow> createWindow(const QVariantMap &properties)
    {
        // Screens whose root is a Window are created from a component instead of a view.
        QQmlComponent component(&engine, QmlEnvironment::screenUrl(screen()));
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        if (!component.isReady())
            return {};
        std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
        EXPECT_TRUE(object) << component.errorString().toStdString();
        auto *window = qobject_cast<QQuickWindow *>(object.get());
        // Ownership passes to the returned pointer only when the object is a window; anything else
        // is deleted when object goes out of scope, and null is returned.
        if (window)
            object.release();
        return std::unique_ptr<QQuickWindow>(window);
    }

    // Declared first, so it is built before the world and the models and records warnings from all
    // of them.
    WarningRecorder warnings;
    UiWorld world;
    // Built after world, whose database and clock it uses.
    FakeDeviceSyncSource devices {world.database, world.clock};
    // More than this computer's month: other devices on the network.
    BusyRouter busyRouter {13ull << 30, 4ull << 30};
    // Used by the router settings case, whose monitor is expected to fail to log in.
    UnreachableRouter unreachableRouter;
    std::shared_ptr<AppIconCache> icons = std::make_shared<AppIconCache>();
    QQmlEngine engine;
    QPalette m_savedPalette;
};

} // namespace

TEST_P(QmlScreensTest, LoadsAndRendersWithoutWarnings)
{
    const bool populated = data() == Data::populated;
    QStringList texts;

    if (screen() == QLatin1String("MainWindowView.qml")) {
        // Onboarding is marked done so that the window shows the tabs.
        world.settings.setHasCompletedOnboarding(true);
        MainWindowModel model(*world.usage, world.settings, world.navigation, world.database, world.database,
                              &world.apps, world.clock, *world.plan, icons, &devices);
        // The window model goes in as the windowModel property, as a QObject pointer.
        auto window = createWindow({{QStringLiteral("windowModel"), QVariant::fromValue<QObject *>(&model)}});
        ASSERT_TRUE(window);
        // The history arrives while the window is on screen, as with the 15-second refresh.
        texts = render(window.get(), [&] { model.start(); });
        EXPECT_TRUE(texts.contains(QStringLiteral("Dashboard")));
        // The week chart's title appears only with data; otherwise the not-enough-data text does.
        EXPECT_EQ(texts.contains(QStringLiteral("Last 7 Days")), populated);
        EXPECT_EQ(texts.contains(QStringLiteral("Not enough data yet. Check back a little later.")), !populated);
    } else if (screen() == QLatin1String("MenuBarContentView.qml")) {
        UsageSummaryModel summary(*world.usage);
        // The plan is set before the tracker is built from the settings.
        setPlanWhenPopulated();
        DataPlanTracker tracker(world.settings, *world.usage, world.clock);
        DataPlanCardModel plan(tracker);
        auto window = createWindow({{QStringLiteral("summary"), QVariant::fromValue<QObject *>(&summary)},
                                    {QStringLiteral("plan"), QVariant::fromValue<QObject *>(&plan)}});
        ASSERT_TRUE(window);
        texts = render(window.get());
        EXPECT_EQ(texts.contains(QStringLiteral("Data Plan")), populated);
        // The plan card's own summary line must be on screen exactly when a plan is set.
        EXPECT_EQ(texts.contains(plan.summaryLine()), populated);
        for (const char *text : {"Brimly", "Current Speed", "Today", "This Month", "Open Dashboard", "Quit Brimly"})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
        EXPECT_EQ(texts.contains(QStringLiteral("1.38 MB/s")), populated);
        EXPECT_EQ(texts.contains(QStringLiteral("0 B/s")), !populated);
    } else if (screen() == QLatin1String("DashboardView.qml")) {
        // Populated, with router comparison on; empty, without a monitor (the section is hidden).
        std::unique_ptr<RouterMonitor> router = populated ? makeConnectedRouterMonitor() : nullptr;
        setPlanWhenPopulated();
        // The dashboard takes the connected monitor, or null in the empty case.
        auto model = makeDashboard(router.get());
        texts = renderItem({{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(model.get())}},
                           QSize(980, populated ? 1780 : 1500));
        EXPECT_EQ(texts.contains(QStringLiteral("Data Plan")), populated);
        for (const QString &text : {model->plan().usedText(), model->plan().daysLeftText(), model->plan().projectionText()})
            EXPECT_EQ(texts.contains(text), populated) << text.toStdString();
        for (const char *text : {"Router Comparison", "Connected", "Router Total", "This Computer", "Unattributed",
                                 "Coverage"})
            EXPECT_EQ(texts.contains(QString::fromUtf8(text)), populated) << text;
        EXPECT_FALSE(texts.contains(QStringLiteral("This Mac")));
        // Each metric value from the router section model must be on screen.
        for (const RouterSectionModel::Metric &metric : model->router().texts().metrics)
            EXPECT_TRUE(texts.contains(metric.value)) << metric.value.toStdString();
        const QStringList emptyTexts {
            QStringLiteral("Not enough data yet. Check back a little later."),
            QStringLiteral("No active network traffic detected right now."),
            QStringLiteral("No app usage recorded yet today."),
        };
        for (const QString &text : emptyTexts)
            EXPECT_EQ(texts.contains(text), !populated) << text.toStdString();
        for (const char *text : {"Dashboard", "Settings", "Current Speed", "Today", "This Month",
                                 "Last 24 Hours", "Top Apps Right Now", "Top Apps Today",
                                 "Active interfaces: eth0",
                                 "Track your data usage from another device using your local network."})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
        EXPECT_EQ(texts.contains(QStringLiteral("Last 7 Days")), populated);
        EXPECT_EQ(texts.contains(QStringLiteral("Firefox")), populated);
        EXPECT_EQ(texts.contains(QStringLiteral("0 B/s")), !populated);
    } else if (screen() == QLatin1String("RouterSettingsSection.qml")) {
        // Populated: comparison on, a password saved and a router that does not let the monitor in.
        FileSecureStore secrets(world.home.file(QStringLiteral("secure")));
        std::unique_ptr<RouterMonitor> monitor;
        // The settings model asks this factory for a monitor; it makes one only when populated and
        // with comparison enabled, against a router that does not let it in, and keeps it in
        // monitor so it can be stopped later.
        RouterSettingsModel model(world.settings, secrets, [&]() -> RouterMonitor * {
            if (!populated || !world.settings.routerReconciliationEnabled())
                return nullptr;
            monitor = std::make_unique<RouterMonitor>(world.database, *world.usage, unreachableRouter, world.clock);
            monitor->start();
            return monitor.get();
        });
        if (populated) {
            model.setLanAddress(QStringLiteral("10.213.0.2:8080"));
            model.setPassword(QStringLiteral("correct horse"));
            model.setEnabled(true);
            // Enabling starts the monitor; this waits up to 5 s for the login failure to show as
            // an error status.
            EXPECT_TRUE(QTest::qWaitFor([&] { return model.statusIsError(); }, 5000));
        }
        texts = renderItem({{QStringLiteral("model"), QVariant::fromValue<QObject *>(&model)}}, QSize(620, 300));
        for (const char *text : {"Router", "Compare with my router", "Router address", "Admin password", "Save"})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
        EXPECT_TRUE(texts.contains(model.statusText()));
        // "Off" shows only while comparison is disabled.
        EXPECT_EQ(texts.contains(QStringLiteral("Off")), !populated);
        EXPECT_EQ(texts.contains(QStringLiteral("Not logged in to the router.")), populated);
        EXPECT_EQ(texts.contains(QStringLiteral("Router password saved.")), populated);
        // The saved password itself must never be displayed.
        EXPECT_FALSE(texts.contains(QStringLiteral("correct horse")));
        if (monitor)
            monitor->stop();
    } else if (screen() == QLatin1String("AppsView.qml")) {
        // An ignored application is listed as paused, with its identifier shown.
        if (populated)
            world.apps.setIgnored(true, QStringLiteral("com.spotify.Client"));
        AppsViewModel model(&world.apps, icons, {[] {}});
        model.refresh();
        texts = renderItem({{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&model)}}, QSize(980, 1100));
        for (const char *text : {"Right Now", "Updates roughly every 20 seconds", "Today", "This Month",
                                 "Show system processes", "Settings"})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
        EXPECT_TRUE(texts.contains(model.trackingNote()));
        EXPECT_EQ(texts.contains(QStringLiteral("No app usage recorded yet this month.")), !populated);
        EXPECT_EQ(texts.contains(QStringLiteral("Firefox")), populated);
        EXPECT_EQ(texts.contains(QStringLiteral("Paused")), populated);
        EXPECT_EQ(texts.contains(QStringLiteral("com.spotify.Client")), populated);
    } else if (screen() == QLatin1String("AnalyticsView.qml")) {
        // A 1 GB threshold gives the populated screen's "Alert threshold: 1.00 GB" line.
        world.settings.setDailyThresholdsGB({1});
        AnalyticsViewModel model(world.database, world.settings, world.clock, {[] {}, [] {}});
        model.refresh();
        // The dark screenshots show the line style.
        if (look() == Look::dark)
            model.setChartStyle(ChartStyle::line);
        texts = renderItem({{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&model)}}, QSize(980, 900));
        EXPECT_TRUE(texts.contains(QStringLiteral("Analytics")));
        EXPECT_EQ(texts.contains(QStringLiteral("No history yet.")), !populated);
        for (const char *text : {"Today", "Yesterday", "Last 7 days with data", "Daily Average", "Peak Day",
                                 "Days Tracked", "Alert threshold: 1.00 GB"})
            EXPECT_EQ(texts.contains(QString::fromUtf8(text)), populated) << text;
    } else if (screen() == QLatin1String("UsageCalendarView.qml")) {
        AnalyticsViewModel model(world.database, world.settings, world.clock, {});
        model.refresh();
        // Selecting 6 March puts one "6 March 2024: …" line on screen when there is data; the
        // month title and its 31 days show either way.
        model.calendar().toggleDay(QStringLiteral("2024-03-06"));
        texts = renderItem({{QStringLiteral("calendar"), QVariant::fromValue<QObject *>(&model.calendar())}},
                           QSize(520, 380));
        EXPECT_TRUE(texts.contains(QStringLiteral("March 2024")));
        EXPECT_TRUE(texts.contains(QStringLiteral("Month Total")));
        EXPECT_TRUE(texts.contains(QStringLiteral("31")));
        EXPECT_EQ(texts.contains(QStringLiteral("0 B")), !populated);
        EXPECT_EQ(texts.filter(QStringLiteral("6 March 2024: ")).size(), populated ? 1 : 0);
    } else if (screen() == QLatin1String("LogsView.qml")) {
        LogsViewModel model(world.database);
        model.refresh();
        // When populated, the export's error text must then be on screen; without an export that
        // text is empty, and empty texts are never collected, so the empty case expects it absent.
        if (populated)
            model.exportTo(QUrl::fromLocalFile(world.home.file(QStringLiteral("usage.sqlite3/history.csv"))));
        texts = renderItem({{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&model)}}, QSize(760, 700));
        for (const char *text : {"History", "Export CSV", "Search by date (e.g. September, or 2026)"})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
        EXPECT_EQ(texts.contains(QStringLiteral("No history recorded yet.")), !populated);
        EXPECT_EQ(texts.contains(QStringLiteral("March 2024")), populated);
        EXPECT_EQ(texts.contains(QStringLiteral("7 March 2024")), populated);
        EXPECT_EQ(texts.contains(model.exportError()), populated);
    } else if (screen() == QLatin1String("StatCard.qml")) {
        const auto card = populated ? StatCardModel::make(QStringLiteral("Current Speed"), 1258291, 184320, true)
                                    : StatCardModel::make(QStringLiteral("Today"), 0, 0, false);
        // The card model is passed as a plain map, not as a QObject.
        texts = renderItem({{QStringLiteral("card"), card.toVariantMap()}}, QSize(280, 120));
        EXPECT_TRUE(texts.contains(card.combinedText));
        EXPECT_TRUE(texts.contains(card.downloadText));
    } else if (screen() == QLatin1String("Coachmark.qml")) {
        // A coachmark holds exactly one text; tappable follows the data case.
        texts = renderItem({{QStringLiteral("systemImage"), QStringLiteral("laptopcomputer.and.iphone")},
                            {QStringLiteral("text"), QStringLiteral("Track your data usage from another device using your local network.")},
                            {QStringLiteral("tappable"), populated}},
                           QSize(720, 56));
        EXPECT_EQ(texts.size(), 1);
    } else if (screen() == QLatin1String("SpeedTestView.qml")) {
        using Outcome = FakeSpeedTestEngine::Outcome;
        // Running hangs in the download phase, so the screen stays mid-test; failed fails during
        // the upload; idle and done use a successful run, which idle never starts.
        const Outcome outcome = data() == Data::running ? Outcome::hangInDownload
            : data() == Data::failed                    ? Outcome::failUpload
                                                        : Outcome::succeed;
        SpeedTestViewModel model(
            [outcome]() -> QCoro::Task<std::unique_ptr<SpeedTestEngine>> {
                co_return std::make_unique<FakeSpeedTestEngine>(outcome);
            },
            [] {});
        if (data() != Data::idle)
            model.startTest();
        texts = renderItem({{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&model)}}, QSize(720, 760));
        for (const char *text : {"Speed Test", "Settings"})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
        // The speed, status and button texts come from the model, whatever the phase.
        EXPECT_TRUE(texts.contains(model.speedText()));
        EXPECT_TRUE(texts.contains(model.statusText()));
        EXPECT_TRUE(texts.contains(model.buttonText()));
        EXPECT_EQ(texts.contains(QStringLiteral("How fast is your internet?")), data() == Data::idle);
        EXPECT_EQ(texts.contains(QStringLiteral("Couldn't complete the test. Check your connection and try again.")),
                  data() == Data::failed);
        for (const char *text : {"Download speed", "94.3 Mbps", "Upload speed", "41.7 Mbps", "Latency", "18 ms"})
            EXPECT_EQ(texts.contains(QString::fromUtf8(text)), data() == Data::done) << text;
        EXPECT_EQ(texts.contains(QStringLiteral("120")), data() == Data::running);
    } else if (screen() == QLatin1String("SettingsView.qml")) {
        // Populated: custom limits, a speed limit and a refused custom value.
        if (populated) {
            world.settings.setDailyThresholdsGB({2.5, 10, 75});
            world.settings.setSpeedAlertMbps(250.0);
        } else {
            world.settings.setAlertsEnabled(false);
        }
        setPlanWhenPopulated();
        SettingsViewModel model(world.settings, *world.usage, &world.apps, {[] {}, [] {}});
        if (populated) {
            // Both fields get input they refuse, so both error messages show.
            model.setCustomThresholdText(QStringLiteral("lots"));
            model.dataPlan().setResetDayText(QStringLiteral("32"));
        }
        texts = renderItem({{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&model)}}, QSize(560, 1320));
        for (const char *text : {"Data Plan", "Track a data plan", "Monthly allowance", "Resets on day",
                                 "Count uploads toward the allowance"})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
        EXPECT_EQ(texts.contains(QStringLiteral("Enter a day of the month from 1 to 31. The reset day stays as it was.")),
                  populated);
        for (const char *text : {"Settings", "General", "Launch at login", "Per-App Tracking",
                                 "Track usage per app (Apps tab)", "Alerts", "Enable usage alerts",
                                 "Notify when today's total data use passes:", "5 GB", "10 GB", "20 GB", "50 GB",
                                 "Add", "Notify when my speed passes a limit", "Insights", "Notifications", "Data",
                                 "History", "Reset All Data", "Your usage history stays on this computer."})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
        for (const char *text : {"2.5 GB", "75 GB", "Mbps", "Enter a number of gigabytes, such as 2.5."})
            EXPECT_EQ(texts.contains(QString::fromUtf8(text)), populated) << text;
        EXPECT_EQ(texts.contains(QStringLiteral("Custom limit (GB)")), !populated);
        EXPECT_FALSE(texts.contains(QStringLiteral("Open Notification Settings")));
    } else if (screen() == QLatin1String("NotificationPreferencesView.qml")) {
        NotificationPreferences preferences(world.defaults);
        if (populated) {
            // The populated case turns insights off and moves the start hour to 23, shown as 11
            // PM; otherwise the default 1 AM shows.
            preferences.setEnabled(false, NotificationGroup::insights);
            preferences.setOvernightStartHour(23);
        }
        NotificationPreferencesViewModel model(preferences);
        texts = renderItem({{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&model)}}, QSize(560, 620));
        for (const char *text : {"Notifications", "Daily & Weekly Summaries", "Usage Alerts", "Device & App Insights",
                                 "Which device or app is using the most data", "Overnight Window", "Asleep by",
                                 "Awake by", "6 AM", "Used to detect notable network activity while you're likely asleep."})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
        EXPECT_TRUE(texts.contains(model.note()));
        EXPECT_EQ(texts.contains(QStringLiteral("11 PM")), populated);
        EXPECT_EQ(texts.contains(QStringLiteral("1 AM")), !populated);
    } else if (screen() == QLatin1String("OnboardingView.qml")) {
        OnboardingViewModel model(world.settings, {});
        // welcome is step 0, devices step 1 and notifications step 2.
        const int step = data() == Data::welcome ? 0 : data() == Data::devices ? 1 : 2;
        for (int i = 0; i < step; ++i)
            model.advance();
        texts = renderItem({{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&model)}}, QSize(720, 520));
        EXPECT_TRUE(texts.contains(model.buttonText()));
        EXPECT_EQ(texts.contains(QStringLiteral("Welcome to Brimly")), step == 0);
        EXPECT_EQ(texts.contains(model.privacyHeading()), step == 0);
        for (const QString &item : model.privacyItems())
            EXPECT_EQ(texts.contains(QStringLiteral("• ") + item), step == 0) << item.toStdString();
        EXPECT_EQ(texts.contains(QStringLiteral("Add your other devices")), step == 1);
        EXPECT_EQ(texts.contains(QStringLiteral("This Computer")), step == 1);
        EXPECT_EQ(texts.contains(QStringLiteral("Quobel's iPhone")), step == 1);
        EXPECT_EQ(texts.contains(QStringLiteral("Stay informed")), step == 2);
        EXPECT_EQ(texts.contains(QStringLiteral("Turn On Notifications")), step == 2);
        // Showing the screen never completes onboarding.
        EXPECT_FALSE(world.settings.hasCompletedOnboarding());
    } else if (screen() == QLatin1String("DevicesView.qml")) {
        if (populated) {
            world.tick(100ull << 20, 10ull << 20);
            // Only the laptop gets history, which matches the "+ 1 of 4 paired devices" summary.
            pairDevices();
        }
        DevicesViewModel model(devices, *world.usage, world.database, world.clock, icons, {[] {}});
        texts = renderItem({{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&model)}}, QSize(820, 640));
        for (const char *text : {"Trusted Devices", "Settings", "Add Device"})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
        EXPECT_TRUE(texts.contains(model.note()));
        EXPECT_EQ(texts.contains(model.emptyTitle()), !populated);
        EXPECT_EQ(texts.contains(model.emptyText()), !populated);
        for (const char *text : {"All Devices Today", "This Computer + 1 of 4 paired devices", "Quobel's Laptop",
                                 "Waiting for first sync… can take up to a minute", "Last seen 11 minutes ago",
                                 "Offline", "Last seen 2 minutes ago", "Syncing…"})
            EXPECT_EQ(texts.contains(QString::fromUtf8(text)), populated) << text;
        if (populated) {
            // The sheets over the screen, each in its own screenshot.
            QQuickView view(&engine, nullptr);
            view.setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&model)}});
            view.setSource(QmlEnvironment::screenUrl(screen()));
            view.setColor(QGuiApplication::palette().window().color());
            view.setResizeMode(QQuickView::SizeRootObjectToView);
            view.resize(820, 760);
            view.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
            // Selecting the laptop opens its detail sheet with the 30-day chart.
            model.selectPeer(QString::fromLatin1(kLaptopId));
            QTest::qWait(500);
            EXPECT_TRUE(visibleTexts(view).contains(QStringLiteral("Last 30 Days")));
            view.grabWindow().save(artifactDir() + QStringLiteral("/DevicesView-detail-sheet-%1.png").arg(lookName()));
            // The detail closes before the add sheet opens, so each screenshot shows one sheet.
            model.closeDetail();
            model.openAddDevice();
            QTest::qWait(500);
            EXPECT_TRUE(visibleTexts(view).contains(QStringLiteral("K7M2QX")));
            view.grabWindow().save(artifactDir() + QStringLiteral("/DevicesView-add-sheet-%1.png").arg(lookName()));
            model.addDevice().close();
            QTest::qWait(300);
            // After close(), the code is no longer on screen.
            EXPECT_FALSE(visibleTexts(view).contains(QStringLiteral("K7M2QX")));
        }
    } else if (screen() == QLatin1String("AddDeviceView.qml")) {
        AddDeviceViewModel model(devices, icons);
        // The sheet is opened first; each case then drives it into one state, and populated takes
        // the default branch and keeps the mode that shows the code.
        model.open();
        const DiscoveredPeer nearby {QStringLiteral("5c3e8a71-0b2d-4f6e-9a14-7d8c2b9e0f35"), QStringLiteral("Quobel's Laptop"),
                                     QStringLiteral("linux"), QStringLiteral("127.0.0.7"), 40123};
        switch (data()) {
        case Data::approval:
            devices.requestApproval(QStringLiteral("Quobel's iPhone"), QStringLiteral("ios"));
            break;
        case Data::failed:
            // The failure is set before tryAgain, so the retry fails.
            devices.advertisingFailure = QStringLiteral("Couldn't start listening for connections.");
            model.tryAgain();
            break;
        case Data::nearby:
            model.selectMode(QStringLiteral("Enter Code"));
            devices.setDiscoveredPeers({nearby, {QStringLiteral("b"), QStringLiteral("Kitchen iPhone"), QStringLiteral("ios"),
                                                 QStringLiteral("127.0.0.8"), 40999}});
            break;
        case Data::manual:
            model.selectMode(QStringLiteral("Enter Code"));
            model.enterManually();
            model.setManualHost(QStringLiteral("127.0.0.7"));
            break;
        case Data::paired:
            model.selectMode(QStringLiteral("Enter Code"));
            devices.setDiscoveredPeers({nearby});
            model.chooseNearby(nearby.deviceId);
            model.setTypedCode(QStringLiteral("k7m2qx"));
            // Choosing the nearby laptop and joining with the lower-case code leads to the trusted
            // message.
            model.join();
            break;
        case Data::empty:
            model.selectMode(QStringLiteral("Enter Code"));
            break;
        default:
            break;
        }
        texts = renderItem({{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&model)}}, QSize(520, 640));
        for (const char *text : {"Add Device", "Show Code", "Enter Code"})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
        // The intro text comes from the model in every state.
        EXPECT_TRUE(texts.contains(model.intro()));
        EXPECT_EQ(texts.contains(QStringLiteral("K7M2QX")), data() == Data::populated);
        EXPECT_EQ(texts.contains(QStringLiteral("Enter this code on the other device, or scan the QR code.")),
                  data() == Data::populated);
        EXPECT_EQ(texts.contains(QStringLiteral("Waiting for the other device…")), data() == Data::populated);
        EXPECT_EQ(texts.contains(QStringLiteral("wants to join your Brimly network (iOS)")), data() == Data::approval);
        EXPECT_EQ(texts.contains(QStringLiteral("Trust Device")), data() == Data::approval);
        EXPECT_EQ(texts.contains(QStringLiteral("Try Again")), data() == Data::failed);
        EXPECT_EQ(texts.contains(QStringLiteral("Looking for nearby devices showing a code…")), data() == Data::empty);
        EXPECT_EQ(texts.contains(QStringLiteral("Kitchen iPhone")), data() == Data::nearby);
        EXPECT_EQ(texts.contains(QStringLiteral("Device ID (from the QR code)")), data() == Data::manual);
        EXPECT_EQ(texts.contains(QStringLiteral("Quobel's Laptop is now trusted")), data() == Data::paired);
    } else if (screen() == QLatin1String("PeerDetailView.qml")) {
        pairDevices();
        // Populated shows the linux laptop with a report for today; empty shows the ios phone,
        // which cannot sync and has no history.
        const QString id = populated ? QString::fromLatin1(kLaptopId) : QStringLiteral("9a8b7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d");
        if (populated)
            devices.report(id, UsageTables::dayKey(world.clock.now()), 300ull << 20, 20ull << 20);
        // Peers are taken by position: index 0 for the laptop, index 1 for the phone.
        PeerDetailViewModel model(devices, *world.usage, world.database, world.clock, devices.peers().value(populated ? 0 : 1),
                                  [] {});
        model.refresh();
        texts = renderItem({{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&model)}}, QSize(480, 1120));
        EXPECT_TRUE(texts.contains(model.name()));
        EXPECT_TRUE(texts.contains(QStringLiteral("Remove This Device")));
        EXPECT_EQ(texts.contains(QStringLiteral("Sync Now")), populated);
        EXPECT_EQ(texts.contains(model.syncExplanation()), !populated);
        EXPECT_EQ(texts.contains(QStringLiteral("No history from this device yet.")), !populated);
        for (const char *text : {"Today", "320.0 MB", "Last 30 Days", "Day", "March 2024", "Month Total"})
            EXPECT_EQ(texts.contains(QString::fromUtf8(text)), populated) << text;
    } else {
        FAIL() << "unknown screen " << screen().toStdString();
    }
    // The router monitor logs the failure the settings screen is shown with; that is not the screen's.
    QStringList messages = warnings.messages();
    // Only messages with this router prefix are dropped; any other warning fails the case.
    messages.removeIf([](const QString &m) { return m.startsWith(QStringLiteral("brimly.router: router: ")); });
    EXPECT_EQ(messages, QStringList());
}

TEST(QmlScreens, MarkupInAnApplicationNameIsShownAsItsTextAndFetchesNothing)
{
    // A local server listens so that any attempt to load the image in the name would arrive as a
    // connection.
    QTcpServer web;
    ASSERT_TRUE(web.listen(QHostAddress::LocalHost));
    // The name embeds an image tag pointing at that server, plus bold markup.
    const QString name = QStringLiteral("<img src=\"http://127.0.0.1:%1/x.png\"><b>Evil</b>").arg(web.serverPort());

    QmlEnvironment::configureProcess();
    UiWorld world;
    world.populate();
    QList<LiveAppUsage> live = world.apps.liveApps();
    ASSERT_FALSE(live.isEmpty());
    // The first live application gets the markup name before the dashboard loads.
    live[0].displayName = name;
    world.apps.setLiveApps(live);
    auto icons = std::make_shared<AppIconCache>();
    QQmlEngine engine;
    QmlEnvironment::prepareEngine(engine, icons);
    DashboardViewModel::Actions actions;
    actions.openSettings = [] {};
    actions.openDevices = [] {};
    DashboardViewModel model(*world.usage, world.settings, world.database, &world.apps, world.clock, *world.plan, icons, actions);
    model.refresh();

    QQuickView view(&engine, nullptr);
    view.setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&model)}});
    view.setSource(QmlEnvironment::screenUrl(QStringLiteral("DashboardView.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready);
    view.resize(980, 1500);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTest::qWait(500);
    QList<PlacedText> placed;
    collectTexts(view.contentItem(), placed);
    bool shownLiterally = false;
    for (const PlacedText &text : placed)
        shownLiterally = shownLiterally || text.text == name;
    EXPECT_TRUE(shownLiterally);
    // No connection may arrive within 300 ms, so nothing tried to fetch the image.
    EXPECT_FALSE(web.waitForNewConnection(300));
}

// Every visible text of a window, including its sheets.
QStringList visibleTexts(QQuickWindow &window)
{
    QList<PlacedText> placed;
    collectTexts(window.contentItem(), placed);
    QStringList texts;
    for (const PlacedText &text : placed)
        texts.append(text.text);
    return texts;
}

TEST(QmlScreens, FirstStartShowsOnboardingThenTheTabsAndTheSettingsSheet)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    QmlEnvironment::configureProcess();
    WarningRecorder warnings;
    UiWorld world;
    NotificationPreferences preferences(world.defaults);
    auto icons = std::make_shared<AppIconCache>();
    QQmlEngine engine;
    QmlEnvironment::prepareEngine(engine, icons);
    // Onboarding is not marked complete, so the window opens on the introduction.
    MainWindowModel model(*world.usage, world.settings, world.navigation, world.database, world.database, &world.apps,
                          world.clock, *world.plan, icons, nullptr, &preferences);
    model.start();
    QQmlComponent component(&engine, QmlEnvironment::screenUrl(QStringLiteral("MainWindowView.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(
        component.createWithInitialProperties({{QStringLiteral("windowModel"), QVariant::fromValue<QObject *>(&model)}})));
    ASSERT_TRUE(window);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTest::qWait(300);

    QStringList texts = visibleTexts(*window);
    EXPECT_TRUE(texts.contains(QStringLiteral("Welcome to Brimly")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Dashboard")));
    window->grabWindow().save(artifactDir() + QStringLiteral("/MainWindowView-onboarding.png"));

    // Finishing every step swaps the introduction for the tabs.
    for (int i = 0; i < OnboardingViewModel::kStepCount; ++i)
        model.onboarding().advance();
    QTest::qWait(300);
    texts = visibleTexts(*window);
    EXPECT_FALSE(texts.contains(QStringLiteral("Welcome to Brimly")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Dashboard")));

    // The settings sheet opens through the shared navigation state.
    world.navigation.setShowSettings(true);
    QTest::qWait(500);
    texts = visibleTexts(*window);
    EXPECT_TRUE(texts.contains(QStringLiteral("Reset All Data")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Done")));
    window->grabWindow().save(artifactDir() + QStringLiteral("/MainWindowView-settings-sheet.png"));

    // The reset confirmation opens over the settings sheet and closes again.
    model.settings().setShowResetConfirmation(true);
    QTest::qWait(400);
    EXPECT_TRUE(visibleTexts(*window).contains(QStringLiteral("Delete All History")));
    window->grabWindow().save(artifactDir() + QStringLiteral("/MainWindowView-reset-confirmation.png"));
    model.settings().setShowResetConfirmation(false);
    QTest::qWait(400);
    EXPECT_FALSE(visibleTexts(*window).contains(QStringLiteral("Delete All History")));

    // "History" in the settings swaps the sheets.
    model.settings().openHistory();
    QTest::qWait(500);
    texts = visibleTexts(*window);
    EXPECT_FALSE(texts.contains(QStringLiteral("Reset All Data")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Export CSV")));
    // Hiding history through navigation closes that sheet.
    world.navigation.setShowHistory(false);
    QTest::qWait(500);
    EXPECT_FALSE(visibleTexts(*window).contains(QStringLiteral("Export CSV")));
    // No warnings in the whole sequence.
    EXPECT_EQ(warnings.messages(), QStringList());
}

// Test names join the screen without ".qml", the data name and the look, for example
// DashboardView_Populated_Dark.
const auto screenTestName = [](const ::testing::TestParamInfo<Param> &info) {
    return QString::fromLatin1(std::get<0>(info.param)).chopped(4).toStdString() + "_"
        + dataName(std::get<1>(info.param)) + (std::get<2>(info.param) == Look::dark ? "_Dark" : "_Light");
};

// Fourteen screens × empty or populated × light or dark give 56 cases.
INSTANTIATE_TEST_SUITE_P(
    Screens, QmlScreensTest,
    ::testing::Combine(::testing::Values("MainWindowView.qml", "MenuBarContentView.qml", "DashboardView.qml",
                                         "AppsView.qml", "AnalyticsView.qml", "UsageCalendarView.qml",
                                         "LogsView.qml", "StatCard.qml", "Coachmark.qml", "SettingsView.qml",
                                         "NotificationPreferencesView.qml", "RouterSettingsSection.qml",
                                         "DevicesView.qml", "PeerDetailView.qml"),
                       ::testing::Values(Data::empty, Data::populated),
                       ::testing::Values(Look::light, Look::dark)),
    screenTestName);

// The speed test uses its four phases instead: 8 cases.
INSTANTIATE_TEST_SUITE_P(
    SpeedTest, QmlScreensTest,
    ::testing::Combine(::testing::Values("SpeedTestView.qml"),
                       ::testing::Values(Data::idle, Data::running, Data::done, Data::failed),
                       ::testing::Values(Look::light, Look::dark)),
    screenTestName);

// The add-device sheet takes seven states: 14 cases.
INSTANTIATE_TEST_SUITE_P(
    AddDevice, QmlScreensTest,
    ::testing::Combine(::testing::Values("AddDeviceView.qml"),
                       ::testing::Values(Data::empty, Data::populated, Data::approval, Data::failed, Data::nearby,
                                         Data::manual, Data::paired),
                       ::testing::Values(Look::light, Look::dark)),
    screenTestName);

// The introduction takes its three steps: 6 cases.
INSTANTIATE_TEST_SUITE_P(
    Onboarding, QmlScreensTest,
    ::testing::Combine(::testing::Values("OnboardingView.qml"),
                       ::testing::Values(Data::welcome, Data::devices, Data::notifications),
                       ::testing::Values(Look::light, Look::dark)),
    screenTestName);

namespace {

// The window of the main screen, shown and active, with sync and notification preferences.
struct OpenMainWindow {
    // All members are built before this body runs; onboarding is marked done before the model
    // starts, so the tabs show.
    OpenMainWindow()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        QmlEnvironment::configureProcess();
        world.settings.setHasCompletedOnboarding(true);
        QmlEnvironment::prepareEngine(engine, icons);
        model.start();
        QQmlComponent component(&engine, QmlEnvironment::screenUrl(QStringLiteral("MainWindowView.qml")));
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        window.reset(qobject_cast<QQuickWindow *>(
            component.createWithInitialProperties({{QStringLiteral("windowModel"), QVariant::fromValue<QObject *>(&model)}})));
        // On a failed load the window stays null, and the test's check on it stops the test.
        if (!window)
            return;
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void escape()
    {
        // Each press is followed by 300 ms so that the close can take effect.
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QTest::qWait(300);
    }

    WarningRecorder warnings;
    UiWorld world;
    FakeDeviceSyncSource devices {world.database, world.clock};
    NotificationPreferences preferences {world.defaults};
    std::shared_ptr<AppIconCache> icons = std::make_shared<AppIconCache>();
    QQmlEngine engine;
    // Built after devices and preferences, which it receives by pointer.
    MainWindowModel model {*world.usage, world.settings, world.navigation, world.database, world.database, &world.apps,
                           world.clock, *world.plan, icons, &devices, &preferences};
    std::unique_ptr<QQuickWindow> window;
};

} // namespace

TEST(QmlScreens, EscapeClosesEverySheetAndDialog)
{
    OpenMainWindow open;
    ASSERT_TRUE(open.window);
    auto &nav = open.world.navigation;
    // One paired laptop gives the devices screen a row to open.
    TrustedPeer peer = open.devices.makePeer(QStringLiteral("2f0e6c1a-7d3b-4e59-8a41-c6b2d9e0f713"),
                                             QStringLiteral("Quobel's Laptop"), QStringLiteral("linux"));
    peer.lastSeenAt = open.world.clock.now();
    open.devices.addPeer(peer);
    open.devices.refreshPeers();
    QTest::qWait(200);

    struct Case {
        const char *what;
        std::function<void()> show;
        std::function<bool()> isShown;
        std::function<bool()> stillShown; // what stays open underneath, if anything
    };
    // The about dialog is found by object name inside the window.
    QObject *about = open.window->findChild<QObject *>(QStringLiteral("aboutDialog"));
    ASSERT_TRUE(about);
    DevicesViewModel *devicesModel = open.model.devices();
    ASSERT_TRUE(devicesModel);
    // The cases run in order on one window; add device also leaves the devices tab selected for
    // the detail cases after it.
    const Case cases[] = {
        {"settings", [&] { nav.setShowSettings(true); }, [&] { return nav.showSettings(); }, {}},
        {"history", [&] { nav.setShowHistory(true); }, [&] { return nav.showHistory(); }, {}},
        {"about", [&] { QMetaObject::invokeMethod(about, "open"); }, [&] { return about->property("visible").toBool(); }, {}},
        {"reset confirmation over the settings",
         [&] {
             nav.setShowSettings(true);
             QTest::qWait(300);
             open.model.settings().setShowResetConfirmation(true);
         },
         [&] { return open.model.settings().showResetConfirmation(); }, [&] { return nav.showSettings(); }},
        {"add device",
         [&] {
             nav.setSelectedTab(MainTab::devices);
             QTest::qWait(200);
             devicesModel->openAddDevice();
         },
         [&] { return devicesModel->addDevice().shown(); }, {}},
        {"device detail", [&] { devicesModel->selectPeer(peer.deviceId); }, [&] { return devicesModel->detail() != nullptr; }, {}},
        {"rename over the detail",
         [&] {
             devicesModel->selectPeer(peer.deviceId);
             QTest::qWait(300);
             devicesModel->detail()->beginRename();
         },
         [&] { return devicesModel->detail() && devicesModel->detail()->isRenaming(); },
         [&] { return devicesModel->detail() != nullptr; }},
        {"removal over the detail",
         [&] {
             devicesModel->selectPeer(peer.deviceId);
             QTest::qWait(300);
             devicesModel->detail()->askRemove();
         },
         [&] { return devicesModel->detail() && devicesModel->detail()->showRemoveConfirm(); },
         [&] { return devicesModel->detail() != nullptr; }},
    };
    // Each case: show, wait, confirm it is open, save a screenshot and press Escape once; when
    // something stays underneath, a second Escape must close that too.
    for (const Case &c : cases) {
        c.show();
        QTest::qWait(400);
        ASSERT_TRUE(c.isShown()) << c.what;
        open.window->grabWindow().save(artifactDir() + QStringLiteral("/MainWindowView-%1.png")
                                                          .arg(QString::fromLatin1(c.what).replace(QLatin1Char(' '), QLatin1Char('-'))));
        open.escape();
        EXPECT_FALSE(c.isShown()) << c.what;
        if (c.stillShown) {
            EXPECT_TRUE(c.stillShown()) << c.what << ": Escape closes only the top one";
            open.escape();
            EXPECT_FALSE(c.stillShown()) << c.what;
        }
    }
    EXPECT_EQ(open.warnings.messages(), QStringList());
}

TEST(QmlScreens, AppsListKeepsItsPlaceSelectionAndMenuAcrossARefresh)
{
    QmlEnvironment::configureProcess();
    WarningRecorder warnings;
    UiWorld world;
    world.populate();
    QList<LiveAppUsage> live;
    // Fifteen applications with downloads falling 1 MiB at a time from 100 MiB make the list
    // scroll in a 420-pixel view, as the positive contentY check below requires.
    for (int i = 0; i < 15; ++i)
        live.append({QStringLiteral("app-%1").arg(i), QStringLiteral("Application %1").arg(i), std::nullopt,
                     quint64(100 - i) << 20, quint64(10) << 20, {}});
    world.apps.setLiveApps(live);
    auto icons = std::make_shared<AppIconCache>();
    QQmlEngine engine;
    QmlEnvironment::prepareEngine(engine, icons);
    AppsViewModel model(&world.apps, icons, {[] {}});
    model.refresh();
    QQuickView view(&engine, nullptr);
    view.setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&model)}});
    view.setSource(QmlEnvironment::screenUrl(QStringLiteral("AppsView.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(760, 420);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));

    auto *list = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("appsList"));
    ASSERT_TRUE(list);
    // The last application row is selected from the keyboard, in view at the bottom of the list,
    // and its menu opened.
    int row = model.list().count() - 1;
    // Walks back from the last row past rows whose kind is not app.
    while (row >= 0 && model.list().get(row).value(QStringLiteral("kind")) != QLatin1String("app"))
        --row;
    ASSERT_GE(row, 0);
    // Focus and the current index go to that row as a keyboard user would set them, then the list
    // scrolls to its end.
    list->forceActiveFocus(Qt::TabFocusReason);
    list->setProperty("currentIndex", row);
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    QTest::qWait(200);
    // The scroll position at the end, which the refresh must leave unchanged.
    const qreal bottom = list->property("contentY").toReal();
    ASSERT_GT(bottom, 0);
    const QString selectedId = model.list().rows()[row].id;
    // Return on the current row opens its menu.
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::qWait(200);
    QObject *menu = view.rootObject()->findChild<QObject *>(QStringLiteral("appRowMenu"));
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->property("visible").toBool());

    // New figures for every section, as the 15-second refresh and a per-app sample bring them.
    for (LiveAppUsage &app : live)
        app.downloadBytes += 5ull << 20;
    world.apps.setLiveApps(live);
    model.refresh();
    QTest::qWait(300);
    // The same scroll position exactly, the menu still open, and the current index still on the
    // same application, compared by id.
    EXPECT_DOUBLE_EQ(list->property("contentY").toReal(), bottom);
    EXPECT_TRUE(menu->property("visible").toBool());
    const int current = list->property("currentIndex").toInt();
    ASSERT_GE(current, 0);
    EXPECT_EQ(model.list().rows()[current].id, selectedId);
    EXPECT_EQ(warnings.messages(), QStringList());
}

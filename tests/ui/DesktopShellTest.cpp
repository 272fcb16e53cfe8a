/*
 * Drives the desktop shell through its tray menu, panel, main window and shortcuts, and checks
 * what each opens, when its QML engine is released, and that usage is written before quitting. The
 * shell is built over a UiWorld and, for sync cases, a fake device source; tests read back
 * navigation state, window-model timers and tray texts. The main window and panel load QML only
 * when shown, and closing or releaseIdleQml() frees the engine, in some cases only after event
 * processing. Most tests end by requiring that no warnings were recorded.
 */
#include "ui/DesktopShell.h"

#include "ui/AddDeviceViewModel.h"
#include "ui/AnalyticsViewModel.h"
#include "ui/AppsViewModel.h"
#include "ui/DashboardViewModel.h"
#include "ui/DevicesViewModel.h"
#include "ui/LogsViewModel.h"
#include "ui/MainWindowModel.h"
#include "ui/WindowGeometry.h"

#include "FakeDeviceSyncSource.h"
#include "UiTestSupport.h"

#include <QAction>
#include <QQuickItem>
#include <QFile>
#include <QUrl>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

class DesktopShellTest : public ::testing::Test {
protected:
    // Builds a shell over the fixture's world. The device source is passed only when sync is
    // wanted, and the shell shows a Devices tab only in that case.
    std::unique_ptr<DesktopShell> makeShell(bool sync = false)
    {
        return std::make_unique<DesktopShell>(*world.usage, world.settings, world.navigation,
                                              world.database, world.database, world.clock, *world.planTracker,
                                              &world.apps,
                                              sync ? &devices : nullptr);
    }
    // Finds a tray menu action by its exact text, or returns null if none matches.
    QAction *trayAction(DesktopShell &shell, const QString &text)
    {
        for (QAction *action : shell.menuBarLabel().contextMenu().actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }
    // Polls until the shell has dropped its QML engine, which may happen after the call that
    // closes the window has returned.
    static bool waitReleased(DesktopShell &shell)
    {
        return QTest::qWaitFor([&] { return !shell.hasQmlEngine(); });
    }

    UiWorld world;
    // Declared after world because it takes world's database and clock; members are built in
    // declaration order.
    FakeDeviceSyncSource devices {world.database, world.clock};
    // Collects warnings for the whole test, so a test can require there were none.
    WarningRecorder warnings;
};

} // namespace

TEST_F(DesktopShellTest, FirstStartOpensTheMainWindow)
{
    struct Case {
        bool onboardingDone;
        bool windowOpen;
    };
    // The window opens at start only before onboarding is done. Otherwise the shell loads no QML
    // engine at all.
    for (const Case c : {Case {false, true}, Case {true, false}}) {
        world.settings.setHasCompletedOnboarding(c.onboardingDone);
        auto shell = makeShell();
        shell->start();
        ASSERT_EQ(shell->mainWindow() != nullptr, c.windowOpen)
            << c.onboardingDone << warnings.messages().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(shell->hasQmlEngine(), c.windowOpen) << c.onboardingDone;
        if (c.windowOpen) {
            EXPECT_TRUE(shell->mainWindow()->isVisible());
            EXPECT_EQ(shell->mainWindow()->title(), QStringLiteral("Brimly"));
            // 720x520 is the window's minimum size.
            EXPECT_EQ(shell->mainWindow()->minimumSize(), QSize(720, 520));
        }
    }
    EXPECT_EQ(warnings.messages(), QStringList());
}

TEST_F(DesktopShellTest, ClosingTheWindowReleasesItsQmlAndReopeningRestoresIt)
{
    world.settings.setHasCompletedOnboarding(true);
    auto shell = makeShell();
    QSignalSpy released(shell.get(), &DesktopShell::qmlReleased);

    shell->openMainWindow();
    ASSERT_TRUE(shell->mainWindow());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shell->mainWindow()));
    // Selects a tab before closing, to show that the selection lives in the navigation and not in
    // the released window model.
    world.navigation.setSelectedTab(MainTab::analytics);
    shell->closeMainWindow();
    // Closing frees the window, its model and the engine, and emits qmlReleased exactly once.
    ASSERT_TRUE(waitReleased(*shell));
    EXPECT_EQ(shell->mainWindow(), nullptr);
    EXPECT_EQ(shell->mainWindowModel(), nullptr);
    EXPECT_EQ(released.count(), 1);

    // "Open Dashboard" from the tray brings it back; the selection survived in the navigation.
    QAction *open = trayAction(*shell, QStringLiteral("Open Dashboard"));
    ASSERT_TRUE(open);
    open->trigger();
    ASSERT_TRUE(shell->mainWindow());
    EXPECT_TRUE(shell->mainWindow()->isVisible());
    EXPECT_EQ(world.navigation.selectedTab(), MainTab::analytics);
    EXPECT_EQ(warnings.messages(), QStringList());
}

TEST_F(DesktopShellTest, QuitWritesThePendingUsageFirst)
{
    auto shell = makeShell();
    world.tick(5000, 700);
    ASSERT_EQ(world.usage->pendingDownload(), 5000u);
    const QString today = UsageTables::dayKey(world.clock.now());
    UsageTotals storedAtQuit;
    // Reads the day's stored totals at the moment quitRequested is emitted, which proves the
    // pending usage was written before that emission.
    QObject::connect(shell.get(), &DesktopShell::quitRequested, [&] {
        storedAtQuit = world.database.totals(TotalsPeriod::Day, today);
    });

    QAction *quit = trayAction(*shell, QStringLiteral("Quit Brimly"));
    ASSERT_TRUE(quit);
    quit->trigger();
    EXPECT_EQ(storedAtQuit, (UsageTotals {5000, 700}));
    // After the flush nothing is left pending.
    EXPECT_EQ(world.usage->pendingDownload(), 0u);
}

TEST_F(DesktopShellTest, TrayMenuOpensTheDashboardTheSettingsAndEachTab)
{
    world.settings.setHasCompletedOnboarding(true);
    // Each iteration builds its own shell, and the shell is destroyed at the end of that
    // iteration; its window is closed and released first.
    for (bool sync : {false, true}) {
        auto shell = makeShell(sync);
        QStringList texts;
        for (QAction *action : shell->menuBarLabel().contextMenu().actions())
            texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        // Separators are written as "-"; "Devices" follows "Speed Test" only when sync is present.
        QStringList expected {"Open Dashboard", "Settings…", "-", "Dashboard", "Apps", "Analytics", "Speed Test"};
        if (sync)
            expected.append(QStringLiteral("Devices"));
        expected += {"-", "Quit Brimly"};
        EXPECT_EQ(texts, expected) << sync;

        // A tab action opens the window and selects that tab.
        trayAction(*shell, QStringLiteral("Analytics"))->trigger();
        ASSERT_TRUE(shell->mainWindow());
        EXPECT_TRUE(shell->mainWindow()->isVisible());
        EXPECT_EQ(world.navigation.selectedTab(), MainTab::analytics);
        trayAction(*shell, QStringLiteral("Settings…"))->trigger();
        EXPECT_TRUE(world.navigation.showSettings());
        world.navigation.setShowSettings(false);
        shell->closeMainWindow();
        ASSERT_TRUE(waitReleased(*shell));
    }
    EXPECT_EQ(warnings.messages(), QStringList());
}

// Opening a tab through the navigation alone, with no window open, makes the shell open one.
TEST_F(DesktopShellTest, NavigationFromAnywhereOpensTheWindow)
{
    world.settings.setHasCompletedOnboarding(true);
    auto shell = makeShell();
    world.navigation.open(MainTab::devices);
    ASSERT_TRUE(shell->mainWindow());
    EXPECT_TRUE(shell->mainWindow()->isVisible());
    // Without sync there is no Devices tab: the selection is kept, the dashboard shows.
    EXPECT_EQ(world.navigation.selectedTab(), MainTab::devices);
    // Without sync, the devices selection is kept but the dashboard is displayed, the coachmark
    // cannot be tapped and there is no devices model.
    EXPECT_EQ(shell->mainWindowModel()->displayedTab(), MainTab::dashboard);
    EXPECT_FALSE(shell->mainWindowModel()->dashboard().coachmarkTappable());
    EXPECT_EQ(shell->mainWindowModel()->devices(), nullptr);

    world.navigation.openSettings();
    EXPECT_TRUE(world.navigation.showSettings());
}

TEST_F(DesktopShellTest, MenuShortcutsDriveTheNavigation)
{
    world.settings.setHasCompletedOnboarding(true);
    auto shell = makeShell();
    shell->openMainWindow();
    QQuickWindow *window = shell->mainWindow();
    // Key clicks reach only an exposed, active window, so the test waits for both.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    struct Case {
        Qt::Key key;
        MainTab tab;
    };
    // Ctrl+1 to Ctrl+5 select the tabs in menu order. Ctrl+5 selects devices even without sync,
    // since only the selection is checked.
    const Case cases[] = {{Qt::Key_3, MainTab::analytics}, {Qt::Key_5, MainTab::devices},
                          {Qt::Key_2, MainTab::apps}, {Qt::Key_4, MainTab::speedTest},
                          {Qt::Key_1, MainTab::dashboard}};
    for (const Case &c : cases) {
        QTest::keyClick(window, c.key, Qt::ControlModifier);
        EXPECT_EQ(world.navigation.selectedTab(), c.tab) << MainTabs::rawValue(c.tab).toStdString();
    }
    // Ctrl+comma opens settings, not the history sheet.
    QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_TRUE(world.navigation.showSettings());
    EXPECT_FALSE(world.navigation.showHistory());
    EXPECT_EQ(warnings.messages(), QStringList());
}

TEST_F(DesktopShellTest, WithSyncTheDashboardCanOpenDevices)
{
    world.settings.setHasCompletedOnboarding(true);
    auto shell = makeShell(true);
    shell->openMainWindow();
    auto &model = *shell->mainWindowModel();
    EXPECT_EQ(model.visibleTabs(), (QList<MainTab> {MainTab::dashboard, MainTab::apps, MainTab::analytics,
                                                    MainTab::speedTest, MainTab::devices}));
    ASSERT_TRUE(model.devices());
    // The devices refresh timer runs only while the devices tab is displayed.
    EXPECT_FALSE(model.devicesRefreshTimer().isActive());
    ASSERT_TRUE(model.dashboard().coachmarkTappable());
    // Tapping the coachmark moves to devices, starts that timer and records the coachmark as seen.
    model.dashboard().tapCoachmark();
    EXPECT_EQ(world.navigation.selectedTab(), MainTab::devices);
    EXPECT_EQ(model.displayedTab(), MainTab::devices);
    EXPECT_TRUE(model.devicesRefreshTimer().isActive());
    EXPECT_TRUE(world.settings.hasSeenDashboardCoachmark());
    model.devices()->openSettings();
    EXPECT_TRUE(world.navigation.showSettings());
    EXPECT_EQ(warnings.messages(), QStringList());
}

TEST_F(DesktopShellTest, TabsAndTheHistorySheetLoadTheirDataWhenShown)
{
    world.settings.setHasCompletedOnboarding(true);
    // Fills the database so the tabs and history have rows to show.
    world.populate();
    auto shell = makeShell();
    shell->openMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shell->mainWindow()));
    auto &model = *shell->mainWindowModel();
    EXPECT_TRUE(model.analytics().hasPoints());
    // The apps refresh timer stays off until the apps tab is selected, and it stops again when
    // another tab is chosen.
    EXPECT_FALSE(model.appsRefreshTimer().isActive());
    // The tray and the dashboard read the plan from one card over the run's one tracker.
    world.settings.setPlanEnabled(true);
    world.settings.setPlanAllowanceGB(1);
    ASSERT_TRUE(model.dashboard().plan().visible());
    // The tray tooltip ends with the dashboard card's own plan line.
    EXPECT_TRUE(shell->menuBarLabel().toolTip().endsWith(model.dashboard().plan().toolTipLine()));

    world.navigation.setSelectedTab(MainTab::apps);
    EXPECT_TRUE(model.appsRefreshTimer().isActive());
    // Reads the second section of the apps list, which must exist and hold rows once the tab is
    // shown.
    EXPECT_FALSE(model.apps().sections().at(1).rows.isEmpty());

    world.navigation.setSelectedTab(MainTab::analytics);
    EXPECT_FALSE(model.appsRefreshTimer().isActive());
    model.analytics().openHistory();
    EXPECT_TRUE(world.navigation.showHistory());
    // The history sheet's timer runs while the sheet is shown and stops once the sheet is hidden.
    EXPECT_TRUE(model.historyRefreshTimer().isActive());
    EXPECT_TRUE(model.history().hasRows());
    // Waits for the sheet to settle before the screenshot is saved to the artifact directory.
    QTest::qWait(300);
    shell->mainWindow()->grabWindow().save(artifactDir() + QStringLiteral("/MainWindowView-history-sheet.png"));

    // "Export CSV" through the save dialog writes every day, whatever the search shows.
    model.history().setSearchText(QStringLiteral("February"));
    // Found by object name in the window's QML.
    QObject *dialog = shell->mainWindow()->findChild<QObject *>(QStringLiteral("saveDialog"));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("Export Usage History"));
    EXPECT_EQ(dialog->property("acceptLabel").toString(), QStringLiteral("Save"));
    // The default file name is brimly-history.csv.
    EXPECT_TRUE(dialog->property("selectedFile").toUrl().toLocalFile().endsWith(QStringLiteral("/brimly-history.csv")));
    // The user picks another place in the dialog and saves.
    const QString target = world.home.file(QStringLiteral("export.csv"));
    dialog->setProperty("selectedFile", QUrl::fromLocalFile(target));
    // The dialog is opened and accepted through its own invokable methods, just as a click would
    // do.
    QMetaObject::invokeMethod(dialog, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("visible").toBool(); }))
        << warnings.messages().join(QLatin1Char('\n')).toStdString();
    QMetaObject::invokeMethod(dialog, "accept");
    QFile file(target);
    // The file is written after accept returns, so the test polls until it exists.
    ASSERT_TRUE(QTest::qWaitFor([&] { return file.exists(); }));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    EXPECT_EQ(lines.first(), QByteArray("date,download_bytes,upload_bytes,total_bytes"));
    // Header, one line per history row, then the empty piece that split leaves after the final
    // newline.
    EXPECT_EQ(lines.size(), 1 + int(model.history().rows().size()) + 1); // every day, then the last newline
    EXPECT_TRUE(model.history().exportError().isEmpty());
    world.navigation.setShowHistory(false);
    EXPECT_FALSE(model.historyRefreshTimer().isActive());
    QTest::qWait(300);
    EXPECT_EQ(warnings.messages(), QStringList());
}

TEST_F(DesktopShellTest, PanelOpensTheDashboardAndIsReleasedWhenIdle)
{
    world.settings.setHasCompletedOnboarding(true);
    auto shell = makeShell();
    shell->togglePanel();
    QQuickWindow *panel = shell->panelWindow();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    // The panel is 280 px wide.
    EXPECT_EQ(panel->width(), 280);

    // The panel's signal to open the dashboard hides the panel and opens the main window.
    QMetaObject::invokeMethod(panel, "openDashboardRequested");
    EXPECT_FALSE(panel->isVisible());
    ASSERT_TRUE(shell->mainWindow());
    EXPECT_TRUE(shell->mainWindow()->isVisible());

    // Releasing idle QML drops the hidden panel but keeps the engine while the main window is
    // open.
    shell->releaseIdleQml();
    EXPECT_EQ(shell->panelWindow(), nullptr);
    EXPECT_TRUE(shell->hasQmlEngine()); // the window still needs it
    shell->closeMainWindow();
    EXPECT_TRUE(waitReleased(*shell));
    EXPECT_EQ(warnings.messages(), QStringList());
}

TEST_F(DesktopShellTest, PanelQuitWritesThePendingUsage)
{
    auto shell = makeShell();
    shell->showPanel();
    ASSERT_TRUE(shell->panelWindow());
    world.tick(4096, 0);
    QSignalSpy quit(shell.get(), &DesktopShell::quitRequested);
    // The panel's quit signal, like the tray's, makes the shell emit quitRequested once and writes
    // the pending usage.
    QMetaObject::invokeMethod(shell->panelWindow(), "quitRequested");
    EXPECT_EQ(quit.count(), 1);
    EXPECT_EQ(world.usage->pendingDownload(), 0u);
}

TEST_F(DesktopShellTest, TogglingThePanelHidesIt)
{
    auto shell = makeShell();
    shell->togglePanel();
    ASSERT_TRUE(shell->panelWindow());
    // A second toggle only hides the panel; the window object stays until releaseIdleQml(), which
    // can then free the engine because no window is open.
    shell->togglePanel();
    EXPECT_FALSE(shell->panelWindow()->isVisible());
    shell->releaseIdleQml();
    EXPECT_FALSE(shell->hasQmlEngine());
}

// Pure placement maths, with no window involved.
TEST(DesktopShellPlacementTest, PanelSitsNextToTheTrayOrPointerInsideTheScreen)
{
    const QRect screen(0, 0, 1280, 800);
    const QSize size(280, 420);
    struct Case {
        const char *what;
        QRect anchor;
        QPoint pointer;
        QPoint expected;
    };
    // The panel is centred on the anchor's QRect::center(), which is 1011 for a 24 px icon at
    // 1000, so 1011 − 140 = 871. It sits 6 px below or above the anchor: 776 − 420 − 6 = 350. It
    // stays 8 px inside the screen edges: 1280 − 280 − 8 = 992, and x 8 for the pointer at x 5.
    // With no tray area it centres on the pointer: 300 − 140 = 160.
    const Case cases[] = {
        {"below a top-bar icon", QRect(1000, 0, 24, 24), {}, QPoint(871, 30)},
        {"above a bottom-bar icon", QRect(600, 776, 24, 24), {}, QPoint(471, 350)},
        {"clamped at the right edge", QRect(1256, 0, 24, 24), {}, QPoint(992, 30)},
        {"at the pointer without tray area", QRect(), QPoint(300, 10), QPoint(160, 17)},
        {"pointer low on the screen", QRect(), QPoint(5, 700), QPoint(8, 274)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DesktopShell::panelPosition(c.anchor, c.pointer, size, screen), c.expected) << c.what;
}

TEST_F(DesktopShellTest, TrayLabelShowsTheRatesOfEverySample)
{
    auto shell = makeShell();
    auto &label = shell->menuBarLabel();
    // Before any sample, both rates read zero.
    EXPECT_EQ(label.toolTip(), QStringLiteral("↓ 0 B/s   ↑ 0 B/s"));
    const QImage before = label.icon().pixmap(22).toImage();
    // The expected rates are half the ticked bytes: 3072 B gives 1.50 KB/s, and 2 MiB gives 1.00
    // MB/s.
    world.tick(3072, 2 * 1048576);
    // Lets queued updates reach the label before it is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(label.downloadText(), QStringLiteral("1.50 KB/s"));
    EXPECT_EQ(label.uploadText(), QStringLiteral("1.00 MB/s"));
    EXPECT_EQ(label.trayIcon().toolTip(), QStringLiteral("↓ 1.50 KB/s   ↑ 1.00 MB/s"));
    EXPECT_FALSE(label.trayIcon().icon().isNull());
    EXPECT_NE(label.icon().pixmap(22).toImage(), before);

    // More activity fills more of an arrow; idle and busy differ at every size.
    for (int size : {22, 44, 64}) {
        QList<QImage> levels;
        for (int level = 0; level <= MenuBarLabel::kActivityLevels; ++level) {
            // Download activity rises while upload falls. Every step from 0 to kActivityLevels
            // must change the image at each size.
            levels.append(MenuBarLabel::renderIcon(level, MenuBarLabel::kActivityLevels - level, size));
            EXPECT_EQ(levels.last().size(), QSize(size, size));
            levels.last().save(artifactDir() + QStringLiteral("/tray-icon-%1-%2.png").arg(size).arg(level));
        }
        for (int level = 1; level < levels.size(); ++level)
            EXPECT_NE(levels[level], levels[level - 1]) << size << " " << level;
    }
}

TEST_F(DesktopShellTest, TheWindowFitsTheScreenAndEverySheetKeepsItsButtonsInView)
{
    // The test screen is a 1366x768 laptop's.
    world.settings.setHasCompletedOnboarding(true);
    auto shell = makeShell(true);
    shell->openMainWindow();
    QQuickWindow *window = shell->mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect screen = window->screen()->availableGeometry();
    // The checks assume a 1366x768 available screen.
    ASSERT_EQ(screen.size(), QSize(1366, 768));
    EXPECT_TRUE(screen.contains(window->geometry())) << window->geometry().width() << "x" << window->geometry().height();
    EXPECT_GE(window->width(), 720);
    EXPECT_GE(window->height(), 520);

    // Walks the whole item tree and keeps the last visible "sheetDone" button it finds. It is true
    // only when that button's scene rectangle lies fully inside the window.
    const auto doneInView = [&] {
        // Sheets sit in the window's overlay, in the tree of items rather than of objects.
        QQuickItem *done = nullptr;
        QList<QQuickItem *> pending {window->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem *item = pending.takeLast();
            if (item->objectName() == QLatin1String("sheetDone") && item->isVisible())
                done = item;
            pending += item->childItems();
        }
        if (!done)
            return false;
        const QRectF rect = done->mapRectToScene(done->boundingRect());
        return QRectF(0, 0, window->width(), window->height()).contains(rect);
    };
    auto &model = *shell->mainWindowModel();
    struct Case {
        const char *what;
        std::function<void()> open;
        std::function<void()> close;
    };
    // A trusted peer is added so that the device detail sheet has one to open.
    TrustedPeer peer = devices.makePeer(QStringLiteral("2f0e6c1a-7d3b-4e59-8a41-c6b2d9e0f713"), QStringLiteral("Laptop"),
                                        QStringLiteral("linux"));
    devices.addPeer(peer);
    devices.refreshPeers();
    const Case cases[] = {
        {"settings", [&] { world.navigation.setShowSettings(true); }, [&] { world.navigation.setShowSettings(false); }},
        {"history", [&] { world.navigation.setShowHistory(true); }, [&] { world.navigation.setShowHistory(false); }},
        {"add device",
         [&] {
             world.navigation.setSelectedTab(MainTab::devices);
             model.devices()->openAddDevice();
         },
         [&] { model.devices()->addDevice().close(); }},
        {"device detail", [&] { model.devices()->selectPeer(peer.deviceId); }, [&] { model.devices()->closeDetail(); }},
    };
    // At the smallest window too, and after the user made it that small.
    for (const QSize size : {window->size(), QSize(720, 520)}) {
        window->resize(size);
        for (const Case &c : cases) {
            c.open();
            // The waits give each sheet time to open or close before the check and the next case.
            QTest::qWait(400);
            EXPECT_TRUE(doneInView()) << c.what << " at " << size.width() << "x" << size.height();
            c.close();
            QTest::qWait(300);
        }
    }
    EXPECT_EQ(warnings.messages(), QStringList());
}

TEST_F(DesktopShellTest, TheWindowReopensWhereAndAsItWasLeft)
{
    world.settings.setHasCompletedOnboarding(true);
    auto shell = makeShell();
    const auto reopen = [&] {
        shell->closeMainWindow();
        EXPECT_TRUE(waitReleased(*shell));
        shell->openMainWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(shell->mainWindow()));
        QTest::qWait(100);
        return shell->mainWindow();
    };
    shell->openMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shell->mainWindow()));
    const QRect placed(120, 60, 900, 600);
    shell->mainWindow()->setGeometry(placed);
    QTest::qWait(100);
    // Closing saves the geometry, and reopening restores it exactly.
    EXPECT_EQ(reopen()->geometry(), placed);

    shell->mainWindow()->showMaximized();
    QTest::qWait(200);
    QQuickWindow *window = reopen();
    EXPECT_TRUE(window->windowStates().testFlag(Qt::WindowMaximized));
    // A window reopened maximized still remembers its normal geometry, and showNormal() returns to
    // it.
    window->showNormal();
    QTest::qWait(200);
    EXPECT_EQ(window->geometry(), placed);

    // A place on a screen that is no longer there (as the settings file may hold) is brought
    // back onto this one.
    shell->closeMainWindow();
    ASSERT_TRUE(waitReleased(*shell));
    // Stores a place far off the 1366x768 screen.
    WindowGeometry {QRect(5000, 3000, 900, 600), false}.save(world.settings.store());
    shell->openMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shell->mainWindow()));
    // The window is pushed back so its right and bottom edges meet the screen's: 1366 − 900 = 466
    // and 768 − 600 = 168.
    EXPECT_EQ(shell->mainWindow()->geometry(), QRect(466, 168, 900, 600));
    EXPECT_EQ(warnings.messages(), QStringList());
}

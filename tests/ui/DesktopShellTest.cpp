#include "ui/DesktopShell.h"

#include "ui/AnalyticsViewModel.h"
#include "ui/AppsViewModel.h"
#include "ui/DashboardViewModel.h"
#include "ui/DevicesViewModel.h"
#include "ui/LogsViewModel.h"
#include "ui/MainWindowModel.h"

#include "FakeDeviceSyncSource.h"
#include "UiTestSupport.h"

#include <QAction>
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
    std::unique_ptr<DesktopShell> makeShell(bool sync = false)
    {
        return std::make_unique<DesktopShell>(*world.usage, world.settings, world.navigation,
                                              world.database, world.database, world.clock, &world.apps,
                                              sync ? &devices : nullptr);
    }
    QAction *trayAction(DesktopShell &shell, const QString &text)
    {
        for (QAction *action : shell.menuBarLabel().contextMenu().actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }
    static bool waitReleased(DesktopShell &shell)
    {
        return QTest::qWaitFor([&] { return !shell.hasQmlEngine(); });
    }

    UiWorld world;
    FakeDeviceSyncSource devices {world.database, world.clock};
    WarningRecorder warnings;
};

} // namespace

TEST_F(DesktopShellTest, FirstStartOpensTheMainWindow)
{
    struct Case {
        bool onboardingDone;
        bool windowOpen;
    };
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
    world.navigation.setSelectedTab(MainTab::analytics);
    shell->closeMainWindow();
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
    QObject::connect(shell.get(), &DesktopShell::quitRequested, [&] {
        storedAtQuit = world.database.totals(TotalsPeriod::Day, today);
    });

    QAction *quit = trayAction(*shell, QStringLiteral("Quit Brimly"));
    ASSERT_TRUE(quit);
    quit->trigger();
    EXPECT_EQ(storedAtQuit, (UsageTotals {5000, 700}));
    EXPECT_EQ(world.usage->pendingDownload(), 0u);
}

TEST_F(DesktopShellTest, TrayMenuOffersExactlyItsTwoCommands)
{
    auto shell = makeShell();
    QStringList texts;
    for (QAction *action : shell->menuBarLabel().contextMenu().actions()) {
        if (!action->isSeparator())
            texts.append(action->text());
    }
    EXPECT_EQ(texts, (QStringList {"Open Dashboard", "Quit Brimly"}));
}

TEST_F(DesktopShellTest, NavigationFromAnywhereOpensTheWindow)
{
    world.settings.setHasCompletedOnboarding(true);
    auto shell = makeShell();
    world.navigation.open(MainTab::devices);
    ASSERT_TRUE(shell->mainWindow());
    EXPECT_TRUE(shell->mainWindow()->isVisible());
    // Without sync there is no Devices tab: the selection is kept, the dashboard shows.
    EXPECT_EQ(world.navigation.selectedTab(), MainTab::devices);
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    struct Case {
        Qt::Key key;
        MainTab tab;
    };
    const Case cases[] = {{Qt::Key_3, MainTab::analytics}, {Qt::Key_5, MainTab::devices},
                          {Qt::Key_2, MainTab::apps}, {Qt::Key_4, MainTab::speedTest},
                          {Qt::Key_1, MainTab::dashboard}};
    for (const Case &c : cases) {
        QTest::keyClick(window, c.key, Qt::ControlModifier);
        EXPECT_EQ(world.navigation.selectedTab(), c.tab) << MainTabs::rawValue(c.tab).toStdString();
    }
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
    EXPECT_FALSE(model.devicesRefreshTimer().isActive());
    ASSERT_TRUE(model.dashboard().coachmarkTappable());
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
    world.populate();
    auto shell = makeShell();
    shell->openMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shell->mainWindow()));
    auto &model = *shell->mainWindowModel();
    EXPECT_TRUE(model.analytics().hasPoints());
    EXPECT_FALSE(model.appsRefreshTimer().isActive());

    world.navigation.setSelectedTab(MainTab::apps);
    EXPECT_TRUE(model.appsRefreshTimer().isActive());
    EXPECT_FALSE(model.apps().sections().at(1).rows.isEmpty());

    world.navigation.setSelectedTab(MainTab::analytics);
    EXPECT_FALSE(model.appsRefreshTimer().isActive());
    model.analytics().openHistory();
    EXPECT_TRUE(world.navigation.showHistory());
    EXPECT_TRUE(model.historyRefreshTimer().isActive());
    EXPECT_TRUE(model.history().hasRows());
    QTest::qWait(300);
    shell->mainWindow()->grabWindow().save(artifactDir() + QStringLiteral("/MainWindowView-history-sheet.png"));

    // "Export CSV" through the save dialog writes every day, whatever the search shows.
    model.history().setSearchText(QStringLiteral("February"));
    QObject *dialog = shell->mainWindow()->findChild<QObject *>(QStringLiteral("saveDialog"));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("Export Usage History"));
    EXPECT_TRUE(dialog->property("selectedFile").toUrl().toLocalFile().endsWith(QStringLiteral("/torvanel-history.csv")));
    // The user picks another place in the dialog and saves.
    const QString target = world.home.file(QStringLiteral("export.csv"));
    dialog->setProperty("selectedFile", QUrl::fromLocalFile(target));
    QMetaObject::invokeMethod(dialog, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("visible").toBool(); }))
        << warnings.messages().join(QLatin1Char('\n')).toStdString();
    QMetaObject::invokeMethod(dialog, "accept");
    QFile file(target);
    ASSERT_TRUE(QTest::qWaitFor([&] { return file.exists(); }));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    EXPECT_EQ(lines.first(), QByteArray("date,download_bytes,upload_bytes,total_bytes"));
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
    EXPECT_EQ(panel->width(), 280);

    QMetaObject::invokeMethod(panel, "openDashboardRequested");
    EXPECT_FALSE(panel->isVisible());
    ASSERT_TRUE(shell->mainWindow());
    EXPECT_TRUE(shell->mainWindow()->isVisible());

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
    QMetaObject::invokeMethod(shell->panelWindow(), "quitRequested");
    EXPECT_EQ(quit.count(), 1);
    EXPECT_EQ(world.usage->pendingDownload(), 0u);
}

TEST_F(DesktopShellTest, TogglingThePanelHidesIt)
{
    auto shell = makeShell();
    shell->togglePanel();
    ASSERT_TRUE(shell->panelWindow());
    shell->togglePanel();
    EXPECT_FALSE(shell->panelWindow()->isVisible());
    shell->releaseIdleQml();
    EXPECT_FALSE(shell->hasQmlEngine());
}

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
    EXPECT_EQ(label.toolTip(), QStringLiteral("↓ 0 B/s   ↑ 0 B/s"));
    const QImage before = label.icon().pixmap(22).toImage();
    world.tick(3072, 2 * 1048576);
    QCoreApplication::processEvents();
    EXPECT_EQ(label.downloadText(), QStringLiteral("1.50 KB/s"));
    EXPECT_EQ(label.uploadText(), QStringLiteral("1.00 MB/s"));
    EXPECT_EQ(label.trayIcon().toolTip(), QStringLiteral("↓ 1.50 KB/s   ↑ 1.00 MB/s"));
    EXPECT_FALSE(label.trayIcon().icon().isNull());
    EXPECT_NE(label.icon().pixmap(22).toImage(), before);

    for (int size : {22, 44, 64}) {
        const QImage image = MenuBarLabel::renderIcon(QStringLiteral("1.5K"), QStringLiteral("999M"), size);
        EXPECT_EQ(image.size(), QSize(size, size));
        EXPECT_NE(image.pixelColor(size / 2, size / 2).alpha(), 0);
        image.save(artifactDir() + QStringLiteral("/tray-icon-%1.png").arg(size));
    }
}

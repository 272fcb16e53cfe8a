/*
 * Builds every screen's view model for the main window, wires their navigation actions to
 * AppNavigation, and drives their refresh timers. The constructor only creates and connects;
 * start() does the first refresh, starts the dashboard and analytics timers, and hands over to
 * followVisibleScreens(), which starts or stops the apps, history and devices timers as the
 * displayed tab and the history sheet change. The Devices tab and its view model exist only when a
 * DeviceSyncSource is given, and every later use of the devices view model checks for it.
 */
#include "ui/MainWindowModel.h"

#include "speedtest/HTTPSpeedTestEngine.h"
#include "ui/AnalyticsViewModel.h"
#include "ui/SpeedTestViewModel.h"
#include "ui/AppNavigation.h"
#include "ui/AppsViewModel.h"
#include "ui/DashboardViewModel.h"
#include "ui/DevicesViewModel.h"
#include "ui/LogsViewModel.h"
#include "ui/NotificationPreferencesViewModel.h"
#include "ui/OnboardingViewModel.h"
#include "ui/SettingsViewModel.h"
#include "usage/AppSettings.h"
#include "usage/UsageTables.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QUrl>
#include <QVariantMap>

#include <functional>

namespace brimly {

namespace {

// One tab as QML sees it; tabs() and tabCommands() both build on it, so the bar and the commands
// carry the same identifier, title and symbol.
QVariantMap tabEntry(MainTab tab)
{
    return {{QStringLiteral("raw"), MainTabs::rawValue(tab)},
            {QStringLiteral("title"), MainTabs::title(tab)},
            {QStringLiteral("symbol"), MainTabs::symbol(tab)}};
}

} // namespace

// m_visibleTabs is worked out once here, so the tab bar does not follow a later change in sync
// availability.
MainWindowModel::MainWindowModel(UsageStore &usage, AppSettings &settings,
                                 AppNavigation &navigation, UsageTables &database, PeerTables &peerTables,
                                 AppUsageSource *apps, const Clock &clock, DataPlanCardModel &plan,
                                 std::shared_ptr<AppIconCache> icons, DeviceSyncSource *devices,
                                 NotificationPreferences *notificationPreferences, QObject *parent,
                                 RouterMonitor *routerMonitor)
    : QObject(parent)
    , m_navigation(navigation)
    , m_visibleTabs(visibleTabs(builtTabs(), devices != nullptr))
    , m_settings(settings)
    , m_dataFolder(QFileInfo(database.path()).absolutePath())
{
    DashboardViewModel::Actions actions;
    // The actions capture navigation by reference, so it must outlive the view models that hold
    // them.
    actions.openSettings = [&navigation] { navigation.setShowSettings(true); };
    // Without a sync source the dashboard gets no openDevices action.
    if (devices)
        actions.openDevices = [&navigation] { navigation.setSelectedTab(MainTab::devices); };
    m_dashboard = new DashboardViewModel(usage, settings, database, apps, clock, plan, icons,
                                         std::move(actions), this, routerMonitor);
    m_apps = new AppsViewModel(apps, icons, {[&navigation] { navigation.setShowSettings(true); }}, this);
    m_analytics = new AnalyticsViewModel(database, settings, clock,
                                         {[&navigation] { navigation.setShowHistory(true); },
                                          [&navigation] { navigation.setShowSettings(true); }},
                                         this);
    m_history = new LogsViewModel(database, this);
    if (devices)
        m_devices = new DevicesViewModel(*devices, usage, peerTables, clock, icons,
                                         {[&navigation] { navigation.setShowSettings(true); }}, this);
    m_network = new QNetworkAccessManager(this);
    // The engine factory captures the network manager's pointer; the manager is parented to this
    // model and lives as long as it.
    m_speedTest = new SpeedTestViewModel([network = m_network] { return HTTPSpeedTestEngine::fromFetchedConfig(*network); },
                                         [&navigation] { navigation.setShowSettings(true); }, this);

    SettingsViewModel::Actions settingsActions;
    // Settings closes before the history opens.
    settingsActions.openHistory = [&navigation] {
        navigation.setShowSettings(false);
        navigation.setShowHistory(true);
    };
    // The reset totals show at once, not at the next timer tick.
    settingsActions.afterReset = [this] {
        m_dashboard->refresh();
        m_analytics->refresh();
        // History is refreshed only when shown; when hidden its timer is stopped and showing it
        // triggers a fresh refresh through followVisibleScreens.
        if (m_navigation.showHistory())
            m_history->refresh();
    };
    m_settingsScreen = new SettingsViewModel(settings, usage, apps, std::move(settingsActions), this);
    if (notificationPreferences)
        m_notificationPreferences = new NotificationPreferencesViewModel(*notificationPreferences, this);
    m_onboarding = new OnboardingViewModel(settings, {}, this);
    // appeared() runs each time the settings sheet becomes shown, not when it hides.
    connect(&m_navigation, &AppNavigation::showSettingsChanged, this, [this] {
        if (m_navigation.showSettings())
            m_settingsScreen->appeared();
    });
    connect(&m_settings, &AppSettings::hasCompletedOnboardingChanged, this, &MainWindowModel::showOnboardingChanged);

    // Intervals are set here, but no timer starts before start().
    m_dashboardRefresh.setInterval(DashboardViewModel::kRefreshIntervalMs);
    connect(&m_dashboardRefresh, &QTimer::timeout, m_dashboard, &DashboardViewModel::refresh);
    m_appsRefresh.setInterval(AppsViewModel::kRefreshIntervalMs);
    connect(&m_appsRefresh, &QTimer::timeout, m_apps, &AppsViewModel::refresh);
    m_analyticsRefresh.setInterval(AnalyticsViewModel::kRefreshIntervalMs);
    connect(&m_analyticsRefresh, &QTimer::timeout, m_analytics, &AnalyticsViewModel::refresh);
    m_historyRefresh.setInterval(LogsViewModel::kRefreshIntervalMs);
    connect(&m_historyRefresh, &QTimer::timeout, m_history, &LogsViewModel::refresh);
    m_devicesRefresh.setInterval(DevicesViewModel::kRefreshIntervalMs);
    // The devices timer gets an interval regardless, but it is connected only when a devices view
    // model exists.
    if (m_devices)
        connect(&m_devicesRefresh, &QTimer::timeout, m_devices, &DevicesViewModel::refresh);

    // A tab change is re-emitted as displayedTabChanged, which in turn re-evaluates which timers
    // run.
    connect(&m_navigation, &AppNavigation::selectedTabChanged, this,
            &MainWindowModel::displayedTabChanged);
    connect(this, &MainWindowModel::displayedTabChanged, this, &MainWindowModel::followVisibleScreens);
    connect(&m_navigation, &AppNavigation::showHistoryChanged, this, &MainWindowModel::followVisibleScreens);
}

MainWindowModel::~MainWindowModel() = default;

QSet<MainTab> MainWindowModel::builtTabs()
{
    return {MainTab::dashboard, MainTab::apps, MainTab::analytics, MainTab::speedTest, MainTab::devices};
}

QList<MainTab> MainWindowModel::visibleTabs(const QSet<MainTab> &built, bool syncAvailable)
{
    QList<MainTab> tabs;
    for (MainTab tab : MainTabs::all()) {
        // Keeps the built tabs in MainTabs::all() order, dropping devices when sync is
        // unavailable.
        if (!built.contains(tab) || (tab == MainTab::devices && !syncAvailable))
            continue;
        tabs.append(tab);
    }
    return tabs;
}

MainTab MainWindowModel::displayedTab(MainTab selected, const QList<MainTab> &visible)
{
    // A hidden selection falls back to the first visible tab: devices selected without sync shows
    // the dashboard. With nothing visible, the selection is returned as it is.
    if (visible.contains(selected) || visible.isEmpty())
        return selected;
    return visible.first();
}

MainTab MainWindowModel::displayedTab() const
{
    return displayedTab(m_navigation.selectedTab(), m_visibleTabs);
}

QVariantList MainWindowModel::tabs() const
{
    QVariantList list;
    for (MainTab tab : m_visibleTabs)
        list.append(tabEntry(tab));
    return list;
}

QVariantList MainWindowModel::tabCommands() const
{
    QVariantList list;
    int number = 1;
    // Every tab gets a command, devices included even when hidden from the bar; shortcuts follow
    // all() order, Ctrl+1 for the dashboard through Ctrl+5 for devices.
    for (MainTab tab : MainTabs::all()) {
        QVariantMap entry = tabEntry(tab);
        entry.insert(QStringLiteral("shortcut"), QStringLiteral("Ctrl+%1").arg(number++));
        list.append(entry);
    }
    return list;
}

QString MainWindowModel::displayedTabRawValue() const
{
    return MainTabs::rawValue(displayedTab());
}

QObject *MainWindowModel::navigationObject() const
{
    return &m_navigation;
}

QObject *MainWindowModel::dashboardObject() const
{
    return m_dashboard;
}

QObject *MainWindowModel::appsObject() const
{
    return m_apps;
}

QObject *MainWindowModel::routerSettingsObject() const
{
    // Null while no router settings factory is set; otherwise each read calls the factory.
    return m_routerSettingsFactory ? m_routerSettingsFactory() : nullptr;
}

QObject *MainWindowModel::speedTestObject() const
{
    return m_speedTest;
}

QObject *MainWindowModel::analyticsObject() const
{
    return m_analytics;
}

QObject *MainWindowModel::historyObject() const
{
    return m_history;
}

QObject *MainWindowModel::devicesObject() const
{
    return m_devices;
}

QObject *MainWindowModel::settingsObject() const
{
    return m_settingsScreen;
}

QObject *MainWindowModel::notificationPreferencesObject() const
{
    return m_notificationPreferences;
}

QObject *MainWindowModel::onboardingObject() const
{
    return m_onboarding;
}

QString MainWindowModel::versionText() const
{
    return QStringLiteral("Version ") + QCoreApplication::applicationVersion();
}

QString MainWindowModel::licenceText() const
{
    return QStringLiteral("Licence: proprietary, all rights reserved.");
}

void MainWindowModel::openDataFolder()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_dataFolder));
}

void MainWindowModel::quit()
{
    Q_EMIT quitRequested();
}

bool MainWindowModel::showOnboarding() const
{
    // Changes reach QML as showOnboardingChanged through the constructor's connection to
    // AppSettings.
    return !m_settings.hasCompletedOnboarding();
}

void MainWindowModel::start()
{
    m_dashboard->refresh();
    m_dashboardRefresh.start();
    // The analytics screen keeps its state while the window exists, so its timer always runs.
    m_analytics->refresh();
    m_analyticsRefresh.start();
    // Set before followVisibleScreens, which ignores every call until then, so tab and history
    // signals before start() start no timers.
    m_started = true;
    followVisibleScreens();
}

void MainWindowModel::followVisibleScreens()
{
    if (!m_started)
        return;
    const auto follow = [](QTimer &timer, bool shown, const std::function<void()> &refresh) {
        // Becoming shown refreshes at once and then on each tick; a timer already running is left
        // alone, so repeated signals do not refresh twice.
        if (shown && !timer.isActive()) {
            refresh();
            timer.start();
        } else if (!shown) {
            timer.stop();
        }
    };
    // Follows the displayed tab rather than the selected one, so a fallback to another tab counts.
    follow(m_appsRefresh, displayedTab() == MainTab::apps, [this] { m_apps->refresh(); });
    follow(m_historyRefresh, m_navigation.showHistory(), [this] { m_history->refresh(); });
    if (m_devices)
        follow(m_devicesRefresh, displayedTab() == MainTab::devices, [this] { m_devices->refresh(); });
}

} // namespace brimly

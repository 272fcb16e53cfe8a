#pragma once

class QNetworkAccessManager;

#include "ui/MainTab.h"

#include <QList>
#include <QObject>

#include <functional>
#include <QSet>
#include <QTimer>
#include <QVariantList>

#include <memory>

namespace brimly {

class AnalyticsViewModel;
class SpeedTestViewModel;
class AppIconCache;
class AppsViewModel;
class LogsViewModel;
class NotificationPreferences;
class NotificationPreferencesViewModel;
class OnboardingViewModel;
class SettingsViewModel;
class AppNavigation;
class AppSettings;
class AppUsageSource;
class Clock;
class DashboardViewModel;
class DataPlanCardModel;
class DeviceSyncSource;
class DevicesViewModel;
class PeerTables;
class RouterMonitor;
class UsageStore;
class UsageTables;

// The main window's frame: which tabs exist, which screen is on show, the menu commands, and
// the screens' view models with their refresh timers. Lives while the window is open.
class MainWindowModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)
    Q_PROPERTY(QVariantList tabCommands READ tabCommands CONSTANT)
    Q_PROPERTY(QString displayedTab READ displayedTabRawValue NOTIFY displayedTabChanged)
    Q_PROPERTY(QObject *navigation READ navigationObject CONSTANT)
    Q_PROPERTY(QObject *dashboard READ dashboardObject CONSTANT)
    Q_PROPERTY(QObject *apps READ appsObject CONSTANT)
    Q_PROPERTY(QObject *analytics READ analyticsObject CONSTANT)
    Q_PROPERTY(QObject *history READ historyObject CONSTANT)
    // Null without device sync.
    Q_PROPERTY(QObject *devices READ devicesObject CONSTANT)
    // The router part of the settings sheet; built on first use, since it opens the keyring.
    Q_PROPERTY(QObject *routerSettings READ routerSettingsObject CONSTANT)
    Q_PROPERTY(bool hasRouterSettings READ hasRouterSettings CONSTANT)
    Q_PROPERTY(QObject *speedTest READ speedTestObject CONSTANT)
    Q_PROPERTY(QObject *settings READ settingsObject CONSTANT)
    // Null without notification preferences: the settings sheet then has no link to them.
    Q_PROPERTY(QObject *notificationPreferences READ notificationPreferencesObject CONSTANT)
    Q_PROPERTY(QObject *onboarding READ onboardingObject CONSTANT)
    Q_PROPERTY(bool showOnboarding READ showOnboarding NOTIFY showOnboardingChanged)
    // About Brimly.
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QString licenceText READ licenceText CONSTANT)
    Q_PROPERTY(QString dataFolder READ dataFolder CONSTANT)

public:
    // plan: the data plan as the tray shows it, so the dashboard's card says the same.
    MainWindowModel(UsageStore &usage, AppSettings &settings, AppNavigation &navigation,
                    UsageTables &database, PeerTables &peerTables, AppUsageSource *apps, const Clock &clock,
                    DataPlanCardModel &plan,
                    std::shared_ptr<AppIconCache> icons, DeviceSyncSource *devices,
                    NotificationPreferences *notificationPreferences = nullptr,
                    QObject *parent = nullptr, RouterMonitor *routerMonitor = nullptr);
    ~MainWindowModel() override;

    // Tabs whose screens exist in this build.
    static QSet<MainTab> builtTabs();
    // The tabs shown, in order: built ones, and Devices only with device sync.
    static QList<MainTab> visibleTabs(const QSet<MainTab> &built, bool syncAvailable);
    // The selected tab when it is shown, else the first shown tab (the selection is kept).
    static MainTab displayedTab(MainTab selected, const QList<MainTab> &visible);

    QList<MainTab> visibleTabs() const { return m_visibleTabs; }
    MainTab displayedTab() const;
    DashboardViewModel &dashboard() const { return *m_dashboard; }
    AppsViewModel &apps() const { return *m_apps; }
    AnalyticsViewModel &analytics() const { return *m_analytics; }
    LogsViewModel &history() const { return *m_history; }
    // Null without device sync.
    DevicesViewModel *devices() const { return m_devices; }
    void setRouterSettingsFactory(std::function<QObject *()> factory) { m_routerSettingsFactory = std::move(factory); }
    bool hasRouterSettings() const { return bool(m_routerSettingsFactory); }
    SpeedTestViewModel &speedTest() const { return *m_speedTest; }
    SettingsViewModel &settings() const { return *m_settingsScreen; }
    NotificationPreferencesViewModel *notificationPreferences() const { return m_notificationPreferences; }
    OnboardingViewModel &onboarding() const { return *m_onboarding; }
    // Until the introduction is finished the window shows only it.
    bool showOnboarding() const;
    QTimer &dashboardRefreshTimer() { return m_dashboardRefresh; }
    QTimer &appsRefreshTimer() { return m_appsRefresh; }
    QTimer &analyticsRefreshTimer() { return m_analyticsRefresh; }
    QTimer &historyRefreshTimer() { return m_historyRefresh; }
    QTimer &devicesRefreshTimer() { return m_devicesRefresh; }

    QVariantList tabs() const;
    // Every tab, also those not shown, with its Ctrl+1..Ctrl+5 shortcut.
    QVariantList tabCommands() const;
    QString displayedTabRawValue() const;
    QObject *navigationObject() const;
    QObject *dashboardObject() const;
    QObject *appsObject() const;
    QObject *analyticsObject() const;
    QObject *historyObject() const;
    QObject *devicesObject() const;
    QObject *routerSettingsObject() const;
    QObject *speedTestObject() const;
    QObject *settingsObject() const;
    QObject *notificationPreferencesObject() const;
    QObject *onboardingObject() const;
    QString versionText() const;
    QString licenceText() const;
    // The folder of the usage database and the other data files.
    QString dataFolder() const { return m_dataFolder; }

    // Refreshes the screens now and starts their timers (the window appeared).
    void start();
    // A screen that comes into view is refreshed at once; the apps, history and devices timers
    // run only while their screen is shown.
    void followVisibleScreens();

public Q_SLOTS:
    void openDataFolder();
    // The menu's "Quit Brimly".
    void quit();

Q_SIGNALS:
    void quitRequested();
    void displayedTabChanged();
    void showOnboardingChanged();

private:
    AppNavigation &m_navigation;
    QList<MainTab> m_visibleTabs;
    DashboardViewModel *m_dashboard;
    AppsViewModel *m_apps;
    AnalyticsViewModel *m_analytics;
    LogsViewModel *m_history;
    DevicesViewModel *m_devices = nullptr;
    std::function<QObject *()> m_routerSettingsFactory;
    // The speed test's HTTP session lives as long as the window.
    QNetworkAccessManager *m_network;
    SpeedTestViewModel *m_speedTest;
    SettingsViewModel *m_settingsScreen;
    NotificationPreferencesViewModel *m_notificationPreferences = nullptr;
    OnboardingViewModel *m_onboarding;
    AppSettings &m_settings;
    QString m_dataFolder;
    QTimer m_dashboardRefresh;
    QTimer m_appsRefresh;
    QTimer m_analyticsRefresh;
    QTimer m_historyRefresh;
    QTimer m_devicesRefresh;
    bool m_started = false;
};

} // namespace brimly

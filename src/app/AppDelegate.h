#pragma once

#include "app/Frontend.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace brimly {

class AppIconResolver;
class AppNavigation;
class AppSettings;
class AppUsageStore;
class DataPlanTracker;
class Frontend;
class InstallPing;
class FileSecureStore;
class KeychainSecureStore;
class SecureStore;
class RouterMonitor;
class RouterTables;
class ZTEProviderX20;
class AlertEngine;
class FreedesktopNotificationCenter;
class NotificationDelegate;
class NotificationEngine;
class NotificationPreferences;
class NotificationRouter;
class PeerTables;
class UpdateChecker;
class HeadlessStatus;
class InterfaceCounterReader;
class JsonFileKeyValueStore;
class LogindSleepWatcher;
class LoginItem;
class NetworkByteCounter;
class SingleInstance;
class SqliteConnection;
class SyncCoordinator;
class UnixSignalWatcher;
class UsageStore;
class UsageTables;
class AppUsageTables;
class XdgWorkspace;

// The composition root: builds every long-lived object once, in a fixed order, owns them for
// the life of the process, starts background work when launching has finished and flushes
// unsaved usage on sleep, termination and SIGTERM/SIGINT.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The icon theme used to find application icons (empty without a desktop).
        QString iconTheme;
        // Builds the tray, panel and window of a windowed run; empty for headless runs.
        FrontendFactory frontend;
        // Prints a status line every few seconds (headless runs on a terminal).
        bool statusLine = false;
        // Called once launching has finished with the sync coordinator (null without sync);
        // the pairing commands start from here.
        std::function<void(SyncCoordinator *)> afterLaunch;
    };

    // Throws DatabaseOpenError when the usage database cannot be opened. instance is the
    // held single-instance lock (may be null when no lock could be made).
    AppDelegate(Options options, std::unique_ptr<SingleInstance> instance, QObject *parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    // Writes pending usage: the usage store, then the per-app store.
    void flush();
    void appDidBecomeActive();
    void appDidResignActive();

    // The database file path, creating its directory and moving the legacy one into place.
    static QString databasePath();

    UsageTables &usageTables() const { return *m_usageTables; }
    PeerTables &peerTables() const { return *m_peerTables; }
    UsageStore &usageStore() const { return *m_usageStore; }
    AppUsageStore &appUsageStore() const { return *m_appUsageStore; }
    AppNavigation &navigation() const { return *m_navigation; }
    AppSettings &settings() const { return *m_settings; }
    DataPlanTracker &dataPlan() const { return *m_dataPlan; }
    Frontend *frontend() const { return m_frontend.get(); }
    NotificationPreferences &notificationPreferences() const { return *m_notificationPreferences; }
    NotificationEngine &notificationEngine() const { return *m_notificationEngine; }
    // Absent when this device's sync identity is unavailable: the run then has no sync.
    SyncCoordinator *syncCoordinator() const { return m_syncCoordinator.get(); }
    // Present only when router comparison is on and a password is stored.
    RouterMonitor *routerMonitor() const { return m_routerMonitor.get(); }
    // After the router settings or password changed: a running monitor when comparison is on
    // and a password is stored for the address, none otherwise. routerMonitor() may change.
    void applyRouterSettings();
    // The router password's store: the Secret Service, falling back to a private file.
    static std::unique_ptr<KeychainSecureStore> makeRouterSecretStore(std::unique_ptr<FileSecureStore> &fallback);
    // This run's router secret store, shared by start-up, the settings sheet and applyRouterSettings().
    SecureStore &routerSecretStore();
    // The user-visible name of this computer for notifications and other devices.
    static QString deviceName();

Q_SIGNALS:
    // Emitted after a SIGTERM/SIGINT flush, just before the process exits with status 0.
    void terminatingOnSignal(int signalNumber);

private:
    void installSignalHandlers();
    void handleTerminationSignal(int signalNumber);
    void flushAndStopPerAppTracking();
    void switchPerAppInterval(double seconds);
    // A last reading of the counters, so traffic since the last tick is not lost, then flush.
    void sampleAndFlushUsage();
    void presentUpdate(const QString &version, const QUrl &downloadUrl);
    void createSyncCoordinator();
    void startPeriodicSync();
    void syncNow();
    // The private file store of this device's identity and the router password's fallback.
    FileSecureStore &fileSecureStore();

    Options m_options;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<UnixSignalWatcher> m_signalWatcher;
    std::unique_ptr<NotificationPreferences> m_notificationPreferences;
    std::unique_ptr<AppNavigation> m_navigation;
    // The usage database: one connection, and each subsystem's tables on it.
    std::unique_ptr<SqliteConnection> m_connection;
    std::unique_ptr<UsageTables> m_usageTables;
    std::unique_ptr<AppUsageTables> m_appUsageTables;
    std::unique_ptr<RouterTables> m_routerTables;
    std::unique_ptr<PeerTables> m_peerTables;
    std::unique_ptr<InterfaceCounterReader> m_allInterfaces;
    std::unique_ptr<NetworkByteCounter> m_counter;
    std::unique_ptr<UsageStore> m_usageStore;
    std::unique_ptr<JsonFileKeyValueStore> m_defaults;
    std::unique_ptr<XdgWorkspace> m_workspace;
    std::unique_ptr<AppIconResolver> m_iconResolver;
    std::unique_ptr<AppUsageStore> m_appUsageStore;
    std::unique_ptr<LoginItem> m_loginItem;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<DataPlanTracker> m_dataPlan;
    std::unique_ptr<FileSecureStore> m_fileSecureStore;
    std::unique_ptr<KeychainSecureStore> m_keychain;
    std::unique_ptr<ZTEProviderX20> m_routerProvider;
    std::unique_ptr<RouterMonitor> m_routerMonitor;
    std::unique_ptr<SyncCoordinator> m_syncCoordinator;
    QTimer m_syncTimer;
    std::unique_ptr<FreedesktopNotificationCenter> m_notificationCenter;
    std::unique_ptr<AlertEngine> m_alertEngine;
    std::unique_ptr<NotificationEngine> m_notificationEngine;
    std::unique_ptr<NotificationRouter> m_notificationRouter;
    std::unique_ptr<NotificationDelegate> m_notificationDelegate;
    QTimer m_notificationTimer;
    std::unique_ptr<LogindSleepWatcher> m_sleepWatcher;
    std::unique_ptr<HeadlessStatus> m_status;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<InstallPing> m_installPing;
    std::unique_ptr<UpdateChecker> m_updateChecker;
    QTimer m_updateCheckTimer;
    std::unique_ptr<Frontend> m_frontend;
};

} // namespace brimly

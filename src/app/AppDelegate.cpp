/*
 * Builds and owns the long-lived objects of one run and drives them through launch and exit. The
 * constructor opens the settings file and the usage database, creates each subsystem's tables,
 * then the counters, stores, router comparison, sync, notifications and network services, each
 * handed references to objects built before it, with the frontend last.
 * applicationDidFinishLaunching() starts the background work and timers, while
 * applicationWillTerminate(), the sleep watcher and the SIGTERM/SIGINT handler write pending
 * usage. Router comparison can be rebuilt later through applyRouterSettings(), and sync may be
 * absent for a whole run, so the code here checks it before each use.
 */
#include "app/AppDelegate.h"

#include "apps/AppIconResolver.h"
#include "apps/AppUsageStore.h"
#include "apps/AppUsageTables.h"
#include "app/HeadlessStatus.h"
#include "app/Launcher.h"
#include "app/SingleInstance.h"
#include "apps/ProcessNetworkMonitor.h"
#include "platform/AppPaths.h"
#include "ui/AppNavigation.h"
#include "ui/ComputerNoun.h"
#include "platform/Clock.h"
#include "platform/Logging.h"
#include "notifications/AlertEngine.h"
#include "notifications/NotificationDelegate.h"
#include "notifications/NotificationEngine.h"
#include "notifications/NotificationPreferences.h"
#include "notifications/NotificationRouter.h"
#include "platform/linux/FreedesktopNotificationCenter.h"
#include "platform/linux/FileSecureStore.h"
#include "platform/linux/HostName.h"
#include "platform/linux/KeychainSecureStore.h"
#include "router/RouterCredentialStore.h"
#include "router/RouterMonitor.h"
#include "router/RouterTables.h"
#include "router/ZTEProviderX20.h"
#include "platform/linux/JsonFileKeyValueStore.h"
#include "services/InstallPing.h"
#include "services/UpdateChecker.h"
#include "storage/SqliteConnection.h"
#include "sync/PeerTables.h"
#include "sync/SyncCoordinator.h"
#include "sync/SyncDebugLog.h"
#include "platform/linux/LogindSleepWatcher.h"
#include "platform/linux/NetlinkCounterReader.h"
#include "platform/linux/SockDiagTrafficSource.h"
#include "platform/linux/UnixSignalWatcher.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "platform/linux/XdgWorkspace.h"
#include "usage/AppSettings.h"
#include "usage/DataPlanTracker.h"
#include "usage/NetworkByteCounter.h"
#include "usage/UsageStore.h"
#include "usage/UsageTables.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QPointer>

#include <cstdio>
#include <unistd.h>

namespace brimly {

namespace {

// The autostart entry's name before Brimly had a reverse-DNS application id.
const char *const kLegacyAutostartId = "brimly";

// Keeps an existing launch-at-login choice when the entry's file name changes.
void moveLegacyAutostartEntry(const QString &directory, const QString &appId)
{
    const QString legacy = directory + QLatin1Char('/') + QLatin1String(kLegacyAutostartId) + QStringLiteral(".desktop");
    const QString current = directory + QLatin1Char('/') + appId + QStringLiteral(".desktop");
    // The rename is made only when the old entry exists and the new name is still free, so an
    // entry already under the application id is never replaced and later starts do nothing; with
    // directory D, D/brimly.desktop becomes D/<id>.desktop.
    if (QFileInfo::exists(legacy) && !QFileInfo::exists(current))
        QDir().rename(legacy, current);
}
// The sample interval, background sample interval and flush interval, in seconds, passed to
// AppUsageStore in that order.
constexpr double kPerAppSampleInterval = 20;
constexpr double kPerAppBackgroundSampleInterval = 90;
constexpr double kPerAppFlushInterval = 30;
// 86400 * 1000 = 86,400,000 ms, one day, which still fits in the int that QTimer::setInterval
// takes (at most 2,147,483,647).
constexpr int kUpdateCheckIntervalMs = 86400 * 1000;
constexpr int kSyncIntervalMs = 30 * 1000;

} // namespace

QString AppDelegate::databasePath()
{
    // The legacy directory is moved first so dataDirectory() names where the data now lives, and
    // mkpath makes sure the directory exists before SQLite opens a file in it.
    AppPaths::moveLegacyDataDirectory();
    const QString current = AppPaths::dataDirectory();
    QDir().mkpath(current);
    return current + QStringLiteral("/usage.sqlite3");
}

AppDelegate::AppDelegate(Options options, std::unique_ptr<SingleInstance> instance, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_instance(std::move(instance))
{
    // First, so a signal during the rest of start-up is handled once the loop runs.
    installSignalHandlers();

    // Settings come first: notification preferences, the per-app store, app settings, the
    // notification engine, the install ping and the update checker are all given this store.
    m_defaults = std::make_unique<JsonFileKeyValueStore>(AppPaths::configDirectory() + QStringLiteral("/settings.json"));
    m_notificationPreferences = std::make_unique<NotificationPreferences>(*m_defaults);
    m_navigation = std::make_unique<AppNavigation>();

    // When the database cannot be opened the constructor throws, as the header states, and the
    // members already built, such as the signal watcher and settings, are destroyed with it.
    m_connection = std::make_unique<SqliteConnection>(databasePath());
    m_connection->setCorruptionRecoveredHandler([](const QString &movedTo) {
        SyncDebugLog::write(QStringLiteral("[Brimly] The usage database was damaged; it was moved to %1 and a new one was started.")
                                .arg(movedTo));
    });
    // Every owner's tables exist from the start, in the file's order, whichever subsystems run.
    m_usageTables = std::make_unique<UsageTables>(*m_connection);
    m_appUsageTables = std::make_unique<AppUsageTables>(*m_connection);
    m_routerTables = std::make_unique<RouterTables>(*m_connection);
    m_peerTables = std::make_unique<PeerTables>(*m_connection);

    // Counting chain: the interface reader is given to the byte counter and the counter to the
    // usage store, so they are built in this order.
    m_allInterfaces = std::make_unique<NetlinkCounterReader>();
    m_counter = std::make_unique<NetworkByteCounter>(*m_allInterfaces);
    m_usageStore = std::make_unique<UsageStore>(*m_usageTables, *m_counter, SystemClock::instance());

    // Built always; sampling starts at launch only when per-app tracking is on.
    m_workspace = std::make_unique<XdgWorkspace>(QStringLiteral("/proc"), m_options.iconTheme);
    m_iconResolver = std::make_unique<AppIconResolver>(*m_workspace);
    // The traffic source is created here and passed as a shared_ptr; the three intervals are the
    // constants above.
    m_appUsageStore = std::make_unique<AppUsageStore>(*m_appUsageTables, *m_defaults, SystemClock::instance(),
                                                      std::make_shared<SockDiagTrafficSource>(), *m_iconResolver,
                                                      kPerAppSampleInterval, kPerAppBackgroundSampleInterval,
                                                      kPerAppFlushInterval);
    // Run before the login item is built, so it finds an earlier launch-at-login choice under the
    // current name.
    moveLegacyAutostartEntry(AppPaths::autostartDirectory(), SingleInstance::applicationId());
    m_loginItem = std::make_unique<XdgAutostartLoginItem>(AppPaths::autostartDirectory(), SingleInstance::applicationId(),
                                                          Launcher::launcherPath());
    m_settings = std::make_unique<AppSettings>(*m_defaults, *m_loginItem);
    m_dataPlan = std::make_unique<DataPlanTracker>(*m_settings, *m_usageStore, SystemClock::instance());

    // The router is compared only when asked to and a password is stored; the settings sheet
    // changes either through applyRouterSettings().
    if (m_settings->routerReconciliationEnabled()) {
        const QString address = m_settings->routerLanAddress();
        // The credential store is a temporary over routerSecretStore(), which opens the keyring
        // here only because comparison is on; without a password neither provider nor monitor
        // exists and routerMonitor() stays null.
        if (const std::optional<QString> password = RouterCredentialStore(routerSecretStore()).password(address)) {
            m_routerProvider = std::make_unique<ZTEProviderX20>(address, *password, SystemClock::instance());
            m_routerMonitor = std::make_unique<RouterMonitor>(*m_routerTables, *m_usageStore, *m_routerProvider,
                                                              SystemClock::instance());
        } else {
            qCInfo(lcRouter).noquote() << "Router comparison is on but no password is stored for" << address
                                       << "(brimly --set-router-password stores one)";
        }
    }

    // Sync is set up before the notification engine, which is given a peer usage source only when
    // a coordinator exists.
    createSyncCoordinator();

    FreedesktopNotificationCenter::Options notificationOptions;
    notificationOptions.appIcon = SingleInstance::applicationId();
    notificationOptions.desktopEntry = SingleInstance::applicationId();
    m_notificationCenter = std::make_unique<FreedesktopNotificationCenter>(QDBusConnection::sessionBus(), notificationOptions);
    m_alertEngine = std::make_unique<AlertEngine>(*m_usageStore, *m_settings, *m_notificationCenter, SystemClock::instance());
    // Without sync there are no other devices to compare with.
    PeerUsageSource peerUsage;
    if (m_syncCoordinator) {
        peerUsage = [this]() -> std::optional<PeerUsageSnapshot> {
            // Checked again at call time because the destructor resets the coordinator before the
            // notification engine, so a late evaluation would otherwise reach a destroyed
            // coordinator.
            if (!m_syncCoordinator)
                return std::nullopt;
            return PeerUsageSnapshot {m_syncCoordinator->peers(), m_syncCoordinator->peerUsageToday()};
        };
    }
    m_notificationEngine = std::make_unique<NotificationEngine>(*m_usageStore, *m_appUsageStore, *m_notificationPreferences,
                                                                std::move(peerUsage), *m_defaults, *m_notificationCenter,
                                                                SystemClock::instance(), deviceName());
    // The lambda keeps a raw pointer; the destructor resets the engine explicitly, before
    // m_dataPlan is destroyed.
    m_notificationEngine->setDataPlanSource([plan = m_dataPlan.get()] { return plan->status(); });
    m_notificationRouter = std::make_unique<NotificationRouter>();
    m_notificationRouter->setNavigation(m_navigation.get());
    // The frontend is built only at the end of the constructor and is absent in headless runs, so
    // the action looks it up when it runs.
    m_notificationRouter->setOpenWindowAction([this] {
        if (m_frontend)
            m_frontend->showMainWindow();
    });

    m_network = std::make_unique<QNetworkAccessManager>();
    m_installPing = std::make_unique<InstallPing>(*m_network, *m_defaults);
    // Found updates go to presentUpdate(), which shows them in the frontend or prints them.
    m_updateChecker = std::make_unique<UpdateChecker>(
        *m_network, *m_defaults, QCoreApplication::applicationVersion(),
        [this](const QString &version, const QUrl &url) { presentUpdate(version, url); });

    if (m_options.statusLine)
        m_status = std::make_unique<HeadlessStatus>(*m_usageStore, 5000, nullptr, m_dataPlan.get());
    // The frontend comes last and gets the whole delegate, so every other member is already built
    // when it asks for one.
    if (m_options.frontend)
        m_frontend = m_options.frontend(*this);
}

AppDelegate::~AppDelegate()
{
    // Explicit order for the objects listed; everything else is then destroyed in reverse
    // declaration order.
    m_frontend.reset();
    m_syncCoordinator.reset();
    m_routerMonitor.reset();
    m_notificationDelegate.reset();
    m_notificationEngine.reset();
    m_alertEngine.reset();
    // The per-app store's worker must stop before the resolver and workspace it uses go.
    m_appUsageStore.reset();
}

void AppDelegate::installSignalHandlers()
{
    m_signalWatcher = std::make_unique<UnixSignalWatcher>();
    connect(m_signalWatcher.get(), &UnixSignalWatcher::signalReceived, this, &AppDelegate::handleTerminationSignal);
    // Failure is only logged: the run goes on, and on such a signal the usage since the last
    // periodic write is lost.
    if (!m_signalWatcher->watch())
        qCWarning(lcApp) << "Cannot watch SIGTERM/SIGINT; pending usage is written every 30 s";
}

void AppDelegate::flushAndStopPerAppTracking()
{
    // Pending per-app usage is written before sampling stops, and the flush timer is stopped last
    // so no timed write follows.
    m_appUsageStore->flush();
    m_appUsageStore->monitor().stop();
    m_appUsageStore->stopFlushTimer();
}

void AppDelegate::sampleAndFlushUsage()
{
    m_usageStore->sampleNow();
    m_usageStore->flush();
}

void AppDelegate::handleTerminationSignal(int signalNumber)
{
    // A signal that arrived while start-up was still building objects finds some missing.
    if (m_usageStore)
        sampleAndFlushUsage();
    if (m_appUsageStore)
        flushAndStopPerAppTracking();
    // Only receivers connected directly run before _exit below; a queued slot never gets the
    // chance.
    Q_EMIT terminatingOnSignal(signalNumber);
    // The single-instance lock is released by hand since no destructor runs after _exit.
    if (m_instance)
        m_instance->release();
    // _exit does not flush stdio buffers, so buffered output is written here first.
    std::fflush(stdout);
    std::fflush(stderr);
    // Only the flush runs on this path; the exit skips every other shutdown step.
    ::_exit(0);
}

std::unique_ptr<KeychainSecureStore> AppDelegate::makeRouterSecretStore(std::unique_ptr<FileSecureStore> &fallback)
{
    // The file store goes to the caller's fallback, so it outlives this call; the keychain store
    // is built over it and uses the same directory as fileSecureStore().
    fallback = std::make_unique<FileSecureStore>(AppPaths::dataDirectory() + QStringLiteral("/secure"));
    return std::make_unique<KeychainSecureStore>(*fallback);
}

FileSecureStore &AppDelegate::fileSecureStore()
{
    // Created on first use and kept for the run: sync's identity and the keychain fallback share
    // this one instance.
    if (!m_fileSecureStore)
        m_fileSecureStore = std::make_unique<FileSecureStore>(AppPaths::dataDirectory() + QStringLiteral("/secure"));
    return *m_fileSecureStore;
}

SecureStore &AppDelegate::routerSecretStore()
{
    // Opened on first need: without router comparison nothing touches the keyring.
    if (!m_keychain)
        m_keychain = std::make_unique<KeychainSecureStore>(fileSecureStore());
    return *m_keychain;
}

void AppDelegate::createSyncCoordinator()
{
    // Any non-empty value turns sync off; the coordinator stays null.
    if (!qEnvironmentVariableIsEmpty("BRIMLY_NO_SYNC")) {
        qCInfo(lcSync) << "Sharing with other devices is off (BRIMLY_NO_SYNC is set)";
        return;
    }
    try {
        m_syncCoordinator = SyncCoordinator::create(*m_peerTables, *m_usageTables, deviceName(), fileSecureStore());
    } catch (const std::exception &e) {
        // The identity is never replaced on a store error; this run measures without sync.
        qCWarning(lcSync).noquote() << "Sharing with other devices is off for this run:" << e.what();
        SyncDebugLog::write(QStringLiteral("sync unavailable: ") + QString::fromUtf8(e.what()));
        return;
    }
    // The callbacks live in the coordinator; the QPointer makes them do nothing, or report zero
    // usage, once the delegate is gone.
    QPointer<AppDelegate> self(this);
    m_syncCoordinator->onPairingSucceeded = [self] {
        if (self)
            self->syncNow();
    };
    m_syncCoordinator->localUsageSnapshot = [self]() -> std::pair<std::uint64_t, std::uint64_t> {
        if (!self)
            return {0, 0};
        return {self->m_usageStore->todayDownload(), self->m_usageStore->todayUpload()};
    };
}

void AppDelegate::startPeriodicSync()
{
    if (!m_syncCoordinator)
        return;
    // One sync at once, since the timer's first timeout comes only after 30 s; this runs once per
    // launch, so the connection is made once.
    syncNow();
    m_syncTimer.setInterval(kSyncIntervalMs);
    connect(&m_syncTimer, &QTimer::timeout, this, &AppDelegate::syncNow);
    m_syncTimer.start();
}

void AppDelegate::syncNow()
{
    // Today's totals are read from the usage store at the moment of each sync.
    if (m_syncCoordinator)
        m_syncCoordinator->syncWithAllPeers(m_usageStore->todayDownload(), m_usageStore->todayUpload());
}

QString AppDelegate::deviceName()
{
    return HostName::localizedName(QStringLiteral("This ") + ComputerNoun::capitalized());
}

void AppDelegate::applicationDidFinishLaunching()
{
    m_notificationDelegate = std::make_unique<NotificationDelegate>(*m_notificationCenter, *m_notificationRouter);
    m_installPing->sendIfNeeded();
    if (m_settings->perAppTrackingEnabled())
        m_appUsageStore->start();

    if (m_routerMonitor)
        m_routerMonitor->start();

    if (m_syncCoordinator) {
        m_syncCoordinator->startAlwaysOnListener();
        m_syncCoordinator->startPresenceService();
    }
    // startPeriodicSync() returns at once when sync is off.
    startPeriodicSync();

    // Evaluated at once for the same reason: the timer's first tick is a full interval away.
    m_notificationEngine->evaluate();
    m_notificationTimer.setInterval(NotificationEngine::kEvaluationIntervalSeconds * 1000);
    connect(&m_notificationTimer, &QTimer::timeout, m_notificationEngine.get(), &NotificationEngine::evaluate);
    m_notificationTimer.start();

    // Checked at launch, then once a day.
    m_updateChecker->checkAndPrompt();
    m_updateCheckTimer.setInterval(kUpdateCheckIntervalMs);
    connect(&m_updateCheckTimer, &QTimer::timeout, m_updateChecker.get(), &UpdateChecker::checkAndPrompt);
    m_updateCheckTimer.start();

    m_sleepWatcher = std::make_unique<LogindSleepWatcher>();
    // Only a flush before sleep, without the fresh sample taken on exit.
    connect(m_sleepWatcher.get(), &LogindSleepWatcher::aboutToSleep, this, &AppDelegate::flush);

    if (m_frontend) {
        // With a lock held, a second launch's activation shows this window; without a frontend
        // nothing is exported.
        if (m_instance)
            m_instance->exportActivation([this] { m_frontend->showMainWindow(); });
        m_frontend->start();
    }
    // Last, so the pairing commands find sync's listener and presence service running.
    if (m_options.afterLaunch)
        m_options.afterLaunch(m_syncCoordinator.get());
}

void AppDelegate::applicationWillTerminate()
{
    // Sample and write first, then stop the timers so nothing fires during the rest of shutdown.
    sampleAndFlushUsage();
    flushAndStopPerAppTracking();
    m_syncTimer.stop();
    m_notificationTimer.stop();
    m_updateCheckTimer.stop();
    if (m_syncCoordinator)
        m_syncCoordinator->stopAlwaysOnListener();
    if (m_routerMonitor) {
        m_routerMonitor->stop();
        // Not awaited: the session ends with the router's own time-out if the exit wins.
        m_routerProvider->logout();
    }
}

// Outcome by case: comparison off or no password stored stops and drops the monitor; a new
// password for the same address restarts it as sameRouter, a new address as otherRouter; a
// provider without a monitor, as after comparison was turned off, gets the new credentials and a
// new monitor below.
void AppDelegate::applyRouterSettings()
{
    std::optional<QString> password;
    const QString address = m_settings->routerLanAddress();
    if (m_settings->routerReconciliationEnabled()) {
        password = RouterCredentialStore(routerSecretStore()).password(address);
    }
    if (!password) {
        if (m_routerMonitor) {
            m_routerMonitor->stop();
            m_routerMonitor.reset();
            // The provider stays: a request may still be in flight on it.
            m_routerProvider->logout();
        }
        return;
    }
    if (!m_routerProvider) {
        m_routerProvider = std::make_unique<ZTEProviderX20>(address, *password, SystemClock::instance());
    } else {
        // Compared before setCredentials() replaces the stored address.
        const bool otherRouter = m_routerProvider->lanAddress() != address;
        m_routerProvider->setCredentials(address, *password);
        if (m_routerMonitor) {
            m_routerMonitor->restart(otherRouter ? RouterMonitor::RouterChange::otherRouter
                                                 : RouterMonitor::RouterChange::sameRouter);
            return;
        }
    }
    m_routerMonitor = std::make_unique<RouterMonitor>(*m_routerTables, *m_usageStore, *m_routerProvider,
                                                      SystemClock::instance());
    m_routerMonitor->start();
}

void AppDelegate::presentUpdate(const QString &version, const QUrl &downloadUrl)
{
    // Headless runs print one line to stdout instead.
    if (m_frontend) {
        m_frontend->presentUpdate(version, downloadUrl);
        return;
    }
    std::printf("[Brimly] Brimly %s is available for download: %s\n", qUtf8Printable(version),
                qUtf8Printable(downloadUrl.toString()));
    std::fflush(stdout);
}

void AppDelegate::flush()
{
    m_usageStore->flush();
    m_appUsageStore->flush();
}

void AppDelegate::switchPerAppInterval(double seconds)
{
    ProcessNetworkMonitor &monitor = m_appUsageStore->monitor();
    // An unchanged interval returns early, so repeated activations don't restart the timer.
    if (monitor.interval() == seconds)
        return;
    monitor.setInterval(seconds);
    // A stopped monitor stays stopped and just keeps the new interval for when it starts.
    if (monitor.isRunning())
        monitor.restartTimer();
}

void AppDelegate::appDidBecomeActive()
{
    switchPerAppInterval(m_appUsageStore->foregroundSampleInterval());
}

void AppDelegate::appDidResignActive()
{
    switchPerAppInterval(m_appUsageStore->backgroundSampleInterval());
}

} // namespace brimly

#pragma once

#include "apps/AppIconResolver.h"
#include "apps/AppUsageInfo.h"
#include "apps/ProcessNetworkMonitor.h"
#include "apps/AppUsageTables.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <memory>

namespace brimly {

class Clock;
class KeyValueStore;

// Per-application usage: groups the monitor's per-process samples into applications,
// publishes the latest snapshot as `liveApps` and writes accumulated bytes to the
// per-application tables every `flushInterval` seconds.
class AppUsageStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<brimly::AppUsageInfo> liveApps READ liveApps NOTIFY liveAppsChanged)
    Q_PROPERTY(QStringList ignoredAppKeys READ ignoredAppKeyList NOTIFY ignoredAppKeysChanged)

public:
    static constexpr auto kIgnoredAppKeysKey = "ignoredAppKeys";

    struct Pending {
        std::uint64_t download = 0;
        std::uint64_t upload = 0;
        std::optional<QString> bundleID;
        QString displayName;
        bool operator==(const Pending &) const = default;
    };

    // Intervals in seconds (the application passes 20, 90 and 30). The monitor is built
    // here, idle, on `source`; nothing runs before start().
    AppUsageStore(AppUsageTables &database, KeyValueStore &defaults, Clock &clock,
                  std::shared_ptr<ProcessTrafficSource> source, AppIconResolver &resolver,
                  double sampleInterval, double backgroundSampleInterval, double flushInterval,
                  QObject *parent = nullptr);

    void start();
    void flush();
    // Stopping is the caller's: monitor().stop(), then stopFlushTimer().
    void stopFlushTimer();
    QTimer *flushTimer() const { return m_flushTimer; }

    Q_INVOKABLE void setIgnored(bool ignored, const QString &forAppKey);
    Q_INVOKABLE bool isIgnored(const QString &appKey) const { return m_ignoredAppKeys.contains(appKey); }

    QList<AppUsageTotal> topAppsToday(int limit);
    QList<AppUsageTotal> topAppsThisMonth(int limit);

    QList<AppUsageInfo> liveApps() const { return m_liveApps; }
    QSet<QString> ignoredAppKeys() const { return m_ignoredAppKeys; }
    QStringList ignoredAppKeyList() const;
    QMap<QString, Pending> pendingByApp() const { return m_pendingByApp; }

    ProcessNetworkMonitor &monitor() { return m_monitor; }
    AppIconResolver &resolver() { return m_resolver; }
    double foregroundSampleInterval() const { return m_foregroundSampleInterval; }
    double backgroundSampleInterval() const { return m_backgroundSampleInterval; }
    double flushInterval() const { return m_flushInterval; }

    // Called on the main thread with each non-empty snapshot. `liveApps` gets each
    // application's bytes per second over the snapshot's interval; the whole bytes go to
    // `pendingByApp`. Samples the monitor has not resolved are resolved here.
    void handleSnapshot(const ProcessSnapshot &snapshot);

Q_SIGNALS:
    void liveAppsChanged();
    void ignoredAppKeysChanged();

private:
    void setLiveApps(QList<AppUsageInfo> apps);
    void storeIgnoredAppKeys();

    AppUsageTables &m_database;
    KeyValueStore &m_defaults;
    Clock &m_clock;
    AppIconResolver &m_resolver;
    ProcessNetworkMonitor m_monitor;
    double m_foregroundSampleInterval;
    double m_backgroundSampleInterval;
    double m_flushInterval;
    QList<AppUsageInfo> m_liveApps;
    QSet<QString> m_ignoredAppKeys;
    QMap<QString, Pending> m_pendingByApp;
    QPointer<QTimer> m_flushTimer;
};

} // namespace brimly

/*
 * Turns the process monitor's snapshots into per-application traffic: a live list of rates and
 * byte totals the database receives in batches. Each snapshot's samples are matched to
 * applications (by the monitor's worker when it supplied them, else here), summed per key (the
 * bundle id, else the name), and dropped when the key is ignored. The sums become per-second rates
 * in the live list and are added to pending byte totals. flush() runs on the timer that start()
 * makes and writes all pending totals under one timestamp, keeping whatever failed for the next
 * flush. Ignored keys persist in the key-value store and are read back when the store is built.
 */
#include "apps/AppUsageStore.h"

#include "platform/Clock.h"
#include "platform/KeyValueStore.h"

#include <algorithm>
#include <cmath>

namespace brimly {

AppUsageStore::AppUsageStore(AppUsageTables &database, KeyValueStore &defaults, Clock &clock,
                             std::shared_ptr<ProcessTrafficSource> source, AppIconResolver &resolver,
                             double sampleInterval, double backgroundSampleInterval,
                             double flushInterval, QObject *parent)
    : QObject(parent)
    , m_database(database)
    , m_defaults(defaults)
    , m_clock(clock)
    , m_resolver(resolver)
    , m_monitor(std::move(source), backgroundSampleInterval)
    , m_foregroundSampleInterval(sampleInterval)
    , m_backgroundSampleInterval(backgroundSampleInterval)
    , m_flushInterval(flushInterval)
{
    // Only a stored list is read, and only its string elements; any other value leaves no
    // application ignored.
    const QVariant stored = m_defaults.value(QString::fromLatin1(kIgnoredAppKeysKey));
    if (stored.typeId() == QMetaType::QVariantList || stored.typeId() == QMetaType::QStringList) {
        for (const QVariant &key : stored.toList()) {
            if (key.typeId() == QMetaType::QString)
                m_ignoredAppKeys.insert(key.toString());
        }
    }
    // Every snapshot the monitor delivers goes through handleSnapshot().
    m_monitor.setOnSnapshot([this](const ProcessSnapshot &snapshot) { handleSnapshot(snapshot); });
    // Scanning processes and decoding icons stay off the main thread.
    m_monitor.setAppResolver([&resolver](const QList<ProcessNetworkSample> &samples) {
        return resolver.resolveAll(samples);
    });
}

void AppUsageStore::start()
{
    // After the timer restarts, one immediate sample fills the live list without waiting for the
    // first tick.
    m_monitor.setRunning(true);
    m_monitor.restartTimer();
    m_monitor.sampleOnce();

    // A second start replaces the timer instead of adding another one.
    delete m_flushTimer;
    m_flushTimer = new QTimer(this);
    // Seconds to milliseconds, at least 1: 60 gives 60000, and 0.0004 gives 1 instead of 0.
    m_flushTimer->setInterval(std::max(1, static_cast<int>(m_flushInterval * 1000.0)));
    connect(m_flushTimer, &QTimer::timeout, this, &AppUsageStore::flush);
    m_flushTimer->start();
}

void AppUsageStore::stopFlushTimer()
{
    // Flushing stops; pending totals stay until flush() is called.
    delete m_flushTimer;
}

void AppUsageStore::flush()
{
    // With nothing pending the clock is not read and nothing is written.
    if (m_pendingByApp.isEmpty())
        return;
    // Every application written in one flush shares this timestamp.
    const std::int64_t timestamp = m_clock.now();
    for (auto it = m_pendingByApp.begin(); it != m_pendingByApp.end();) {
        const Pending &entry = it.value();
        // At the first failed write the rest waits for the next flush with it: nothing is lost,
        // and a database another process holds costs one busy wait, not one per application.
        if ((entry.download != 0 || entry.upload != 0)
            && !m_database.recordAppSample(timestamp, entry.displayName, entry.bundleID, entry.download, entry.upload))
            return;
        // An entry is erased only after its write succeeded.
        it = m_pendingByApp.erase(it);
    }
}

namespace {

// Bytes over `seconds` as bytes per second: what the one-second tool's snapshot holds, and
// what "right now" means for a source whose runs cover the whole time since the last one.
quint64 perSecond(std::uint64_t bytes, double seconds)
{
    // A zero or negative interval leaves the bytes as they are.
    if (seconds <= 0)
        return bytes;
    // Rounded to the nearest: 15000 bytes over 2 seconds give 7500, and 5 bytes over 2 seconds
    // give 3.
    return static_cast<quint64>(std::llround(static_cast<double>(bytes) / seconds));
}

} // namespace

void AppUsageStore::handleSnapshot(const ProcessSnapshot &snapshot)
{
    const QList<ProcessNetworkSample> &samples = snapshot.samples;
    // The monitor's results are used only when there is one per sample; otherwise resolving, and
    // any icon decoding, happens on this thread.
    const QList<ResolvedAppInfo> apps =
        snapshot.apps.size() == samples.size() ? snapshot.apps : m_resolver.resolveAll(samples);

    struct Aggregate {
        std::uint64_t download = 0;
        std::uint64_t upload = 0;
        ResolvedAppInfo app;
    };
    QMap<QString, Aggregate> byKey;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        const ProcessNetworkSample &sample = samples.at(i);
        // Samples without traffic are skipped, matching the empty results resolveAll() gives them.
        if (sample.downloadBytes == 0 && sample.uploadBytes == 0)
            continue;
        const ResolvedAppInfo &resolved = apps.at(i);
        // Processes without a bundle id are grouped by their resolved name.
        const QString key = resolved.bundleID.value_or(resolved.name);
        if (m_ignoredAppKeys.contains(key))
            continue;
        auto it = byKey.find(key);
        if (it == byKey.end())
            it = byKey.insert(key, Aggregate {0, 0, resolved});
        it->download += sample.downloadBytes;
        it->upload += sample.uploadBytes;
    }

    QList<AppUsageInfo> live;
    live.reserve(byKey.size());
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it) {
        const Aggregate &aggregate = it.value();
        // The live list holds rates, while pending below holds raw bytes for the database.
        live.append(AppUsageInfo {it.key(), aggregate.app.name, aggregate.app.bundleID,
                                  perSecond(aggregate.download, snapshot.seconds),
                                  perSecond(aggregate.upload, snapshot.seconds), aggregate.app.icon,
                                  aggregate.app.iconUrl});
        auto pending = m_pendingByApp.find(it.key());
        if (pending == m_pendingByApp.end())
            pending = m_pendingByApp.insert(it.key(), Pending {0, 0, aggregate.app.bundleID, aggregate.app.name});
        pending->download += aggregate.download;
        pending->upload += aggregate.upload;
    }
    // Highest total rate first; a stable sort keeps the QMap's key order for ties.
    std::stable_sort(live.begin(), live.end(), [](const AppUsageInfo &a, const AppUsageInfo &b) {
        return a.downloadBytes + a.uploadBytes > b.downloadBytes + b.uploadBytes;
    });
    setLiveApps(std::move(live));
}

void AppUsageStore::setIgnored(bool ignored, const QString &forAppKey)
{
    if (ignored)
        m_ignoredAppKeys.insert(forAppKey);
    else
        m_ignoredAppKeys.remove(forAppKey);
    // Stored and signalled even when the key was already in that state.
    storeIgnoredAppKeys();
    Q_EMIT ignoredAppKeysChanged();
    // Ignoring drops the application's unsaved bytes and removes it from the live list at once;
    // un-ignoring shows it again only from the next snapshot.
    if (ignored) {
        m_pendingByApp.remove(forAppKey);
        QList<AppUsageInfo> apps = m_liveApps;
        apps.removeIf([&](const AppUsageInfo &app) { return app.id == forAppKey; });
        setLiveApps(std::move(apps));
    }
}

QStringList AppUsageStore::ignoredAppKeyList() const
{
    // Sorted so the stored list has the same order whatever the set's order.
    QStringList keys(m_ignoredAppKeys.cbegin(), m_ignoredAppKeys.cend());
    keys.sort();
    return keys;
}

void AppUsageStore::storeIgnoredAppKeys()
{
    QVariantList list;
    for (const QString &key : ignoredAppKeyList())
        list.append(key);
    m_defaults.setValue(QString::fromLatin1(kIgnoredAppKeysKey), list);
}

QList<AppUsageTotal> AppUsageStore::topAppsToday(int limit)
{
    // The current day and month come from the clock, keyed as the usage tables key them.
    return m_database.topApps(TotalsPeriod::Day, UsageTables::dayKey(m_clock.now()), limit);
}

QList<AppUsageTotal> AppUsageStore::topAppsThisMonth(int limit)
{
    return m_database.topApps(TotalsPeriod::Month, UsageTables::monthKey(m_clock.now()), limit);
}

void AppUsageStore::setLiveApps(QList<AppUsageInfo> apps)
{
    m_liveApps = std::move(apps);
    // Emitted on every call, even when the list did not change.
    Q_EMIT liveAppsChanged();
}

} // namespace brimly

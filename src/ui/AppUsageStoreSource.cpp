/*
 * Adapts an AppUsageStore to the AppUsageSource interface: it forwards the store's two change
 * signals, copies live entries into LiveAppUsage values, passes queries and pause changes straight
 * through, and starts or winds down sampling.
 */
#include "ui/AppUsageStoreSource.h"

#include "apps/AppIconResolver.h"
#include "apps/AppUsageStore.h"

namespace brimly {

AppUsageStoreSource::AppUsageStoreSource(AppUsageStore &store, QObject *parent)
    : AppUsageSource(parent)
    , m_store(store)
{
    // Forwarding the store's signals lets screens hold only an AppUsageSource and still update
    // when the store changes.
    connect(&m_store, &AppUsageStore::liveAppsChanged, this, &AppUsageSource::liveAppsChanged);
    connect(&m_store, &AppUsageStore::ignoredAppKeysChanged, this, &AppUsageSource::ignoredAppKeysChanged);
}

QList<LiveAppUsage> AppUsageStoreSource::liveApps() const
{
    QList<LiveAppUsage> apps;
    const QList<AppUsageInfo> live = m_store.liveApps();
    apps.reserve(live.size());
    for (const AppUsageInfo &info : live)
        apps.append({info.id, info.displayName, info.bundleID, info.downloadBytes, info.uploadBytes, info.icon});
    return apps;
}

QList<AppUsageTotal> AppUsageStoreSource::topAppsToday(int limit)
{
    return m_store.topAppsToday(limit);
}

QList<AppUsageTotal> AppUsageStoreSource::topAppsThisMonth(int limit)
{
    return m_store.topAppsThisMonth(limit);
}

QStringList AppUsageStoreSource::ignoredAppKeys() const
{
    return m_store.ignoredAppKeyList();
}

void AppUsageStoreSource::setIgnored(bool ignored, const QString &appKey)
{
    m_store.setIgnored(ignored, appKey);
}

QImage AppUsageStoreSource::icon(const std::optional<QString> &bundleID)
{
    return m_store.resolver().icon(bundleID);
}

void AppUsageStoreSource::setSampling(bool on)
{
    if (on) {
        m_store.start();
        return;
    }
    // What was counted so far is kept.
    m_store.flush();
    m_store.monitor().stop();
    m_store.stopFlushTimer();
}

} // namespace brimly

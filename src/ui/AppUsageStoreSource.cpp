#include "ui/AppUsageStoreSource.h"

#include "apps/AppIconResolver.h"
#include "apps/AppUsageStore.h"

namespace brimly {

AppUsageStoreSource::AppUsageStoreSource(AppUsageStore &store, QObject *parent)
    : AppUsageSource(parent)
    , m_store(store)
{
    connect(&m_store, &AppUsageStore::liveAppsChanged, this, &AppUsageSource::liveAppsChanged);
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

QImage AppUsageStoreSource::icon(const std::optional<QString> &bundleID)
{
    return m_store.resolver().icon(bundleID);
}

} // namespace brimly

/*
 * Declares the concrete AppUsageSource that screens use when a per-application store exists; it
 * holds the store and overrides every query, the pause setter and the sampling switch.
 */
#pragma once

#include "ui/AppUsageSource.h"

namespace brimly {

class AppUsageStore;

// The screens' view of the per-application store.
class AppUsageStoreSource final : public AppUsageSource {
    Q_OBJECT
public:
    explicit AppUsageStoreSource(AppUsageStore &store, QObject *parent = nullptr);

    QList<LiveAppUsage> liveApps() const override;
    QList<AppUsageTotal> topAppsToday(int limit) override;
    QList<AppUsageTotal> topAppsThisMonth(int limit) override;
    QImage icon(const std::optional<QString> &bundleID) override;
    QStringList ignoredAppKeys() const override;
    void setIgnored(bool ignored, const QString &appKey) override;
    void setSampling(bool on) override;

private:
    // Held by reference, so the store must outlive this source.
    AppUsageStore &m_store;
};

} // namespace brimly

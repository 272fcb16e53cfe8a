#pragma once

#include "apps/AppUsageTables.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace brimly {

// One application with traffic in the latest per-process snapshot.
struct LiveAppUsage {
    QString id;
    QString displayName;
    std::optional<QString> bundleID;
    quint64 downloadBytes = 0;
    quint64 uploadBytes = 0;
    QImage icon; // null when the application has none
};

// What the screens read from the per-application store: the live list (largest first), today's
// and this month's stored totals, icons of stored applications, and the applications whose
// tracking is paused.
class AppUsageSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~AppUsageSource() override = default;

    virtual QList<LiveAppUsage> liveApps() const = 0;
    virtual QList<AppUsageTotal> topAppsToday(int limit) = 0;
    virtual QList<AppUsageTotal> topAppsThisMonth(int limit) = 0;
    // A null image when no application is known for the identifier.
    virtual QImage icon(const std::optional<QString> &bundleID) = 0;
    // Keys (bundle identifier, else name) of applications not tracked, in ascending order.
    virtual QStringList ignoredAppKeys() const = 0;
    virtual void setIgnored(bool ignored, const QString &appKey) = 0;
    // Starts or stops per-process sampling when the user switches tracking on or off.
    virtual void setSampling(bool on) { Q_UNUSED(on); }

Q_SIGNALS:
    void liveAppsChanged();
    void ignoredAppKeysChanged();
};

} // namespace brimly

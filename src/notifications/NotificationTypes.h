#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace brimly {

// The unit the user switches on or off.
enum class NotificationGroup { summaries, alerts, insights };

enum class NotificationCategory {
    dailySummary,
    usageSpike,
    deviceInsight,
    appInsight,
    overnightActivity,
    patternDiscovery,
    milestone,
    dataAllowance,
};

// Ordered by value: higher is offered first.
enum class NotificationPriority { low = 0, medium = 1, high = 2 };

enum class NotificationRoute { dashboard, analytics, devices, apps, history, settings };

struct InsightNotification {
    NotificationCategory category = NotificationCategory::dailySummary;
    NotificationPriority priority = NotificationPriority::low;
    QString title;
    QString body;
    NotificationRoute route = NotificationRoute::dashboard;
    QString dedupKey;
    bool operator==(const InsightNotification &) const = default;
};

namespace NotificationGroups {
QList<NotificationGroup> all();
QString rawValue(NotificationGroup group);
std::optional<NotificationGroup> fromRawValue(const QString &raw);
} // namespace NotificationGroups

namespace NotificationCategories {
QList<NotificationCategory> all();
QString rawValue(NotificationCategory category);
// The group that switches the category.
std::optional<NotificationGroup> group(NotificationCategory category);
} // namespace NotificationCategories

namespace NotificationRoutes {
QList<NotificationRoute> all();
QString rawValue(NotificationRoute route);
std::optional<NotificationRoute> fromRawValue(const QString &raw);
} // namespace NotificationRoutes

} // namespace brimly

/*
 * Maps the notification enums to and from stable raw strings by indexing string tables with the
 * enumerator's value, and maps each category to the group that switches it. The tables must list
 * names in enumerator order, because parse and allOf turn array positions straight into enum
 * values.
 */
#include "notifications/NotificationTypes.h"

#include <array>

namespace brimly {

namespace {

// Exact, case-sensitive match; the matching position becomes the enum value, and no match gives
// nullopt.
template<typename Enum, std::size_t N>
std::optional<Enum> parse(const std::array<const char *, N> &names, const QString &raw)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (raw == QLatin1String(names[i]))
            return static_cast<Enum>(i);
    }
    return std::nullopt;
}

// Produces the values 0 to N-1, so it lists every enumerator only if they are numbered
// consecutively from zero.
template<typename Enum, std::size_t N>
QList<Enum> allOf(const std::array<const char *, N> &)
{
    QList<Enum> values;
    for (std::size_t i = 0; i < N; ++i)
        values.append(static_cast<Enum>(i));
    return values;
}

// These raw strings are what the settings store and notification userInfo hold, so renaming one
// makes stored values unreadable.
constexpr std::array<const char *, 3> kGroups {"summaries", "alerts", "insights"};
constexpr std::array<const char *, 8> kCategories {"dailySummary",      "usageSpike",       "deviceInsight",
                                                   "appInsight",        "overnightActivity", "patternDiscovery",
                                                   "milestone",         "dataAllowance"};
constexpr std::array<const char *, 6> kRoutes {"dashboard", "analytics", "devices", "apps", "history", "settings"};

} // namespace

QList<NotificationGroup> NotificationGroups::all()
{
    return allOf<NotificationGroup>(kGroups);
}

QString NotificationGroups::rawValue(NotificationGroup group)
{
    // Indexes the table directly, so the value must be one of the enumerators.
    return QString::fromLatin1(kGroups[static_cast<std::size_t>(group)]);
}

std::optional<NotificationGroup> NotificationGroups::fromRawValue(const QString &raw)
{
    return parse<NotificationGroup>(kGroups, raw);
}

QList<NotificationCategory> NotificationCategories::all()
{
    return allOf<NotificationCategory>(kCategories);
}

QString NotificationCategories::rawValue(NotificationCategory category)
{
    return QString::fromLatin1(kCategories[static_cast<std::size_t>(category)]);
}

std::optional<NotificationGroup> NotificationCategories::group(NotificationCategory category)
{
    switch (category) {
    case NotificationCategory::dailySummary:
    case NotificationCategory::patternDiscovery:
    case NotificationCategory::milestone:
        return NotificationGroup::summaries;
    case NotificationCategory::usageSpike:
    case NotificationCategory::overnightActivity:
    case NotificationCategory::dataAllowance:
        return NotificationGroup::alerts;
    case NotificationCategory::deviceInsight:
    case NotificationCategory::appInsight:
        return NotificationGroup::insights;
    }
    // Reached only for a value outside the listed enumerators.
    return std::nullopt;
}

QList<NotificationRoute> NotificationRoutes::all()
{
    return allOf<NotificationRoute>(kRoutes);
}

QString NotificationRoutes::rawValue(NotificationRoute route)
{
    return QString::fromLatin1(kRoutes[static_cast<std::size_t>(route)]);
}

std::optional<NotificationRoute> NotificationRoutes::fromRawValue(const QString &raw)
{
    return parse<NotificationRoute>(kRoutes, raw);
}

} // namespace brimly

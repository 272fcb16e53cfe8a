/*
 * Loads the enabled groups and overnight hours from the settings store at construction, falling
 * back to all groups and to hours 1 and 6 when a stored value is missing or has the wrong type.
 * Each setter updates the member, emits its signal, then writes the value back. Groups are written
 * as raw strings in NotificationGroups::all() order.
 */
#include "notifications/NotificationPreferences.h"

#include "platform/KeyValueStore.h"

namespace brimly {

namespace {

// Only an array made of strings counts; anything else means "never chosen".
std::optional<QSet<NotificationGroup>> readGroups(const QVariant &value)
{
    // Unknown names are dropped, but any non-string element rejects the whole value:
    // ["alerts","bogus"] gives {alerts}, while ["alerts", 3] gives nullopt and so all groups. An
    // empty list yields an empty set, so "all off" survives a restart.
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return std::nullopt;
    QSet<NotificationGroup> groups;
    for (const QVariant &element : value.toList()) {
        if (element.typeId() != QMetaType::QString)
            return std::nullopt;
        if (const auto group = NotificationGroups::fromRawValue(element.toString()))
            groups.insert(*group);
    }
    return groups;
}

// Only integer types count; a stored double or string falls back to the default hour.
int readHour(const QVariant &value, int fallback)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toInt();
    default:
        return fallback;
    }
}

} // namespace

NotificationPreferences::NotificationPreferences(KeyValueStore &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    const auto all = NotificationGroups::all();
    m_enabledGroups = readGroups(defaults.value(QLatin1String(kEnabledGroupsKey)))
                          .value_or(QSet<NotificationGroup>(all.begin(), all.end()));
    m_overnightStartHour = readHour(defaults.value(QLatin1String(kOvernightStartHourKey)), 1);
    m_overnightEndHour = readHour(defaults.value(QLatin1String(kOvernightEndHourKey)), 6);
}

void NotificationPreferences::setEnabledGroups(const QSet<NotificationGroup> &groups)
{
    m_enabledGroups = groups;
    Q_EMIT enabledGroupsChanged();
    // Written in all() order, so the stored list does not depend on QSet iteration order.
    QVariantList stored;
    for (NotificationGroup group : NotificationGroups::all()) {
        if (m_enabledGroups.contains(group))
            stored.append(NotificationGroups::rawValue(group));
    }
    m_defaults.setValue(QLatin1String(kEnabledGroupsKey), stored);
}

void NotificationPreferences::setEnabled(bool enabled, NotificationGroup group)
{
    // Goes through setEnabledGroups so there is one path that signals and persists; it signals and
    // writes even when nothing changed.
    QSet<NotificationGroup> groups = m_enabledGroups;
    if (enabled)
        groups.insert(group);
    else
        groups.remove(group);
    setEnabledGroups(groups);
}

void NotificationPreferences::setEnabled(bool enabled, const QString &groupRawValue)
{
    if (const auto group = NotificationGroups::fromRawValue(groupRawValue))
        setEnabled(enabled, *group);
}

bool NotificationPreferences::isEnabled(const QString &groupRawValue) const
{
    const auto group = NotificationGroups::fromRawValue(groupRawValue);
    return group && isEnabled(*group);
}

void NotificationPreferences::setOvernightStartHour(int hour)
{
    m_overnightStartHour = hour;
    Q_EMIT overnightStartHourChanged();
    // Written as qint64, which readHour accepts on the next launch.
    m_defaults.setValue(QLatin1String(kOvernightStartHourKey), qint64(hour));
}

void NotificationPreferences::setOvernightEndHour(int hour)
{
    m_overnightEndHour = hour;
    Q_EMIT overnightEndHourChanged();
    m_defaults.setValue(QLatin1String(kOvernightEndHourKey), qint64(hour));
}

QStringList NotificationPreferences::enabledGroupRawValues() const
{
    QStringList raw;
    for (NotificationGroup group : NotificationGroups::all()) {
        if (m_enabledGroups.contains(group))
            raw.append(NotificationGroups::rawValue(group));
    }
    return raw;
}

} // namespace brimly

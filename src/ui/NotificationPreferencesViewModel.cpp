/*
 * Presents the notification preferences to the settings sheet. The constructor forwards the
 * preferences' three change signals as this model's notify signals, so the view re-reads the
 * groups and hours after any change, wherever it came from. Reads go straight to the preferences.
 * Hour writes are range-checked before being passed on. Titles, subtitles and hour labels are
 * fixed text built here.
 */
#include "ui/NotificationPreferencesViewModel.h"

#include "notifications/NotificationPreferences.h"

#include <QLocale>
#include <QTime>
#include <QVariantMap>

namespace brimly {

NotificationPreferencesViewModel::NotificationPreferencesViewModel(NotificationPreferences &preferences,
                                                                   QObject *parent)
    : QObject(parent)
    , m_preferences(preferences)
{
    // The model holds no copies of its own, so forwarding these signals is what keeps the view
    // current.
    connect(&m_preferences, &NotificationPreferences::enabledGroupsChanged, this,
            &NotificationPreferencesViewModel::groupsChanged);
    connect(&m_preferences, &NotificationPreferences::overnightStartHourChanged, this,
            &NotificationPreferencesViewModel::overnightStartHourChanged);
    connect(&m_preferences, &NotificationPreferences::overnightEndHourChanged, this,
            &NotificationPreferencesViewModel::overnightEndHourChanged);
}

QString NotificationPreferencesViewModel::title(NotificationGroup group)
{
    switch (group) {
    case NotificationGroup::summaries:
        return QStringLiteral("Daily & Weekly Summaries");
    case NotificationGroup::alerts:
        return QStringLiteral("Usage Alerts");
    case NotificationGroup::insights:
        return QStringLiteral("Device & App Insights");
    }
    // A value outside the enum falls past the switch and gets an empty title.
    return {};
}

QString NotificationPreferencesViewModel::subtitle(NotificationGroup group)
{
    switch (group) {
    case NotificationGroup::summaries:
        return QStringLiteral("How today and this week compare with usual, plus new records");
    case NotificationGroup::alerts:
        return QStringLiteral("Sudden spikes, active nights, and data limit warnings");
    case NotificationGroup::insights:
        return QStringLiteral("Which device or app is using the most data");
    }
    return {};
}

QStringList NotificationPreferencesViewModel::hourLabels(const QLocale &locale)
{
    QStringList labels;
    for (int hour = 0; hour < 24; ++hour)
        labels.append(locale.toString(QTime(hour, 0), QStringLiteral("h AP")));
    return labels;
}

QVariantList NotificationPreferencesViewModel::groups() const
{
    QVariantList list;
    // There is one map per group, in the order of NotificationGroups::all(). Its "raw" value is
    // the string the view passes back to setGroupEnabled.
    for (NotificationGroup group : NotificationGroups::all())
        list.append(QVariantMap {{QStringLiteral("raw"), NotificationGroups::rawValue(group)},
                                 {QStringLiteral("title"), title(group)},
                                 {QStringLiteral("subtitle"), subtitle(group)},
                                 {QStringLiteral("enabled"), m_preferences.isEnabled(group)}});
    return list;
}

QString NotificationPreferencesViewModel::note() const
{
    return QStringLiteral("Brimly only notifies you when there's something worth knowing: a real spike, a new "
                          "record, a notable comparison. Never a plain \"open the app\" reminder.");
}

QStringList NotificationPreferencesViewModel::hourLabels() const
{
    // The default locale is read on every call.
    return hourLabels(QLocale());
}

int NotificationPreferencesViewModel::overnightStartHour() const
{
    return m_preferences.overnightStartHour();
}

void NotificationPreferencesViewModel::setOvernightStartHour(int hour)
{
    // An hour outside 0–23 is dropped with no signal. A valid hour reaches the view through the
    // forwarded preferences signal.
    if (hour >= 0 && hour < 24)
        m_preferences.setOvernightStartHour(hour);
}

int NotificationPreferencesViewModel::overnightEndHour() const
{
    return m_preferences.overnightEndHour();
}

void NotificationPreferencesViewModel::setOvernightEndHour(int hour)
{
    if (hour >= 0 && hour < 24)
        m_preferences.setOvernightEndHour(hour);
}

void NotificationPreferencesViewModel::setGroupEnabled(const QString &groupRawValue, bool enabled)
{
    // The raw string from groups() is handed on unchanged; note that the preferences take enabled
    // first.
    m_preferences.setEnabled(enabled, groupRawValue);
}

} // namespace brimly

#pragma once

#include "notifications/NotificationTypes.h"

#include <QObject>
#include <QSet>
#include <QStringList>

namespace brimly {

class KeyValueStore;

// Which groups of insight notifications are on, and the overnight window. Every change is
// published and written to the settings store at once.
class NotificationPreferences : public QObject {
    Q_OBJECT
    // QML sees the enabled groups as their raw values.
    Q_PROPERTY(QStringList enabledGroups READ enabledGroupRawValues NOTIFY enabledGroupsChanged)
    Q_PROPERTY(int overnightStartHour READ overnightStartHour WRITE setOvernightStartHour NOTIFY overnightStartHourChanged)
    Q_PROPERTY(int overnightEndHour READ overnightEndHour WRITE setOvernightEndHour NOTIFY overnightEndHourChanged)

public:
    static constexpr auto kEnabledGroupsKey = "notif.enabledGroups";
    static constexpr auto kOvernightStartHourKey = "notif.overnightStartHour";
    static constexpr auto kOvernightEndHourKey = "notif.overnightEndHour";

    explicit NotificationPreferences(KeyValueStore &defaults, QObject *parent = nullptr);

    QSet<NotificationGroup> enabledGroups() const { return m_enabledGroups; }
    bool isEnabled(NotificationGroup group) const { return m_enabledGroups.contains(group); }
    void setEnabledGroups(const QSet<NotificationGroup> &groups);
    void setEnabled(bool enabled, NotificationGroup group);
    // Unknown raw values are ignored.
    Q_INVOKABLE void setEnabled(bool enabled, const QString &groupRawValue);
    Q_INVOKABLE bool isEnabled(const QString &groupRawValue) const;

    int overnightStartHour() const { return m_overnightStartHour; }
    int overnightEndHour() const { return m_overnightEndHour; }
    void setOvernightStartHour(int hour);
    void setOvernightEndHour(int hour);

    QStringList enabledGroupRawValues() const;
    KeyValueStore &defaults() const { return m_defaults; }

Q_SIGNALS:
    void enabledGroupsChanged();
    void overnightStartHourChanged();
    void overnightEndHourChanged();

private:
    KeyValueStore &m_defaults;
    QSet<NotificationGroup> m_enabledGroups;
    int m_overnightStartHour = 1;
    int m_overnightEndHour = 6;
};

} // namespace brimly

#pragma once

#include "notifications/NotificationTypes.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>

namespace brimly {

class NotificationPreferences;

// The notification-preferences page of the settings sheet: one switch per group and the
// overnight window; every change goes straight to the preferences.
class NotificationPreferencesViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList groups READ groups NOTIFY groupsChanged)
    Q_PROPERTY(QString note READ note CONSTANT)
    Q_PROPERTY(QStringList hourLabels READ hourLabels CONSTANT)
    Q_PROPERTY(int overnightStartHour READ overnightStartHour WRITE setOvernightStartHour NOTIFY overnightStartHourChanged)
    Q_PROPERTY(int overnightEndHour READ overnightEndHour WRITE setOvernightEndHour NOTIFY overnightEndHourChanged)

public:
    explicit NotificationPreferencesViewModel(NotificationPreferences &preferences, QObject *parent = nullptr);

    static QString title(NotificationGroup group);
    static QString subtitle(NotificationGroup group);
    // Hours 0 to 23 as the time of that hour, "12 AM", "1 AM" ... "11 PM".
    static QStringList hourLabels(const QLocale &locale);

    QVariantList groups() const;
    QString note() const;
    QStringList hourLabels() const;
    int overnightStartHour() const;
    void setOvernightStartHour(int hour);
    int overnightEndHour() const;
    void setOvernightEndHour(int hour);

public Q_SLOTS:
    void setGroupEnabled(const QString &groupRawValue, bool enabled);

Q_SIGNALS:
    void groupsChanged();
    void overnightStartHourChanged();
    void overnightEndHourChanged();

private:
    NotificationPreferences &m_preferences;
};

} // namespace brimly

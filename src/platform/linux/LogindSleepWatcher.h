#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

namespace brimly {

// Reports that the system is about to sleep, from logind's PrepareForSleep(true) on the
// system bus. While awake it holds a logind "delay" inhibitor lock, so logind waits for the
// flush that aboutToSleep triggers; the lock is released once the receivers have run and
// taken again after resume. Without a system bus there is simply no notification.
class LogindSleepWatcher : public QObject {
    Q_OBJECT
public:
    explicit LogindSleepWatcher(QObject *parent = nullptr);
    LogindSleepWatcher(QDBusConnection bus, QObject *parent = nullptr);
    bool isConnected() const { return m_connected; }
    // True while the delay lock is held.
    bool holdsInhibitor() const { return m_inhibitor.isValid(); }

Q_SIGNALS:
    // Receivers run before logind is allowed to suspend.
    void aboutToSleep();
    void resumed();
    void inhibitorChanged();

private Q_SLOTS:
    void prepareForSleep(bool start);

private:
    void takeInhibitor();

    QDBusConnection m_bus;
    QDBusUnixFileDescriptor m_inhibitor;
    bool m_connected = false;
    bool m_requestPending = false;
};

} // namespace brimly

#pragma once

#include <QDBusConnection>
#include <QObject>

namespace brimly {

// Reports that the system is about to sleep, from logind's PrepareForSleep(true) on the
// system bus. Without a system bus there is simply no notification.
class LogindSleepWatcher : public QObject {
    Q_OBJECT
public:
    explicit LogindSleepWatcher(QObject *parent = nullptr);
    LogindSleepWatcher(QDBusConnection bus, QObject *parent = nullptr);
    bool isConnected() const { return m_connected; }

Q_SIGNALS:
    void aboutToSleep();
    void resumed();

private Q_SLOTS:
    void prepareForSleep(bool start);

private:
    bool m_connected = false;
};

} // namespace brimly

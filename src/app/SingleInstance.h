#pragma once

#include <QDBusConnection>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace brimly {

// One Brimly per data directory: a lock file held for the life of the process (a lock left by
// a crashed process is taken over), and for windowed runs the org.freedesktop.Application
// interface on the session bus, so a second launch can ask the first to show its window.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    struct Acquired {
        std::unique_ptr<SingleInstance> instance; // null when not acquired
        qint64 runningPid = 0;                    // the holder, when another instance runs
        bool heldElsewhere = false;
        QString error;                            // why the lock could not be made, if not held
    };

    static Acquired acquire(const QString &dataDirectory);
    ~SingleInstance() override;

    // Owns the application id's name on the bus and calls activate on Activate.
    bool exportActivation(std::function<void()> activate, QDBusConnection bus = QDBusConnection::sessionBus());
    // Asks the running windowed instance to show its main window.
    static bool activateRunningInstance(QString *error = nullptr, QDBusConnection bus = QDBusConnection::sessionBus());
    // Gives the lock up early (before a fast exit that skips destructors).
    void release();

    static QString applicationId();
    static QString objectPath();

private:
    explicit SingleInstance(std::unique_ptr<QLockFile> lock);

    std::unique_ptr<QLockFile> m_lock;
    std::function<void()> m_activate;
    bool m_exported = false;
    QDBusConnection m_bus{QString()};

    friend class ApplicationAdaptor;
};

} // namespace brimly

/*
 * Follows logind's PrepareForSleep signal on a D-Bus connection and holds a "delay" sleep
 * inhibitor descriptor while the system is awake. The constructor subscribes to the signal and,
 * only when that succeeds, asks for the lock asynchronously; the reply handler stores the
 * descriptor. On a sleep announcement the aboutToSleep receivers run first and the descriptor is
 * dropped afterwards, so suspend waits for them. On resume the lock is requested again. The
 * descriptor's validity and m_requestPending together keep at most one lock held or requested.
 */
#include "platform/linux/LogindSleepWatcher.h"

#include "platform/Logging.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace brimly {

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

LogindSleepWatcher::LogindSleepWatcher(QObject *parent)
    : LogindSleepWatcher(QDBusConnection::systemBus(), parent)
{
}

LogindSleepWatcher::LogindSleepWatcher(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    // Without a connected bus m_connected stays false and no lock is ever requested, so no signal
    // is emitted.
    if (!bus.isConnected())
        return;
    m_connected = bus.connect(kService, kPath, kManager, QStringLiteral("PrepareForSleep"), this,
                              SLOT(prepareForSleep(bool)));
    if (m_connected)
        takeInhibitor();
}

void LogindSleepWatcher::takeInhibitor()
{
    // Skips a second request, for instance when a resume arrives while the first Inhibit call is
    // still unanswered.
    if (m_inhibitor.isValid() || m_requestPending)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Brimly") << QStringLiteral("Saving usage before sleep")
         << QStringLiteral("delay");
    // Asynchronous, so a slow logind never stalls sampling.
    m_requestPending = true;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        // deleteLater, not delete, because the watcher is the sender of the signal being handled.
        w->deleteLater();
        m_requestPending = false;
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        if (reply.isError()) {
            qCWarning(lcApp).noquote() << "No sleep delay lock; usage is flushed on sleep without waiting:"
                                       << reply.error().message();
            return;
        }
        m_inhibitor = reply.value();
        Q_EMIT inhibitorChanged();
    });
}

void LogindSleepWatcher::prepareForSleep(bool start)
{
    // The order matters: the descriptor must still be open while aboutToSleep's receivers run.
    if (start) {
        Q_EMIT aboutToSleep();
        // Closing our descriptor tells logind the flush is done.
        m_inhibitor = QDBusUnixFileDescriptor();
        Q_EMIT inhibitorChanged();
    } else {
        Q_EMIT resumed();
        takeInhibitor();
    }
}

} // namespace brimly

/*
 * Posts desktop notifications on the session bus and turns clicks on them into
 * notificationActivated. add() checks the connection, withCapabilities() learns once whether the
 * server renders body markup, and send() issues Notify with the body escaped when it does. The id
 * from each Notify reply is kept in m_posted, with m_order holding the same ids oldest first, so
 * the ActionInvoked and NotificationClosed signals can be mapped back to the request's identifier
 * and userInfo. A change of service owner drops the cached capabilities, so the next post asks the
 * new server.
 */
#include "platform/linux/FreedesktopNotificationCenter.h"

#include "platform/Logging.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QTimer>

namespace brimly {

namespace {

QString errorText(const QDBusError &error)
{
    // Gives "<name>: <message>", the single text passed to completions and written to the log.
    return error.name() + QStringLiteral(": ") + error.message();
}

} // namespace

FreedesktopNotificationCenter::FreedesktopNotificationCenter(QDBusConnection bus, Options options, QObject *parent)
    : NotificationCenter(parent)
    , m_bus(std::move(bus))
    , m_options(std::move(options))
{
    // Without a connection, no signal subscriptions and no owner watcher are set up; each add()
    // reports the error on its own.
    if (!m_bus.isConnected())
        return;
    // Signals are taken only from the current owner of the service name.
    const QString service = QLatin1String(kService);
    const QString path = QLatin1String(kPath);
    const QString interface = QLatin1String(kInterface);
    // The SLOT signatures must match the signal arguments (id and action key, id and close
    // reason), or the bus does not deliver them.
    m_bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
    m_bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                  SLOT(notificationClosed(uint, uint)));
    // Another server may render differently.
    auto *watcher = new QDBusServiceWatcher(service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    // An empty optional makes the next withCapabilities() issue a fresh GetCapabilities call.
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { m_capabilities.reset(); });
}

FreedesktopNotificationCenter::FreedesktopNotificationCenter(QDBusConnection bus, QObject *parent)
    : FreedesktopNotificationCenter(std::move(bus), Options {}, parent)
{
}

bool FreedesktopNotificationCenter::isReachable() const
{
    if (!m_bus.isConnected())
        return false;
    QDBusConnectionInterface *daemon = m_bus.interface();
    if (!daemon)
        return false;
    const QString service = QLatin1String(kService);
    // This and the following call are blocking round trips to the bus daemon.
    if (daemon->isServiceRegistered(service).value())
        return true;
    // A server the bus starts on the first call counts as reachable too.
    const QDBusReply<QStringList> activatable = daemon->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(service);
}

void FreedesktopNotificationCenter::add(const NotificationRequest &request, Completion completion)
{
    if (!m_bus.isConnected()) {
        // Uses the bus's own last error when it has one, and otherwise builds a Disconnected
        // error.
        const QString error = errorText(m_bus.lastError().isValid()
                                            ? m_bus.lastError()
                                            : QDBusError(QDBusError::Disconnected, QStringLiteral("Not connected to D-Bus server")));
        // Completions always arrive later, never inside add().
        QTimer::singleShot(0, this, [completion, error] {
            if (completion)
                completion(error);
        });
        return;
    }
    // The request and completion are copied into the lambda because the capability answer may
    // arrive after add() returns.
    withCapabilities([this, request, completion](bool markup) { send(request, completion, markup); });
}

void FreedesktopNotificationCenter::withCapabilities(std::function<void(bool markup)> then)
{
    // With a cached list, send() starts within this call; the completion still comes later, from
    // the Notify reply.
    if (m_capabilities) {
        then(m_capabilities->contains(QStringLiteral("body-markup")));
        return;
    }
    m_waitingForCapabilities.append(std::move(then));
    // Only the first waiter starts the call; later posts join the queue and are released by the
    // same reply. Three posts before the answer give one GetCapabilities call and three sends.
    if (m_waitingForCapabilities.size() > 1)
        return;
    const QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                             QLatin1String(kInterface), QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, m_options.callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QStringList> reply = *w;
        // Without an answer nothing is known yet; the next post asks again.
        if (!reply.isError())
            m_capabilities = reply.value();
        // When the call failed, the queued posts go out with markup false, so their bodies are
        // sent unescaped.
        const bool markup = m_capabilities && m_capabilities->contains(QStringLiteral("body-markup"));
        // std::exchange empties the queue before the callbacks run, so a callback that posts again
        // starts a new round instead of appending to the list being walked.
        for (const auto &next : std::exchange(m_waitingForCapabilities, {}))
            next(markup);
    });
}

void FreedesktopNotificationCenter::send(const NotificationRequest &request, const Completion &completion, bool markup)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kInterface), QStringLiteral("Notify"));
    QStringList actions;
    // Only notifications that lead somewhere are clickable.
    if (!request.userInfo.isEmpty())
        actions << QStringLiteral("default") << QStringLiteral("Open");
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), m_options.desktopEntry);
    hints.insert(QStringLiteral("sound-name"), m_options.soundName);
    // Bodies carry names from outside (applications, devices); they must read as text.
    const QString body = markup ? request.body.toHtmlEscaped() : request.body;
    // Notify arguments in spec order: application name, replaces id 0 (a new notification), icon,
    // summary, body, actions, hints, and expire timeout -1 (the server decides).
    call << m_options.appName << uint(0) << m_options.appIcon << request.title << body << actions << hints << int(-1);

    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, m_options.callTimeoutMs), this);
    // The request is captured so that track() can record its identifier and userInfo once the
    // server returns an id.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, request, completion](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        std::optional<QString> error;
        if (reply.isError()) {
            error = errorText(reply.error());
            qCWarning(lcNotifications) << "posting" << request.identifier << "failed:" << *error;
        } else {
            track(reply.value(), request);
        }
        if (completion)
            completion(error);
    });
}

void FreedesktopNotificationCenter::getSettings(std::function<void(const NotificationSettings &)> completion)
{
    // The answer is fixed but still delivered later, in the same way as add()'s errors.
    QTimer::singleShot(0, this, [completion = std::move(completion)] {
        if (completion)
            completion({NotificationAuthorizationStatus::authorized, NotificationAlertSetting::enabled});
    });
}

uint FreedesktopNotificationCenter::serverId(const QString &identifier) const
{
    // Linear scan over at most kMaxTracked entries. If one identifier was posted twice, which id
    // is returned follows QHash iteration order.
    for (auto it = m_posted.constBegin(); it != m_posted.constEnd(); ++it) {
        if (it->identifier == identifier)
            return it.key();
    }
    return 0;
}

void FreedesktopNotificationCenter::track(uint id, const NotificationRequest &request)
{
    // A reused id is moved to the end of m_order, so m_order keeps exactly one entry per tracked
    // id.
    if (m_posted.contains(id))
        m_order.removeOne(id);
    m_posted.insert(id, {request.identifier, request.userInfo});
    m_order.append(id);
    // Evicts the oldest ids first. The 257th tracked id drops the one tracked earliest.
    while (m_order.size() > kMaxTracked)
        m_posted.remove(m_order.takeFirst());
}

void FreedesktopNotificationCenter::actionInvoked(uint id, const QString &actionKey)
{
    // Only a click on the notification itself is handled; any other action key is ignored.
    if (actionKey != QLatin1String("default"))
        return;
    const auto it = m_posted.constFind(id);
    // Ids that are not tracked, and entries without userInfo, emit nothing.
    if (it == m_posted.constEnd() || it->userInfo.isEmpty())
        return;
    Q_EMIT notificationActivated(it->identifier, it->userInfo);
}

void FreedesktopNotificationCenter::notificationClosed(uint id, uint)
{
    // m_order is touched only when the id was tracked. The close reason is not used.
    if (m_posted.remove(id))
        m_order.removeOne(id);
}

} // namespace brimly

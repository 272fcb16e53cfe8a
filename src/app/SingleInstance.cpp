/*
 * Keeps one Brimly per data directory with a QLockFile, and lets a second launch reach the first
 * over D-Bus. acquire() builds a SingleInstance only when it takes the lock; otherwise it reports
 * the holder's pid or why the lock could not be made. exportActivation() attaches an
 * ApplicationAdaptor, registers the object path and then the service name, and the destructor
 * undoes both only after a full export. The adaptor sends every incoming method to the stored
 * activate callback, and activateRunningInstance() is the caller's side, calling Activate on the
 * same name and path.
 */
#include "app/SingleInstance.h"

#include "platform/Logging.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QVariantMap>

namespace brimly {

// org.freedesktop.Application, the interface desktops use to activate a running application.
class ApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    // Parented to the owner, so the adaptor is destroyed with it and is exported when the owner
    // object is registered on the bus.
    explicit ApplicationAdaptor(SingleInstance *owner)
        : QDBusAbstractAdaptor(owner)
        , m_owner(owner)
    {
    }

public Q_SLOTS:
    void Activate(const QVariantMap &platformData)
    {
        Q_UNUSED(platformData);
        // An empty callback makes every activation a no-op.
        if (m_owner->m_activate)
            m_owner->m_activate();
    }
    // Opening URIs is not supported: it only activates, and the URIs are dropped.
    void Open(const QStringList &uris, const QVariantMap &platformData)
    {
        Q_UNUSED(uris);
        Activate(platformData);
    }
    // Actions are not told apart: any action only activates.
    void ActivateAction(const QString &name, const QVariantList &parameter, const QVariantMap &platformData)
    {
        Q_UNUSED(name);
        Q_UNUSED(parameter);
        Activate(platformData);
    }

private:
    // Not owned: the owner is the adaptor's parent and so outlives it.
    SingleInstance *m_owner;
};

QString SingleInstance::applicationId()
{
    return QStringLiteral(BRIMLY_APP_ID);
}

QString SingleInstance::objectPath()
{
    // Dots become slashes under a leading slash, so an id "a.b.c" gives the path "/a/b/c".
    return QLatin1Char('/') + applicationId().replace(QLatin1Char('.'), QLatin1Char('/'));
}

SingleInstance::SingleInstance(std::unique_ptr<QLockFile> lock)
    : m_lock(std::move(lock))
{
}

SingleInstance::~SingleInstance()
{
    // Only what a successful exportActivation() registered is removed, on the bus it used;
    // otherwise m_bus is the unconnected default.
    if (m_exported) {
        m_bus.unregisterObject(objectPath());
        m_bus.unregisterService(applicationId());
    }
}

SingleInstance::Acquired SingleInstance::acquire(const QString &dataDirectory)
{
    Acquired result;
    // The directory may not exist on a first run; if it cannot be made, the lock error below
    // reports it.
    QDir().mkpath(dataDirectory);
    auto lock = std::make_unique<QLockFile>(dataDirectory + QStringLiteral("/brimly.lock"));
    // Only a dead holder makes a lock stale, never its age: Brimly runs for weeks.
    lock->setStaleLockTime(0);
    // A timeout of 0 returns at once instead of waiting for the holder to exit.
    if (lock->tryLock(0)) {
        result.instance.reset(new SingleInstance(std::move(lock)));
        return result;
    }
    // Another live process holds the lock; its pid is read from the lock file, with 0 when that
    // cannot be read.
    if (lock->error() == QLockFile::LockFailedError) {
        result.heldElsewhere = true;
        QString host, app;
        if (!lock->getLockInfo(&result.runningPid, &host, &app))
            result.runningPid = 0;
        return result;
    }
    // Any other failure leaves instance null and heldElsewhere false, with only the error text
    // set.
    result.error = lock->error() == QLockFile::PermissionError ? QStringLiteral("permission denied")
                                                               : QStringLiteral("cannot create the lock file");
    return result;
}

void SingleInstance::release()
{
    if (m_lock)
        m_lock->unlock();
}

bool SingleInstance::exportActivation(std::function<void()> activate, QDBusConnection bus)
{
    // The callback is kept even when the export below fails.
    m_activate = std::move(activate);
    if (!bus.isConnected())
        return false;
    // The adaptor must exist before registerObject(), which exports the object together with its
    // adaptors.
    new ApplicationAdaptor(this);
    if (!bus.registerObject(objectPath(), this)) {
        qCWarning(lcApp) << "Cannot export the activation interface on the session bus";
        return false;
    }
    // Fails when another connection already owns the name; the object is unregistered again so
    // nothing is left half-exported.
    if (!bus.registerService(applicationId())) {
        qCWarning(lcApp).noquote() << "Cannot own" << applicationId() << "on the session bus:" << bus.lastError().message();
        bus.unregisterObject(objectPath());
        return false;
    }
    m_exported = true;
    // Kept so the destructor unregisters on this same connection.
    m_bus = bus;
    return true;
}

bool SingleInstance::activateRunningInstance(QString *error, QDBusConnection bus)
{
    if (!bus.isConnected()) {
        if (error)
            *error = QStringLiteral("no session bus");
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(applicationId(), objectPath(),
                                                       QStringLiteral("org.freedesktop.Application"),
                                                       QStringLiteral("Activate"));
    // Activate takes one argument, the platform data dictionary, sent empty here.
    call << QVariantMap();
    // Blocks for up to five seconds, so an instance that does not answer cannot hang the launch.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    // An error reply, a timeout or a name nobody owns all end here, with the bus's message as the
    // error.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        if (error)
            *error = reply.errorMessage();
        return false;
    }
    return true;
}

} // namespace brimly

#include "SingleInstance.moc"

#include "platform/linux/KeychainSecureStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <qt6keychain/keychain.h>

#include <glib.h>

namespace brimly {

namespace {

// qtkeychain jobs are asynchronous; callers here are synchronous start-up steps, so wait
// for the job, bounded by a time-out. The keyring library answers on GLib's default main
// context, which is iterated here too so the wait also works under Qt's own (non-GLib)
// event dispatcher.
bool runJob(QKeychain::Job &job, int timeoutMs)
{
    job.setAutoDelete(false);
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &job, [&finished] { finished = true; });
    job.start();
    const QDeadlineTimer deadline(timeoutMs);
    while (!finished && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (!finished)
            g_usleep(2000);
    }
    return finished && job.error() == QKeychain::NoError;
}

} // namespace

KeychainSecureStore::KeychainSecureStore(SecureStore &fallback, int timeoutMs)
    : m_fallback(fallback)
    , m_timeoutMs(timeoutMs)
{
}

std::optional<QByteArray> KeychainSecureStore::read(const QString &service, const QString &account) const
{
    QKeychain::ReadPasswordJob job(service);
    job.setKey(account);
    job.setInsecureFallback(false);
    if (runJob(job, m_timeoutMs))
        return job.binaryData();
    return m_fallback.read(service, account);
}

bool KeychainSecureStore::write(const QString &service, const QString &account, const QByteArray &data)
{
    QKeychain::WritePasswordJob job(service);
    job.setKey(account);
    job.setInsecureFallback(false);
    job.setBinaryData(data);
    if (runJob(job, m_timeoutMs)) {
        m_fallback.remove(service, account);
        return true;
    }
    return m_fallback.write(service, account, data);
}

bool KeychainSecureStore::remove(const QString &service, const QString &account)
{
    QKeychain::DeletePasswordJob job(service);
    job.setKey(account);
    job.setInsecureFallback(false);
    runJob(job, m_timeoutMs);
    return m_fallback.remove(service, account);
}

} // namespace brimly

#include "platform/linux/KeychainSecureStore.h"

#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace brimly {

namespace {

// qtkeychain jobs are asynchronous; callers here are synchronous start-up steps, so wait
// for the job in a local loop bounded by a time-out.
bool runJob(QKeychain::Job &job, int timeoutMs)
{
    job.setAutoDelete(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job.start();
    if (!finished)
        loop.exec();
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

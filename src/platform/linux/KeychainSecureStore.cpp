#include "platform/linux/KeychainSecureStore.h"

#include "platform/Logging.h"

#include <QCoreApplication>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <glib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace brimly {

namespace {

std::atomic<int> g_unfinishedJobs {0};

// One thread for every keyring job of the process. The keyring library answers on the
// thread-default GLib main context of the thread that asked, so the worker pushes a context
// of its own and iterates it together with its Qt events; nothing here runs the caller's
// event loop.
class KeychainWorker {
public:
    static KeychainWorker &instance()
    {
        static KeychainWorker *worker = [] {
            auto *created = new KeychainWorker;
            // Stop before the application object goes away; jobs still waiting are left alone
            // (their answers would arrive on a context nobody iterates any more).
            qAddPostRoutine([] { instance().stop(); });
            return created;
        }();
        return *worker;
    }

    void post(std::function<void()> task)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            m_tasks.push_back(std::move(task));
        }
        m_wake.notify_one();
    }

private:
    KeychainWorker()
    {
        m_thread = QThread::create([this] { run(); });
        m_thread->setObjectName(QStringLiteral("keychain"));
        m_thread->start();
    }

    void stop()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        if (m_thread->wait(2000))
            delete m_thread;
        m_thread = nullptr;
    }

    void run()
    {
        GMainContext *context = g_main_context_new();
        g_main_context_push_thread_default(context);
        for (;;) {
            std::deque<std::function<void()>> tasks;
            {
                std::unique_lock lock(m_mutex);
                const auto ready = [this] { return m_stopping || !m_tasks.empty(); };
                // Poll while a job waits for the keyring; sleep otherwise.
                if (g_unfinishedJobs.load() > 0)
                    m_wake.wait_for(lock, std::chrono::milliseconds(2), ready);
                else
                    m_wake.wait(lock, ready);
                if (m_stopping)
                    break;
                tasks.swap(m_tasks);
            }
            for (auto &task : tasks)
                task();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            while (g_main_context_iteration(context, FALSE)) {
            }
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    QThread *m_thread = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
};

// What a job left behind. Shared between the waiting caller and the job's finished handler,
// so an abandoned job still has somewhere valid to write.
struct JobOutcome {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString errorString;
    QByteArray data;
};

struct JobResult {
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString errorString;
    QByteArray data;
    bool ok() const { return finished && error == QKeychain::NoError; }
};

// makeJob runs on the worker thread and returns a configured, unstarted job.
JobResult runJob(std::function<QKeychain::Job *()> makeJob, int timeoutMs)
{
    auto outcome = std::make_shared<JobOutcome>();
    KeychainWorker::instance().post([outcome, makeJob = std::move(makeJob)] {
        QKeychain::Job *job = makeJob();
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        ++g_unfinishedJobs;
        QObject::connect(job, &QKeychain::Job::finished, job, [outcome](QKeychain::Job *finishedJob) {
            {
                const std::lock_guard lock(outcome->mutex);
                outcome->finished = true;
                outcome->error = finishedJob->error();
                outcome->errorString = finishedJob->errorString();
                if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finishedJob))
                    outcome->data = read->binaryData();
            }
            --g_unfinishedJobs;
            outcome->done.notify_all();
        });
        job->start();
    });

    std::unique_lock lock(outcome->mutex);
    outcome->done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return outcome->finished; });
    if (!outcome->finished)
        qCWarning(lcSecrets) << "The keyring did not answer within" << timeoutMs << "ms; using the file store";
    else if (outcome->error != QKeychain::NoError && outcome->error != QKeychain::EntryNotFound)
        qCDebug(lcSecrets) << "Keyring unavailable:" << outcome->errorString;
    return {outcome->finished, outcome->error, outcome->errorString, outcome->data};
}

} // namespace

KeychainSecureStore::KeychainSecureStore(SecureStore &fallback, int timeoutMs)
    : m_fallback(fallback)
    , m_timeoutMs(timeoutMs)
{
}

int KeychainSecureStore::unfinishedJobs()
{
    return g_unfinishedJobs.load();
}

SecureReadResult KeychainSecureStore::read(const QString &service, const QString &account) const
{
    const JobResult result = runJob(
        [service, account]() -> QKeychain::Job * {
            auto *job = new QKeychain::ReadPasswordJob(service);
            job->setKey(account);
            return job;
        },
        m_timeoutMs);
    if (result.ok())
        return SecureReadResult::found(result.data);
    return m_fallback.read(service, account);
}

bool KeychainSecureStore::write(const QString &service, const QString &account, const QByteArray &data)
{
    const JobResult result = runJob(
        [service, account, data]() -> QKeychain::Job * {
            auto *job = new QKeychain::WritePasswordJob(service);
            job->setKey(account);
            job->setBinaryData(data);
            return job;
        },
        m_timeoutMs);
    if (result.ok()) {
        m_fallback.remove(service, account);
        return true;
    }
    return m_fallback.write(service, account, data);
}

bool KeychainSecureStore::remove(const QString &service, const QString &account)
{
    runJob(
        [service, account]() -> QKeychain::Job * {
            auto *job = new QKeychain::DeletePasswordJob(service);
            job->setKey(account);
            return job;
        },
        m_timeoutMs);
    return m_fallback.remove(service, account);
}

} // namespace brimly

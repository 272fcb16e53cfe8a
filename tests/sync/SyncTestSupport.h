#pragma once

#include "platform/linux/FileSecureStore.h"
#include "sync/SyncDebugLog.h"
#include "sync/TLSIdentity.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

namespace brimly::test {

// Runs the event loop until the condition holds or the time is up; returns the condition.
inline bool spinUntil(const std::function<bool()> &condition, int milliseconds = 5000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

namespace detail {
template<typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<T> *result, std::exception_ptr *error, bool *done)
{
    try {
        *result = co_await task;
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}
inline QCoro::Task<> capture(QCoro::Task<void> task, std::exception_ptr *error, bool *done)
{
    try {
        co_await task;
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}
} // namespace detail

// Runs a task to completion on the event loop and returns its result or rethrows its error
// (QCoro::waitFor loses exceptions). Fails the test if it takes longer than the limit.
template<typename T>
T await(QCoro::Task<T> task, int milliseconds = 30000)
{
    std::exception_ptr error;
    bool done = false;
    if constexpr (std::is_void_v<T>) {
        auto runner = detail::capture(std::move(task), &error, &done);
        if (!spinUntil([&] { return done; }, milliseconds))
            throw std::runtime_error("task did not finish in time");
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        auto runner = detail::capture(std::move(task), &result, &error, &done);
        if (!spinUntil([&] { return done; }, milliseconds))
            throw std::runtime_error("task did not finish in time");
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

inline QString syncLog()
{
    QFile file(SyncDebugLog::path());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A secure store whose reads or writes can be made to fail, counting what it was asked to do.
class FailingSecureStore final : public SecureStore {
public:
    explicit FailingSecureStore(SecureStore &inner)
        : m_inner(inner)
    {
    }
    bool failReads = false;
    bool failWrites = false;
    int writes = 0;
    int removes = 0;

    SecureReadResult read(const QString &service, const QString &account) const override
    {
        return failReads ? SecureReadResult::failed(QStringLiteral("injected")) : m_inner.read(service, account);
    }
    bool write(const QString &service, const QString &account, const QByteArray &data) override
    {
        ++writes;
        return !failWrites && m_inner.write(service, account, data);
    }
    bool remove(const QString &service, const QString &account) override
    {
        ++removes;
        return m_inner.remove(service, account);
    }

private:
    SecureStore &m_inner;
};

// A TLS identity kept in its own temporary secure store.
struct TestTLSIdentity {
    QTemporaryDir dir;
    FileSecureStore store {dir.filePath(QStringLiteral("secure"))};
    TLSIdentity identity = TLSIdentity::loadOrCreate(store, QStringLiteral("v2"));
};

} // namespace brimly::test

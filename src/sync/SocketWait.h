#pragma once

#include "sync/TlsStream.h"

#include <QTimer>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

namespace brimly {

// Awaits a condition on a stream with a time-out, delivering exactly one outcome: the
// condition is re-tested whenever the stream reports progress, and the first of condition,
// closed stream and expiry wins; later events are dropped. The coroutine is resumed from the
// event loop, never from inside a stream event, so it may delete the stream.
//
// Await a named SocketWait: what co_await holds is a small pointer-only awaiter, since g++ 12
// may copy or destroy twice the awaiter of a co_await expression.
class SocketWait {
public:
    enum class Outcome { ready, closed, timedOut };

    SocketWait(TlsStream *stream, std::function<bool()> condition, std::chrono::milliseconds timeout)
        : m_stream(stream)
        , m_condition(std::move(condition))
        , m_timeout(timeout)
    {
    }
    SocketWait(const SocketWait &) = delete;
    SocketWait &operator=(const SocketWait &) = delete;
    ~SocketWait()
    {
        if (m_listening && m_stream)
            m_stream->setProgressHandler({});
    }

    struct Awaiter {
        SocketWait *wait;
        bool await_ready() const { return wait->ready(); }
        void await_suspend(std::coroutine_handle<> handle) const { wait->suspend(handle); }
        Outcome await_resume() const { return *wait->m_outcome; }
    };
    Awaiter operator co_await() & { return Awaiter {this}; }

private:
    bool ready()
    {
        m_outcome = evaluate();
        return m_outcome.has_value();
    }

    void suspend(std::coroutine_handle<> handle)
    {
        m_handle = handle;
        m_timer = std::make_unique<QTimer>();
        m_timer->setSingleShot(true);
        QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] { finish(Outcome::timedOut); });
        m_timer->start(m_timeout);
        m_listening = true;
        m_stream->setProgressHandler([this](bool streamGone) {
            if (streamGone) {
                m_stream = nullptr;
                m_listening = false;
            }
            if (auto outcome = evaluate())
                finish(*outcome);
        });
    }

    std::optional<Outcome> evaluate()
    {
        if (!m_stream)
            return Outcome::closed;
        if (m_condition())
            return Outcome::ready;
        if (m_stream->isClosed())
            return Outcome::closed;
        return std::nullopt;
    }

    void finish(Outcome outcome)
    {
        if (m_outcome)
            return;
        m_outcome = outcome;
        if (m_listening && m_stream)
            m_stream->setProgressHandler({});
        m_listening = false;
        m_timer->stop();
        const std::coroutine_handle<> handle = m_handle;
        QMetaObject::invokeMethod(m_timer.get(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }

    TlsStream *m_stream;
    std::function<bool()> m_condition;
    std::chrono::milliseconds m_timeout;
    std::optional<Outcome> m_outcome;
    std::coroutine_handle<> m_handle;
    std::unique_ptr<QTimer> m_timer;
    bool m_listening = false;
};

} // namespace brimly

#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

namespace brimly {

// Awaits the end of a network reply or a time-out, whichever comes first. The coroutine is
// resumed from its own event-loop turn, never from inside the reply's finished signal, so it
// may delete the reply, its manager or this awaiter's context without pulling them out from
// under Qt's signal code.
class ReplyWait {
public:
    enum class Outcome { finished, timedOut, replyDestroyed };

    ReplyWait(QNetworkReply *reply, std::chrono::milliseconds timeout)
        : m_reply(reply)
        , m_timeout(timeout)
    {
    }
    // Movable only before it is awaited: the handlers it installs refer to this object.
    ReplyWait(ReplyWait &&) = default;
    ReplyWait(const ReplyWait &) = delete;
    ReplyWait &operator=(const ReplyWait &) = delete;

    bool await_ready()
    {
        if (!m_reply)
            m_outcome = Outcome::replyDestroyed;
        else if (m_reply->isFinished())
            m_outcome = Outcome::finished;
        return m_outcome.has_value();
    }

    void await_suspend(std::coroutine_handle<> handle)
    {
        m_handle = handle;
        m_context = std::make_unique<QObject>();
        QObject *ctx = m_context.get();
        QObject::connect(m_reply.data(), &QNetworkReply::finished, ctx, [this] { finish(Outcome::finished); });
        QObject::connect(m_reply.data(), &QObject::destroyed, ctx, [this] { finish(Outcome::replyDestroyed); });
        m_timer = new QTimer(ctx);
        m_timer->setSingleShot(true);
        QObject::connect(m_timer, &QTimer::timeout, ctx, [this] { finish(Outcome::timedOut); });
        m_timer->start(m_timeout);
    }

    Outcome await_resume() const { return *m_outcome; }

private:
    void finish(Outcome outcome)
    {
        if (m_outcome)
            return;
        m_outcome = outcome;
        if (m_reply)
            QObject::disconnect(m_reply.data(), nullptr, m_context.get(), nullptr);
        m_timer->stop();
        // No context object: Qt's own single-shot object carries the call and deletes itself.
        QTimer::singleShot(0, [handle = m_handle] { handle.resume(); });
    }

    QPointer<QNetworkReply> m_reply;
    std::chrono::milliseconds m_timeout;
    std::optional<Outcome> m_outcome;
    std::coroutine_handle<> m_handle;
    std::unique_ptr<QObject> m_context;
    QTimer *m_timer = nullptr;
};

} // namespace brimly

#pragma once

#include <QObject>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

namespace brimly {

// Awaits a condition on a socket with a time-out, delivering exactly one outcome: the
// condition is re-tested whenever the socket reports progress, and the first of condition,
// closed socket and expiry wins; later events are dropped. The coroutine is resumed from the
// event loop, never from inside a socket signal, so it may delete the socket.
class SocketWait {
public:
    enum class Outcome { ready, closed, timedOut };

    SocketWait(QSslSocket *socket, std::function<bool()> condition, std::chrono::milliseconds timeout)
        : m_socket(socket)
        , m_condition(std::move(condition))
        , m_timeout(timeout)
    {
    }
    // Movable only before it is awaited: the handlers it installs refer to this object.
    SocketWait(SocketWait &&) = default;
    SocketWait(const SocketWait &) = delete;
    SocketWait &operator=(const SocketWait &) = delete;

    bool await_ready()
    {
        m_outcome = evaluate();
        return m_outcome.has_value();
    }

    void await_suspend(std::coroutine_handle<> handle)
    {
        m_handle = handle;
        m_context = std::make_unique<QObject>();
        QObject *ctx = m_context.get();
        auto check = [this] {
            if (auto outcome = evaluate())
                finish(*outcome);
        };
        QSslSocket *s = m_socket.data();
        QObject::connect(s, &QIODevice::readyRead, ctx, check);
        QObject::connect(s, &QIODevice::bytesWritten, ctx, check);
        QObject::connect(s, &QSslSocket::encryptedBytesWritten, ctx, check);
        QObject::connect(s, &QSslSocket::encrypted, ctx, check);
        QObject::connect(s, &QAbstractSocket::stateChanged, ctx, check);
        QObject::connect(s, &QAbstractSocket::errorOccurred, ctx, check);
        QObject::connect(s, &QObject::destroyed, ctx, check);
        auto *timer = new QTimer(ctx);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, ctx, [this] { finish(Outcome::timedOut); });
        timer->start(m_timeout);
    }

    Outcome await_resume() const { return *m_outcome; }

private:
    std::optional<Outcome> evaluate()
    {
        if (!m_socket)
            return Outcome::closed;
        if (m_condition())
            return Outcome::ready;
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            return Outcome::closed;
        return std::nullopt;
    }

    void finish(Outcome outcome)
    {
        if (m_outcome)
            return;
        m_outcome = outcome;
        QObject *ctx = m_context.get();
        if (m_socket)
            QObject::disconnect(m_socket.data(), nullptr, ctx, nullptr);
        for (QTimer *timer : ctx->findChildren<QTimer *>())
            timer->stop();
        const std::coroutine_handle<> handle = m_handle;
        QMetaObject::invokeMethod(ctx, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }

    QPointer<QSslSocket> m_socket;
    std::function<bool()> m_condition;
    std::chrono::milliseconds m_timeout;
    std::optional<Outcome> m_outcome;
    std::coroutine_handle<> m_handle;
    std::unique_ptr<QObject> m_context;
};

} // namespace brimly

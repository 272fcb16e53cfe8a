#include "router/RouterHttpSession.h"

#include "router/HttpResponseReader.h"
#include "router/RouterError.h"

#include <QTcpSocket>
#include <QTimer>

#include <coroutine>
#include <optional>
#include <utility>

namespace brimly {

// What one request came to, shared by the coroutine waiting for it and the connection serving it.
struct RouterHttpSession::Exchange {
    enum class Outcome { answered, timedOut, failed, tooLarge, cancelled };

    std::optional<Outcome> outcome;
    QByteArray body;
    QString error;
    std::coroutine_handle<> waiter;

    void finish(Outcome result, QByteArray answer = {}, QString why = {})
    {
        if (outcome)
            return;
        outcome = result;
        body = std::move(answer);
        error = std::move(why);
        // Resumed on a turn of its own, never inside a socket signal: the waiter may delete the
        // session, and with it the socket, straight away.
        if (waiter)
            QTimer::singleShot(0, [handle = waiter] { handle.resume(); });
    }

    // Holds the exchange, not is it: awaiters may be copied on their way to the coroutine.
    struct Awaiter {
        std::shared_ptr<Exchange> exchange;
        bool await_ready() const { return exchange->outcome.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) const { exchange->waiter = handle; }
        void await_resume() const {}
    };
};

// One TCP connection serving one request at a time and kept open between them.
class RouterHttpSession::Connection {
public:
    explicit Connection(qint64 maxResponseBytes)
        : m_reader(maxResponseBytes)
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, &m_socket, [this] {
            end(Exchange::Outcome::timedOut);
            m_socket.abort();
        });
        QObject::connect(&m_socket, &QTcpSocket::connected, &m_socket, [this] { send(); });
        QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket, [this] { read(); });
        QObject::connect(&m_socket, &QTcpSocket::errorOccurred, &m_socket, [this] { closed(); });
        QObject::connect(&m_socket, &QTcpSocket::disconnected, &m_socket, [this] { closed(); });
    }

    ~Connection()
    {
        QObject::disconnect(&m_socket, nullptr, &m_socket, nullptr);
        end(Exchange::Outcome::cancelled);
    }

    bool isFree() const { return !m_exchange; }
    bool isConnectedTo(const QString &host, quint16 port) const
    {
        return m_socket.state() == QAbstractSocket::ConnectedState && m_host == host && m_port == port;
    }
    void close() { m_socket.abort(); }

    void start(std::shared_ptr<Exchange> exchange, const QString &host, quint16 port, QByteArray request,
               std::chrono::milliseconds timeout)
    {
        m_exchange = std::move(exchange);
        m_request = std::move(request);
        m_reader.reset();
        m_retried = false;
        m_reconnecting = false;
        m_timer.start(timeout);
        m_reused = isConnectedTo(host, port);
        if (m_reused) {
            send();
            return;
        }
        m_host = host;
        m_port = port;
        connect();
    }

private:
    void connect()
    {
        m_socket.abort();
        m_socket.connectToHost(m_host, m_port);
    }

    void send()
    {
        if (!m_exchange)
            return;
        m_socket.write(m_request);
        // Out now rather than on the next turn: one wake-up fewer, and a logout at exit still leaves.
        m_socket.flush();
    }

    void read()
    {
        const QByteArray bytes = m_socket.readAll();
        if (!m_exchange) {
            // Nobody asked: the connection is out of step with its requests.
            m_socket.abort();
            return;
        }
        m_reader.feed(bytes);
        settle();
    }

    void closed()
    {
        // Idle (a kept connection the router closed), or both signals of one close.
        if (!m_exchange || m_reconnecting)
            return;
        if (m_socket.bytesAvailable() > 0)
            m_reader.feed(m_socket.readAll());
        if (m_reader.state() == HttpResponseReader::State::reading && m_reused && !m_retried && !m_reader.hasStarted()) {
            // The router dropped the kept connection as the request went out: once more on a new
            // one, within the same time-out. Not from inside the socket's own error signal.
            m_retried = true;
            m_reused = false;
            m_reconnecting = true;
            QTimer::singleShot(0, &m_socket, [this] {
                m_reconnecting = false;
                if (m_exchange)
                    connect();
            });
            return;
        }
        if (m_reader.state() == HttpResponseReader::State::reading
            && m_reader.finish() == HttpResponseReader::State::failed) {
            const QString why = m_socket.errorString();
            end(Exchange::Outcome::failed, {}, why);
            m_socket.abort();
            return;
        }
        settle();
    }

    void settle()
    {
        switch (m_reader.state()) {
        case HttpResponseReader::State::reading:
            return;
        case HttpResponseReader::State::complete: {
            const bool keep = m_reader.keepAlive();
            end(Exchange::Outcome::answered, m_reader.takeBody());
            if (!keep)
                m_socket.abort();
            return;
        }
        case HttpResponseReader::State::failed:
            end(m_reader.tooLarge() ? Exchange::Outcome::tooLarge : Exchange::Outcome::failed, {}, m_reader.error());
            m_socket.abort();
            return;
        }
    }

    void end(Exchange::Outcome outcome, QByteArray body = {}, QString why = {})
    {
        m_timer.stop();
        if (std::shared_ptr<Exchange> exchange = std::exchange(m_exchange, nullptr))
            exchange->finish(outcome, std::move(body), std::move(why));
    }

    QTcpSocket m_socket;
    QTimer m_timer;
    HttpResponseReader m_reader;
    std::shared_ptr<Exchange> m_exchange;
    QByteArray m_request;
    QString m_host;
    quint16 m_port = 0;
    // The request went out on a connection kept from an earlier one.
    bool m_reused = false;
    bool m_retried = false;
    bool m_reconnecting = false;
};

RouterHttpSession::RouterHttpSession(qint64 maxResponseBytes)
    : m_maxResponseBytes(maxResponseBytes)
{
}

RouterHttpSession::~RouterHttpSession() = default;

void RouterHttpSession::closeIdleConnections()
{
    for (const std::unique_ptr<Connection> &connection : m_connections) {
        if (connection->isFree())
            connection->close();
    }
}

RouterHttpSession::Connection &RouterHttpSession::freeConnection(const QString &host, quint16 port)
{
    Connection *idle = nullptr;
    for (const std::unique_ptr<Connection> &connection : m_connections) {
        if (!connection->isFree())
            continue;
        if (connection->isConnectedTo(host, port))
            return *connection;
        if (!idle)
            idle = connection.get();
    }
    if (idle)
        return *idle;
    return *m_connections.emplace_back(std::make_unique<Connection>(m_maxResponseBytes));
}

QCoro::Task<QByteArray> RouterHttpSession::post(QUrl url, QByteArray body, std::chrono::milliseconds timeout)
{
    const QString host = url.host();
    const quint16 port = static_cast<quint16>(url.port(80));
    if (url != m_headUrl) {
        m_headUrl = url;
        m_head = "POST " + url.path(QUrl::FullyEncoded).toLatin1() + " HTTP/1.1\r\nHost: "
            + url.authority(QUrl::FullyEncoded).toLatin1() + "\r\nContent-Type: application/json\r\nContent-Length: ";
    }
    QByteArray request = m_head + QByteArray::number(body.size()) + "\r\n\r\n" + body;

    const auto exchange = std::make_shared<Exchange>();
    freeConnection(host, port).start(exchange, host, port, std::move(request), timeout);
    // Named, not a temporary in the co_await: g++ 12 destroys such temporaries twice.
    const Exchange::Awaiter answered {exchange};
    co_await answered;
    // Only the exchange is read from here on: after a cancellation the session is gone.
    switch (*exchange->outcome) {
    case Exchange::Outcome::answered:
        break;
    case Exchange::Outcome::timedOut:
        throw RouterTransportError(QStringLiteral("The request timed out."));
    case Exchange::Outcome::cancelled:
        throw RouterTransportError(QStringLiteral("The request was cancelled."));
    case Exchange::Outcome::tooLarge:
        throw RouterError::unexpectedResponse();
    case Exchange::Outcome::failed:
        throw RouterTransportError(exchange->error);
    }
    co_return std::move(exchange->body);
}

} // namespace brimly

#pragma once

#include <QByteArray>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <vector>

namespace brimly {

// The HTTP/1.1 client of the router's command endpoint: POSTs a JSON body and reads the
// answer on the main thread, keeping the connection for the next request, as a router polled
// every few seconds wants. A request made while another is out gets a connection of its own.
// No cookies, no cache, no proxy, no redirects, no compression; every request has its own
// time-out, counted from the moment it is made.
class RouterHttpSession {
public:
    explicit RouterHttpSession(qint64 maxResponseBytes);
    // Requests still out end with "The request was cancelled." on a later event-loop turn,
    // without touching the session again.
    ~RouterHttpSession();
    RouterHttpSession(const RouterHttpSession &) = delete;
    RouterHttpSession &operator=(const RouterHttpSession &) = delete;

    // The answer's body whatever its HTTP status. Throws RouterTransportError when the router
    // cannot be reached, closes the connection early, is not understood or takes longer than
    // the time-out, and RouterError::unexpectedResponse when the answer is over the limit.
    QCoro::Task<QByteArray> post(QUrl url, QByteArray body, std::chrono::milliseconds timeout);

    // Kept connections are closed (the router's address changed).
    void closeIdleConnections();

private:
    class Connection;
    struct Exchange;

    Connection &freeConnection(const QString &host, quint16 port);

    const qint64 m_maxResponseBytes;
    std::vector<std::unique_ptr<Connection>> m_connections;
    // The request line and headers up to the length, for the URL last posted to.
    QUrl m_headUrl;
    QByteArray m_head;
};

} // namespace brimly

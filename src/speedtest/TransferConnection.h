#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace brimly {

// One connected TCP socket of a speed-test transfer, plain or wrapped in TLS, used with
// blocking calls from the transfer's own thread. Every call returns within one tick
// (kTickMillis) even when nothing moves, so the caller can look at the clock and at a stop
// request between calls; shutting the socket down from another thread ends a waiting call at
// once.
class TransferConnection {
public:
    static constexpr int kTickMillis = 50;
    // Returned by the calls below when a tick passed without any byte moving.
    static constexpr qint64 kIdle = -2;

    // Works on the connected descriptor, which the caller closes after this is gone.
    explicit TransferConnection(int socket);
    ~TransferConnection();
    TransferConnection(const TransferConnection &) = delete;
    TransferConnection &operator=(const TransferConnection &) = delete;

    int socket() const { return m_socket; }

    // TLS 1.2 or later with the system's trusted roots, the certificate checked against host
    // (a name, also sent as SNI, or an IP address). Returns once the handshake is done (true),
    // has failed, or stop has been set (false).
    bool startTLS(const QByteArray &host, const std::atomic<bool> &stop);

    // > 0: bytes moved; 0: the peer closed the connection (receiving only); -1: failed (see
    // error()); kIdle.
    qint64 send(const char *data, qint64 size);
    qint64 receive(char *buffer, qint64 size);
    // Drops up to size bytes of the coming data: plain TCP drops them in the kernel without
    // copying, TLS decrypts them into buffer (of bufferSize bytes).
    qint64 discard(qint64 size, char *buffer, qint64 bufferSize);
    // From here on a plain receive waits for this many bytes (or a tick) before it wakes up.
    void setReceiveBatch(int bytes);

    QString error() const { return m_error; }

private:
    qint64 tlsResult(int result, bool reading);
    qint64 socketResult(qint64 result, bool reading);

    int m_socket;
    SSL_CTX *m_context = nullptr;
    SSL *m_ssl = nullptr;
    QString m_error;
};

} // namespace brimly

#pragma once

#include "sync/TLSPinning.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QIODevice>

#include <functional>
#include <memory>

#include <openssl/types.h>

class QTcpSocket;

namespace brimly {

// TLS over a TCP socket, run on OpenSSL directly through memory buffers. The pin check
// replaces certificate evaluation: the peer's leaf key is read once from the certificate the
// handshake parsed, and nothing else about the certificate is copied or examined.
//
// Reading gives the decrypted stream; writing queues plaintext until the handshake is done.
// Whoever waits on the stream installs one progress handler, told after every event.
class TlsStream final : public QIODevice {
public:
    enum class Side { client, server };

    // A client starts its handshake once the socket is connected, a server at once.
    TlsStream(std::unique_ptr<QTcpSocket> socket, const TLSParameters &parameters, Side side);
    ~TlsStream() override;
    TlsStream(const TlsStream &) = delete;
    TlsStream &operator=(const TlsStream &) = delete;

    QTcpSocket &socket() { return *m_socket; }
    const QTcpSocket &socket() const { return *m_socket; }

    // The handshake has completed and the peer passed the pin check.
    bool isEncrypted() const { return m_handshakeDone && m_pinned; }
    bool peerPinned() const { return m_pinned; }
    // The 64-byte raw key of the peer's certificate, once the pin check has seen it.
    QByteArray peerPublicKey() const { return m_peerKey; }
    // Nothing more will arrive: the connection closed or the TLS session failed or ended.
    bool isClosed() const;
    // Plaintext written but not yet handed to the network stack.
    qint64 pendingWrite() const;
    // The failure that closed the stream: the TLS layer's own, else the socket's.
    QAbstractSocket::SocketError failure() const;
    QString failureText() const;
    void abort();

    // Called with false after every event, and with true once from the destructor.
    using ProgressHandler = std::function<void(bool streamGone)>;
    void setProgressHandler(ProgressHandler handler) { m_progress = std::move(handler); }

    // Makes a context's handshakes run the pin check of the stream they belong to in place of
    // any certificate evaluation.
    static void installPinCheck(SSL_CTX *context);

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    void onSocketEvent();
    void advance();
    void flushOutgoing();
    void fail(QAbstractSocket::SocketError error, const QString &text);
    bool checkPin(X509 *leaf);
    static int verifyCallback(X509_STORE_CTX *store, void *);

    std::unique_ptr<QTcpSocket> m_socket;
    SSL *m_ssl = nullptr;
    BIO *m_incoming = nullptr;
    BIO *m_outgoing = nullptr;
    TLSPinning m_pinning;
    bool m_started = false;
    bool m_handshakeDone = false;
    bool m_pinned = false;
    bool m_ended = false;
    bool m_failed = false;
    bool m_inEvent = false;
    // Arrived data was left undecrypted because the reader was behind.
    bool m_heldBack = false;
    bool m_eventQueued = false;
    QAbstractSocket::SocketError m_failure = QAbstractSocket::UnknownSocketError;
    QString m_failureText;
    QByteArray m_peerKey;
    QByteArray m_plainIn;
    qsizetype m_plainInOffset = 0;
    QByteArray m_plainOut;
    ProgressHandler m_progress;
};

} // namespace brimly

/*
 * Runs TLS over a QTcpSocket with OpenSSL, passing ciphertext through an incoming and an outgoing
 * memory BIO so the socket stays under Qt's event loop. Socket signals lead to advance, which
 * moves ciphertext into the incoming BIO and drives the handshake. It then encrypts queued
 * plaintext and decrypts into m_plainIn up to a read-ahead limit. Last, flushOutgoing copies
 * OpenSSL's output back to the socket. The pin check runs inside OpenSSL's verification, and the
 * first failure is latched by fail.
 */
#include "sync/TlsStream.h"

#include "sync/OpenSslUtil.h"

#include <QTcpSocket>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>

namespace brimly {

namespace {

// How much decrypted data is held for a reader that does not keep up; beyond it the socket is
// left unread, so the kernel's window pushes back on the peer.
constexpr qsizetype kReadAhead = 64 * 1024;
// This is the size of the stack buffer used for each socket read, each SSL_read and each drain of
// the outgoing BIO. It equals the largest plaintext a TLS record can carry.
constexpr int kChunk = 16 * 1024;

int streamIndex()
{
    // A single slot, allocated once per process and shared by every stream, holds the owning
    // TlsStream in each SSL object.
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

QString tlsErrorText(const char *what)
{
    const QByteArray detail = openssl::lastErrorText();
    return detail.isEmpty() ? QString::fromLatin1(what)
                            : QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLatin1(detail);
}

} // namespace

TlsStream::TlsStream(std::unique_ptr<QTcpSocket> socket, const TLSParameters &parameters, Side side)
    : m_socket(std::move(socket))
    , m_pinning(parameters.pinning())
{
    // The device is opened before set-up can fail, so a failed stream is still an open device that
    // can report its failure. It is unbuffered because decrypted data lives in m_plainIn, which
    // bytesAvailable and readData serve.
    QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    m_ssl = SSL_new(parameters.context(side == Side::server));
    m_incoming = BIO_new(BIO_s_mem());
    m_outgoing = BIO_new(BIO_s_mem());
    // The BIOs are freed here because SSL_set_bio has not yet handed them to m_ssl. Once it has,
    // SSL_free in the destructor releases them, and it also accepts a null m_ssl.
    if (!m_ssl || !m_incoming || !m_outgoing) {
        BIO_free(m_incoming);
        BIO_free(m_outgoing);
        m_incoming = m_outgoing = nullptr;
        fail(QAbstractSocket::SslInternalError, tlsErrorText("TLS set-up failed"));
        return;
    }
    SSL_set_bio(m_ssl, m_incoming, m_outgoing);
    SSL_set_ex_data(m_ssl, streamIndex(), this);

    QTcpSocket *s = m_socket.get();
    QObject::connect(s, &QIODevice::readyRead, this, [this] { onSocketEvent(); });
    QObject::connect(s, &QIODevice::bytesWritten, this, [this] { onSocketEvent(); });
    QObject::connect(s, &QAbstractSocket::stateChanged, this, [this] { onSocketEvent(); });
    QObject::connect(s, &QAbstractSocket::errorOccurred, this, [this] { onSocketEvent(); });
    // The server only answers the client's first flight, so it can be marked started at once. The
    // client is marked started only from the connected handler, which also sets low delay.
    if (side == Side::server) {
        SSL_set_accept_state(m_ssl);
        m_started = true;
        // Two frames go out in a row before the other side answers: without this the second
        // waits for the peer's delayed acknowledgement.
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    } else {
        SSL_set_connect_state(m_ssl);
        QObject::connect(s, &QAbstractSocket::connected, this, [this] {
            m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            m_started = true;
            onSocketEvent();
        });
    }
    onSocketEvent();
}

TlsStream::~TlsStream()
{
    if (m_progress) {
        const ProgressHandler handler = std::move(m_progress);
        handler(true);
    }
    // The socket's last signals must not reach a stream that is going away.
    QObject::disconnect(m_socket.get(), nullptr, this, nullptr);
    m_socket->abort();
    SSL_free(m_ssl);
}

void TlsStream::installPinCheck(SSL_CTX *context)
{
    SSL_CTX_set_cert_verify_callback(context, &TlsStream::verifyCallback, nullptr);
}

int TlsStream::verifyCallback(X509_STORE_CTX *store, void *)
{
    // Finds the SSL object that this verification belongs to, and then its stream. If either is
    // missing, the certificate is refused with an application verification error, which fails the
    // handshake.
    auto *ssl = static_cast<SSL *>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto *stream = ssl ? static_cast<TlsStream *>(SSL_get_ex_data(ssl, streamIndex())) : nullptr;
    if (stream && stream->checkPin(X509_STORE_CTX_get0_cert(store)))
        return 1;
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

bool TlsStream::checkPin(X509 *leaf)
{
    // The key is stored even when it is rejected, so peerPublicKey can report what a refused peer
    // presented. m_pinned is what advance checks once the handshake completes.
    m_peerKey = SyncTransportTrust::leafPublicKeyRawRepresentation(leaf);
    m_pinned = m_pinning.accepts(m_peerKey);
    return m_pinned;
}

bool TlsStream::isClosed() const
{
    if (m_failed || m_ended)
        return true;
    // A disconnected socket still counts as open while ciphertext waits in the socket or in the
    // incoming BIO, since advance may yet decrypt it.
    return m_socket->state() == QAbstractSocket::UnconnectedState && m_socket->bytesAvailable() == 0
        && BIO_ctrl_pending(m_incoming) == 0;
}

qint64 TlsStream::pendingWrite() const
{
    return m_plainOut.size() + m_socket->bytesToWrite();
}

QAbstractSocket::SocketError TlsStream::failure() const
{
    if (m_failed)
        return m_failure;
    if (m_ended)
        return QAbstractSocket::RemoteHostClosedError;
    return m_socket->error();
}

QString TlsStream::failureText() const
{
    return m_failed ? m_failureText : m_socket->errorString();
}

void TlsStream::abort()
{
    m_socket->abort();
}

qint64 TlsStream::bytesAvailable() const
{
    return m_plainIn.size() - m_plainInOffset + QIODevice::bytesAvailable();
}

// Reads from m_plainIn at an offset instead of removing bytes from the front. Example: with 100
// bytes held, two reads of 60 return 60 and then 40. The second read reaches the end, so the
// buffer is cleared and the offset reset to zero.
qint64 TlsStream::readData(char *data, qint64 maxSize)
{
    const qint64 count = std::min<qint64>(maxSize, m_plainIn.size() - m_plainInOffset);
    if (count > 0) {
        std::copy_n(m_plainIn.constData() + m_plainInOffset, count, data);
        m_plainInOffset += count;
        if (m_plainInOffset == m_plainIn.size()) {
            m_plainIn.clear();
            m_plainInOffset = 0;
        }
    }
    // Data held back while the reader was behind is taken in on the next turn of the event
    // loop, which then reports it like any other arrival.
    if (m_heldBack && !m_eventQueued && m_plainIn.size() - m_plainInOffset < kReadAhead) {
        // This flag keeps repeated small reads from queuing more than one resumption.
        m_eventQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_eventQueued = false;
                onSocketEvent();
            },
            Qt::QueuedConnection);
    }
    return count;
}

qint64 TlsStream::writeData(const char *data, qint64 size)
{
    if (m_failed || m_ended)
        return -1;
    m_plainOut.append(data, size);
    // Before the handshake completes, the plaintext only waits; advance encrypts it once the
    // handshake is done. While an event is being handled, advance is not started again from here.
    if (m_handshakeDone && !m_inEvent)
        advance();
    return size;
}

void TlsStream::onSocketEvent()
{
    // Guards against reentry. The progress handler runs after m_inEvent is cleared, so any writes
    // it makes go straight through advance.
    if (m_inEvent)
        return;
    m_inEvent = true;
    advance();
    m_inEvent = false;
    if (m_progress) {
        // A copy: the handler may replace itself.
        const ProgressHandler handler = m_progress;
        handler(false);
    }
}

void TlsStream::advance()
{
    // advance also runs from writeData, outside any event. outer records whether this call set
    // m_inEvent, so only that call clears it.
    const bool outer = !m_inEvent;
    m_inEvent = true;
    m_heldBack = false;
    char buffer[kChunk];
    while (!m_failed && !m_ended) {
        const qsizetype held = m_plainIn.size() - m_plainInOffset;
        // Takes at most one chunk of ciphertext per pass, and none while the reader is kReadAhead
        // behind, so unread data stays in the socket.
        if (held < kReadAhead && m_socket->bytesAvailable() > 0) {
            const qint64 got = m_socket->read(buffer, sizeof buffer);
            if (got > 0)
                BIO_write(m_incoming, buffer, static_cast<int>(got));
        }
        if (!m_started)
            break;
        ERR_clear_error();
        if (!m_handshakeDone) {
            const int result = SSL_do_handshake(m_ssl);
            if (result == 1) {
                m_handshakeDone = true;
                // If the handshake completes but verifyCallback never accepted the peer, the
                // connection is still refused.
                if (!m_pinned) {
                    fail(QAbstractSocket::SslHandshakeFailedError, QStringLiteral("The peer was not checked."));
                    break;
                }
                continue;
            }
            // The handshake needs more ciphertext: loop while the socket has some, otherwise wait
            // for the next socket event. Any other result fails the stream.
            if (SSL_get_error(m_ssl, result) == SSL_ERROR_WANT_READ) {
                if (m_socket->bytesAvailable() > 0)
                    continue;
                break;
            }
            fail(QAbstractSocket::SslHandshakeFailedError, tlsErrorText("The TLS handshake failed"));
            break;
        }
        if (!m_plainOut.isEmpty()) {
            const int written = SSL_write(m_ssl, m_plainOut.constData(), static_cast<int>(m_plainOut.size()));
            if (written <= 0) {
                fail(QAbstractSocket::SslInternalError, tlsErrorText("TLS write failed"));
                break;
            }
            m_plainOut.remove(0, written);
            continue;
        }
        // Example: with 64 KiB waiting for the reader, decryption stops. m_heldBack then lets
        // readData queue a resumption once the reader's backlog drops below that.
        if (held >= kReadAhead) {
            m_heldBack = true;
            break;
        }
        const int read = SSL_read(m_ssl, buffer, sizeof buffer);
        if (read > 0) {
            if (m_plainInOffset > 0 && m_plainInOffset == m_plainIn.size()) {
                m_plainIn.clear();
                m_plainInOffset = 0;
            }
            m_plainIn.append(buffer, read);
            continue;
        }
        const int error = SSL_get_error(m_ssl, read);
        if (error == SSL_ERROR_WANT_READ) {
            if (m_socket->bytesAvailable() > 0)
                continue;
            break;
        }
        if (error == SSL_ERROR_ZERO_RETURN) {
            m_ended = true;
            break;
        }
        // A read failure before the pin check has passed is reported as a handshake failure.
        fail(m_pinned ? QAbstractSocket::SslInternalError : QAbstractSocket::SslHandshakeFailedError,
             tlsErrorText("TLS read failed"));
        break;
    }
    flushOutgoing();
    if (outer)
        m_inEvent = false;
}

void TlsStream::flushOutgoing()
{
    if (!m_outgoing || BIO_ctrl_pending(m_outgoing) == 0)
        return;
    char buffer[kChunk];
    int got = 0;
    // The socket hands it to the kernel on the next turn of the event loop, together with
    // whatever else is written before then: a client's Finished leaves with its first frame.
    while ((got = BIO_read(m_outgoing, buffer, sizeof buffer)) > 0)
        m_socket->write(buffer, got);
}

void TlsStream::fail(QAbstractSocket::SocketError error, const QString &text)
{
    if (m_failed)
        return;
    m_failed = true;
    m_failure = error;
    m_failureText = text;
    ERR_clear_error();
    if (!m_ssl)
        return;
    // The alert explaining the failure goes out before the connection closes.
    flushOutgoing();
    // flush passes the alert to the socket now, and disconnectFromHost closes the connection only
    // after the pending data is written.
    m_socket->flush();
    m_socket->disconnectFromHost();
}

} // namespace brimly

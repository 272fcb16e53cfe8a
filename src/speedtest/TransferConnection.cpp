/*
 * Wraps one connected socket for blocking sends and receives that time out every tick, with an
 * optional OpenSSL client session on top. The constructor sets the send and receive timeouts.
 * startTLS, when called, creates the context and session, which send, receive and discard then use
 * instead of the raw socket. Each transfer call's result is folded by socketResult or tlsResult
 * into one of four values: a byte count, 0 for an orderly close while reading, kIdle for a tick
 * with nothing moved, or -1 with text stored for error(). The destructor frees the session and
 * context but leaves the descriptor open.
 */
#include "speedtest/TransferConnection.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brimly {

namespace {

// What TLS decrypts ahead in one read from the socket: a few records per wake-up.
constexpr int kTLSReadAhead = 64 * 1024;

// Peeks at the newest queued OpenSSL error without removing it; callers clear the queue before
// each call so that a stale error is not reported.
QString lastTLSError()
{
    const unsigned long code = ERR_peek_last_error();
    const char *reason = code ? ERR_reason_error_string(code) : nullptr;
    return reason ? QString::fromLatin1(reason) : QStringLiteral("unknown error");
}

// A host that parses as IPv4 or IPv6 text is checked as an IP address; the buffer is sized for the
// larger IPv6 form.
bool isAddressLiteral(const QByteArray &host)
{
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.constData(), address) == 1 || inet_pton(AF_INET6, host.constData(), address) == 1;
}

} // namespace

TransferConnection::TransferConnection(int socket)
    : m_socket(socket)
{
    // A 50 ms timeout in both directions makes a blocking call return with EAGAIN after one tick,
    // which socketResult maps to kIdle.
    const timeval tick {0, kTickMillis * 1000};
    ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
    ::setsockopt(m_socket, SOL_SOCKET, SO_SNDTIMEO, &tick, sizeof tick);
}

TransferConnection::~TransferConnection()
{
    SSL_free(m_ssl);
    SSL_CTX_free(m_context);
}

bool TransferConnection::startTLS(const QByteArray &host, const std::atomic<bool> &stop)
{
    ERR_clear_error();
    m_context = SSL_CTX_new(TLS_client_method());
    if (!m_context) {
        m_error = QStringLiteral("SSL handshake failed: %1").arg(lastTLSError());
        return false;
    }
    SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
    // With no callback, the handshake fails on a certificate that does not verify; the reason is
    // then read from the verify result below.
    SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_set_default_verify_paths(m_context) != 1) {
        m_error = QStringLiteral("SSL handshake failed: the system's trusted certificates cannot be read");
        return false;
    }
    // The body's own framing says where it ends; a server that closes without a TLS goodbye
    // is judged by that, as over plain TCP.
    SSL_CTX_set_options(m_context, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_read_ahead(m_context, 1);
    SSL_CTX_set_default_read_buffer_len(m_context, kTLSReadAhead);

    m_ssl = SSL_new(m_context);
    if (!m_ssl || SSL_set_fd(m_ssl, m_socket) != 1) {
        m_error = QStringLiteral("SSL handshake failed: %1").arg(lastTLSError());
        return false;
    }
    static const unsigned char kALPN[] = "\x08http/1.1";
    // The literal's trailing null is left out of the length passed to OpenSSL.
    SSL_set_alpn_protos(m_ssl, kALPN, sizeof kALPN - 1);
    bool named = false;
    if (isAddressLiteral(host)) {
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), host.constData()) == 1;
    } else {
        // Wildcards that cover only part of a label are refused. SNI and the name to check are set
        // together, and if either fails the handshake does not start.
        X509_VERIFY_PARAM_set_hostflags(SSL_get0_param(m_ssl), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        named = SSL_set_tlsext_host_name(m_ssl, host.constData()) == 1 && SSL_set1_host(m_ssl, host.constData()) == 1;
    }
    if (!named) {
        m_error = QStringLiteral("SSL handshake failed: %1").arg(lastTLSError());
        return false;
    }

    // Because of the socket timeouts, SSL_connect returns WANT_READ or WANT_WRITE after each
    // silent tick. The loop retries until the handshake is done or has failed, or until stop is
    // set, so a stop is seen within one tick.
    for (;;) {
        ERR_clear_error();
        const int result = SSL_connect(m_ssl);
        if (result == 1)
            return true;
        const int code = SSL_get_error(m_ssl, result);
        // Saved right after the failing call so that the later calls cannot overwrite it.
        const int savedErrno = errno;
        if (stop.load())
            return false;
        if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE)
            continue;
        // Checked first so that a rejected certificate is reported by its verify reason rather
        // than by the generic error text.
        const long verify = SSL_get_verify_result(m_ssl);
        if (verify != X509_V_OK)
            m_error = QStringLiteral("SSL handshake failed: %1").arg(QString::fromLatin1(X509_verify_cert_error_string(verify)));
        else if (code == SSL_ERROR_SYSCALL)
            m_error = QStringLiteral("SSL handshake failed: %1")
                          .arg(savedErrno ? qt_error_string(savedErrno) : QStringLiteral("the connection closed"));
        else
            m_error = QStringLiteral("SSL handshake failed: %1").arg(lastTLSError());
        return false;
    }
}

qint64 TransferConnection::send(const char *data, qint64 size)
{
    if (m_ssl) {
        ERR_clear_error();
        // SSL_read and SSL_write take an int count, so a request over INT_MAX bytes is capped and
        // the caller sees a short count.
        return tlsResult(SSL_write(m_ssl, data, int(std::min<qint64>(size, INT_MAX))), false);
    }
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE that
    // would end the process.
    return socketResult(::send(m_socket, data, size_t(size), MSG_NOSIGNAL), false);
}

qint64 TransferConnection::receive(char *buffer, qint64 size)
{
    if (m_ssl) {
        ERR_clear_error();
        return tlsResult(SSL_read(m_ssl, buffer, int(std::min<qint64>(size, INT_MAX))), true);
    }
    return socketResult(::recv(m_socket, buffer, size_t(size), 0), true);
}

qint64 TransferConnection::discard(qint64 size, char *buffer, qint64 bufferSize)
{
    if (m_ssl)
        return receive(buffer, std::min(size, bufferSize));
    // TCP drops what MSG_TRUNC asks for without copying it anywhere.
    return socketResult(::recv(m_socket, nullptr, size_t(std::min<qint64>(size, INT_MAX)), MSG_TRUNC), true);
}

// A waiting recv returns only once this many bytes are queued, unless the tick's timeout ends the
// wait first; this means fewer wake-ups per megabyte.
void TransferConnection::setReceiveBatch(int bytes)
{
    ::setsockopt(m_socket, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes);
}

// A zero from recv is the peer's orderly close and is passed through, while a zero from send
// counts as idle. EAGAIN or EWOULDBLOCK from the tick's timeout, and EINTR, are idle too, so the
// caller simply calls again.
qint64 TransferConnection::socketResult(qint64 result, bool reading)
{
    if (result > 0 || (result == 0 && reading))
        return result;
    if (result == 0)
        return kIdle;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return kIdle;
    m_error = qt_error_string(errno);
    return -1;
}

qint64 TransferConnection::tlsResult(int result, bool reading)
{
    if (result > 0)
        return result;
    // Saved before SSL_get_error in case that call changes errno.
    const int savedErrno = errno;
    switch (SSL_get_error(m_ssl, result)) {
    // While reading, a TLS close and a bare close with errno 0 both end the body with 0, which
    // matches the unexpected-EOF option set in startTLS; while sending, either one is a failure.
    case SSL_ERROR_ZERO_RETURN:
        if (reading)
            return 0;
        m_error = QStringLiteral("Connection closed");
        return -1;
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
        return kIdle;
    case SSL_ERROR_SYSCALL:
        if (savedErrno == 0 && reading)
            return 0;
        m_error = savedErrno ? qt_error_string(savedErrno) : QStringLiteral("Connection closed");
        return -1;
    default:
        m_error = QStringLiteral("TLS error: %1").arg(lastTLSError());
        return -1;
    }
}

} // namespace brimly

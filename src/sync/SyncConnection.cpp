/*
 * Turns one TLS stream into a framed message channel. connect opens a client socket and waits for
 * the handshake; waitForHandshake does the same wait for a connection built from a stream that
 * already exists. Every wait is a SocketWait with its own time-out, and its three outcomes map to
 * errors in the same way throughout. A time-out aborts the stream and becomes connectionFailed,
 * and a closed stream goes through throwClosed. The admission ticket given at construction is held
 * until the first complete frame arrives or cancel runs.
 */
#include "sync/SyncConnection.h"

#include "sync/SocketWait.h"
#include "sync/SyncTransportError.h"
#include "sync/TLSPinning.h"
#include "sync/TlsStream.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>

namespace brimly {

namespace {

// Bounds what the socket buffers ahead of the TLS layer.
constexpr qint64 kSocketReadBuffer = 64 * 1024;

std::chrono::milliseconds toMilliseconds(SyncConnection::Seconds timeout)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(timeout);
}

// Marked noreturn, so callers need no return statement after it.
[[noreturn]] void fail(SyncTransportError::Kind kind)
{
    throw SyncTransportError(kind);
}

} // namespace

// The ticket is held only for its lifetime. Resetting it runs its deleter if this connection is
// the last owner.
SyncConnection::SyncConnection(std::unique_ptr<TlsStream> stream, std::shared_ptr<void> admissionTicket)
    : m_stream(std::move(stream))
    , m_admissionTicket(std::move(admissionTicket))
{
}

SyncConnection::~SyncConnection() = default;

QCoro::Task<std::unique_ptr<SyncConnection>> SyncConnection::connect(QString host, quint16 port, TLSIdentity identity,
                                                                     TLSPinning pinning, Seconds timeout,
                                                                     QHostAddress localAddress)
{
    // Port 0 cannot be connected to, so it fails before any socket is created.
    if (port == 0)
        fail(SyncTransportError::Kind::connectionFailed);
    const TLSParameters parameters = makeTLSParameters(identity, pinning);
    auto socket = std::make_unique<QTcpSocket>();
    // Peers are on the local network and pinned end to end: a proxy has no place here, and
    // asking the system for one costs more than the handshake.
    socket->setProxy(QNetworkProxy::NoProxy);
    socket->setReadBufferSize(kSocketReadBuffer);
    // A null or Any address leaves the choice of interface to the system. Otherwise the socket
    // binds there, with port 0 letting the system pick the local port. A failed bind counts as a
    // failed connection.
    if (!localAddress.isNull() && localAddress != QHostAddress::Any && !socket->bind(localAddress, 0))
        fail(SyncTransportError::Kind::connectionFailed);
    // These raw pointers stay valid after the moves, because the stream owns the socket and the
    // coroutine holds the stream until it returns.
    QTcpSocket *s = socket.get();
    auto stream = std::make_unique<TlsStream>(std::move(socket), parameters, TlsStream::Side::client);
    TlsStream *t = stream.get();
    s->connectToHost(host, port);
    SocketWait handshake(t, [t] { return t->isEncrypted(); }, toMilliseconds(timeout));
    const auto outcome = co_await handshake;
    // A closed stream and a time-out both abort and report connectionFailed, so a refused
    // connection and a stalled handshake look the same to the caller.
    if (outcome != SocketWait::Outcome::ready) {
        t->abort();
        fail(SyncTransportError::Kind::connectionFailed);
    }
    co_return std::make_unique<SyncConnection>(std::move(stream));
}

QCoro::Task<void> SyncConnection::waitForHandshake(Seconds timeout)
{
    TlsStream *t = m_stream.get();
    SocketWait handshake(t, [t] { return t->isEncrypted(); }, toMilliseconds(timeout));
    const auto outcome = co_await handshake;
    if (outcome == SocketWait::Outcome::timedOut)
        throwTimedOut();
    if (outcome == SocketWait::Outcome::closed)
        throwClosed();
}

QCoro::Task<void> SyncConnection::send(QByteArray payload, Seconds timeout)
{
    return send(QList<QByteArray> {std::move(payload)}, timeout);
}

QCoro::Task<void> SyncConnection::send(QList<QByteArray> payloads, Seconds timeout)
{
    TlsStream *t = m_stream.get();
    // The check happens before anything is written, so nothing is queued on a stream that is no
    // longer connected.
    if (t->isClosed() || t->socket().state() != QAbstractSocket::ConnectedState)
        throwClosed();
    QByteArray frames;
    for (const QByteArray &payload : payloads)
        frames += SyncFraming::frame(payload);
    t->write(frames);
    // All frames go out in one write under one deadline. Example: three payloads share a single
    // time-out, not three.
    SocketWait sent(t, [t] { return t->pendingWrite() == 0; }, toMilliseconds(timeout));
    const auto outcome = co_await sent;
    if (outcome == SocketWait::Outcome::timedOut)
        throwTimedOut();
    if (outcome == SocketWait::Outcome::closed)
        throwClosed();
}

QCoro::Task<QByteArray> SyncConnection::receiveFrame(Seconds timeout)
{
    TlsStream *t = m_stream.get();
    SyncFrameReader reader;
    // The header and the payload each get the whole time-out.
    for (const auto phase : {SyncFrameReader::Status::needHeader, SyncFrameReader::Status::needPayload}) {
        if (reader.status() != phase)
            continue;
        // readFrom runs again on each progress event, and the wait ends once the reader leaves the
        // current phase.
        SocketWait arrived(t, [t, &reader, phase] { return reader.readFrom(*t) != phase; }, toMilliseconds(timeout));
        const auto outcome = co_await arrived;
        if (outcome == SocketWait::Outcome::timedOut)
            throwTimedOut();
        if (outcome == SocketWait::Outcome::closed)
            throwClosed();
        // frameTooLarge can appear as soon as the header is read, and it ends the receive before
        // any wait for the payload.
        if (reader.status() == SyncFrameReader::Status::frameTooLarge)
            fail(SyncTransportError::Kind::frameTooLarge);
    }
    // A first complete frame over a pinned handshake: the peer no longer holds a slot of the
    // listener's unauthenticated connections.
    m_admissionTicket.reset();
    co_return reader.takePayload();
}

QCoro::Task<QByteArray> SyncConnection::receiveExactly(qint64 count, Seconds timeout)
{
    if (count < 1)
        co_return QByteArray();
    TlsStream *t = m_stream.get();
    QByteArray buffer;
    buffer.reserve(count);
    // Each read asks only for the bytes still missing, so later data stays in the stream. Example:
    // if count is 10 and 4 bytes are buffered, the first read takes 4 and the next asks for 6.
    SocketWait arrived(
        t,
        [t, &buffer, count] {
            buffer += t->read(count - buffer.size());
            return buffer.size() == count;
        },
        toMilliseconds(timeout));
    const auto outcome = co_await arrived;
    if (outcome == SocketWait::Outcome::timedOut)
        throwTimedOut();
    if (outcome == SocketWait::Outcome::closed)
        throwClosed();
    co_return buffer;
}

void SyncConnection::throwClosed() const
{
    // A peer that closed an established connection is connectionClosed; anything the network
    // stack reports as a failure (a reset, a TLS alert, a failed handshake) is passed through.
    const QAbstractSocket::SocketError error = m_stream->failure();
    // Only a pinned peer counts as established, so a close after that point is an orderly
    // connectionClosed. Before that, an unknown error gets a fixed handshake message, and any
    // other error carries the stream's own failure text.
    const bool wasEstablished = m_stream->peerPinned();
    if (wasEstablished
        && (error == QAbstractSocket::RemoteHostClosedError || error == QAbstractSocket::UnknownSocketError))
        fail(SyncTransportError::Kind::connectionClosed);
    if (error == QAbstractSocket::UnknownSocketError)
        throw SyncSocketError(error, QStringLiteral("The connection was closed before the TLS handshake completed."));
    throw SyncSocketError(error, m_stream->failureText());
}

void SyncConnection::throwTimedOut()
{
    // The stream is aborted before throwing, so a timed-out connection is not left open.
    m_stream->abort();
    fail(SyncTransportError::Kind::connectionFailed);
}

std::optional<QString> SyncConnection::remoteHost() const
{
    // The numeric address is preferred, then the peer name; nullopt is returned when neither is
    // known.
    const QHostAddress address = m_stream->socket().peerAddress();
    if (!address.isNull())
        return hostText(address);
    const QString name = m_stream->socket().peerName();
    if (!name.isEmpty())
        return name;
    return std::nullopt;
}

QString SyncConnection::hostText(const QHostAddress &address)
{
    bool isIPv4 = false;
    const quint32 v4 = address.toIPv4Address(&isIPv4);
    if (isIPv4)
        return QHostAddress(v4).toString();
    QString text = address.toString();
    const qsizetype zone = text.indexOf(QLatin1Char('%'));
    return zone < 0 ? text : text.left(zone);
}

QByteArray SyncConnection::peerPublicKeyRawRepresentation() const
{
    // The key is empty before the handshake completes, so a comparison against a stored key cannot
    // match.
    return m_stream->isEncrypted() ? m_stream->peerPublicKey() : QByteArray();
}

void SyncConnection::cancel()
{
    // Releases the ticket at once, without waiting for a frame.
    m_stream->abort();
    m_admissionTicket.reset();
}

} // namespace brimly

#include "sync/SyncConnection.h"

#include "sync/SocketWait.h"
#include "sync/SyncTransportError.h"
#include "sync/TLSPinning.h"

#include <QHostAddress>
#include <QSslSocket>

namespace brimly {

namespace {

// Bounds what the socket buffers ahead of the frame reader.
constexpr qint64 kSocketReadBuffer = 64 * 1024;

std::chrono::milliseconds toMilliseconds(SyncConnection::Seconds timeout)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(timeout);
}

[[noreturn]] void fail(SyncTransportError::Kind kind)
{
    throw SyncTransportError(kind);
}

} // namespace

SyncConnection::SyncConnection(std::unique_ptr<QSslSocket> socket, std::shared_ptr<void> admissionTicket)
    : m_socket(std::move(socket))
    , m_admissionTicket(std::move(admissionTicket))
{
    m_socket->setReadBufferSize(kSocketReadBuffer);
    // An exchange sends two frames in a row before it reads: without this the second waits
    // for the peer's delayed acknowledgement.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

SyncConnection::~SyncConnection() = default;

QCoro::Task<std::unique_ptr<SyncConnection>> SyncConnection::connect(QString host, quint16 port, TLSIdentity identity,
                                                                     TLSPinning pinning, Seconds timeout,
                                                                     QHostAddress localAddress)
{
    if (port == 0)
        fail(SyncTransportError::Kind::connectionFailed);
    const TLSParameters parameters = makeTLSParameters(identity, pinning);
    auto socket = std::make_unique<QSslSocket>();
    if (!localAddress.isNull() && localAddress != QHostAddress::Any && !socket->bind(localAddress, 0))
        fail(SyncTransportError::Kind::connectionFailed);
    parameters.applyTo(*socket, QSslSocket::SslClientMode);
    socket->setReadBufferSize(kSocketReadBuffer);
    QSslSocket *s = socket.get();
    s->connectToHostEncrypted(host, port);
    const auto outcome = co_await SocketWait(
        s,
        [s] {
            return s->state() == QAbstractSocket::ConnectedState && s->isEncrypted() && TLSParameters::peerPinned(*s);
        },
        toMilliseconds(timeout));
    if (outcome != SocketWait::Outcome::ready) {
        s->abort();
        fail(SyncTransportError::Kind::connectionFailed);
    }
    co_return std::make_unique<SyncConnection>(std::move(socket));
}

QCoro::Task<void> SyncConnection::waitForHandshake(Seconds timeout)
{
    QSslSocket *s = m_socket.get();
    const auto outcome = co_await SocketWait(
        s, [s] { return s->isEncrypted() && TLSParameters::peerPinned(*s); }, toMilliseconds(timeout));
    if (outcome == SocketWait::Outcome::timedOut)
        throwTimedOut();
    if (outcome == SocketWait::Outcome::closed)
        throwClosed();
}

QCoro::Task<void> SyncConnection::send(QByteArray payload, Seconds timeout)
{
    QSslSocket *s = m_socket.get();
    if (s->state() != QAbstractSocket::ConnectedState)
        throwClosed();
    s->write(SyncFraming::frame(payload));
    const auto outcome = co_await SocketWait(
        s, [s] { return s->bytesToWrite() == 0 && s->encryptedBytesToWrite() == 0; }, toMilliseconds(timeout));
    if (outcome == SocketWait::Outcome::timedOut)
        throwTimedOut();
    if (outcome == SocketWait::Outcome::closed)
        throwClosed();
}

QCoro::Task<QByteArray> SyncConnection::receiveFrame(Seconds timeout)
{
    QSslSocket *s = m_socket.get();
    SyncFrameReader reader;
    auto readerPast = [s, &reader](SyncFrameReader::Status phase) {
        return [s, &reader, phase] { return reader.readFrom(*s) != phase; };
    };
    // The header and the payload each get the whole time-out.
    for (const auto phase : {SyncFrameReader::Status::needHeader, SyncFrameReader::Status::needPayload}) {
        if (reader.status() != phase)
            continue;
        const auto outcome = co_await SocketWait(s, readerPast(phase), toMilliseconds(timeout));
        if (outcome == SocketWait::Outcome::timedOut)
            throwTimedOut();
        if (outcome == SocketWait::Outcome::closed)
            throwClosed();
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
    QSslSocket *s = m_socket.get();
    QByteArray buffer;
    buffer.reserve(count);
    const auto outcome = co_await SocketWait(
        s,
        [s, &buffer, count] {
            buffer += s->read(count - buffer.size());
            return buffer.size() == count;
        },
        toMilliseconds(timeout));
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
    const QAbstractSocket::SocketError error = m_socket->error();
    const bool wasEstablished = TLSParameters::peerPinned(*m_socket);
    if (wasEstablished
        && (error == QAbstractSocket::RemoteHostClosedError || error == QAbstractSocket::UnknownSocketError))
        fail(SyncTransportError::Kind::connectionClosed);
    if (error == QAbstractSocket::UnknownSocketError)
        throw SyncSocketError(error, QStringLiteral("The connection was closed before the TLS handshake completed."));
    throw SyncSocketError(error, m_socket->errorString());
}

void SyncConnection::throwTimedOut()
{
    m_socket->abort();
    fail(SyncTransportError::Kind::connectionFailed);
}

std::optional<QString> SyncConnection::remoteHost() const
{
    const QHostAddress address = m_socket->peerAddress();
    if (!address.isNull())
        return hostText(address);
    const QString name = m_socket->peerName();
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
    if (!m_socket->isEncrypted())
        return {};
    return SyncTransportTrust::leafPublicKeyRawRepresentation(m_socket->peerCertificate());
}

void SyncConnection::cancel()
{
    m_socket->abort();
    m_admissionTicket.reset();
}

} // namespace brimly

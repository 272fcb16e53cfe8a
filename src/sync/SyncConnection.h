#pragma once

#include "sync/SyncFraming.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace brimly {

class TLSIdentity;
class TLSPinning;
class TlsStream;

// One TLS 1.3 connection to a peer carrying frames. Every operation is one co_await with its
// own time-out and exactly one outcome; failures are thrown as SyncTransportError, or as
// SyncSocketError for errors of the network stack itself. A time-out cancels the connection.
// One receive at a time; callers alternate send and receive.
class SyncConnection {
public:
    using Seconds = std::chrono::duration<double>;

    ~SyncConnection();
    SyncConnection(const SyncConnection &) = delete;
    SyncConnection &operator=(const SyncConnection &) = delete;

    // Connects to host (name or numeric address) and completes the handshake, including the
    // pin check. Port 0, a time-out, a refused connection and a failed handshake all give
    // connectionFailed; an unusable identity gives tlsSetupFailed. A localAddress other than
    // null or Any is bound as the source address first.
    static QCoro::Task<std::unique_ptr<SyncConnection>> connect(QString host, quint16 port, TLSIdentity identity,
                                                                TLSPinning pinning, Seconds timeout,
                                                                QHostAddress localAddress = QHostAddress());

    // Done once the TLS handshake, pin check included, has completed (the listener hands
    // connections over before that). Fails like a receive.
    QCoro::Task<void> waitForHandshake(Seconds timeout);

    // Sends the payload as one frame; done when the network stack has taken all of it.
    QCoro::Task<void> send(QByteArray payload, Seconds timeout);
    // Sends each payload as a frame of its own, in order, in one write: frames that always go
    // out back to back then share their packets.
    QCoro::Task<void> send(QList<QByteArray> payloads, Seconds timeout);
    // Receives one frame. The header and the payload each have the full time-out; a length
    // above the limit fails with frameTooLarge before any payload byte is read.
    QCoro::Task<QByteArray> receiveFrame(Seconds timeout);
    // Exactly count bytes (none at once for a count below 1).
    QCoro::Task<QByteArray> receiveExactly(qint64 count, Seconds timeout);

    // The peer's numeric address (IPv6 without its zone) or the configured host; nothing when
    // neither is known.
    std::optional<QString> remoteHost() const;
    // An address as remoteHost() shows it: IPv4 (also IPv4-mapped IPv6) as dotted text, IPv6
    // up to the "%" of its zone.
    static QString hostText(const QHostAddress &address);
    // The 64-byte raw public key of the certificate the peer presented in the handshake;
    // empty before the handshake has completed.
    QByteArray peerPublicKeyRawRepresentation() const;
    // Closes the connection at once; pending operations fail.
    void cancel();

    // Takes over a stream whose TLS handshake has been started (the listener's side). The
    // listener's admission ticket is held until the first frame arrives or the connection is
    // cancelled or destroyed, so an unauthenticated connection keeps its slot until then.
    explicit SyncConnection(std::unique_ptr<TlsStream> stream, std::shared_ptr<void> admissionTicket = {});

private:
    [[noreturn]] void throwClosed() const;
    [[noreturn]] void throwTimedOut();

    std::unique_ptr<TlsStream> m_stream;
    std::shared_ptr<void> m_admissionTicket;
};

} // namespace brimly

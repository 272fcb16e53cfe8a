#pragma once

#include "sync/SyncConnection.h"
#include "sync/TLSPinning.h"

#include <QHostAddress>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTcpServer;
class QTimer;

namespace brimly {

// Accepts incoming sync connections. Each accepted socket starts its TLS handshake (with the
// pin check) and is handed to onNewConnection at once; a failed handshake surfaces as the
// first receive's error on that connection.
//
// Connections that have not yet both completed the handshake and delivered a first frame are
// limited in number, and one still in its handshake after the handshake time-out is closed, so
// idle or half-open sockets can neither exhaust descriptors nor keep a real peer out for long.
class SyncListener {
public:
    SyncListener();
    ~SyncListener();
    SyncListener(const SyncListener &) = delete;
    SyncListener &operator=(const SyncListener &) = delete;

    // Called once for every accepted connection. A connection arriving while none is set is
    // closed.
    std::function<void(std::unique_ptr<SyncConnection>)> onNewConnection;

    // The address to listen on; every local address unless changed (tests keep to loopback).
    void setListenAddress(const QHostAddress &address) { m_address = address; }

    static constexpr int kDefaultPendingConnectionLimit = 32;
    static constexpr std::chrono::milliseconds kDefaultHandshakeTimeout {10000};
    // How many unauthenticated connections may be open at once. Beyond that, the oldest one
    // still in its handshake is closed to make room; when every slot is past its handshake
    // (waiting for a first frame) the new socket is closed at once instead.
    void setPendingConnectionLimit(int limit);
    // How long an accepted connection may take to finish its TLS handshake.
    void setHandshakeTimeout(std::chrono::milliseconds timeout);
    // Unauthenticated connections currently holding a slot.
    int pendingConnectionCount();

    // Listens on fixedPort, or on a port the system chooses when there is none or it is 0, and
    // returns the port. Throws SyncTransportError(tlsSetupFailed) for an unusable identity and
    // SyncSocketError when the port cannot be bound.
    quint16 start(const TLSIdentity &identity, const TLSPinning &pinning, std::optional<quint16> fixedPort);
    // Stops accepting; connections already handed over are not affected.
    void stop();
    bool isListening() const { return m_server != nullptr; }

private:
    struct Admission;

    void accept(qintptr socketDescriptor);

    std::unique_ptr<Admission> m_admission;
    std::unique_ptr<QTcpServer> m_server;
    std::optional<TLSParameters> m_parameters;
    QHostAddress m_address = QHostAddress::Any;
};

} // namespace brimly

#pragma once

#include "sync/SyncConnection.h"
#include "sync/TLSPinning.h"

#include <QHostAddress>

#include <functional>
#include <memory>
#include <optional>

class QTcpServer;

namespace brimly {

// Accepts incoming sync connections. Each accepted socket starts its TLS handshake (with the
// pin check) and is handed to onNewConnection at once; a failed handshake surfaces as the
// first receive's error on that connection.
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

    // Listens on fixedPort, or on a port the system chooses when there is none or it is 0, and
    // returns the port. Throws SyncTransportError(tlsSetupFailed) for an unusable identity and
    // SyncSocketError when the port cannot be bound.
    quint16 start(const TLSIdentity &identity, const TLSPinning &pinning, std::optional<quint16> fixedPort);
    // Stops accepting; connections already handed over are not affected.
    void stop();
    bool isListening() const { return m_server != nullptr; }

private:
    void accept(qintptr socketDescriptor);

    std::unique_ptr<QTcpServer> m_server;
    std::optional<TLSParameters> m_parameters;
    QHostAddress m_address = QHostAddress::Any;
};

} // namespace brimly

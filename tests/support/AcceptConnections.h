#pragma once

#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace brimly::test {

// Takes every pending connection of a scripted test server. Each gets a state of its own that
// lives as long as its socket, and the owner's reader and writer are called as bytes arrive
// and leave; bytes that came before the connection was taken are read at once.
template<typename Connection, typename Owner>
void acceptConnections(QTcpServer &server, Owner *owner, void (Owner::*onReadable)(Connection *),
                       void (Owner::*pump)(Connection *))
{
    while (QTcpSocket *socket = server.nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        Connection *c = connection.get();
        QObject::connect(socket, &QTcpSocket::readyRead, owner, [owner, onReadable, c] { (owner->*onReadable)(c); });
        QObject::connect(socket, &QTcpSocket::bytesWritten, owner, [owner, pump, c] { (owner->*pump)(c); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QObject::destroyed, owner, [connection] {});
        if (socket->bytesAvailable() > 0)
            (owner->*onReadable)(c);
    }
}

} // namespace brimly::test

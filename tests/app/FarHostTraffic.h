#pragma once

#include "support/NetworkSandbox.h"

#include <QByteArray>
#include <QTcpSocket>

namespace brimly::test {

// Fetches bytes from the fake router host's data port on the far side of the link; the
// host also counts otherDeviceBytes as traffic of another device. Returns the bytes received,
// or -1 when the host cannot be reached.
inline qint64 fetchFromFarHost(quint16 dataPort, qint64 bytes, qint64 otherDeviceBytes = 0)
{
    QTcpSocket socket;
    socket.connectToHost(NetworkSandbox::farAddress(), dataPort);
    if (!socket.waitForConnected(5000))
        return -1;
    socket.write(QByteArray::number(bytes) + ' ' + QByteArray::number(otherDeviceBytes) + '\n');
    qint64 received = 0;
    while (socket.state() == QAbstractSocket::ConnectedState || socket.bytesAvailable() > 0) {
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(5000))
            break;
        received += socket.readAll().size();
    }
    return received;
}

} // namespace brimly::test

/*
 * Maps each transport error kind to its user-visible text and stores that text as UTF-8, so what()
 * can return a lasting pointer. SyncSocketError keeps the network stack's own message unchanged.
 */
#include "sync/SyncTransportError.h"

namespace brimly {

SyncTransportError::SyncTransportError(Kind kind)
    : m_kind(kind)
    , m_what(describe(kind).toStdString())
{
}

QString SyncTransportError::describe(Kind kind)
{
    // Every Kind has a case; the empty return is reached only for a value outside the enum.
    switch (kind) {
    case Kind::connectionFailed:
        return QStringLiteral("Couldn't connect to the peer.");
    case Kind::connectionClosed:
        return QStringLiteral("The connection closed unexpectedly.");
    case Kind::frameTooLarge:
        return QStringLiteral("The peer sent an unexpectedly large message.");
    case Kind::invalidFrame:
        return QStringLiteral("Received malformed data from the peer.");
    case Kind::listenerFailed:
        return QStringLiteral("Couldn't start listening for connections.");
    case Kind::tlsSetupFailed:
        return QStringLiteral("Couldn't set up an encrypted connection.");
    }
    return {};
}

SyncSocketError::SyncSocketError(QAbstractSocket::SocketError error, const QString &message)
    : m_error(error)
    , m_message(message)
    , m_what(message.toStdString())
{
}

} // namespace brimly

#pragma once

#include <QAbstractSocket>
#include <QString>

#include <exception>
#include <string>

namespace brimly {

// Transport failures with their user-visible texts. A time-out is connectionFailed.
class SyncTransportError : public std::exception {
public:
    enum class Kind { connectionFailed, connectionClosed, frameTooLarge, invalidFrame, listenerFailed, tlsSetupFailed };

    explicit SyncTransportError(Kind kind);

    Kind kind() const { return m_kind; }
    QString description() const { return describe(m_kind); }
    const char *what() const noexcept override { return m_what.c_str(); }

    static QString describe(Kind kind);

private:
    Kind m_kind;
    std::string m_what;
};

// An error reported by the network stack itself (a reset, a failed TLS handshake), passed
// through unchanged rather than mapped to a SyncTransportError.
class SyncSocketError : public std::exception {
public:
    SyncSocketError(QAbstractSocket::SocketError error, const QString &message);

    QAbstractSocket::SocketError error() const { return m_error; }
    QString description() const { return m_message; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QAbstractSocket::SocketError m_error;
    QString m_message;
    std::string m_what;
};

} // namespace brimly

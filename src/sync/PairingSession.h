#pragma once
#include "sync/TrustedPeer.h"
#include "sync/DeviceIdentity.h"
#include <QByteArray>
#include <QString>
#include <QCoroTask>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace brimly {

class SyncConnection;

// Pairing failures with the texts the pairing screens show.
class PairingError : public std::exception {
public:
    enum class Kind { confirmationTagMismatch, rejectedByUser, malformedMessage };
    explicit PairingError(Kind kind);
    Kind kind() const { return m_kind; }
    QString description() const { return describe(m_kind); }
    const char *what() const noexcept override { return m_what.c_str(); }
    static QString describe(Kind kind);

private:
    Kind m_kind;
    std::string m_what;
};

// A pairing message body that is not the JSON object expected: kept apart from PairingError,
// as the decoder's own failure.
class PairingDecodingError : public std::exception {
public:
    QString description() const;
    const char *what() const noexcept override { return "The pairing message could not be decoded."; }
};

// This device as pairing presents it.
struct PairingLocalIdentity {
    DeviceIdentity identity;
    QByteArray tlsPublicKeyRawRepresentation;
    QString deviceName;
    QString platform;
};

// The three-message pairing exchange over one connection, in both roles. Stateless: it never
// listens, connects, stores or closes a connection on success.
namespace PairingSession {

using ApprovalCallback = std::function<QCoro::Task<bool>(QString deviceName, QString platform)>;

// Showing device. Sends a fresh salt, checks the request's tag against code, asks approve and
// answers with this device's identity. The request's TLS key must be the key of the
// certificate the joining device presented on this connection, or it is a tag mismatch.
QCoro::Task<TrustedPeer> acceptIncoming(SyncConnection &connection, QString pairingCode, PairingLocalIdentity local,
                                        ApprovalCallback onIncomingRequest);

// Joining device. The accept must come from initiatorDeviceId and carry the TLS key of the
// certificate the showing device presented on this connection.
QCoro::Task<TrustedPeer> initiateOutgoing(SyncConnection &connection, QString pairingCode, QString initiatorDeviceId,
                                          PairingLocalIdentity local);

// count bytes, each the lowest byte of an 8-byte draw from the system's secure source.
QByteArray randomBytes(int count);

// Six characters drawn uniformly from "23456789ABCDEFGHJKMNPQRSTUVWXYZ" without modulo bias.
QString generatePairingCode();

// Whether text is a pairing code: six characters of that alphabet, in either letter case.
bool isPairingCode(const QString &text);

} // namespace PairingSession

// "brimly-pair://<device id>@<IPv4>:<port>?code=<code>", the text a QR code carries.
struct PairingPayload {
    QString deviceId;
    QString host;
    quint16 port = 0;
    QString code;

    QString toString() const;
    // Strict: the scheme, a lower-case UUID device id (the form every device sends), a dotted
    // IPv4 address, a port from 1 to 65535 and a six-character code from the pairing alphabet
    // (any letter case). Nothing otherwise.
    static std::optional<PairingPayload> parse(const QString &text);
    bool operator==(const PairingPayload &) const = default;
};

} // namespace brimly

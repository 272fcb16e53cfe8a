#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace brimly {

// The body of one discovery datagram: who the sender is and on which TCP port it accepts
// the connection the beacon invites.
struct DiscoveryBeaconPayload {
    QString deviceId;
    QString deviceName;
    QString platform;
    quint16 pairingPort = 0;

    bool operator==(const DiscoveryBeaconPayload &) const = default;

    // Compact JSON.
    QByteArray encode() const;
    // Strict like every sync message: all four keys, the port within 16 bits; extra keys ignored.
    static std::optional<DiscoveryBeaconPayload> decode(const QByteArray &bytes);
};

// A device seen in pairing beacons, with the address its beacon came from.
struct DiscoveredPeer {
    QString deviceId;
    QString deviceName;
    QString platform;
    QString host;
    quint16 pairingPort = 0;

    const QString &id() const { return deviceId; }
    bool operator==(const DiscoveredPeer &) const = default;
};

class DiscoveryError : public std::exception {
public:
    enum class Kind { socketCreationFailed, socketConfigurationFailed, bindFailed };

    explicit DiscoveryError(Kind kind);
    Kind kind() const { return m_kind; }
    QString description() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    Kind m_kind;
    std::string m_what;
};

} // namespace brimly

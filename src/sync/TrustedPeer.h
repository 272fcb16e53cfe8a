#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace brimly {

// A paired device as this device remembers it. Identity (for lists and selection) is
// deviceId; equality compares every field.
struct TrustedPeer {
    QString deviceId;
    QByteArray publicKeyRawRepresentation;
    QByteArray tlsPublicKeyRawRepresentation;
    QString deviceName;
    QString platform;
    std::int64_t pairedAt = 0;
    std::optional<QString> lastKnownHost;
    std::optional<std::int64_t> lastSeenAt;

    const QString &id() const { return deviceId; }
    bool operator==(const TrustedPeer &) const = default;
};

// One day's totals reported by a paired device.
struct PeerDailyUsage {
    QString deviceId;
    QString date;
    std::uint64_t downloadBytes = 0;
    std::uint64_t uploadBytes = 0;

    bool operator==(const PeerDailyUsage &) const = default;
};

} // namespace brimly

#pragma once

#include "sync/P256SigningKey.h"

#include <QString>
#include <QUuid>

namespace brimly {

// This installation's stable identity: a random UUID and the message-signing key.
struct DeviceIdentity {
    QUuid deviceId;
    P256SigningKey signingKey;

    // Lower case, as on the wire and in every record about peers.
    QString deviceIdString() const { return deviceId.toString(QUuid::WithoutBraces).toLower(); }
    // Upper case, as kept in the secure store.
    QString storedDeviceIdString() const { return deviceId.toString(QUuid::WithoutBraces).toUpper(); }

    bool operator==(const DeviceIdentity &) const = default;
};

} // namespace brimly

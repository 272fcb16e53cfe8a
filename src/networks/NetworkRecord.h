#pragma once

#include "platform/NetworkConnections.h"

#include <QString>

namespace brimly {

// What is known of one network: its stable key and how it presents itself now.
struct NetworkRecord {
    // Empty when there is no network: no default route, or one not identified yet.
    QString key;
    QString name;
    NetworkType type = NetworkType::unknown;
    MeteredState metered = MeteredState::unknown;
    QString ssid; // Wi-Fi networks the connection manager names; empty otherwise
    QString interfaceName;

    bool isKnown() const { return !key.isEmpty(); }
    bool operator==(const NetworkRecord &) const = default;
};

} // namespace brimly

#pragma once

#include "sync/DiscoveryBeacon.h"

#include <QByteArray>

#include <chrono>
#include <memory>

class QTimer;

namespace brimly {

// Broadcasts one fixed beacon to 255.255.255.255 at the advertiser's UDP port: once at start,
// then every interval. Send failures are silent; the next tick tries again.
class DiscoveryAdvertiser {
public:
    explicit DiscoveryAdvertiser(quint16 port);
    ~DiscoveryAdvertiser();
    DiscoveryAdvertiser(const DiscoveryAdvertiser &) = delete;
    DiscoveryAdvertiser &operator=(const DiscoveryAdvertiser &) = delete;

    // Throws DiscoveryError (socketCreationFailed, socketConfigurationFailed).
    void start(const DiscoveryBeaconPayload &payload, std::chrono::milliseconds interval);
    // Safe when idle.
    void stop();
    bool isSending() const { return m_socket >= 0; }

private:
    void sendBeacon(const QByteArray &bytes);

    quint16 m_port;
    int m_socket = -1;
    std::unique_ptr<QTimer> m_timer;
};

} // namespace brimly

#pragma once

#include "sync/DiscoveryBeacon.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QObject;
class QThread;

namespace brimly {

// Receives beacons on a UDP port (shared with other listeners through reuse-address and
// reuse-port) on a thread of its own, reading at most 4096 bytes of each datagram, and hands
// every decodable beacon with the sender's numeric address to onBeaconReceived on the thread
// that created the listener (the main thread).
class DiscoveryListener {
public:
    static constexpr int maxDatagramSize = 4096;

    explicit DiscoveryListener(quint16 port);
    ~DiscoveryListener();
    DiscoveryListener(const DiscoveryListener &) = delete;
    DiscoveryListener &operator=(const DiscoveryListener &) = delete;

    std::function<void(const DiscoveryBeaconPayload &, const QString &host)> onBeaconReceived;

    // Throws DiscoveryError (socketCreationFailed, bindFailed).
    void start();
    // Ends the receive loop and closes the socket; no callback is delivered after it returns.
    void stop();
    bool isRunning() const { return m_running.load(); }

private:
    void receiveLoop(int fd, quint64 generation);

    quint16 m_port;
    std::atomic<int> m_socket {-1};
    std::atomic<bool> m_running {false};
    quint64 m_generation = 0;
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<QThread> m_thread;
};

} // namespace brimly

/*
 * Broadcasts one encoded beacon over UDP through a socket opened by start, and repeats it on a Qt
 * timer until stop or destruction. start sets the socket to broadcast before storing it, encodes
 * the payload once and captures those bytes in the timer's slot. It then sends at once, so the
 * first beacon does not wait a whole interval.
 */
#include "sync/DiscoveryAdvertiser.h"

#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brimly {

DiscoveryAdvertiser::DiscoveryAdvertiser(quint16 port)
    : m_port(port)
{
}

DiscoveryAdvertiser::~DiscoveryAdvertiser()
{
    stop();
}

void DiscoveryAdvertiser::start(const DiscoveryBeaconPayload &payload, std::chrono::milliseconds interval)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw DiscoveryError(DiscoveryError::Kind::socketCreationFailed);
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        ::close(fd);
        throw DiscoveryError(DiscoveryError::Kind::socketConfigurationFailed);
    }
    m_socket = fd;
    const QByteArray bytes = payload.encode();
    m_timer = std::make_unique<QTimer>();
    m_timer->setTimerType(Qt::PreciseTimer);
    // The timer is its own connection context, so resetting m_timer in stop drops the slot before
    // the socket is closed.
    QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this, bytes] { sendBeacon(bytes); });
    m_timer->start(interval);
    sendBeacon(bytes);
}

void DiscoveryAdvertiser::stop()
{
    m_timer.reset();
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
}

void DiscoveryAdvertiser::sendBeacon(const QByteArray &bytes)
{
    if (m_socket < 0)
        return;
    sockaddr_in destination {};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(m_port);
    destination.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    ::sendto(m_socket, bytes.constData(), static_cast<size_t>(bytes.size()), 0,
             reinterpret_cast<const sockaddr *>(&destination), sizeof destination);
}

} // namespace brimly

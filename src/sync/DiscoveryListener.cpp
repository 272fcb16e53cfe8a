/*
 * Binds a UDP socket, then runs a blocking receive loop on a dedicated QThread. The loop decodes
 * each datagram into a beacon and posts it, with the sender's numeric address, to a context object
 * owned by the listener. The socket fd, a running flag and a generation counter are shared between
 * the threads. stop clears the flag, bumps the generation and swaps the socket out, so both the
 * loop and any delivery already posted see that they are stale.
 */
#include "sync/DiscoveryListener.h"

#include <QObject>
#include <QThread>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace brimly {

DiscoveryListener::DiscoveryListener(quint16 port)
    : m_port(port)
    , m_context(std::make_unique<QObject>())
{
}

DiscoveryListener::~DiscoveryListener()
{
    stop();
}

void DiscoveryListener::start()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw DiscoveryError(DiscoveryError::Kind::socketCreationFailed);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        throw DiscoveryError(DiscoveryError::Kind::bindFailed);
    }
    // The previous loop is stopped only after the new bind has succeeded, so a failed restart does
    // not end a listener that was working.
    stop();
    m_socket = fd;
    m_running = true;
    const quint64 generation = ++m_generation;
    m_thread.reset(QThread::create([this, fd, generation] { receiveLoop(fd, generation); }));
    m_thread->setObjectName(QStringLiteral("brimly.discovery.listener"));
    m_thread->start();
}

void DiscoveryListener::stop()
{
    m_running = false;
    ++m_generation;
    // Swapping in -1 makes the loop's m_socket == fd test fail, and only one caller receives the
    // fd to shut down and close.
    const int fd = m_socket.exchange(-1);
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR); // wakes the blocked receive on Linux
    if (m_thread) {
        m_thread->wait();
        m_thread.reset();
    }
    // The fd is closed only after the thread has joined, so recvfrom never runs on a descriptor
    // number that was closed and reused.
    if (fd >= 0)
        ::close(fd);
}

void DiscoveryListener::receiveLoop(int fd, quint64 generation)
{
    QByteArray buffer(maxDatagramSize, '\0');
    while (m_running.load() && m_socket.load() == fd) {
        sockaddr_storage sender {};
        socklen_t senderLength = sizeof sender;
        const ssize_t received = ::recvfrom(fd, buffer.data(), static_cast<size_t>(buffer.size()), 0,
                                            reinterpret_cast<sockaddr *>(&sender), &senderLength);
        if (received <= 0)
            continue;
        const auto beacon = DiscoveryBeaconPayload::decode(QByteArray(buffer.constData(), received));
        if (!beacon)
            continue;
        char host[1025] = {};
        if (::getnameinfo(reinterpret_cast<const sockaddr *>(&sender), senderLength, host, sizeof host, nullptr, 0,
                          NI_NUMERICHOST)
            != 0)
            continue;
        const QString hostText = QString::fromLatin1(host);
        // Runs on the listener's own thread; the stop check there makes a stop final.
        QMetaObject::invokeMethod(
            m_context.get(),
            [this, generation, payload = *beacon, hostText] {
                if (generation == m_generation && m_running.load() && onBeaconReceived)
                    onBeaconReceived(payload, hostText);
            },
            Qt::QueuedConnection);
    }
}

} // namespace brimly

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace brimly {

// Byte counters of one TCP socket as the kernel reports them.
struct TcpSocketCounters {
    std::uint64_t cookie = 0;   // unique for the socket's lifetime, also after it closes
    std::uint32_t inode = 0;    // 0 once no process holds the socket
    std::uint32_t uid = 0;      // the user the socket belongs to
    std::uint64_t bytesSent = 0;     // payload acknowledged by the peer
    std::uint64_t bytesReceived = 0; // payload received, retransmits not counted
    bool local = false;         // both ends on this host (loopback or the same address)
};

// TCP sockets (IPv4 and IPv6) through netlink sock_diag; needs no privileges.
class SockDiagReader {
public:
    SockDiagReader();
    ~SockDiagReader();
    SockDiagReader(const SockDiagReader &) = delete;
    SockDiagReader &operator=(const SockDiagReader &) = delete;

    // Every TCP socket that can carry data, with its counters; nullopt when netlink fails.
    std::optional<std::vector<TcpSocketCounters>> dump();

    // Final counters of sockets destroyed while subscribed. The subscription is meant to stay
    // open between readings; what arrives meanwhile waits in the socket's receive buffer,
    // which the kernel caps (notifications beyond it are dropped and reported as an overrun).
    // receiveBuffer bounds what waits between drains (the kernel caps it at net.core.rmem_max).
    bool subscribeDestroyed(int receiveBuffer = 1 << 20);
    void unsubscribeDestroyed();
    bool isSubscribed() const { return m_destroyFd >= 0; }

    struct Drained {
        std::size_t sockets = 0;
        bool overrun = false; // the kernel dropped notifications since the last drain
    };
    // Hands every notification that has arrived to `f`, without waiting. Reads at most
    // `maxMessages`, so a flood cannot keep one drain going.
    Drained drainDestroyed(const std::function<void(const TcpSocketCounters &)> &f,
                           std::size_t maxMessages = 1 << 16);

private:
    enum class Request { BothFamilies, Ipv4, Ipv6 };
    enum class Support { Unknown, Available, Unavailable };

    bool openDumpSocket();
    bool dumpRequest(Request which, std::vector<TcpSocketCounters> &out);
    std::optional<std::vector<TcpSocketCounters>> finishDump(bool ok, std::vector<TcpSocketCounters> sockets);

    int m_dumpFd = -1;
    Support m_bothFamilies = Support::Unknown;
    Support m_ipv6 = Support::Unknown;
    int m_destroyFd = -1;
    std::uint32_t m_seq = 0;
    std::vector<char> m_buffer;
};

} // namespace brimly

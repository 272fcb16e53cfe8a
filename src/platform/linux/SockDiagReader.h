#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace brimly {

// Byte counters of one TCP socket as the kernel reports them.
struct TcpSocketCounters {
    std::uint64_t cookie = 0;   // unique for the socket's lifetime, also after it closes
    std::uint32_t inode = 0;    // 0 once no process holds the socket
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

    // Final counters of sockets destroyed while subscribed. Subscribing is per run, so the
    // kernel does no broadcasting on our behalf between runs.
    bool subscribeDestroyed();
    void unsubscribeDestroyed();
    bool isSubscribed() const { return m_destroyFd >= 0; }
    // Reads what has arrived, waiting up to waitMs for more when nothing is there yet.
    std::vector<TcpSocketCounters> takeDestroyed(int waitMs = 0);

private:
    bool openDumpSocket();
    bool dumpFamily(int family, std::vector<TcpSocketCounters> &out);

    enum class Ipv6 { Unknown, Available, Unavailable };

    int m_dumpFd = -1;
    Ipv6 m_ipv6 = Ipv6::Unknown;
    int m_destroyFd = -1;
    std::uint32_t m_seq = 0;
    std::vector<char> m_buffer;
};

} // namespace brimly

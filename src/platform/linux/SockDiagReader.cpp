/*
 * Reads per-socket TCP byte counters from the kernel over netlink sock_diag, both as a full dump
 * of current sockets and as destroy notifications from a subscription. dump() sends one or more
 * dump requests through dumpRequest(), which sends via sendDumpRequest() and splits each received
 * datagram with forEachMessage() and parseMessage(). drainDestroyed() runs the same parsing over
 * notifications that waited on the subscription socket. Which request kinds the kernel accepts is
 * learned on the first dump and kept in m_bothFamilies and m_ipv6. A single 64 KiB buffer serves
 * every receive on both sockets.
 */
#include "platform/linux/SockDiagReader.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace brimly {

namespace {

// Size of the receive buffer shared by dump replies and destroy notifications.
constexpr std::size_t kBufferSize = 64 * 1024;

// Listening and time-wait sockets carry no data of their own and time-wait ones have no
// counters left; every other state is asked for.
// State numbers as in the kernel's tcp_states.h (not exported to user space).
constexpr unsigned kTcpTimeWait = 6;
constexpr unsigned kTcpListen = 10;
constexpr unsigned kTcpNewSynRecv = 12;
// Bit n selects TCP state n, so the 0xFFF mask asks for states 0 to 11, and bits 6 (time-wait) and
// 10 (listen) are cleared from it; 1 << 12 lies outside that mask already.
constexpr std::uint32_t kStates = 0xFFFu & ~((1u << kTcpTimeWait) | (1u << kTcpListen) | (1u << kTcpNewSynRecv));

// Addresses arrive in network byte order, and an IPv4 address fills only addr[0].
bool isLoopback(int family, const __be32 addr[4])
{
    if (family == AF_INET)
        return (ntohl(addr[0]) >> 24) == 127;
    // Both remaining IPv6 loopback forms start with 64 zero bits.
    if (addr[0] != 0 || addr[1] != 0)
        return false;
    if (addr[2] == 0 && addr[3] == htonl(1))
        return true; // ::1
    return addr[2] == htonl(0xffff) && (ntohl(addr[3]) >> 24) == 127; // ::ffff:127.x.x.x
}

// A socket counts as local when both ends are loopback, or when source and destination are the
// same address.
bool isLocal(const inet_diag_msg &msg)
{
    const int family = msg.idiag_family;
    if (isLoopback(family, msg.id.idiag_src) && isLoopback(family, msg.id.idiag_dst))
        return true;
    // A connection to one of our own addresses never leaves the host either.
    const std::size_t size = family == AF_INET ? 4 : 16;
    // For IPv4 only the first 4 bytes are compared, because the rest of the array is not part of
    // the address.
    return std::memcmp(msg.id.idiag_src, msg.id.idiag_dst, size) == 0;
}

// Parses one SOCK_DIAG_BY_FAMILY message; false when it is not a TCP socket with counters.
bool parseMessage(const nlmsghdr *nlh, TcpSocketCounters &out)
{
    // The message is too short to hold the fixed header before any attributes.
    if (nlh->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return false;
    const auto *msg = static_cast<const inet_diag_msg *>(NLMSG_DATA(nlh));
    if (msg->idiag_family != AF_INET && msg->idiag_family != AF_INET6)
        return false;
    // Resets every field so nothing from an earlier socket is left over when a later check fails.
    out = {};
    // The kernel splits the 64-bit cookie into two 32-bit halves, with the low half first.
    out.cookie = static_cast<std::uint64_t>(msg->id.idiag_cookie[0])
        | (static_cast<std::uint64_t>(msg->id.idiag_cookie[1]) << 32);
    out.inode = msg->idiag_inode;
    out.uid = msg->idiag_uid;
    out.local = isLocal(*msg);

    bool haveInfo = false;
    // The attributes fill whatever follows the aligned inet_diag_msg. The count is signed so that
    // subtracting an aligned step past the end makes it negative instead of wrapping around.
    int attrLen = static_cast<int>(nlh->nlmsg_len - NLMSG_LENGTH(sizeof(inet_diag_msg)));
    auto *attr = reinterpret_cast<const nlattr *>(reinterpret_cast<const char *>(msg) + NLMSG_ALIGN(sizeof(inet_diag_msg)));
    // The walk stops at the first attribute whose length is shorter than its own header or runs
    // past the remaining bytes, so a truncated message is never read beyond its end.
    while (attrLen >= static_cast<int>(sizeof(nlattr)) && attr->nla_len >= sizeof(nlattr)
           && attr->nla_len <= attrLen) {
        const auto *payload = reinterpret_cast<const char *>(attr) + NLA_HDRLEN;
        const std::size_t payloadLen = attr->nla_len - NLA_HDRLEN;
        // NLA_TYPE_MASK strips the nested and byte-order flag bits from the type.
        const int type = attr->nla_type & NLA_TYPE_MASK;
        // Some replies also carry a protocol attribute; any protocol other than TCP rejects the
        // whole message.
        if (type == INET_DIAG_PROTOCOL && payloadLen >= 1 && static_cast<unsigned char>(payload[0]) != IPPROTO_TCP)
            return false;
        // The info block must reach the end of tcpi_bytes_received. Older kernels send a shorter
        // tcp_info without the byte counters, and those sockets are rejected. memcpy avoids an
        // unaligned 64-bit read from the payload.
        if (type == INET_DIAG_INFO
            && payloadLen >= offsetof(tcp_info, tcpi_bytes_received) + sizeof(std::uint64_t)) {
            std::memcpy(&out.bytesSent, payload + offsetof(tcp_info, tcpi_bytes_acked), sizeof(std::uint64_t));
            std::memcpy(&out.bytesReceived, payload + offsetof(tcp_info, tcpi_bytes_received), sizeof(std::uint64_t));
            haveInfo = true;
        }
        // Each attribute is padded to a 4-byte boundary, so the step is the aligned length.
        const int step = static_cast<int>(NLA_ALIGN(attr->nla_len));
        attrLen -= step;
        attr = reinterpret_cast<const nlattr *>(reinterpret_cast<const char *>(attr) + step);
    }
    return haveInfo;
}

// Calls `f` for each complete message in a datagram until it returns false.
template<typename F>
void forEachMessage(const char *data, std::size_t size, F f)
{
    std::size_t offset = 0;
    while (size - offset >= sizeof(nlmsghdr)) {
        const auto *nlh = reinterpret_cast<const nlmsghdr *>(data + offset);
        // A header claiming less than its own size or more than the bytes left ends the walk, as
        // does the callback returning false.
        if (nlh->nlmsg_len < sizeof(nlmsghdr) || nlh->nlmsg_len > size - offset || !f(nlh))
            return;
        // Messages are 4-byte aligned. For the last message the aligned offset can pass the size,
        // which the next check catches.
        offset += NLMSG_ALIGN(nlh->nlmsg_len);
        if (offset > size)
            return;
    }
}

template<typename Request>
ssize_t sendDumpRequest(int fd, std::uint16_t type, std::uint32_t seq, const Request &body)
{
    // Header and body go out in one zero-initialised datagram, so padding and unused request
    // fields reach the kernel as zero.
    struct {
        nlmsghdr nlh;
        Request req;
    } request {};
    request.nlh.nlmsg_len = sizeof request;
    request.nlh.nlmsg_type = type;
    request.nlh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.nlh.nlmsg_seq = seq;
    request.req = body;
    // A zero nl_pid addresses the kernel.
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel);
}

} // namespace

// The buffer is allocated once here and reused for every receive.
SockDiagReader::SockDiagReader()
    : m_buffer(kBufferSize)
{
}

SockDiagReader::~SockDiagReader()
{
    // Closes the subscription socket, then the dump socket.
    unsubscribeDestroyed();
    if (m_dumpFd >= 0)
        ::close(m_dumpFd);
}

bool SockDiagReader::openDumpSocket()
{
    // The dump socket is kept open between dumps and replaced only by finishDump() after a
    // failure.
    if (m_dumpFd >= 0)
        return true;
    m_dumpFd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (m_dumpFd < 0)
        return false;
    // A kernel that stops answering must not hold the run forever.
    timeval timeout {2, 0};
    ::setsockopt(m_dumpFd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return true;
}

std::optional<std::vector<TcpSocketCounters>> SockDiagReader::dump()
{
    std::vector<TcpSocketCounters> sockets;
    // Trace of the first dump: the state is Unknown, so the combined request is tried. On success
    // the state becomes Available and that dump is returned. On failure it becomes Unavailable,
    // the partial results are discarded, the socket is reopened, and the per-family path runs in
    // the same call. Once the state is Available, a later failure returns nullopt without falling
    // back to per-family requests.
    bool ok = openDumpSocket();
    if (ok && m_bothFamilies != Support::Unavailable) {
        // The older request covers IPv4 and IPv6 in one pass over the kernel's socket table,
        // which costs as much as everything else of a reading; a kernel without it says so
        // at once and is asked per family from then on.
        ok = dumpRequest(Request::BothFamilies, sockets);
        if (m_bothFamilies == Support::Unknown)
            m_bothFamilies = ok ? Support::Available : Support::Unavailable;
        // Inside this block the state can be Unavailable only when the first attempt has just
        // failed, because a state that started as Unavailable skips the block.
        if (!ok && m_bothFamilies == Support::Unavailable) {
            sockets.clear();
            finishDump(false, {});
            ok = openDumpSocket();
        }
        if (m_bothFamilies == Support::Available)
            return finishDump(ok, std::move(sockets));
    }
    // If IPv4 fails, IPv6 is not asked and the dump fails.
    ok = ok && dumpRequest(Request::Ipv4, sockets);
    if (ok && m_ipv6 != Support::Unavailable) {
        // A kernel without IPv6 refuses the first IPv6 dump; later failures are real ones.
        const bool v6 = dumpRequest(Request::Ipv6, sockets);
        // Only the first IPv6 failure is taken to mean there is no IPv6. After one success, any
        // IPv6 failure fails the whole dump.
        if (!v6 && m_ipv6 == Support::Unknown)
            m_ipv6 = Support::Unavailable;
        else if (v6)
            m_ipv6 = Support::Available;
        else
            ok = false;
    }
    return finishDump(ok, std::move(sockets));
}

std::optional<std::vector<TcpSocketCounters>> SockDiagReader::finishDump(bool ok, std::vector<TcpSocketCounters> sockets)
{
    // Closing discards any replies still queued. openDumpSocket() makes a new socket on the next
    // call.
    if (!ok) {
        // A failed dump can leave unread replies behind; start the next one on a fresh socket.
        if (m_dumpFd >= 0)
            ::close(m_dumpFd);
        m_dumpFd = -1;
        return std::nullopt;
    }
    return sockets;
}

bool SockDiagReader::dumpRequest(Request which, std::vector<TcpSocketCounters> &out)
{
    // A new sequence number per request lets the receive loop skip replies that belong to an
    // earlier, abandoned request.
    const std::uint32_t seq = ++m_seq;
    // Replies carry the request's message type.
    const std::uint16_t type = which == Request::BothFamilies ? TCPDIAG_GETSOCK : SOCK_DIAG_BY_FAMILY;
    ssize_t sent = -1;
    if (which == Request::BothFamilies) {
        inet_diag_req req {};
        req.idiag_family = AF_INET; // this request dumps every family regardless
        // Extension bits are numbered from 1, so this bit asks the kernel to attach tcp_info to
        // each socket.
        req.idiag_ext = 1 << (INET_DIAG_INFO - 1);
        req.idiag_states = kStates;
        sent = sendDumpRequest(m_dumpFd, type, seq, req);
    } else {
        inet_diag_req_v2 req {};
        req.sdiag_family = static_cast<__u8>(which == Request::Ipv4 ? AF_INET : AF_INET6);
        req.sdiag_protocol = IPPROTO_TCP;
        req.idiag_ext = 1 << (INET_DIAG_INFO - 1);
        req.idiag_states = kStates;
        sent = sendDumpRequest(m_dumpFd, type, seq, req);
    }
    if (sent < 0)
        return false;

    // Reads datagrams until the kernel ends the dump with NLMSG_DONE (success) or NLMSG_ERROR
    // (failure).
    for (;;) {
        const ssize_t got = ::recv(m_dumpFd, m_buffer.data(), m_buffer.size(), 0);
        if (got < 0 && errno == EINTR)
            continue;
        // A closed socket, a timeout or any error other than EINTR fails the request.
        if (got <= 0)
            return false;
        std::optional<bool> finished;
        forEachMessage(m_buffer.data(), static_cast<std::size_t>(got), [&](const nlmsghdr *nlh) {
            if (nlh->nlmsg_seq != seq)
                return true;
            if (nlh->nlmsg_type == NLMSG_DONE || nlh->nlmsg_type == NLMSG_ERROR) {
                finished = nlh->nlmsg_type == NLMSG_DONE;
                return false;
            }
            TcpSocketCounters counters;
            // Messages of the right type that are not TCP, or that lack counters, are skipped
            // without ending the dump.
            if (nlh->nlmsg_type == type && parseMessage(nlh, counters))
                out.push_back(counters);
            return true;
        });
        if (finished)
            return *finished;
    }
}

bool SockDiagReader::subscribeDestroyed(int receiveBuffer)
{
    if (m_destroyFd >= 0)
        return true;
    // The socket is non-blocking so that drainDestroyed() returns as soon as nothing is waiting.
    m_destroyFd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_SOCK_DIAG);
    if (m_destroyFd < 0)
        return false;
    ::setsockopt(m_destroyFd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_nl local {};
    local.nl_family = AF_NETLINK;
    // A zero nl_pid lets the kernel pick the port id. Joining both groups requires a bound socket.
    bool ok = ::bind(m_destroyFd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0;
    for (int group : {SKNLGRP_INET_TCP_DESTROY, SKNLGRP_INET6_TCP_DESTROY})
        ok = ok && ::setsockopt(m_destroyFd, SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &group, sizeof group) == 0;
    // A partial subscription, such as IPv4 only, is closed, so the watcher is either subscribed to
    // both groups or to neither.
    if (!ok)
        unsubscribeDestroyed();
    return ok;
}

void SockDiagReader::unsubscribeDestroyed()
{
    if (m_destroyFd >= 0)
        ::close(m_destroyFd);
    m_destroyFd = -1;
}

SockDiagReader::Drained SockDiagReader::drainDestroyed(const std::function<void(const TcpSocketCounters &)> &f,
                                                       std::size_t maxMessages)
{
    Drained drained;
    if (m_destroyFd < 0)
        return drained;
    // The limit is checked only between datagrams, so one drain can hand over more than
    // maxMessages sockets, by up to one datagram's worth.
    while (drained.sockets < maxMessages) {
        const ssize_t got = ::recv(m_destroyFd, m_buffer.data(), m_buffer.size(), 0);
        if (got < 0 && errno == EINTR)
            continue;
        // ENOBUFS reports that notifications were dropped. The socket stays usable, so reading
        // goes on.
        if (got < 0 && errno == ENOBUFS) {
            drained.overrun = true; // some notifications were lost; the rest still count
            continue;
        }
        // On the non-blocking socket, EAGAIN ends the drain once the queue is empty.
        if (got <= 0)
            break;
        forEachMessage(m_buffer.data(), static_cast<std::size_t>(got), [&](const nlmsghdr *nlh) {
            TcpSocketCounters counters;
            // Notifications carry no sequence number to match, so every parsed TCP socket is
            // handed to f.
            if (nlh->nlmsg_type == SOCK_DIAG_BY_FAMILY && parseMessage(nlh, counters)) {
                ++drained.sockets;
                f(counters);
            }
            return true;
        });
    }
    return drained;
}

} // namespace brimly

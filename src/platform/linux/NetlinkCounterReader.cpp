#include "platform/linux/NetlinkCounterReader.h"

#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brimly {

namespace {

// Large enough for a dump message of any link; the kernel fills at most this much per receive.
constexpr std::size_t kBufferSize = 32768;

} // namespace

NetlinkCounterReader::NetlinkCounterReader()
    : m_buffer(new char[kBufferSize])
{
}

NetlinkCounterReader::~NetlinkCounterReader()
{
    closeSocket();
}

void NetlinkCounterReader::closeSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

QList<InterfaceCounters> NetlinkCounterReader::readCounters()
{
    m_reading.resize(0);
    if (!dump()) {
        // A half-read dump leaves replies in the socket; the next reading starts afresh.
        closeSocket();
        m_reading.resize(0);
        return m_reading;
    }
    // Names of interfaces that are gone are dropped so the cache stays as small as the table.
    std::erase_if(m_names, [this](const CachedName &c) { return c.seenInDump != m_seq; });
    return m_reading;
}

bool NetlinkCounterReader::dump()
{
    if (m_fd < 0) {
        m_fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (m_fd < 0)
            return false;
    }
    struct {
        nlmsghdr header;
        ifinfomsg link;
    } request {};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = ++m_seq;
    request.link.ifi_family = AF_UNSPEC;
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    for (;;) {
        if (::sendto(m_fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr *>(&kernel), sizeof kernel) >= 0)
            break;
        if (errno != EINTR)
            return false;
    }
    bool done = false;
    while (!done) {
        const ssize_t n = ::recv(m_fd, m_buffer.get(), kBufferSize, MSG_TRUNC);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || static_cast<std::size_t>(n) > kBufferSize)
            return false;
        if (!parse(m_buffer.get(), static_cast<std::size_t>(n), &done))
            return false;
    }
    return true;
}

bool NetlinkCounterReader::parse(const char *data, std::size_t length, bool *done)
{
    int remaining = static_cast<int>(length);
    for (auto *header = reinterpret_cast<const nlmsghdr *>(data); NLMSG_OK(header, remaining);
         header = NLMSG_NEXT(header, remaining)) {
        if (header->nlmsg_seq != m_seq)
            continue;
        if (header->nlmsg_type == NLMSG_DONE) {
            *done = true;
            return true;
        }
        if (header->nlmsg_type == NLMSG_ERROR)
            return false;
        if (header->nlmsg_type != RTM_NEWLINK || header->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
            continue;
        const auto *link = static_cast<const ifinfomsg *>(NLMSG_DATA(header));
        const char *name = nullptr;
        std::size_t nameLength = 0;
        const rtnl_link_stats64 *stats = nullptr;
        int attributesLength = static_cast<int>(IFLA_PAYLOAD(header));
        for (const rtattr *a = IFLA_RTA(link); RTA_OK(a, attributesLength); a = RTA_NEXT(a, attributesLength)) {
            if (a->rta_type == IFLA_IFNAME) {
                name = static_cast<const char *>(RTA_DATA(a));
                nameLength = strnlen(name, RTA_PAYLOAD(a));
            } else if (a->rta_type == IFLA_STATS64 && RTA_PAYLOAD(a) >= sizeof(rtnl_link_stats64)) {
                stats = static_cast<const rtnl_link_stats64 *>(RTA_DATA(a));
            }
        }
        if (!name || nameLength == 0 || nameLength >= IFNAMSIZ || !stats)
            continue;
        // The attribute payload is only 4-byte aligned; copy the two counters out.
        std::uint64_t received = 0;
        std::uint64_t sent = 0;
        std::memcpy(&received, reinterpret_cast<const char *>(stats) + offsetof(rtnl_link_stats64, rx_bytes), sizeof received);
        std::memcpy(&sent, reinterpret_cast<const char *>(stats) + offsetof(rtnl_link_stats64, tx_bytes), sizeof sent);
        m_reading.append({nameFor(link->ifi_index, name, nameLength), received, sent, link->ifi_index});
    }
    return true;
}

const QString &NetlinkCounterReader::nameFor(int index, const char *raw, std::size_t length)
{
    for (CachedName &cached : m_names) {
        if (cached.index != index)
            continue;
        cached.seenInDump = m_seq;
        if (cached.length != length || std::memcmp(cached.raw, raw, length) != 0) {
            std::memcpy(cached.raw, raw, length);
            cached.length = length;
            cached.name = QString::fromUtf8(raw, static_cast<qsizetype>(length));
        }
        return cached.name;
    }
    CachedName &added = m_names.emplace_back();
    added.index = index;
    added.seenInDump = m_seq;
    std::memcpy(added.raw, raw, length);
    added.length = length;
    added.name = QString::fromUtf8(raw, static_cast<qsizetype>(length));
    return added.name;
}

} // namespace brimly

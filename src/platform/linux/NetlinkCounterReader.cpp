/*
 * Reads every interface's byte counters from the kernel over an rtnetlink request socket, keeping
 * a second non-blocking socket subscribed to link events. readCounters opens the sockets on demand
 * and drains the event socket. When no link changed and names are cached, it asks for a statistics
 * dump and joins each index to a cached name. Otherwise, or when that dump fails or names an
 * unknown index, a link dump refreshes the name cache. Each dump gets a new sequence number, which
 * nameFor stamps on the entries it sees so that stale ones can be pruned.
 */
#include "platform/linux/NetlinkCounterReader.h"

#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace brimly {

namespace {

// Large enough for a dump message of any link; the kernel fills at most this much per receive.
constexpr std::size_t kBufferSize = 32768;

// The received and sent byte counters of a link statistics record. The attribute payload
// is only 4-byte aligned, so the counters are copied out.
void copyByteCounters(const void *stats, std::uint64_t *received, std::uint64_t *sent)
{
    // offsetof finds rx_bytes and tx_bytes inside the record, and memcpy reads them without an
    // unaligned 8-byte load.
    const auto *base = static_cast<const char *>(stats);
    std::memcpy(received, base + offsetof(rtnl_link_stats64, rx_bytes), sizeof *received);
    std::memcpy(sent, base + offsetof(rtnl_link_stats64, tx_bytes), sizeof *sent);
}

} // namespace

NetlinkCounterReader::NetlinkCounterReader()
    : m_buffer(new char[kBufferSize])
{
}

NetlinkCounterReader::~NetlinkCounterReader()
{
    closeSockets();
}

bool NetlinkCounterReader::openSockets()
{
    // The request socket is reopened lazily here after closeSockets.
    if (m_fd < 0)
        m_fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    // A failed event socket is not fatal: m_events stays -1, linksChanged then reports a change on
    // every reading, and each reading falls back to a link dump.
    if (m_fd >= 0 && m_events < 0) {
        m_events = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        sockaddr_nl groups {};
        groups.nl_family = AF_NETLINK;
        groups.nl_groups = RTMGRP_LINK;
        if (m_events >= 0 && ::bind(m_events, reinterpret_cast<const sockaddr *>(&groups), sizeof groups) != 0) {
            ::close(m_events);
            m_events = -1;
        }
        // Whatever happened before the subscription is unknown.
        m_namesKnown = false;
    }
    return m_fd >= 0;
}

void NetlinkCounterReader::closeSockets()
{
    // Both descriptors are reset to -1 so that the next openSockets opens fresh ones.
    for (int *fd : {&m_fd, &m_events}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    m_namesKnown = false;
}

bool NetlinkCounterReader::linksChanged()
{
    if (m_events < 0)
        return true; // without events every reading learns the names again
    bool changed = false;
    // Drains every queued event without looking at its content, because any message at all counts
    // as a change.
    for (;;) {
        const ssize_t n = ::recv(m_events, m_buffer.get(), kBufferSize, 0);
        // ENOBUFS means the kernel dropped notifications on overflow; that counts as a change and
        // draining goes on.
        if (n > 0 || (n < 0 && errno == ENOBUFS)) {
            changed = true; // a link changed, or events were lost
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return changed;
        ::close(m_events);
        m_events = -1;
        return true;
    }
}

QList<InterfaceCounters> NetlinkCounterReader::readCounters()
{
    // Emptied first so that every return path hands back only this reading's entries.
    m_reading.resize(0);
    if (!openSockets())
        return m_reading;
    if (!linksChanged() && m_namesKnown && m_statisticsDumps) {
        // The fast path ends only when the statistics dump finished and every index had a cached
        // name. If, say, a new index 7 appears before its link event is read, m_unknownIndex sends
        // the reading on to a link dump.
        if (dump(Dump::Statistics) && !m_unknownIndex)
            return m_reading;
        // Only an NLMSG_ERROR reply turns statistics dumps off for good; a failed send or receive
        // falls back to a link dump just this once.
        if (m_refused)
            m_statisticsDumps = false;
        // Drops the partial statistics entries before the link dump refills the list.
        m_reading.resize(0);
    }
    // A link dump yields names and counters together through IFLA_STATS64, so it serves as a full
    // reading by itself.
    if (!dump(Dump::Links)) {
        // A half-read dump leaves replies in the socket; the next reading starts afresh.
        closeSockets();
        m_reading.resize(0);
        return m_reading;
    }
    // Names of interfaces that are gone are dropped so the cache stays as small as the table.
    std::erase_if(m_names, [this](const CachedName &c) { return c.seenInDump != m_seq; });
    // Set only after a complete link dump, which is what the fast path relies on.
    m_namesKnown = true;
    return m_reading;
}

bool NetlinkCounterReader::dump(Dump kind)
{
    struct {
        nlmsghdr header;
        union {
            ifinfomsg link;
            if_stats_msg statistics;
        };
    } request {};
    request.header.nlmsg_type = kind == Dump::Links ? RTM_GETLINK : RTM_GETSTATS;
    request.header.nlmsg_len = NLMSG_LENGTH(kind == Dump::Links ? sizeof(ifinfomsg) : sizeof(if_stats_msg));
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    // Each dump gets a new sequence number, and replies carrying another number are skipped below.
    request.header.nlmsg_seq = ++m_seq;
    // For statistics, the filter mask asks only for the 64-bit link group, which keeps the reply
    // small.
    if (kind == Dump::Links)
        request.link.ifi_family = AF_UNSPEC;
    else
        request.statistics.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    // sendto is retried only on EINTR; any other error fails the dump.
    while (::sendto(m_fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<const sockaddr *>(&kernel),
                    sizeof kernel) < 0) {
        if (errno != EINTR)
            return false;
    }
    // Both flags are reset so that they describe this dump alone.
    m_unknownIndex = false;
    m_refused = false;
    for (;;) {
        // With MSG_TRUNC, recv returns the full datagram length even when it exceeds the buffer,
        // so n > kBufferSize reveals a truncated reply and fails the dump.
        const ssize_t n = ::recv(m_fd, m_buffer.get(), kBufferSize, MSG_TRUNC);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || static_cast<std::size_t>(n) > kBufferSize)
            return false;
        // One datagram can hold several messages; NLMSG_OK stops at a header that does not fit in
        // the remaining bytes.
        int remaining = static_cast<int>(n);
        for (auto *header = reinterpret_cast<const nlmsghdr *>(m_buffer.get()); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            if (header->nlmsg_seq != m_seq)
                continue;
            if (header->nlmsg_type == NLMSG_DONE)
                return true;
            // An error reply ends the dump and is recorded as a refusal.
            if (header->nlmsg_type == NLMSG_ERROR) {
                m_refused = true;
                return false;
            }
            if (header->nlmsg_type == RTM_NEWLINK)
                addLink(header);
            else if (header->nlmsg_type == RTM_NEWSTATS)
                addStatistics(header);
        }
    }
}

void NetlinkCounterReader::addLink(const nlmsghdr *header)
{
    // Length check before the ifinfomsg body is read.
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
        return;
    const auto *link = static_cast<const ifinfomsg *>(NLMSG_DATA(header));
    const char *name = nullptr;
    std::size_t nameLength = 0;
    const void *stats = nullptr;
    int length = static_cast<int>(IFLA_PAYLOAD(header));
    for (const rtattr *a = IFLA_RTA(link); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
        if (a->rta_type == IFLA_IFNAME) {
            name = static_cast<const char *>(RTA_DATA(a));
            // strnlen is bounded by the payload, so a name without a terminator cannot be read
            // past its attribute.
            nameLength = strnlen(name, RTA_PAYLOAD(a));
        } else if (a->rta_type == IFLA_STATS64 && RTA_PAYLOAD(a) >= sizeof(rtnl_link_stats64)) {
            stats = RTA_DATA(a);
        }
    }
    // A link is left out of the reading when it has no name, a name too long for raw[IFNAMSIZ], or
    // no 64-bit statistics.
    if (!name || nameLength == 0 || nameLength >= IFNAMSIZ || !stats)
        return;
    // nameFor returns a reference into m_names; it is copied here at once because a later
    // emplace_back may move the elements.
    InterfaceCounters reading {nameFor(link->ifi_index, name, nameLength), 0, 0, link->ifi_index};
    copyByteCounters(stats, &reading.receivedBytes, &reading.sentBytes);
    m_reading.append(reading);
}

void NetlinkCounterReader::addStatistics(const nlmsghdr *header)
{
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(if_stats_msg)))
        return;
    const auto *message = static_cast<const if_stats_msg *>(NLMSG_DATA(header));
    const int index = static_cast<int>(message->ifindex);
    const auto cached = std::find_if(m_names.cbegin(), m_names.cend(),
                                     [index](const CachedName &c) { return c.index == index; });
    // An index with no cached name adds no entry; the flag makes readCounters redo the reading as
    // a link dump.
    if (cached == m_names.cend()) {
        m_unknownIndex = true; // a link the events have not told of yet: learn the names again
        return;
    }
    // The attributes start after the aligned if_stats_msg, and their length is whatever the
    // message holds beyond it.
    int length = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof(if_stats_msg)));
    const auto *first = reinterpret_cast<const rtattr *>(reinterpret_cast<const char *>(message)
                                                         + NLMSG_ALIGN(sizeof(if_stats_msg)));
    for (const rtattr *a = first; RTA_OK(a, length); a = RTA_NEXT(a, length)) {
        // Only the first 64-bit link record is used; an index without one adds nothing.
        if (a->rta_type == IFLA_STATS_LINK_64 && RTA_PAYLOAD(a) >= sizeof(rtnl_link_stats64)) {
            InterfaceCounters reading {cached->name, 0, 0, index};
            copyByteCounters(RTA_DATA(a), &reading.receivedBytes, &reading.sentBytes);
            m_reading.append(reading);
            return;
        }
    }
}

// Finds the cached entry by linear search and marks it as seen in this dump. The UTF-8 conversion
// is redone only when the raw bytes differ: if eth0 is renamed wan0 on the same index, the lengths
// match (4 and 4) but memcmp differs, so raw and name are replaced.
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
    // A new index gets a new entry, converted once.
    CachedName &added = m_names.emplace_back();
    added.index = index;
    added.seenInDump = m_seq;
    std::memcpy(added.raw, raw, length);
    added.length = length;
    added.name = QString::fromUtf8(raw, static_cast<qsizetype>(length));
    return added.name;
}

} // namespace brimly

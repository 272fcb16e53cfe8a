/*
 * Maintains the IPv4 main routing table joined to interface names and, optionally, to gateway
 * link-layer addresses, and publishes the result as GatewayRoute entries. A blocking socket
 * (m_dump) serves request/reply dumps, while a non-blocking socket (m_events) subscribed to link,
 * address and route groups is watched by a QSocketNotifier. Link and neighbour events update
 * m_links and m_neighbours in place. Address or route events, or a link change of state or name,
 * trigger a route dump, and lost notifications trigger a full resynchronise. rebuild joins the
 * three, and changed is emitted only when the joined list differs.
 */
#include "platform/linux/NetlinkRouteWatcher.h"

#include "platform/Logging.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <linux/if.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace brimly {

namespace {

// Large enough for any one message of a dump; the kernel fills at most this much per receive.
constexpr std::size_t kBufferSize = 32768;
// Neighbour states in which the kernel holds a link-layer address it trusts.
constexpr unsigned kValidNeighbour = NUD_PERMANENT | NUD_NOARP | NUD_REACHABLE | NUD_PROBE | NUD_STALE | NUD_DELAY;
// Link flags whose change adds or removes routes without a route notification.
constexpr unsigned kLinkState = IFF_UP | IFF_LOWER_UP;
// A failed or interrupted route or neighbour dump is tried up to this many times before the
// previous state is kept.
constexpr int kDumpAttempts = 3;

QString dottedQuad(std::uint32_t networkOrder)
{
    in_addr address {networkOrder};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return QString::fromLatin1(text);
}

// A payload that is too short gives 0, which callers treat as no address.
std::uint32_t readAddress(const rtattr *attribute)
{
    std::uint32_t value = 0;
    if (RTA_PAYLOAD(attribute) >= sizeof value)
        std::memcpy(&value, RTA_DATA(attribute), sizeof value);
    return value;
}

} // namespace

NetlinkRouteWatcher::NetlinkRouteWatcher(QObject *parent)
    : GatewayRouteSource(parent)
    , m_buffer(new char[kBufferSize])
{
    // On failure both sockets are closed and no notifier is made, so m_routes stays empty and
    // changed is never emitted.
    if (!open()) {
        qCWarning(lcUsage) << "Cannot follow the routing table; the network stays unknown:" << std::strerror(errno);
        close();
        return;
    }
    m_notifier = new QSocketNotifier(m_events, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &NetlinkRouteWatcher::readEvents);
    // The first rebuild fills m_routes; its result is ignored here.
    rebuild();
}

NetlinkRouteWatcher::~NetlinkRouteWatcher()
{
    close();
}

bool NetlinkRouteWatcher::open()
{
    // Both sockets are created before either is checked; close() releases whichever one opened.
    m_dump = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    m_events = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (m_dump < 0 || m_events < 0)
        return false;
    sockaddr_nl groups {};
    groups.nl_family = AF_NETLINK;
    // The neighbour group is not joined here; setFollowGatewayAddresses adds it only while
    // addresses are followed.
    groups.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
    if (::bind(m_events, reinterpret_cast<const sockaddr *>(&groups), sizeof groups) != 0)
        return false;
    // Subscribed before the first dumps, so nothing that happens meanwhile is missed.
    return resynchronise();
}

void NetlinkRouteWatcher::close()
{
    if (m_notifier) {
        // Possibly called from the notifier's own signal.
        m_notifier->setEnabled(false);
        // deleteLater, because close can run inside readEvents, which is called from this
        // notifier's activated signal.
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    for (int *fd : {&m_dump, &m_events}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void NetlinkRouteWatcher::setFollowGatewayAddresses(bool follow)
{
    if (follow == m_following)
        return;
    m_following = follow;
    // With the sockets closed the flag is only recorded.
    if (m_events < 0)
        return;
    int group = RTNLGRP_NEIGH;
    ::setsockopt(m_events, SOL_NETLINK, follow ? NETLINK_ADD_MEMBERSHIP : NETLINK_DROP_MEMBERSHIP, &group,
                 sizeof group);
    // Neighbours are cleared either way: once unsubscribed they would go stale, and when
    // subscribing the dump refills them.
    m_neighbours.clear();
    if (follow)
        dumpNeighbours();
    // The rebuilt list is stored without emitting changed.
    rebuild();
}

bool NetlinkRouteWatcher::resynchronise()
{
    m_links.clear();
    // The link dump is not retried; if it fails, m_links keeps whatever it applied before the
    // failure.
    bool ok = dump(RTM_GETLINK, AF_UNSPEC, [this](const nlmsghdr *header) { applyLink(header); });
    // dumpRoutes is written first so that it runs even after a failed link dump; a failed route
    // dump keeps the previous m_table.
    ok = dumpRoutes() && ok;
    m_neighbours.clear();
    if (m_following)
        ok = dumpNeighbours() && ok;
    return ok;
}

void NetlinkRouteWatcher::readEvents()
{
    bool routesStale = false;
    bool lost = false;
    for (;;) {
        const ssize_t n = ::recv(m_events, m_buffer.get(), kBufferSize, MSG_TRUNC);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == ENOBUFS) {
            lost = true; // notifications were dropped: start again from dumps
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // Zero bytes or any other error stops following: close() disables the notifier, so the
        // routes stay as last built.
        if (n <= 0) {
            qCWarning(lcUsage) << "The routing table's notifications stopped; the network stays as it is:"
                               << std::strerror(errno);
            close();
            return;
        }
        // MSG_TRUNC reports the full length, so a truncated datagram lost messages and forces a
        // resynchronise.
        if (static_cast<std::size_t>(n) > kBufferSize) {
            lost = true;
            continue;
        }
        int remaining = static_cast<int>(n);
        for (auto *header = reinterpret_cast<const nlmsghdr *>(m_buffer.get()); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            switch (header->nlmsg_type) {
            case RTM_NEWLINK:
            case RTM_DELLINK:
                // applyLink is called first so that it runs even when routesStale is already true;
                // it returns true only for an added or removed link or a change of state or name.
                routesStale = applyLink(header) || routesStale;
                break;
            case RTM_NEWADDR:
            case RTM_DELADDR:
            case RTM_NEWROUTE:
            case RTM_DELROUTE:
                routesStale = true;
                break;
            case RTM_NEWNEIGH:
            case RTM_DELNEIGH:
                if (m_following)
                    applyNeighbour(header);
                break;
            default:
                break;
            }
        }
    }
    // resynchronise dumps the routes as well, so no separate route dump is needed.
    if (lost)
        resynchronise();
    else if (routesStale)
        dumpRoutes();
    // rebuild runs even when no routes went stale, because neighbour events alone can change a
    // gatewayMac.
    if (rebuild())
        Q_EMIT changed();
}

bool NetlinkRouteWatcher::dump(std::uint16_t type, unsigned char family,
                               const std::function<void(const nlmsghdr *)> &apply)
{
    struct {
        nlmsghdr header;
        union {
            ifinfomsg link;
            rtmsg route;
            ndmsg neighbour;
        };
    } request {};
    // The neighbour body is the default; RTM_GETNEIGH is the only other request type used.
    std::size_t body = sizeof(ndmsg);
    if (type == RTM_GETLINK) {
        body = sizeof(ifinfomsg);
        request.link.ifi_family = family;
    } else if (type == RTM_GETROUTE) {
        body = sizeof(rtmsg);
        request.route.rtm_family = family;
    } else {
        request.neighbour.ndm_family = family;
    }
    request.header.nlmsg_len = NLMSG_LENGTH(body);
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = ++m_seq;
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    while (::sendto(m_dump, &request, request.header.nlmsg_len, 0, reinterpret_cast<const sockaddr *>(&kernel),
                    sizeof kernel) < 0) {
        if (errno != EINTR)
            return false;
    }
    bool interrupted = false;
    for (;;) {
        const ssize_t n = ::recv(m_dump, m_buffer.get(), kBufferSize, MSG_TRUNC);
        if (n < 0 && errno == EINTR)
            continue;
        // A failed or truncated receive replaces the socket. If the new socket cannot be opened,
        // m_dump is -1 and the next sendto fails with EBADF, so that dump also returns false.
        if (n <= 0 || static_cast<std::size_t>(n) > kBufferSize) {
            // Replies may be left in the socket; a fresh one keeps them out of the next dump.
            ::close(m_dump);
            m_dump = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
            return false;
        }
        int remaining = static_cast<int>(n);
        for (auto *header = reinterpret_cast<const nlmsghdr *>(m_buffer.get()); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            if (header->nlmsg_seq != m_seq)
                continue;
            // The flag on any one part marks the whole dump as interrupted. Reading continues to
            // NLMSG_DONE so that the socket is drained, and the dump is then reported as failed so
            // that callers retry it.
            if (header->nlmsg_flags & NLM_F_DUMP_INTR)
                interrupted = true; // the table changed while it was read
            if (header->nlmsg_type == NLMSG_DONE)
                return !interrupted;
            if (header->nlmsg_type == NLMSG_ERROR)
                return false;
            // Every message of this dump reaches the callback, which ignores the types it does not
            // handle.
            apply(header);
        }
    }
}

// Returns true only when the change can alter the joined routes.
bool NetlinkRouteWatcher::applyLink(const nlmsghdr *header)
{
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
        return false;
    const auto *info = static_cast<const ifinfomsg *>(NLMSG_DATA(header));
    const auto known = std::find_if(m_links.begin(), m_links.end(), [&](const Link &l) { return l.index == info->ifi_index; });
    if (header->nlmsg_type == RTM_DELLINK) {
        // The neighbours of a removed index are dropped even when the link itself was never
        // recorded.
        std::erase_if(m_neighbours, [&](const Neighbour &n) { return n.index == info->ifi_index; });
        if (known == m_links.end())
            return false;
        m_links.erase(known);
        return true;
    }
    QString name;
    int length = static_cast<int>(IFLA_PAYLOAD(header));
    for (const rtattr *a = IFLA_RTA(info); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
        if (a->rta_type == IFLA_IFNAME) {
            const char *raw = static_cast<const char *>(RTA_DATA(a));
            name = QString::fromUtf8(raw, static_cast<qsizetype>(strnlen(raw, RTA_PAYLOAD(a))));
        }
    }
    if (known == m_links.end()) {
        // A new link without a name is not recorded.
        if (name.isEmpty())
            return false;
        m_links.push_back({info->ifi_index, info->ifi_flags, name});
        return true;
    }
    // Wireless drivers report scans and the like as link messages too: only a change of state or name matters.
    const bool changed = (known->flags & kLinkState) != (info->ifi_flags & kLinkState)
        || (!name.isEmpty() && name != known->name);
    known->flags = info->ifi_flags;
    if (!name.isEmpty())
        known->name = name;
    if (!(info->ifi_flags & IFF_UP)) // the kernel forgets a downed link's neighbours
        std::erase_if(m_neighbours, [&](const Neighbour &n) { return n.index == info->ifi_index; });
    return changed;
}

void NetlinkRouteWatcher::applyNeighbour(const nlmsghdr *header)
{
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg)))
        return;
    const auto *info = static_cast<const ndmsg *>(NLMSG_DATA(header));
    // Only IPv4 neighbours are kept, matching the IPv4-only routes.
    if (info->ndm_family != AF_INET)
        return;
    std::uint32_t address = 0;
    QByteArray linkAddress;
    int length = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg)));
    const auto *first = reinterpret_cast<const rtattr *>(reinterpret_cast<const char *>(info) + NLMSG_ALIGN(sizeof(ndmsg)));
    for (const rtattr *a = first; RTA_OK(a, length); a = RTA_NEXT(a, length)) {
        if (a->rta_type == NDA_DST)
            address = readAddress(a);
        else if (a->rta_type == NDA_LLADDR)
            linkAddress = QByteArray(static_cast<const char *>(RTA_DATA(a)), static_cast<qsizetype>(RTA_PAYLOAD(a)));
    }
    if (address == 0)
        return;
    const int index = info->ndm_ifindex;
    // Any entry for the same link and address is always removed first. An update therefore
    // replaces it, while a deletion, a state outside kValidNeighbour, or an empty link-layer
    // address leaves it removed.
    std::erase_if(m_neighbours, [&](const Neighbour &n) { return n.index == index && n.address == address; });
    if (header->nlmsg_type == RTM_NEWNEIGH && (info->ndm_state & kValidNeighbour) && !linkAddress.isEmpty())
        m_neighbours.push_back({index, address, linkAddress});
}

void NetlinkRouteWatcher::addRoutes(const nlmsghdr *header, std::vector<Route> *into) const
{
    // Dump callbacks pass every message, so only route additions with a full rtmsg are read.
    if (header->nlmsg_type != RTM_NEWROUTE || header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
        return;
    const auto *info = static_cast<const rtmsg *>(NLMSG_DATA(header));
    // Only IPv4 unicast routes are kept; local, broadcast, blackhole and the like are skipped.
    if (info->rtm_family != AF_INET || info->rtm_type != RTN_UNICAST)
        return;
    // rtm_table holds only 8 bits, and an RTA_TABLE attribute, when present, overrides it with the
    // full 32-bit id.
    std::uint32_t table = info->rtm_table;
    Route route;
    route.isDefault = info->rtm_dst_len == 0;
    const rtattr *multipath = nullptr;
    int length = static_cast<int>(RTM_PAYLOAD(header));
    for (const rtattr *a = RTM_RTA(info); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
        switch (a->rta_type) {
        case RTA_TABLE:
            if (RTA_PAYLOAD(a) >= sizeof table)
                std::memcpy(&table, RTA_DATA(a), sizeof table);
            break;
        case RTA_OIF:
            if (RTA_PAYLOAD(a) >= sizeof route.index)
                std::memcpy(&route.index, RTA_DATA(a), sizeof route.index);
            break;
        case RTA_GATEWAY:
            route.gateway = readAddress(a);
            break;
        case RTA_PRIORITY:
            if (RTA_PAYLOAD(a) >= sizeof route.metric)
                std::memcpy(&route.metric, RTA_DATA(a), sizeof route.metric);
            break;
        case RTA_MULTIPATH:
            multipath = a;
            break;
        default:
            break;
        }
    }
    // Policy routing (a WireGuard full tunnel's own table) lives outside the main table.
    if (table != RT_TABLE_MAIN)
        return;
    // Dead or link-down next hops, routes without an output interface, and non-default routes
    // without a gateway (on-link subnet routes, for example) are dropped, so m_table holds only
    // default routes and routes via a gateway.
    auto keep = [&](const Route &r, unsigned flags) {
        // A link without carrier keeps its routes, marked; no traffic takes them.
        if ((flags & (RTNH_F_DEAD | RTNH_F_LINKDOWN)) || r.index <= 0 || (!r.isDefault && r.gateway == 0))
            return;
        into->push_back(r);
    };
    if (!multipath) {
        keep(route, info->rtm_flags);
        return;
    }
    // Each next hop becomes its own Route sharing the metric and isDefault. Its gateway is reset
    // first, so a hop without RTA_GATEWAY does not inherit one.
    int hops = static_cast<int>(RTA_PAYLOAD(multipath));
    // A hop is read only when its header fits in what remains and its stated length is neither
    // smaller than the header nor larger than the remaining bytes.
    for (const auto *hop = static_cast<const rtnexthop *>(RTA_DATA(multipath));
         hops >= static_cast<int>(sizeof(rtnexthop)) && hop->rtnh_len >= sizeof(rtnexthop)
         && static_cast<int>(hop->rtnh_len) <= hops;
         hops -= RTNH_ALIGN(hop->rtnh_len), hop = RTNH_NEXT(hop)) {
        Route each = route;
        each.index = hop->rtnh_ifindex;
        each.gateway = 0;
        int attributes = static_cast<int>(hop->rtnh_len - sizeof(rtnexthop));
        for (const rtattr *a = RTNH_DATA(hop); RTA_OK(a, attributes); a = RTA_NEXT(a, attributes)) {
            if (a->rta_type == RTA_GATEWAY)
                each.gateway = readAddress(a);
        }
        // The hop's own flags decide whether it is kept, not the route's flags.
        keep(each, hop->rtnh_flags);
    }
}

bool NetlinkRouteWatcher::dumpRoutes()
{
    // Each attempt fills a fresh vector, so entries from a failed attempt are discarded and
    // m_table changes only on success.
    for (int attempt = 0; attempt < kDumpAttempts; ++attempt) {
        std::vector<Route> table;
        if (dump(RTM_GETROUTE, AF_INET, [&](const nlmsghdr *header) { addRoutes(header, &table); })) {
            m_table = std::move(table);
            return true;
        }
    }
    qCDebug(lcUsage) << "The routing table could not be read; keeping the last reading";
    return false;
}

bool NetlinkRouteWatcher::dumpNeighbours()
{
    for (int attempt = 0; attempt < kDumpAttempts; ++attempt) {
        // Cleared on every attempt, because applyNeighbour adds to the list rather than replacing
        // it.
        m_neighbours.clear();
        if (dump(RTM_GETNEIGH, AF_INET, [this](const nlmsghdr *header) { applyNeighbour(header); }))
            return true;
    }
    return false;
}

// Returns true only when the joined list differs from the stored one.
bool NetlinkRouteWatcher::rebuild()
{
    QList<GatewayRoute> next;
    next.reserve(static_cast<qsizetype>(m_table.size()));
    for (const Route &route : m_table) {
        const auto link = std::find_if(m_links.cbegin(), m_links.cend(), [&](const Link &l) { return l.index == route.index; });
        // A route whose interface is not in m_links is left out until the link is known.
        if (link == m_links.cend())
            continue;
        // The gateway and its link-layer address start empty and stay so for default routes
        // without a gateway.
        GatewayRoute entry {link->name, route.index, route.isDefault, route.metric, {}, {}};
        if (route.gateway != 0) {
            entry.gateway = dottedQuad(route.gateway);
            const auto neighbour = std::find_if(m_neighbours.cbegin(), m_neighbours.cend(), [&](const Neighbour &n) {
                return n.index == route.index && n.address == route.gateway;
            });
            if (neighbour != m_neighbours.cend())
                entry.gatewayMac = neighbour->linkAddress;
        }
        next.append(entry);
    }
    if (next == m_routes)
        return false;
    m_routes = std::move(next);
    return true;
}

} // namespace brimly

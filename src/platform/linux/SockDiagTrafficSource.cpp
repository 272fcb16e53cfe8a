#include "platform/linux/SockDiagTrafficSource.h"

#include <condition_variable>
#include <map>
#include <mutex>

namespace brimly {

namespace {

// Destroy notifications are sent from a kernel work queue, a moment after the close.
constexpr int kDestroyWaitMs = 50;
constexpr int kDestroyWaitRounds = 4;

std::vector<std::uint32_t> inodesOf(const std::vector<TcpSocketCounters> &sockets)
{
    std::vector<std::uint32_t> inodes;
    inodes.reserve(sockets.size());
    for (const TcpSocketCounters &s : sockets) {
        if (!s.local && s.inode != 0)
            inodes.push_back(s.inode);
    }
    return inodes;
}

std::uint64_t increase(std::uint64_t now, std::uint64_t before)
{
    return now > before ? now - before : 0;
}

} // namespace

SockDiagTrafficSource::SockDiagTrafficSource(QString procRoot, std::chrono::milliseconds interval,
                                             std::chrono::milliseconds timeout)
    : m_interval(interval)
    , m_timeout(timeout)
    , m_owners(std::move(procRoot))
{
}

QList<ProcessNetworkSample> SockDiagTrafficSource::measure(std::stop_token stop)
{
    if (!begin(stop))
        return {};
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    if (wake.wait_for(lock, stop, m_interval, [] { return false; }) || stop.stop_requested()) {
        m_reader.unsubscribeDestroyed();
        m_begun = false;
        return {};
    }
    return finish(stop);
}

bool SockDiagTrafficSource::begin(std::stop_token stop)
{
    m_deadline = std::chrono::steady_clock::now() + m_timeout;
    m_first.clear();
    m_begun = false;
    // Without the subscription, connections that close in between are missed, nothing more.
    m_reader.subscribeDestroyed();
    const auto sockets = m_reader.dump();
    if (!sockets) {
        m_reader.unsubscribeDestroyed();
        return false;
    }
    // Owners are looked up now, while the sockets are still open: a process may close its
    // connection and exit before the second reading.
    m_owners.resolve(inodesOf(*sockets), stop, m_deadline);
    for (const TcpSocketCounters &s : *sockets) {
        if (s.local)
            continue;
        Opening opening {s, std::nullopt};
        if (const SocketOwner *owner = m_owners.owner(s.inode))
            opening.owner = *owner;
        m_first.emplace(s.cookie, std::move(opening));
    }
    m_begun = true;
    return true;
}

QList<ProcessNetworkSample> SockDiagTrafficSource::finish(std::stop_token stop)
{
    if (!m_begun)
        return {};
    m_begun = false;
    const auto sockets = m_reader.dump();
    if (!sockets || stop.stop_requested()) {
        m_reader.unsubscribeDestroyed();
        return {};
    }
    const bool resolved = m_owners.resolve(inodesOf(*sockets), stop, m_deadline);
    if (!resolved && (stop.stop_requested() || std::chrono::steady_clock::now() > m_deadline)) {
        m_reader.unsubscribeDestroyed();
        return {};
    }

    std::unordered_set<std::uint64_t> seen;
    std::unordered_set<std::uint32_t> liveInodes;
    struct Totals {
        QString name;
        std::uint64_t download = 0;
        std::uint64_t upload = 0;
    };
    std::map<std::int32_t, Totals> byPid; // pid order keeps the result stable

    auto add = [&](const std::optional<SocketOwner> &owner, std::uint64_t received, std::uint64_t sent) {
        if (!owner || owner->name.isEmpty())
            return; // not attributable
        Totals &totals = byPid[owner->pid];
        if (totals.name.isEmpty())
            totals.name = owner->name;
        totals.download += received;
        totals.upload += sent;
    };

    // A socket closed after the second reading may already have its notification queued;
    // its final counters are the better figure.
    std::unordered_map<std::uint64_t, TcpSocketCounters> destroyed;
    for (const TcpSocketCounters &d : m_reader.takeDestroyed())
        destroyed[d.cookie] = d;

    for (const TcpSocketCounters &s : *sockets) {
        if (s.local)
            continue;
        seen.insert(s.cookie);
        if (s.inode != 0)
            liveInodes.insert(s.inode);
        std::optional<SocketOwner> owner;
        if (const SocketOwner *found = m_owners.owner(s.inode))
            owner = *found;
        const auto first = m_first.find(s.cookie);
        if (!owner && first != m_first.end())
            owner = first->second.owner; // closed by its process but still draining
        const auto gone = destroyed.find(s.cookie);
        const TcpSocketCounters &last = gone != destroyed.end() ? gone->second : s;
        if (first == m_first.end())
            add(owner, last.bytesReceived, last.bytesSent); // opened during the interval
        else
            add(owner, increase(last.bytesReceived, first->second.counters.bytesReceived),
                increase(last.bytesSent, first->second.counters.bytesSent));
    }

    // Sockets of the first reading that are gone now: wait briefly for their notifications.
    auto missing = [&] {
        int count = 0;
        for (const auto &[cookie, opening] : m_first) {
            if (!seen.contains(cookie) && !destroyed.contains(cookie) && opening.owner)
                ++count;
        }
        return count;
    };
    for (int round = 0; round < kDestroyWaitRounds && m_reader.isSubscribed() && missing() > 0; ++round) {
        for (const TcpSocketCounters &d : m_reader.takeDestroyed(kDestroyWaitMs))
            destroyed[d.cookie] = d;
    }
    m_reader.unsubscribeDestroyed();
    for (const auto &[cookie, opening] : m_first) {
        if (seen.contains(cookie))
            continue;
        if (const auto gone = destroyed.find(cookie); gone != destroyed.end())
            add(opening.owner, increase(gone->second.bytesReceived, opening.counters.bytesReceived),
                increase(gone->second.bytesSent, opening.counters.bytesSent));
        else
            add(opening.owner, 0, 0);
    }
    m_first.clear();
    m_owners.retainOnly(liveInodes);

    QList<ProcessNetworkSample> samples;
    samples.reserve(static_cast<qsizetype>(byPid.size()));
    for (const auto &[pid, totals] : byPid)
        samples.append(ProcessNetworkSample {totals.name, pid, totals.download, totals.upload});
    return samples;
}

} // namespace brimly

#include "platform/linux/SockDiagTrafficSource.h"

#include "platform/Logging.h"

#include <map>

#include <unistd.h>

namespace brimly {

namespace {

// How long a socket missing from the readings may wait for its destroy notification, which
// the kernel sends from a work queue a moment after the close.
constexpr auto kNotificationGrace = std::chrono::seconds(5);

std::uint64_t growth(std::uint64_t now, std::uint64_t before)
{
    return now > before ? now - before : 0;
}

} // namespace

SockDiagTrafficSource::SockDiagTrafficSource(QString procRoot, std::chrono::milliseconds timeout)
    : m_timeout(timeout)
    , m_uid(::geteuid())
    , m_owners(std::move(procRoot))
{
}

void SockDiagTrafficSource::forgetBaseline()
{
    m_reader.unsubscribeDestroyed(); // drops whatever queued up meanwhile
    m_sockets.clear();
    m_owners.retainOnly({});
    m_lastReading.reset();
}

ProcessTrafficReading SockDiagTrafficSource::measure(std::stop_token stop)
{
    const auto deadline = std::chrono::steady_clock::now() + m_timeout;
    // Without the subscription, connections that close between runs lose their last bytes,
    // nothing more.
    if (!m_reader.isSubscribed() && !m_reader.subscribeDestroyed())
        qCDebug(lcApps) << "No socket destroy notifications; connections closing between runs are undercounted";
    const auto sockets = m_reader.dump();
    if (!sockets || stop.stop_requested())
        return {};
    const auto readAt = std::chrono::steady_clock::now();

    // Owners are looked up while the sockets are open: a process may close its connection and
    // exit before the next run. Sockets whose owner is already known cost nothing.
    std::vector<std::uint32_t> unknown;
    for (const TcpSocketCounters &s : *sockets) {
        // Other users' processes cannot be looked into (short of privileges): no scan for them.
        if (s.local || s.inode == 0 || (m_uid != 0 && s.uid != m_uid))
            continue;
        const auto it = m_sockets.find(s.cookie);
        if (it == m_sockets.end() || !it->second.owner)
            unknown.push_back(s.inode);
    }
    m_owners.resolve(unknown, stop, deadline);
    if (stop.stop_requested())
        return {};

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

    const bool first = !m_lastReading;
    const std::uint64_t run = ++m_run;
    std::unordered_set<std::uint32_t> liveInodes;
    for (const TcpSocketCounters &s : *sockets) {
        if (s.local)
            continue;
        if (s.inode != 0)
            liveInodes.insert(s.inode);
        auto [it, isNew] = m_sockets.try_emplace(s.cookie);
        Tracked &t = it->second;
        if (!t.owner) {
            if (const SocketOwner *owner = m_owners.owner(s.inode))
                t.owner = *owner;
        }
        if (isNew) {
            t.inode = s.inode;
            // Open before the first run: counted from here on. Opened since the last run:
            // every byte it carried is new.
            add(t.owner, first ? 0 : s.bytesReceived, first ? 0 : s.bytesSent);
        } else {
            add(t.owner, growth(s.bytesReceived, t.received), growth(s.bytesSent, t.sent));
        }
        t.received = s.bytesReceived;
        t.sent = s.bytesSent;
        t.missedAt.reset();
        t.lastRun = run;
    }

    // Final counters of sockets closed since their last reading. Sockets that opened and
    // closed in between have no owner left to find and stay uncounted.
    const SockDiagReader::Drained drained = m_reader.drainDestroyed([&](const TcpSocketCounters &d) {
        const auto it = m_sockets.find(d.cookie);
        if (it == m_sockets.end())
            return;
        add(it->second.owner, growth(d.bytesReceived, it->second.received), growth(d.bytesSent, it->second.sent));
        m_sockets.erase(it);
    });
    if (drained.overrun && !m_overrunLogged) {
        m_overrunLogged = true;
        qCWarning(lcApps) << "Socket destroy notifications overran the receive buffer; some closed connections"
                             " lose their last bytes";
    }
    // A socket missing from the reading may still have its notification on the way; it is
    // given up (its last bytes lost) only after the grace period and a later run.
    for (auto it = m_sockets.begin(); it != m_sockets.end();) {
        Tracked &t = it->second;
        if (t.lastRun != run && t.missedAt && readAt - *t.missedAt > kNotificationGrace) {
            it = m_sockets.erase(it);
            continue;
        }
        if (t.lastRun != run && !t.missedAt)
            t.missedAt = readAt;
        ++it;
    }
    m_owners.retainOnly(liveInodes);

    const auto previous = m_lastReading;
    m_lastReading = readAt;
    if (first)
        return {};
    ProcessTrafficReading reading;
    reading.seconds = std::chrono::duration<double>(readAt - *previous).count();
    reading.samples.reserve(static_cast<qsizetype>(byPid.size()));
    for (const auto &[pid, totals] : byPid)
        reading.samples.append(ProcessNetworkSample {totals.name, pid, totals.download, totals.upload});
    return reading;
}

} // namespace brimly

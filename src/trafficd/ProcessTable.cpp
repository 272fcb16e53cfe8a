/*
 * Keeps one record per owner key, holding its identity and a byte total that never goes down.
 * noteOwner and apply create records on first sight, reading the executable and cgroup from /proc
 * while the process runs and falling back to the cgroup hierarchy by id. apply sums each owner's
 * released bytes, its live socket bytes and the bytes already removed from the kernel.
 * endedWithoutSockets, markEnded and erase then retire records whose process is gone.
 */
#include "trafficd/ProcessTable.h"

#include "trafficd/CgroupHierarchy.h"
#include "trafficd/ProcessInspector.h"

#include <algorithm>

namespace brimly::trafficd {

namespace {

Bytes atLeast(const Bytes &a, const Bytes &b)
{
    return {std::max(a.rx, b.rx), std::max(a.tx, b.tx)};
}

} // namespace

ProcessTable::ProcessTable(const ProcessInspector &inspector, CgroupHierarchy *cgroups)
    : m_inspector(inspector)
    , m_cgroups(cgroups)
{
}

ProcessRecord &ProcessTable::recordFor(const OwnerSample &sample)
{
    // Identity is filled only for a new record, so later samples never overwrite comm, exe or
    // cgroup.
    auto [it, added] = m_records.try_emplace(sample.key);
    ProcessRecord &record = it->second;
    if (!added)
        return record;
    record.key = sample.key;
    record.comm = sample.comm;
    record.exe = sample.exe;
    if (m_inspector.isRunning(sample.key)) {
        if (!record.exe)
            record.exe = m_inspector.executable(sample.key.pid);
        record.cgroup = m_inspector.cgroupPath(sample.key.pid);
    }
    // The process may be gone already; the cgroup it was in usually is not.
    if (record.cgroup.empty() && m_cgroups && sample.cgroupId != 0)
        record.cgroup = m_cgroups->pathOf(sample.cgroupId);
    return record;
}

void ProcessTable::noteOwner(const OwnerSample &sample)
{
    ProcessRecord &record = recordFor(sample);
    if (record.ended) {
        // The kernel made a new entry for a key it had forgotten: count on from the final total.
        record.removed = record.total;
        record.ended = false;
        record.endedAt = 0;
    }
}

void ProcessTable::apply(const KernelSnapshot &snapshot)
{
    std::unordered_map<OwnerKey, std::pair<Bytes, int>, OwnerKeyHash> live;
    for (const SocketSample &socket : snapshot.sockets) {
        auto &[bytes, count] = live[socket.owner];
        bytes.rx += socket.bytes.rx;
        bytes.tx += socket.bytes.tx;
        ++count;
    }
    // Reset so owners missing from this snapshot show zero sockets.
    for (auto &[key, record] : m_records)
        record.sockets = 0;
    m_sockets = snapshot.sockets.size();
    for (const OwnerSample &owner : snapshot.owners) {
        ProcessRecord &record = recordFor(owner);
        Bytes now = owner.released;
        now.rx += record.removed.rx;
        now.tx += record.removed.tx;
        if (auto it = live.find(owner.key); it != live.end()) {
            now.rx += it->second.first.rx;
            now.tx += it->second.first.tx;
            record.sockets = it->second.second;
        }
        // Keeps total from going down: if total rx is 500 and this snapshot sums to 480, rx stays
        // 500.
        record.total = atLeast(record.total, now);
    }
}

std::vector<OwnerKey> ProcessTable::endedWithoutSockets(std::uint64_t now, std::uint64_t linger)
{
    std::vector<OwnerKey> ended;
    for (auto &[key, record] : m_records) {
        if (record.ended)
            continue;
        // goneSince is set only after a failed isRunning check, so /proc is not asked again once a
        // process was found gone; a live socket resets the clock.
        if (record.sockets > 0 || (record.goneSince == 0 && m_inspector.isRunning(key))) {
            record.goneSince = 0;
            continue;
        }
        if (record.goneSince == 0)
            record.goneSince = now;
        // With linger 5, a process first found gone at 100 is reported from now 105 on.
        if (now - record.goneSince >= linger)
            ended.push_back(key);
    }
    return ended;
}

void ProcessTable::addRemoved(const OwnerKey &key, const Bytes &bytes)
{
    if (auto it = m_records.find(key); it != m_records.end()) {
        it->second.removed.rx += bytes.rx;
        it->second.removed.tx += bytes.tx;
    }
}

void ProcessTable::markEnded(const OwnerKey &key, const std::optional<Bytes> &last, std::uint64_t now)
{
    auto it = m_records.find(key);
    if (it == m_records.end())
        return;
    if (last)
        it->second.total = atLeast(it->second.total, *last);
    it->second.ended = true;
    it->second.endedAt = now;
}

} // namespace brimly::trafficd

#pragma once

#include "trafficd/TrafficTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace brimly::trafficd {

class CgroupHierarchy;
class ProcessInspector;

struct ProcessRecord {
    OwnerKey key;
    std::string comm;
    std::optional<std::string> exe;
    std::string cgroup;
    // Everything the process sent and received since the service saw it; never goes down.
    Bytes total;
    // Bytes of kernel entries already removed for this key; the kernel's counts add to it.
    Bytes removed;
    int sockets = 0;
    // When the process was first found ended with no socket left; 0 while it runs.
    std::uint64_t goneSince = 0;
    // The process has ended and the kernel forgot it: total is final.
    bool ended = false;
    std::uint64_t endedAt = 0;
};

// Every process the kernel programs saw, with the bytes of its released and live sockets.
class ProcessTable {
public:
    using Records = std::unordered_map<OwnerKey, ProcessRecord, OwnerKeyHash>;

    ProcessTable(const ProcessInspector &inspector, CgroupHierarchy *cgroups);

    // A process that just made its first socket: who it is is read while it still runs.
    void noteOwner(const OwnerSample &sample);
    void apply(const KernelSnapshot &snapshot);
    // Processes found ended, with no socket left, at least `linger` seconds ago: what a closed
    // TCP socket still had to send has gone out by then.
    std::vector<OwnerKey> endedWithoutSockets(std::uint64_t now, std::uint64_t linger);
    void markEnded(const OwnerKey &key, const std::optional<Bytes> &last, std::uint64_t now);
    void erase(const OwnerKey &key) { m_records.erase(key); }
    // Counts of a socket whose kernel counters were removed stay with its owner.
    void addRemoved(const OwnerKey &key, const Bytes &bytes);

    const Records &records() const { return m_records; }
    std::size_t sockets() const { return m_sockets; }

private:
    ProcessRecord &recordFor(const OwnerSample &sample);

    const ProcessInspector &m_inspector;
    CgroupHierarchy *m_cgroups;
    Records m_records;
    std::size_t m_sockets = 0;
};

} // namespace brimly::trafficd

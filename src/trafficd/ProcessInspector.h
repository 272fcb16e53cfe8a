#pragma once

#include "trafficd/TrafficTypes.h"

#include <optional>
#include <string>

namespace brimly::trafficd {

// What /proc tells about a process the kernel programs saw.
class ProcessInspector {
public:
    explicit ProcessInspector(std::string procRoot = "/proc");
    virtual ~ProcessInspector() = default;

    // Whether the process still runs: its pid exists and started when the kernel said it did.
    virtual bool isRunning(const OwnerKey &key) const;
    // The executable's path; absent when it cannot be read (the process ended, or no access).
    virtual std::optional<std::string> executable(std::uint32_t pid) const;
    // The process's cgroup v2 path relative to the hierarchy's root; empty when unknown.
    virtual std::string cgroupPath(std::uint32_t pid) const;

private:
    std::string m_procRoot;
};

} // namespace brimly::trafficd

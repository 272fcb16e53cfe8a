#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace brimly::trafficd {

// The cgroup v2 hierarchy the programs attach to.
class CgroupHierarchy {
public:
    // The unified hierarchy's mount: /sys/fs/cgroup on unified systems, /sys/fs/cgroup/unified
    // on hybrid ones; absent when neither is cgroup v2.
    static std::optional<std::string> findMount(const std::string &sysfsCgroup = "/sys/fs/cgroup");
    // Whether the path is a directory of a cgroup v2 hierarchy.
    static bool isCgroup2(const std::string &path);

    explicit CgroupHierarchy(std::string mount);
    const std::string &mount() const { return m_mount; }

    // The path of a cgroup, relative to the hierarchy's root ("/" for the root), from its id;
    // empty when no such cgroup exists any more.
    std::string pathOf(std::uint64_t cgroupId);

private:
    void index();

    std::string m_mount;
    std::unordered_map<std::uint64_t, std::string> m_paths;
};

} // namespace brimly::trafficd

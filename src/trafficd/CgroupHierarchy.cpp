/*
 * Finds the cgroup v2 mount and maps cgroup ids to paths under it. pathOf answers from a cache
 * keyed by directory inode number. On a miss it rebuilds the whole cache by walking the tree, so a
 * cgroup created after the previous walk is found at its first lookup.
 */
#include "trafficd/CgroupHierarchy.h"

#include <filesystem>

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>

namespace brimly::trafficd {

std::optional<std::string> CgroupHierarchy::findMount(const std::string &sysfsCgroup)
{
    // The given directory is tried before its unified subdirectory.
    for (const std::string &candidate : {sysfsCgroup, sysfsCgroup + "/unified"}) {
        if (isCgroup2(candidate))
            return candidate;
    }
    return std::nullopt;
}

bool CgroupHierarchy::isCgroup2(const std::string &path)
{
    struct statfs fs {};
    return ::statfs(path.c_str(), &fs) == 0 && fs.f_type == CGROUP2_SUPER_MAGIC;
}

CgroupHierarchy::CgroupHierarchy(std::string mount)
    : m_mount(std::move(mount))
{
}

std::string CgroupHierarchy::pathOf(std::uint64_t cgroupId)
{
    // A cgroup's id is its directory's inode number; the tree is walked again only on a miss.
    if (auto it = m_paths.find(cgroupId); it != m_paths.end())
        return it->second;
    index();
    auto it = m_paths.find(cgroupId);
    // Empty when even a fresh walk lacks the id, as after the cgroup was removed; every such miss
    // repeats the full walk.
    return it == m_paths.end() ? std::string() : it->second;
}

void CgroupHierarchy::index()
{
    namespace fs = std::filesystem;
    // Cleared first so removed cgroups leave no stale paths behind.
    m_paths.clear();
    struct stat st {};
    if (::stat(m_mount.c_str(), &st) == 0)
        m_paths.emplace(st.st_ino, "/");
    std::error_code ec;
    for (fs::recursive_directory_iterator it(m_mount, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        if (!it->is_directory(ec) || it->is_symlink(ec))
            continue;
        if (::stat(it->path().c_str(), &st) == 0)
            m_paths.emplace(st.st_ino, "/" + fs::relative(it->path(), m_mount, ec).string());
    }
}

} // namespace brimly::trafficd

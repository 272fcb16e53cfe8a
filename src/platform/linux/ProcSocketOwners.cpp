/*
 * Maps socket inodes to the process holding them by walking each process's fd directory under a
 * proc root and reading links of the form socket:[inode]. resolve searches only for inodes not
 * already cached, tries processes that owned a socket before, then processes new since the last
 * listing, then the rest, and stops on a stop request or the deadline. Found owners are cached,
 * and after a complete scan so are the misses; retainOnly trims the cache to the live inodes.
 */
#include "platform/linux/ProcSocketOwners.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace brimly {

namespace {

bool isPid(const char *name)
{
    // An empty name is not a pid, and any non-digit such as in "self" rejects the name.
    if (!*name)
        return false;
    for (; *name; ++name) {
        if (*name < '0' || *name > '9')
            return false;
    }
    return true;
}

// "socket:[12345]" -> 12345
std::optional<std::uint32_t> socketInode(const char *link, ssize_t len)
{
    constexpr char prefix[] = "socket:[";
    constexpr ssize_t prefixLen = sizeof prefix - 1;
    // At least one digit is required between the brackets; the loop stops before the closing
    // bracket.
    if (len <= prefixLen + 1 || std::memcmp(link, prefix, prefixLen) != 0 || link[len - 1] != ']')
        return std::nullopt;
    std::uint64_t value = 0;
    for (ssize_t i = prefixLen; i < len - 1; ++i) {
        // Checked before each multiply so the 64-bit value cannot overflow; a result over 32 bits
        // is rejected below.
        if (link[i] < '0' || link[i] > '9' || value > 0xFFFFFFFFull)
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(link[i] - '0');
    }
    if (value > 0xFFFFFFFFull)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

} // namespace

ProcSocketOwners::ProcSocketOwners(QString procRoot)
    : m_root(procRoot.toLocal8Bit())
{
}

bool ProcSocketOwners::resolve(const std::vector<std::uint32_t> &inodes, std::stop_token stop,
                               std::chrono::steady_clock::time_point deadline)
{
    std::unordered_set<std::uint32_t> wanted;
    for (const std::uint32_t inode : inodes) {
        // Inode 0 and inodes already cached, whether as owners or as misses, are not searched
        // again.
        if (inode != 0 && !m_owners.contains(inode))
            wanted.insert(inode);
    }
    if (wanted.empty())
        return true;

    ++m_scans;
    DIR *proc = ::opendir(m_root.constData());
    if (!proc)
        return false;
    const int procFd = ::dirfd(proc);
    std::vector<std::int32_t> likely, started, rest;
    std::unordered_set<std::int32_t> listed;
    while (const dirent *entry = ::readdir(proc)) {
        if (!isPid(entry->d_name))
            continue;
        const auto pid = static_cast<std::int32_t>(std::strtol(entry->d_name, nullptr, 10));
        listed.insert(pid);
        // likely holds pids that owned a wanted socket before, started holds pids absent from the
        // previous listing, and rest holds the others.
        if (m_ownerPids.contains(pid))
            likely.push_back(pid);
        else if (!m_listedPids.contains(pid))
            started.push_back(pid);
        else
            rest.push_back(pid);
    }
    // Exited processes lose their rank, so only listed pids remain in m_ownerPids for the sort's
    // at() lookups.
    std::erase_if(m_ownerPids, [&](const auto &entry) { return !listed.contains(entry.first); });
    m_listedPids = std::move(listed);
    // A higher find counter means a more recent owner, which is tried first.
    std::sort(likely.begin(), likely.end(), [&](std::int32_t a, std::int32_t b) {
        return m_ownerPids.at(a) > m_ownerPids.at(b);
    });

    bool complete = true;
    for (const auto *group : {&likely, &started, &rest}) {
        for (const std::int32_t pid : *group) {
            if (wanted.empty())
                break;
            // Checked before each process, so a scan overruns the deadline by at most one process
            // read.
            if (stop.stop_requested() || std::chrono::steady_clock::now() > deadline) {
                complete = false;
                break;
            }
            scanProcess(procFd, pid, wanted);
        }
    }
    ::closedir(proc);
    // Only a complete scan shows the remaining inodes have no readable owner, so they are cached
    // as misses; a partial scan caches nothing for them and returns false.
    if (complete) {
        for (const std::uint32_t inode : wanted)
            m_owners.emplace(inode, std::nullopt);
    }
    return complete;
}

void ProcSocketOwners::scanProcess(int procFd, std::int32_t pid, std::unordered_set<std::uint32_t> &wanted)
{
    // Processes of other users cannot be opened, and any process may exit mid-scan: either
    // way it is simply skipped.
    ++m_processesRead;
    char pidDir[16];
    std::snprintf(pidDir, sizeof pidDir, "%d", pid);
    char fdPath[32];
    std::snprintf(fdPath, sizeof fdPath, "%d/fd", pid);
    const int fdDirFd = ::openat(procFd, fdPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDirFd < 0)
        return;
    DIR *fds = ::fdopendir(fdDirFd);
    if (!fds) {
        ::close(fdDirFd);
        return;
    }
    char link[64];
    std::optional<SocketOwner> owner;
    while (const dirent *fd = ::readdir(fds)) {
        if (fd->d_name[0] == '.')
            continue;
        const ssize_t len = ::readlinkat(fdDirFd, fd->d_name, link, sizeof link);
        // readlinkat does not terminate the text, and a link filling the buffer may be cut short,
        // so it is skipped.
        if (len <= 0 || len >= static_cast<ssize_t>(sizeof link))
            continue;
        const auto inode = socketInode(link, len);
        if (!inode || !wanted.contains(*inode))
            continue;
        // comm is read once per process, however many of its sockets match.
        if (!owner) {
            owner = SocketOwner {pid, readComm(pidDir)};
            // m_finds rises on every find, which gives the recency order used to sort likely.
            m_ownerPids[pid] = ++m_finds;
        }
        m_owners[*inode] = owner;
        wanted.erase(*inode);
        if (wanted.empty())
            break;
    }
    ::closedir(fds);
}

QString ProcSocketOwners::readComm(const char *pidDir) const
{
    char path[512];
    std::snprintf(path, sizeof path, "%s/%s/comm", m_root.constData(), pidDir);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buf[64];
    const ssize_t len = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (len <= 0)
        return {};
    // trimmed removes the newline that ends the comm file.
    return QString::fromUtf8(buf, len).trimmed();
}

const SocketOwner *ProcSocketOwners::owner(std::uint32_t inode) const
{
    const auto it = m_owners.find(inode);
    // Null both for an unknown inode and for a confirmed miss.
    return it != m_owners.end() && it->second ? &*it->second : nullptr;
}

void ProcSocketOwners::retainOnly(const std::unordered_set<std::uint32_t> &live)
{
    // Misses for inodes no longer live are dropped too, so a later inode with the same number is
    // searched again.
    std::erase_if(m_owners, [&](const auto &entry) { return !live.contains(entry.first); });
}

} // namespace brimly

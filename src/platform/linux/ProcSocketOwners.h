#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace brimly {

struct SocketOwner {
    std::int32_t pid = 0;
    QString name; // from comm, read when the socket was first found
};

// Which process holds which socket, found through the fd links under the proc root.
// Answers are kept while the socket lives, so only sockets not seen before cost a scan, and a
// scan looks first at the processes that held sockets before (the latest finds first), then at
// processes that started since the last scan, and only then at the rest: most new sockets
// belong to the first two.
class ProcSocketOwners {
public:
    explicit ProcSocketOwners(QString procRoot = QStringLiteral("/proc"));

    // Looks up the inodes not known yet with one scan of all processes. Inodes that no
    // readable process holds (other users' processes) are remembered as unknown. False when
    // the scan was cut short by `stop` or the deadline.
    bool resolve(const std::vector<std::uint32_t> &inodes, std::stop_token stop,
                 std::chrono::steady_clock::time_point deadline);
    const SocketOwner *owner(std::uint32_t inode) const;
    // Forgets every inode not in `live` (closed sockets; their numbers may be reused).
    void retainOnly(const std::unordered_set<std::uint32_t> &live);

    std::size_t size() const { return m_owners.size(); }
    int scans() const { return m_scans; }
    // Processes whose fd lists were read, over all scans.
    std::uint64_t processesRead() const { return m_processesRead; }

private:
    QString readComm(const char *pidDir) const;
    // Reads one process's fds, taking the wanted inodes it holds out of `wanted`.
    void scanProcess(int procFd, std::int32_t pid, std::unordered_set<std::uint32_t> &wanted);

    QByteArray m_root;
    std::unordered_map<std::uint32_t, std::optional<SocketOwner>> m_owners;
    std::unordered_map<std::int32_t, std::uint64_t> m_ownerPids; // pid -> when it last held a new socket
    std::uint64_t m_finds = 0;
    std::unordered_set<std::int32_t> m_listedPids; // existed at the last scan
    int m_scans = 0;
    std::uint64_t m_processesRead = 0;
};

} // namespace brimly

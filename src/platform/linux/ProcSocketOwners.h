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
// Answers are kept while the socket lives, so only sockets not seen before cost a scan.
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

private:
    QString readComm(const char *pidDir) const;

    QByteArray m_root;
    std::unordered_map<std::uint32_t, std::optional<SocketOwner>> m_owners;
    int m_scans = 0;
};

} // namespace brimly

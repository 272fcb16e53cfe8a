#pragma once

#include "platform/ProcessTrafficSource.h"
#include "platform/linux/ProcSocketOwners.h"
#include "platform/linux/SockDiagReader.h"

#include <chrono>
#include <optional>
#include <unordered_map>

namespace brimly {

// Per-process TCP traffic on Linux without privileges. Each run takes one sock_diag reading
// and adds, per owning process, how much each socket's payload counters grew since the
// previous run; sockets that closed in between are counted from their destroy notification,
// received through a subscription that stays open between runs. The first run only takes
// the baseline of the sockets already open. Connections within this host are left out; UDP
// has no per-socket counters and is not measured.
class SockDiagTrafficSource final : public ProcessTrafficSource {
public:
    explicit SockDiagTrafficSource(QString procRoot = QStringLiteral("/proc"),
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // The growth since the previous run, over the real time between the two; empty on the
    // first run and whenever the reading fails (the next run then covers the gap).
    ProcessTrafficReading measure(std::stop_token stop) override;
    void forgetBaseline() override;

    ProcSocketOwners &owners() { return m_owners; }
    SockDiagReader &reader() { return m_reader; }
    std::size_t trackedSockets() const { return m_sockets.size(); }

private:
    struct Tracked {
        std::uint64_t received = 0; // counters at the last reading
        std::uint64_t sent = 0;
        std::uint32_t inode = 0;
        std::optional<SocketOwner> owner; // captured when first found, kept after the process exits
        // When it was first missing from a reading without a notification yet.
        std::optional<std::chrono::steady_clock::time_point> missedAt;
        std::uint64_t lastRun = 0;
    };

    std::chrono::milliseconds m_timeout;
    std::uint32_t m_uid;
    SockDiagReader m_reader;
    ProcSocketOwners m_owners;
    std::unordered_map<std::uint64_t, Tracked> m_sockets; // by socket cookie
    std::optional<std::chrono::steady_clock::time_point> m_lastReading;
    std::uint64_t m_run = 0;
    bool m_overrunLogged = false;
};

} // namespace brimly

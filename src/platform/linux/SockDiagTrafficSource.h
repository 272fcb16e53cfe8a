#pragma once

#include "platform/ProcessTrafficSource.h"
#include "platform/linux/ProcSocketOwners.h"
#include "platform/linux/SockDiagReader.h"

#include <chrono>
#include <unordered_map>

namespace brimly {

// Per-process TCP traffic on Linux without privileges: two sock_diag readings one interval
// apart, the increase of each socket's payload counters summed per owning process. Sockets
// that close in between are counted from their destroy notification. Connections within
// this host are left out; UDP has no per-socket counters and is not measured.
class SockDiagTrafficSource final : public ProcessTrafficSource {
public:
    explicit SockDiagTrafficSource(QString procRoot = QStringLiteral("/proc"),
                                   std::chrono::milliseconds interval = std::chrono::seconds(1),
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10));

    QList<ProcessNetworkSample> measure(std::stop_token stop) override;

    // The two halves of measure(), for callers that decide themselves what happens between
    // the readings. begin() false: nothing to finish.
    bool begin(std::stop_token stop = {});
    QList<ProcessNetworkSample> finish(std::stop_token stop = {});

    ProcSocketOwners &owners() { return m_owners; }
    SockDiagReader &reader() { return m_reader; }

private:
    struct Opening {
        TcpSocketCounters counters;
        std::optional<SocketOwner> owner;
    };

    std::chrono::milliseconds m_interval;
    std::chrono::milliseconds m_timeout;
    std::chrono::steady_clock::time_point m_deadline;
    SockDiagReader m_reader;
    ProcSocketOwners m_owners;
    std::unordered_map<std::uint64_t, Opening> m_first;
    bool m_begun = false;
};

} // namespace brimly

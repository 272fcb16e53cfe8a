#pragma once

#include "trafficd/ProcessTable.h"
#include "trafficd/ReadPositions.h"
#include "trafficd/Request.h"
#include "trafficd/TrafficTypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

namespace brimly::trafficd {

// Answers requests from what the kernel counted, per caller.
class TrafficService {
public:
    // A process that ended stays listed this long for readers that have not read it yet.
    static constexpr std::uint64_t kEndedGraceSeconds = 900;
    // An ended process stays in the kernel's table this long, for its closed sockets' last bytes.
    static constexpr std::uint64_t kLingerSeconds = 120;
    // Counters of a socket that did not move for this long are let go of (sockets the kernel
    // freed without a close, such as connections never accepted); they return if it moves.
    static constexpr std::uint64_t kQuietSocketSeconds = 900;

    using Clock = std::function<std::uint64_t()>; // seconds, monotonic

    TrafficService(CounterSource &source, ProcessTable &table, Clock clock);

    // The answer line (without its newline) to a request from a caller with this uid.
    std::string answer(const Request &request, std::uint32_t peerUid);
    static std::string errorAnswer(const std::string &message);

    void onNewOwner(const OwnerSample &owner) { m_table.noteOwner(owner); }
    // Reads the kernel's counters and lets go of ended processes every reader was told about.
    void collect();

private:
    void refresh();
    void dropEnded();
    void dropQuietSockets();

    struct Activity {
        Bytes bytes;
        std::uint64_t since = 0;
    };

    CounterSource &m_source;
    ProcessTable &m_table;
    ReadPositions m_positions;
    Clock m_clock;
    std::unordered_map<std::uint64_t, Activity> m_socketActivity;
};

} // namespace brimly::trafficd

#pragma once

#include <cstdint>
#include <optional>

namespace brimly {

struct RouterCounterReading {
    std::int64_t timestamp = 0;
    std::uint64_t downloadBytes = 0;
    std::uint64_t uploadBytes = 0;
};

// Turns successive cumulative router readings into increases. An epoch is a stretch in which
// both counters only grow; the first reading and any reading where a counter went down start
// a new one and count nothing.
class RouterCounterEngine {
public:
    struct Delta {
        std::uint64_t download = 0;
        std::uint64_t upload = 0;
        bool startedNewEpoch = false;
        bool operator==(const Delta &) const = default;
    };

    Delta record(const RouterCounterReading &reading);

    int epochID() const { return m_epochID; }
    const std::optional<RouterCounterReading> &lastReading() const { return m_lastReading; }
    // The next reading starts a new epoch (another router behind the same monitor).
    void forgetLastReading() { m_lastReading.reset(); }

private:
    int m_epochID = 0;
    std::optional<RouterCounterReading> m_lastReading;
};

} // namespace brimly

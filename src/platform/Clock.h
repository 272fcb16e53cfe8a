#pragma once

#include <cstdint>

namespace brimly {

// Wall-clock time in whole seconds since 1970-01-01 UTC; injected so tests can move time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t now() const = 0;
};

class SystemClock final : public Clock {
public:
    std::int64_t now() const override;
    static SystemClock &instance();
};

} // namespace brimly

/*
 * A Clock whose time moves only when the test sets or advances it, starting from the given number
 * of seconds.
 */
#pragma once

#include "platform/Clock.h"

namespace brimly::test {

class FakeClock final : public Clock {
public:
    explicit FakeClock(std::int64_t start = 1'700'000'000)
        : m_now(start)
    {
    }
    std::int64_t now() const override { return m_now; }
    void set(std::int64_t t) { m_now = t; }
    void advance(std::int64_t seconds) { m_now += seconds; }

private:
    std::int64_t m_now;
};

} // namespace brimly::test

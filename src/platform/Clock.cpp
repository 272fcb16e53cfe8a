/*
 * Real time source: now() converts std::time's seconds to a 64-bit count, and instance() returns
 * one shared object, built on first use.
 */
#include "platform/Clock.h"

#include <ctime>

namespace brimly {

std::int64_t SystemClock::now() const
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

SystemClock &SystemClock::instance()
{
    static SystemClock clock;
    return clock;
}

} // namespace brimly

/*
 * Sums every device's download and upload with saturation and compares that sum with the router's
 * own count.
 */
#include "router/ReconciliationEngine.h"

#include <limits>

namespace brimly::ReconciliationEngine {

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b)
{
    // When b exceeds the room left below the maximum the sum clamps: a = max - 5, b = 10 gives
    // max.
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

ReconciliationResult reconcile(std::uint64_t routerTotalBytes, const QList<DeviceUsage> &deviceUsages)
{
    ReconciliationResult result;
    result.routerTotalBytes = routerTotalBytes;
    for (const DeviceUsage &usage : deviceUsages)
        result.attributedBytes = saturatingAdd(saturatingAdd(result.attributedBytes, usage.downloadBytes), usage.uploadBytes);
    // More attributed than the router counted leaves 0 instead of wrapping.
    result.unattributedBytes = routerTotalBytes >= result.attributedBytes ? routerTotalBytes - result.attributedBytes : 0;
    // Left absent for a router total of 0, avoiding a division by zero.
    if (routerTotalBytes > 0)
        result.coveragePercent = static_cast<double>(result.attributedBytes) / static_cast<double>(routerTotalBytes);
    return result;
}

} // namespace brimly::ReconciliationEngine

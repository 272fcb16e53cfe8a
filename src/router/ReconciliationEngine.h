#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace brimly {

// One measured device's own traffic.
struct DeviceUsage {
    QString deviceID;
    std::uint64_t downloadBytes = 0;
    std::uint64_t uploadBytes = 0;
};

struct ReconciliationResult {
    std::uint64_t routerTotalBytes = 0;
    std::uint64_t attributedBytes = 0;
    std::uint64_t unattributedBytes = 0;
    // attributed / router total as a fraction (may exceed 1); absent when the router counted 0.
    std::optional<double> coveragePercent;
    bool operator==(const ReconciliationResult &) const = default;
};

namespace ReconciliationEngine {

// Byte sums saturate instead of wrapping, so absurd inputs can never produce a small total.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b);

// attributed = sum of every device's download and upload; see ReconciliationResult.
ReconciliationResult reconcile(std::uint64_t routerTotalBytes, const QList<DeviceUsage> &deviceUsages);

} // namespace ReconciliationEngine

} // namespace brimly

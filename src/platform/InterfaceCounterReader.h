#pragma once

#include <QList>
#include <QString>

#include <cstdint>

namespace brimly {

// One reading of one interface's cumulative byte counters.
struct InterfaceCounters {
    QString name;
    std::uint64_t receivedBytes = 0;
    std::uint64_t sentBytes = 0;
    // The kernel's interface index; it stays with the device across renames and a device
    // that is removed and plugged in again gets a new one. 0 when the source cannot tell.
    int index = 0;
    bool operator==(const InterfaceCounters &) const = default;
};

// Source of interface counter readings, in the system's interface order.
class InterfaceCounterReader {
public:
    virtual ~InterfaceCounterReader() = default;
    // An empty list when the system cannot be asked.
    virtual QList<InterfaceCounters> readCounters() = 0;
};

} // namespace brimly

#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <stop_token>

namespace brimly {

// Bytes one process moved during one short measurement interval.
struct ProcessNetworkSample {
    QString processName;
    std::int32_t pid = 0;
    std::uint64_t downloadBytes = 0;
    std::uint64_t uploadBytes = 0;
    bool operator==(const ProcessNetworkSample &) const = default;
};

// A platform source of per-process traffic. measure() blocks for about one interval, runs on
// a worker thread (never two at once) and returns an empty list on any failure. It returns
// early, with nothing, once `stop` is requested, and never runs longer than its own bound.
class ProcessTrafficSource {
public:
    virtual ~ProcessTrafficSource() = default;
    virtual QList<ProcessNetworkSample> measure(std::stop_token stop) = 0;
};

} // namespace brimly

#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <stop_token>

namespace brimly {

// Bytes one process moved during one measurement interval.
struct ProcessNetworkSample {
    QString processName;
    std::int32_t pid = 0;
    std::uint64_t downloadBytes = 0;
    std::uint64_t uploadBytes = 0;
    bool operator==(const ProcessNetworkSample &) const = default;
};

// What one run measured: the bytes of each process over `seconds`, the interval the run
// covers (a one-second window for a tool that takes two snapshots; the whole time since the
// previous run for a source that keeps counters between runs).
struct ProcessTrafficReading {
    QList<ProcessNetworkSample> samples;
    double seconds = 0;
    bool operator==(const ProcessTrafficReading &) const = default;
};

// A platform source of per-process traffic. measure() runs on a worker thread (never two at
// once) and returns an empty reading on any failure. It returns early, with nothing, once
// `stop` is requested, and never runs longer than its own bound.
class ProcessTrafficSource {
public:
    virtual ~ProcessTrafficSource() = default;
    virtual ProcessTrafficReading measure(std::stop_token stop) = 0;
    // Forgets what earlier runs saw, so the next run starts afresh (tracking was paused and
    // what happened meanwhile must not be counted). Called on the worker thread.
    virtual void forgetBaseline() {}
};

} // namespace brimly

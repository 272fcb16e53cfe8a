#pragma once

#include <QList>
#include <QtGlobal>

namespace brimly {

// One live progress report of a transfer.
struct ThroughputSample {
    double elapsedSeconds = 0;   // since the transfer started
    qint64 bytesTransferred = 0; // cumulative
    double instantaneousMbps = 0; // since the previous report
};

// The outcome of one direction.
struct ThroughputResult {
    double averageMbps = 0;
    qint64 bytesTransferred = 0;
    double duration = 0; // seconds from start to completion
};

struct LatencyResult {
    QList<double> samplesMillis; // in the order measured
    double medianMillis = 0;

    // The element at index count / 2 of the sorted samples (the upper middle for an even
    // count); 0 without samples.
    static double median(QList<double> samples);
};

} // namespace brimly

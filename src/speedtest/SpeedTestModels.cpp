/*
 * Computes the latency median by sorting the copy it receives; with [30, 10, 20, 40] it returns
 * 30.
 */
#include "speedtest/SpeedTestModels.h"

#include <algorithm>

namespace brimly {

double LatencyResult::median(QList<double> samples)
{
    if (samples.isEmpty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples.at(samples.size() / 2);
}

} // namespace brimly

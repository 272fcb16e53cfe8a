/*
 * Turns each cumulative reading into an increase over the previous one.
 */
#include "router/RouterCounterEngine.h"

namespace brimly {

RouterCounterEngine::Delta RouterCounterEngine::record(const RouterCounterReading &reading)
{
    if (m_lastReading && reading.downloadBytes >= m_lastReading->downloadBytes
        && reading.uploadBytes >= m_lastReading->uploadBytes) {
        const Delta delta {reading.downloadBytes - m_lastReading->downloadBytes,
                           reading.uploadBytes - m_lastReading->uploadBytes, false};
        m_lastReading = reading;
        return delta;
    }
    // A download of 500 then 200 counts nothing, starts an epoch and makes 200 the new base.
    ++m_epochID;
    m_lastReading = reading;
    return {0, 0, true};
}

} // namespace brimly

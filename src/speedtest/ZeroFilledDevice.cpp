/*
 * Produces a fixed number of zero bytes on demand, filling each read from the current position
 * until the size is reached.
 */
#include "speedtest/ZeroFilledDevice.h"

#include <algorithm>
#include <cstring>

namespace brimly {

// A negative size is clamped to zero, so the device is empty.
ZeroFilledDevice::ZeroFilledDevice(qint64 size, QObject *parent)
    : QIODevice(parent)
    , m_size(std::max<qint64>(size, 0))
{
}

qint64 ZeroFilledDevice::readData(char *data, qint64 maxSize)
{
    // For example, size 10 at position 8 with maxSize 4 gives 2 bytes; at position 10 the count is
    // 0 and -1 reports the end.
    const qint64 count = std::min(maxSize, m_size - pos());
    if (count <= 0)
        return -1;
    std::memset(data, 0, size_t(count));
    return count;
}

} // namespace brimly

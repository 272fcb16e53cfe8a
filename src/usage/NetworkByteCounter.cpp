#include "usage/NetworkByteCounter.h"

namespace brimly {

NetworkByteCounter::NetworkByteCounter(InterfaceCounterReader &allInterfaces)
    : m_allInterfaces(allInterfaces)
{
}

bool NetworkByteCounter::isCountedInterface(const QString &name)
{
    return name.startsWith(QLatin1String("en")) || name.startsWith(QLatin1String("eth"))
        || name.startsWith(QLatin1String("wl"));
}

QList<InterfaceCounters> NetworkByteCounter::readCounters()
{
    // Refilled in place: no allocation per reading once the caller has let go of the last one.
    m_kept.resize(0);
    const QList<InterfaceCounters> all = m_allInterfaces.readCounters();
    for (const InterfaceCounters &c : all) {
        if (isCountedInterface(c.name))
            m_kept.append(c);
    }
    return m_kept;
}

} // namespace brimly

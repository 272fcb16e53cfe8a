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
    QList<InterfaceCounters> kept;
    for (const InterfaceCounters &c : m_allInterfaces.readCounters()) {
        if (isCountedInterface(c.name))
            kept.append(c);
    }
    return kept;
}

} // namespace brimly

#pragma once

#include "platform/InterfaceCounterReader.h"

namespace brimly {

// The interfaces Brimly measures: wired and Wi-Fi links only. Loopback, cellular, tunnels,
// bridges, containers and virtual machines' links are left out so traffic is never counted
// twice or counted when it never left the computer.
class NetworkByteCounter final : public InterfaceCounterReader {
public:
    explicit NetworkByteCounter(InterfaceCounterReader &allInterfaces);

    QList<InterfaceCounters> readCounters() override;

    static bool isCountedInterface(const QString &name);

private:
    InterfaceCounterReader &m_allInterfaces;
    QList<InterfaceCounters> m_kept;
};

} // namespace brimly

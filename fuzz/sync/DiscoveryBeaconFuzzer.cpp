// Decodes arbitrary datagrams (cut to the listener's 4096 bytes) as discovery beacons.
#include "sync/DiscoveryBeacon.h"
#include "sync/DiscoveryListener.h"

#include <cstdint>
#include <cstdlib>

using namespace brimly;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Input is cut to the listener's datagram size, since longer datagrams never reach decode.
    const QByteArray bytes(reinterpret_cast<const char *>(data),
                           static_cast<qsizetype>(std::min<std::size_t>(size, DiscoveryListener::maxDatagramSize)));
    const auto beacon = DiscoveryBeaconPayload::decode(bytes);
    // Any beacon that decodes must re-encode to bytes that decode to an equal beacon. The
    // comparison is between the two optionals.
    if (beacon && DiscoveryBeaconPayload::decode(beacon->encode()) != beacon)
        std::abort();
    return 0;
}

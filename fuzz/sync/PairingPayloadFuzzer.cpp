// Parses arbitrary text as a pairing QR payload; whatever parses must print back to exactly the
// same text, so no payload has two readings.
#include "sync/PairingSession.h"

#include <cstdint>
#include <cstdlib>

using namespace brimly;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const auto payload = PairingPayload::parse(text);
    if (!payload)
        return 0;
    if (payload->toString() != text || PairingPayload::parse(payload->toString()) != payload)
        std::abort();
    if (payload->port == 0 || payload->code.size() != 6)
        std::abort();
    return 0;
}

// Decodes arbitrary bytes as each signed envelope kind; whatever decodes must re-encode to a
// message that decodes to the same record, and signature checks must never throw.
#include "sync/SyncCrypto.h"
#include "sync/SyncMessageCodec.h"

#include <cstdint>
#include <cstdlib>

using namespace brimly;

namespace {

const QByteArray &fixedKey()
{
    static const QByteArray key = QByteArray::fromHex(
        "60fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
        "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299");
    return key;
}

template<typename Payload>
void check(const QByteArray &bytes)
{
    const auto envelope = SyncMessageCodec::decode<SyncEnvelope<Payload>>(bytes);
    if (!envelope)
        return;
    if (SyncMessageCodec::decode<SyncEnvelope<Payload>>(SyncMessageCodec::encode(*envelope)) != envelope)
        std::abort();
    if (SyncMessageCodec::decode<Payload>(SyncCrypto::canonicalBytes(envelope->payload)) != envelope->payload)
        std::abort();
    const auto signature = SyncCrypto::decodeBase64Strict(envelope->signature);
    if (signature && SyncCrypto::verify(envelope->payload, *signature, fixedKey()))
        std::abort(); // a forged signature for the fixed key would be a verifier bug
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    SyncMessageCodec::peekType(bytes);
    check<UsageReportPayload>(bytes);
    check<HistoryBackfillPayload>(bytes);
    check<UnpairPayload>(bytes);
    return 0;
}

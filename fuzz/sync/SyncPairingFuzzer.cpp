// Decodes arbitrary bytes as the two bare pairing messages and their Base64 fields.
#include "sync/SyncCrypto.h"
#include "sync/SyncMessageCodec.h"

#include <cstdint>
#include <cstdlib>

using namespace brimly;

namespace {

void checkBase64(const QString &text)
{
    const auto decoded = SyncCrypto::decodeBase64Strict(text);
    // Each text the strict decoder accepts must be exactly the encoder's output for the bytes it
    // decodes to, so one byte string has only one accepted spelling.
    if (decoded && SyncCrypto::base64(*decoded) != text)
        std::abort(); // strict decoding accepts only what the encoder writes
}

template<typename Payload>
std::optional<Payload> roundTrip(const QByteArray &bytes)
{
    const auto payload = SyncMessageCodec::decode<Payload>(bytes);
    // Decoding the re-encoded payload must give an equal payload; comparing decoded values rather
    // than bytes checks that no field is lost or changed on the way out and back.
    if (payload && SyncMessageCodec::decode<Payload>(SyncMessageCodec::encode(*payload)) != payload)
        std::abort();
    return payload;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    if (const auto request = roundTrip<PairingRequestPayload>(bytes)) {
        checkBase64(request->confirmationTag);
        checkBase64(request->publicKey);
        checkBase64(request->tlsPublicKey);
        // Run only to exercise it on arbitrary names, ids and platforms; the result is discarded,
        // and the first 32 input bytes, fewer for short inputs, serve as its second argument.
        SyncCrypto::confirmationTag(request->deviceName, bytes.left(32), request->deviceId, request->platform);
    }
    if (const auto accept = roundTrip<PairingAcceptPayload>(bytes)) {
        checkBase64(accept->publicKey);
        checkBase64(accept->tlsPublicKey);
    }
    // The whole input is also tried as Base64 on its own, so the strict decoder sees arbitrary
    // text, not only fields a payload decoder let through.
    checkBase64(QString::fromUtf8(bytes));
    return 0;
}

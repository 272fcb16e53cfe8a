#pragma once

#include "sync/SyncModels.h"

#include <nlohmann/json.hpp>

#include <QByteArray>

#include <optional>

namespace brimly {

// JSON form of every sync message. Encoding gives compact JSON with sorted keys, raw UTF-8 and
// "/" unescaped (the canonical form). Decoding is strict: a missing key, a wrong JSON type, an
// integer out of range or written with a fraction or exponent, or an unknown `type` makes the
// message unreadable (nothing); unknown extra keys are ignored.
namespace SyncMessageCodec {

nlohmann::json toJson(const UsageReportPayload &payload);
nlohmann::json toJson(const HistoryBackfillEntry &entry);
nlohmann::json toJson(const HistoryBackfillPayload &payload);
nlohmann::json toJson(const UnpairPayload &payload);
nlohmann::json toJson(const PairingRequestPayload &payload);
nlohmann::json toJson(const PairingAcceptPayload &payload);

template<typename Payload>
nlohmann::json toJson(const SyncEnvelope<Payload> &envelope)
{
    return nlohmann::json {{"type", syncMessageTypeText(envelope.type).toStdString()},
                           {"seq", envelope.seq},
                           {"deviceId", envelope.deviceId.toStdString()},
                           {"signature", envelope.signature.toStdString()},
                           {"payload", toJson(envelope.payload)}};
}

// Compact JSON bytes of any record; throws nlohmann::json::exception only if encoding fails.
template<typename Record>
QByteArray encode(const Record &record)
{
    const std::string text = toJson(record).dump();
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

void fromJson(const nlohmann::json &json, std::optional<UsageReportPayload> &out);
void fromJson(const nlohmann::json &json, std::optional<HistoryBackfillEntry> &out);
void fromJson(const nlohmann::json &json, std::optional<HistoryBackfillPayload> &out);
void fromJson(const nlohmann::json &json, std::optional<UnpairPayload> &out);
void fromJson(const nlohmann::json &json, std::optional<PairingRequestPayload> &out);
void fromJson(const nlohmann::json &json, std::optional<PairingAcceptPayload> &out);

// Parses bytes as one JSON value; nothing for invalid JSON (including invalid UTF-8).
std::optional<nlohmann::json> parse(const QByteArray &bytes);

// Field readers shared by every decoder; each gives nothing for a missing key or wrong type.
std::optional<QString> stringField(const nlohmann::json &object, const char *key);
std::optional<std::uint64_t> unsignedField(const nlohmann::json &object, const char *key, std::uint64_t max);
std::optional<std::int64_t> signedField(const nlohmann::json &object, const char *key);

template<typename Payload>
void fromJson(const nlohmann::json &json, std::optional<SyncEnvelope<Payload>> &out)
{
    out.reset();
    if (!json.is_object())
        return;
    const auto typeText = stringField(json, "type");
    const auto type = typeText ? syncMessageTypeFromText(*typeText) : std::nullopt;
    const auto seq = signedField(json, "seq");
    const auto deviceId = stringField(json, "deviceId");
    const auto signature = stringField(json, "signature");
    const auto payloadIt = json.find("payload");
    if (!type || !seq || !deviceId || !signature || payloadIt == json.end())
        return;
    std::optional<Payload> payload;
    fromJson(*payloadIt, payload);
    if (!payload)
        return;
    out = SyncEnvelope<Payload> {*type, *seq, *deviceId, *signature, std::move(*payload)};
}

// Decodes one message from its frame bytes; nothing when it is unreadable.
template<typename Record>
std::optional<Record> decode(const QByteArray &bytes)
{
    std::optional<Record> out;
    if (const auto json = parse(bytes))
        fromJson(*json, out);
    return out;
}

// The `type` of an envelope read alone, to choose the payload record; nothing when the bytes
// are not a JSON object with a known `type`.
std::optional<SyncMessageType> peekType(const QByteArray &bytes);

} // namespace SyncMessageCodec

} // namespace brimly

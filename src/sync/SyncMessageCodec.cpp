/*
 * Converts sync payloads and envelopes between their records and JSON, and maps each message type
 * to its wire text. Encoders build nlohmann::json objects, and the library's default object keeps
 * its keys sorted, so the order of the initializers does not change the output. Each decoder first
 * clears its output, reads every field through stringField, unsignedField or signedField, and
 * fills the optional only when all required fields came back, so a partial record is never
 * produced. The backfill decoder runs the entry decoder on each element and gives up at the first
 * bad one. peekType parses the bytes only to read `type`, so the caller can choose the payload
 * record before the full decode.
 */
#include "sync/SyncMessageCodec.h"

#include <limits>

namespace brimly {

namespace {

// Pairs each message type with its snake_case wire text. Both lookups below walk this table in
// order, so a new type needs one new row here.
struct TypeName {
    SyncMessageType type;
    const char *text;
};
// Each type and each text appears once; if a text were listed twice, syncMessageTypeFromText would
// return the first match.
constexpr TypeName kTypeNames[] = {
    {SyncMessageType::pairingRequest, "pairing_request"},
    {SyncMessageType::pairingAccept, "pairing_accept"},
    {SyncMessageType::usageReport, "usage_report"},
    {SyncMessageType::historyBackfill, "history_backfill"},
    {SyncMessageType::unpair, "unpair"},
};

// QString::toStdString gives UTF-8, which is the form nlohmann::json stores and dump() writes out.
std::string utf8(const QString &text)
{
    return text.toStdString();
}

} // namespace

// Gives the wire text of a type, for example historyBackfill gives "history_backfill". A value
// outside the table gives an empty QString.
QString syncMessageTypeText(SyncMessageType type)
{
    for (const TypeName &entry : kTypeNames) {
        if (entry.type == type)
            return QString::fromLatin1(entry.text);
    }
    return {};
}

// The match is exact and case-sensitive: "unpair" is found, while "Unpair" or " unpair" gives
// nothing.
std::optional<SyncMessageType> syncMessageTypeFromText(const QString &text)
{
    for (const TypeName &entry : kTypeNames) {
        if (text == QLatin1String(entry.text))
            return entry.type;
    }
    return std::nullopt;
}

namespace SyncMessageCodec {

using nlohmann::json;

// Key order here does not matter, because the default json object sorts its keys. That sorted form
// is the canonical byte form of the payload.
json toJson(const UsageReportPayload &p)
{
    return json {{"bytesDownloaded", p.bytesDownloaded}, {"bytesUploaded", p.bytesUploaded},
                 {"deviceId", utf8(p.deviceId)},         {"deviceName", utf8(p.deviceName)},
                 {"platform", utf8(p.platform)},         {"timestamp", p.timestamp},
                 {"totalBytes", p.totalBytes}};
}

json toJson(const HistoryBackfillEntry &e)
{
    return json {{"bytesDownloaded", e.bytesDownloaded}, {"bytesUploaded", e.bytesUploaded}, {"date", utf8(e.date)}};
}

json toJson(const HistoryBackfillPayload &p)
{
    // Starts as an explicit array so that an empty entries list encodes as [] instead of null.
    json entries = json::array();
    for (const HistoryBackfillEntry &e : p.entries)
        entries.push_back(toJson(e));
    return json {{"deviceId", utf8(p.deviceId)}, {"entries", std::move(entries)}};
}

json toJson(const UnpairPayload &p)
{
    return json {{"deviceId", utf8(p.deviceId)}};
}

json toJson(const PairingRequestPayload &p)
{
    return json {{"confirmationTag", utf8(p.confirmationTag)}, {"deviceId", utf8(p.deviceId)},
                 {"deviceName", utf8(p.deviceName)},           {"platform", utf8(p.platform)},
                 {"publicKey", utf8(p.publicKey)},             {"tlsPublicKey", utf8(p.tlsPublicKey)}};
}

json toJson(const PairingAcceptPayload &p)
{
    return json {{"deviceId", utf8(p.deviceId)},   {"deviceName", utf8(p.deviceName)},
                 {"platform", utf8(p.platform)},   {"publicKey", utf8(p.publicKey)},
                 {"tlsPublicKey", utf8(p.tlsPublicKey)}};
}

// allow_exceptions is false, so malformed input, including invalid UTF-8, gives a discarded value
// instead of throwing. That value becomes nothing here.
std::optional<json> parse(const QByteArray &bytes)
{
    json value = json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

// A key that holds a number, null or any other non-string gives nothing, just like a missing key.
std::optional<QString> stringField(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    const std::string &text = it->get_ref<const std::string &>();
    // Passing the explicit byte length keeps any embedded NUL characters in the QString.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Accepts both integer kinds the library uses. Parsed non-negative numbers are unsigned, while
// values built in code may be signed and non-negative. Negatives, floats and non-numbers give
// nothing.
std::optional<std::uint64_t> unsignedField(const json &object, const char *key, std::uint64_t max)
{
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    std::uint64_t value = 0;
    // A fraction, an exponent or a value beyond 2^64-1 parses as a float and is refused here.
    if (it->is_number_unsigned())
        value = it->get<std::uint64_t>();
    else if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
        value = static_cast<std::uint64_t>(it->get<std::int64_t>());
    else
        return std::nullopt;
    // max is inclusive: with max 100, a value of 100 passes and 101 gives nothing. The decoders in
    // this file pass the full 64-bit range.
    if (value > max)
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> signedField(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    // Parsed non-negative numbers arrive as unsigned, so they are bounded to the int64 range.
    // 9223372036854775807 passes and 9223372036854775808 gives nothing.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    // Negative integers arrive as number_integer and are returned unchanged. Floats and
    // non-numbers fall through to nothing.
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    return std::nullopt;
}

namespace {

// The upper bound passed for every byte counter, so for them unsignedField checks only type and
// sign.
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

} // namespace

// All seven fields are read before any is tested, so one condition decides the result. A negative
// timestamp is accepted because signedField allows it.
void fromJson(const json &j, std::optional<UsageReportPayload> &out)
{
    // Cleared first, so a caller that reuses out never sees a stale value after a failed decode.
    out.reset();
    if (!j.is_object())
        return;
    const auto down = unsignedField(j, "bytesDownloaded", kU64Max);
    const auto up = unsignedField(j, "bytesUploaded", kU64Max);
    const auto deviceId = stringField(j, "deviceId");
    const auto deviceName = stringField(j, "deviceName");
    const auto platform = stringField(j, "platform");
    const auto timestamp = signedField(j, "timestamp");
    const auto total = unsignedField(j, "totalBytes", kU64Max);
    if (down && up && deviceId && deviceName && platform && timestamp && total)
        out = UsageReportPayload {*down, *up, *deviceId, *deviceName, *platform, *timestamp, *total};
}

void fromJson(const json &j, std::optional<HistoryBackfillEntry> &out)
{
    out.reset();
    if (!j.is_object())
        return;
    const auto down = unsignedField(j, "bytesDownloaded", kU64Max);
    const auto up = unsignedField(j, "bytesUploaded", kU64Max);
    const auto date = stringField(j, "date");
    if (down && up && date)
        out = HistoryBackfillEntry {*down, *up, *date};
}

// A missing or non-array entries key fails the whole payload. An empty array is accepted and gives
// a payload with no entries.
void fromJson(const json &j, std::optional<HistoryBackfillPayload> &out)
{
    out.reset();
    if (!j.is_object())
        return;
    const auto deviceId = stringField(j, "deviceId");
    const auto entriesIt = j.find("entries");
    if (!deviceId || entriesIt == j.end() || !entriesIt->is_array())
        return;
    HistoryBackfillPayload payload {*deviceId, {}};
    // The capacity comes from the array that has already been parsed, so one allocation holds
    // every entry that decodes.
    payload.entries.reserve(static_cast<qsizetype>(entriesIt->size()));
    for (const json &item : *entriesIt) {
        std::optional<HistoryBackfillEntry> entry;
        fromJson(item, entry);
        // One bad entry fails the whole backfill. Returning here leaves out empty and drops the
        // entries gathered so far along with payload.
        if (!entry)
            return;
        payload.entries.append(std::move(*entry));
    }
    out = std::move(payload);
}

void fromJson(const json &j, std::optional<UnpairPayload> &out)
{
    out.reset();
    if (!j.is_object())
        return;
    // Only deviceId is required; any other keys are ignored.
    if (const auto deviceId = stringField(j, "deviceId"))
        out = UnpairPayload {*deviceId};
}

void fromJson(const json &j, std::optional<PairingRequestPayload> &out)
{
    out.reset();
    if (!j.is_object())
        return;
    const auto tag = stringField(j, "confirmationTag");
    const auto deviceId = stringField(j, "deviceId");
    const auto deviceName = stringField(j, "deviceName");
    const auto platform = stringField(j, "platform");
    const auto publicKey = stringField(j, "publicKey");
    const auto tlsPublicKey = stringField(j, "tlsPublicKey");
    // All six text fields are required. Their Base64 content is not checked here.
    if (tag && deviceId && deviceName && platform && publicKey && tlsPublicKey)
        out = PairingRequestPayload {*tag, *deviceId, *deviceName, *platform, *publicKey, *tlsPublicKey};
}

void fromJson(const json &j, std::optional<PairingAcceptPayload> &out)
{
    out.reset();
    if (!j.is_object())
        return;
    const auto deviceId = stringField(j, "deviceId");
    const auto deviceName = stringField(j, "deviceName");
    const auto platform = stringField(j, "platform");
    const auto publicKey = stringField(j, "publicKey");
    const auto tlsPublicKey = stringField(j, "tlsPublicKey");
    // The same rule as the request decoder, without confirmationTag.
    if (deviceId && deviceName && platform && publicKey && tlsPublicKey)
        out = PairingAcceptPayload {*deviceId, *deviceName, *platform, *publicKey, *tlsPublicKey};
}

// The frame is parsed here and again by the full decode. A top-level array or string, a missing or
// non-string type, or unknown type text gives nothing.
std::optional<SyncMessageType> peekType(const QByteArray &bytes)
{
    const auto json = parse(bytes);
    if (!json || !json->is_object())
        return std::nullopt;
    const auto text = stringField(*json, "type");
    return text ? syncMessageTypeFromText(*text) : std::nullopt;
}

} // namespace SyncMessageCodec

} // namespace brimly

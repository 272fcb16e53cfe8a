#pragma once

#include "router/RouterUsageProvider.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace brimly::ZTEResponse {

// Reading the router's JSON answers. Every function is pure so the parser can be fuzzed.

// The body as a JSON object. Throws RouterTransportError when it is not JSON and
// RouterError::unexpectedResponse when it is JSON but not an object.
nlohmann::json parseObject(const QByteArray &body);

// A JSON number, or a string that is completely a decimal number; nothing otherwise.
std::optional<double> number(const nlohmann::json &object, std::string_view key);
std::optional<QString> string(const nlohmann::json &object, std::string_view key);

// Mebibytes to bytes: negatives count as 0; nothing when the result does not fit 64 bits.
std::optional<std::uint64_t> mebibytesToBytes(double mebibytes);

// Login step 1: the token. Throws unexpectedResponse.
QString token(const nlohmann::json &object);
// Login step 2: the router's session identifier. Throws loginFailed with the router's message.
QString sessionId(const nlohmann::json &object);
// Throw unexpectedResponse when a required field is missing.
RouterTrafficSample trafficSample(const nlohmann::json &object, std::int64_t timestamp);
RouterQuotaSample quotaSample(const nlohmann::json &object);

} // namespace brimly::ZTEResponse

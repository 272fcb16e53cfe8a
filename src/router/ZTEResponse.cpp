/*
 * Turns the router's raw answers into values. parseObject checks that the body is a JSON object.
 * Field lookups then read numbers and strings leniently, and the login, traffic and quota readers
 * throw RouterError when a required field is missing or malformed. Numbers may arrive as JSON
 * numbers or as decimal strings. Strings are checked by isDecimal before std::from_chars, so an
 * accepted value is finite and does not depend on the locale. Traffic fields are read as mebibytes
 * and converted to whole bytes; quota fields are kept raw together with their units.
 */
#include "router/ZTEResponse.h"

#include "router/RouterError.h"

#include <charconv>
#include <cmath>

namespace brimly::ZTEResponse {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Optional sign, digits with an optional fraction (at least one digit), optional exponent.
// Rejects what a locale-free decimal reading should not accept: spaces, "inf", "nan", hex.
bool isDecimal(std::string_view text)
{
    // Examples: "-1.5e3" passes, ".5" passes with one digit, "1e" fails on a bare exponent, and
    // "1.5 " fails because the trailing space leaves i short of n.
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < n && isDigit(text[i]))
        ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && isDigit(text[i]))
            ++i, ++digits;
    }
    // A lone sign or dot has no digits and is refused here.
    if (digits == 0)
        return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        std::size_t exponentDigits = 0;
        while (i < n && isDigit(text[i]))
            ++i, ++exponentDigits;
        if (exponentDigits == 0)
            return false;
    }
    return i == n;
}

std::optional<double> parseDecimal(std::string_view text)
{
    // After isDecimal the text holds at least one digit, so front() reads a real character.
    if (!isDecimal(text))
        return std::nullopt;
    // from_chars takes no leading '+'.
    if (text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars can still overflow, as with "1e400"; it then reports result_out_of_range and the
    // value is refused.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

const nlohmann::json *field(const nlohmann::json &object, std::string_view key)
{
    // A non-object gives nullptr just like a missing key, so every caller treats the two alike.
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

double requiredNumber(const nlohmann::json &object, std::string_view key)
{
    // Missing, non-numeric and non-decimal string values all throw unexpectedResponse.
    const auto value = number(object, key);
    if (!value)
        throw RouterError::unexpectedResponse();
    return *value;
}

std::uint64_t requiredBytes(const nlohmann::json &object, std::string_view key)
{
    // Example: 1.5 MiB gives 1572864 bytes.
    const auto bytes = mebibytesToBytes(requiredNumber(object, key));
    if (!bytes)
        throw RouterError::unexpectedResponse();
    return *bytes;
}

} // namespace

nlohmann::json parseObject(const QByteArray &body)
{
    // With exceptions disabled, bad JSON yields a discarded value, which is mapped to a transport
    // error below.
    nlohmann::json parsed = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (parsed.is_discarded())
        throw RouterTransportError(QStringLiteral("The data couldn't be read because it isn't in the correct format."));
    if (!parsed.is_object())
        throw RouterError::unexpectedResponse();
    return parsed;
}

std::optional<double> number(const nlohmann::json &object, std::string_view key)
{
    const nlohmann::json *value = field(object, key);
    if (!value)
        return std::nullopt;
    if (value->is_number()) {
        const double d = value->get<double>();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    if (value->is_string())
        return parseDecimal(value->get_ref<const std::string &>());
    return std::nullopt;
}

std::optional<QString> string(const nlohmann::json &object, std::string_view key)
{
    const nlohmann::json *value = field(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get_ref<const std::string &>());
}

std::optional<std::uint64_t> mebibytesToBytes(double mebibytes)
{
    // The negated test also catches NaN, so NaN, zero and negatives all become 0 bytes.
    if (!(mebibytes > 0))
        return 0;
    const double bytes = mebibytes * 1048576.0;
    // 2^64: anything at or above it cannot be a byte count.
    if (!(bytes < 18446744073709551616.0))
        return std::nullopt;
    // The cast drops any fraction: 0.0000001 MiB is about 0.105 bytes and becomes 0.
    return static_cast<std::uint64_t>(bytes);
}

QString token(const nlohmann::json &object)
{
    const auto value = string(object, "token");
    if (!value)
        throw RouterError::unexpectedResponse();
    return *value;
}

QString sessionId(const nlohmann::json &object)
{
    const nlohmann::json *success = field(object, "success");
    const auto auth = string(object, "AUTH");
    const auto session = string(object, "sessionId");
    // success must be a real boolean true, not the string "true"; AUTH must equal "AUTH"; and
    // sessionId must be a string. Otherwise loginFailed carries the router's message or "unknown
    // error".
    if (success && success->is_boolean() && success->get<bool>() && auth == QStringLiteral("AUTH") && session)
        return *session;
    throw RouterError::loginFailed(string(object, "message").value_or(QStringLiteral("unknown error")));
}

RouterTrafficSample trafficSample(const nlohmann::json &object, std::int64_t timestamp)
{
    RouterTrafficSample sample;
    sample.timestamp = timestamp;
    // Any missing field throws, so no partly filled sample is returned.
    sample.rawDownloadBytes = requiredBytes(object, "flow_dl");
    sample.rawUploadBytes = requiredBytes(object, "flow_ul");
    sample.rawMonthTotalBytes = requiredBytes(object, "mon_total_flow");
    return sample;
}

RouterQuotaSample quotaSample(const nlohmann::json &object)
{
    RouterQuotaSample sample;
    sample.usedRaw = requiredNumber(object, "sys_used_flow");
    sample.totalRaw = requiredNumber(object, "usr_total_flow");
    // Units default to GB when absent. The warning percentage stays optional and never throws.
    sample.usedUnit = string(object, "usedFlowUnit").value_or(QStringLiteral("GB"));
    sample.totalUnit = string(object, "totalFlowUnit").value_or(QStringLiteral("GB"));
    sample.warningPercent = number(object, "usr_flow_warning_percent");
    return sample;
}

} // namespace brimly::ZTEResponse

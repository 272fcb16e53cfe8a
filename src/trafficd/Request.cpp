/*
 * Turns one JSON request line into a Request or into the error text to answer with. Parsing runs
 * without exceptions, so malformed input yields a discarded value instead of a throw. status needs
 * no other field. read requires a client name of 1 to 64 characters from a restricted set and
 * takes an optional boolean all, false by default.
 */
#include "trafficd/Request.h"

#include <nlohmann/json.hpp>

namespace brimly::trafficd {

namespace {

bool isClientName(const std::string &name)
{
    if (name.empty() || name.size() > 64)
        return false;
    for (const char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.'
            || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

std::variant<Request, std::string> parseRequest(std::string_view line)
{
    // The limit counts the newline, so the bare line must be shorter: 4095 characters pass, 4096
    // do not.
    if (line.size() >= kMaxRequestLine)
        return std::string("request line too long");
    const nlohmann::json doc = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded())
        return std::string("invalid JSON");
    if (!doc.is_object())
        return std::string("request must be a JSON object");
    const auto op = doc.find("op");
    if (op == doc.end() || !op->is_string())
        return std::string("missing op");

    Request request;
    const std::string &name = op->get_ref<const std::string &>();
    if (name == "status") {
        request.op = Request::Op::Status;
        return request;
    }
    if (name != "read")
        return std::string("unknown op");
    request.op = Request::Op::Read;
    const auto client = doc.find("client");
    if (client == doc.end() || !client->is_string() || !isClientName(client->get_ref<const std::string &>()))
        return std::string("client must be 1-64 characters of A-Z, a-z, 0-9, '.', '_' and '-'");
    request.client = client->get<std::string>();
    if (const auto all = doc.find("all"); all != doc.end()) {
        if (!all->is_boolean())
            return std::string("all must be true or false");
        request.all = all->get<bool>();
    }
    return request;
}

} // namespace brimly::trafficd

// Request lines come from any local user: any bytes must parse to a request or an error.
#include "trafficd/Request.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view line(reinterpret_cast<const char *>(data), size);
    const auto parsed = brimly::trafficd::parseRequest(line);
    if (const auto *request = std::get_if<brimly::trafficd::Request>(&parsed)) {
        if (request->op == brimly::trafficd::Request::Op::Read
            && (request->client.empty() || request->client.size() > 64))
            __builtin_trap();
    } else if (std::get<std::string>(parsed).empty()) {
        __builtin_trap();
    }
    return 0;
}

#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace brimly::trafficd {

// Longest request line, its newline included.
inline constexpr std::size_t kMaxRequestLine = 4096;

struct Request {
    enum class Op { Status, Read };
    Op op = Op::Status;
    std::string client;
    bool all = false;
};

// One request line (without its newline) as a request, or the error text to answer with.
std::variant<Request, std::string> parseRequest(std::string_view line);

} // namespace brimly::trafficd

/*
 * Tests parseRequest, which turns one request line into either a Request or, as a std::string, the
 * error text to answer. The cases fix both which lines are accepted and which single error each
 * rejected line gets.
 */
#include "trafficd/Request.h"

#include <gtest/gtest.h>

namespace brimly::trafficd {
namespace {

TEST(RequestTest, ValidRequestsParse)
{
    const auto status = parseRequest(R"({"op":"status"})");
    ASSERT_TRUE(std::holds_alternative<Request>(status));
    EXPECT_EQ(std::get<Request>(status).op, Request::Op::Status);

    // Unknown fields such as "later" are ignored. The client may use letters, digits, '.', '_' and
    // '-'.
    const auto read = parseRequest(R"({"client":"brimly.desktop-2_x","op":"read","all":true,"later":1})");
    ASSERT_TRUE(std::holds_alternative<Request>(read));
    EXPECT_EQ(std::get<Request>(read).op, Request::Op::Read);
    EXPECT_EQ(std::get<Request>(read).client, "brimly.desktop-2_x");
    EXPECT_TRUE(std::get<Request>(read).all);

    // all defaults to false when absent.
    EXPECT_FALSE(std::get<Request>(parseRequest(R"({"op":"read","client":"b"})")).all);
}

TEST(RequestTest, BadRequestsAreAnsweredWithTheirError)
{
    const std::string badClient = "client must be 1-64 characters of A-Z, a-z, 0-9, '.', '_' and '-'";
    struct Case {
        std::string line;
        std::string error;
    } cases[] = {
        {"", "invalid JSON"},
        {"{", "invalid JSON"},
        {"{\"op\":\"status\"} trailing", "invalid JSON"},
        {std::string("{\"op\":\"st\xff\"}"), "invalid JSON"},
        {"[{\"op\":\"status\"}]", "request must be a JSON object"},
        {"\"status\"", "request must be a JSON object"},
        {"null", "request must be a JSON object"},
        {"{}", "missing op"},
        {"{\"op\":1}", "missing op"},
        {"{\"op\":\"write\"}", "unknown op"},
        {"{\"op\":\"READ\",\"client\":\"b\"}", "unknown op"},
        {"{\"op\":\"read\"}", badClient},
        {"{\"op\":\"read\",\"client\":\"\"}", badClient},
        {"{\"op\":\"read\",\"client\":\"a b\"}", badClient},
        {"{\"op\":\"read\",\"client\":\"../x\"}", badClient},
        {"{\"op\":\"read\",\"client\":\"caf\\u00e9\"}", badClient},
        {"{\"op\":\"read\",\"client\":\"" + std::string(65, 'a') + "\"}", badClient},
        {"{\"op\":\"read\",\"client\":7}", badClient},
        {"{\"op\":\"read\",\"client\":\"b\",\"all\":1}", "all must be true or false"},
        {"{\"op\":\"read\",\"client\":\"b\",\"all\":\"true\"}", "all must be true or false"},
        {std::string(4096, ' '), "request line too long"},
        {std::string(2000, '[') + std::string(2000, ']'), "request must be a JSON object"},
    };
    for (const Case &c : cases) {
        const auto parsed = parseRequest(c.line);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.line.substr(0, 80);
        EXPECT_EQ(std::get<std::string>(parsed), c.error) << c.line.substr(0, 80);
    }
    EXPECT_TRUE(std::holds_alternative<Request>(parseRequest("{\"op\":\"read\",\"client\":\"" + std::string(64, 'a') + "\"}")));
}

} // namespace
} // namespace brimly::trafficd

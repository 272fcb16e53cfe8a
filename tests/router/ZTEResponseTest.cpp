/*
 * Checks how ZTEResponse's static helpers turn JSON router replies into numbers, byte counts,
 * traffic and quota samples, session ids and tokens, and which RouterError each bad reply raises.
 * The traffic and quota cases follow the same number rules that the first two tests pin down.
 */
#include "router/RouterError.h"
#include "router/ZTEResponse.h"

#include <gtest/gtest.h>

#include <limits>

using namespace brimly;
using nlohmann::json;

namespace {

// A body and the value that number should read from its key "v". An empty expected value means the
// key must be rejected.
struct NumberCase {
    const char *body;
    std::optional<double> expected;
};

TEST(ZTEResponseTest, NumbersAreJsonNumbersOrCompletelyDecimalStrings)
{
    // A string counts only if the whole of it is a finite decimal. A sign, a missing integer or
    // fraction part and an exponent are fine. Spaces, trailing text, hex, a comma, a bare dot, an
    // empty exponent, inf and nan are refused. "1e999" fails because it overflows to infinity.
    const NumberCase cases[] = {
        {R"({"v": 12})", 12},
        {R"({"v": 12.5})", 12.5},
        {R"({"v": -3})", -3},
        {R"({"v": "12.5"})", 12.5},
        {R"({"v": "-0.25"})", -0.25},
        {R"({"v": "+7"})", 7},
        {R"({"v": "1e3"})", 1000},
        {R"({"v": ".5"})", 0.5},
        {R"({"v": "5."})", 5},
        {R"({"v": "12abc"})", std::nullopt},
        {R"({"v": " 12"})", std::nullopt},
        {R"({"v": "12 "})", std::nullopt},
        {R"({"v": ""})", std::nullopt},
        {R"({"v": "."})", std::nullopt},
        {R"({"v": "1e"})", std::nullopt},
        {R"({"v": "inf"})", std::nullopt},
        {R"({"v": "nan"})", std::nullopt},
        {R"({"v": "0x10"})", std::nullopt},
        {R"({"v": "1,5"})", std::nullopt},
        {R"({"v": "1e999"})", std::nullopt},
        {R"({"v": true})", std::nullopt},
        {R"({"v": null})", std::nullopt},
        {R"({"v": [1]})", std::nullopt},
        {R"({"v": {"x": 1}})", std::nullopt},
        {R"({"w": 1})", std::nullopt},
    };
    for (const NumberCase &c : cases)
        EXPECT_EQ(ZTEResponse::number(json::parse(c.body), "v"), c.expected) << c.body;
}

// The results show truncation: 1.0000005 MiB is 1048576.524288 bytes and gives 1048576.
// 17592186044415 MiB times 1048576 is 18446744073708503040, just under 2^64. 17592186044416 MiB is
// exactly 2^64 and does not fit in std::uint64_t, so it gives no value, like infinity.
TEST(ZTEResponseTest, MebibytesBecomeWholeBytesAndNegativesZero)
{
    const struct {
        double mib;
        std::optional<std::uint64_t> bytes;
    } cases[] = {
        {12.5, 13107200},
        {1, 1048576},
        {0.0000001, 0},
        {1.0000005, 1048576},
        {-3, 0},
        {0, 0},
        {17592186044415.0, 18446744073708503040ull},
        {17592186044416.0, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ZTEResponse::mebibytesToBytes(c.mib), c.bytes) << c.mib;
}

TEST(ZTEResponseTest, TrafficSampleReadsThreeCounters)
{
    // "12.5" becomes 13107200 bytes, the negative flow_ul becomes 0 and 2 becomes 2097152. The
    // second argument lands unchanged in the sample's first field.
    const RouterTrafficSample sample = ZTEResponse::trafficSample(
        json::parse(R"({"flow_dl": "12.5", "flow_ul": -3, "mon_total_flow": 2})"), 1700000000);
    EXPECT_EQ(sample, (RouterTrafficSample {1700000000, 13107200, 0, 2097152}));
}

TEST(ZTEResponseTest, TrafficSampleWithAMissingOrUnreadableCounterIsUnexpected)
{
    // "1e300" is a valid number but fails once scaled to bytes.
    const char *bodies[] = {
        R"({"flow_ul": 1, "mon_total_flow": 2})",
        R"({"flow_dl": "many", "flow_ul": 1, "mon_total_flow": 2})",
        R"({"flow_dl": 1, "flow_ul": null, "mon_total_flow": 2})",
        R"({"flow_dl": 1, "flow_ul": 1, "mon_total_flow": "1e300"})",
        R"({"result": "failure"})",
    };
    for (const char *body : bodies) {
        try {
            ZTEResponse::trafficSample(json::parse(body), 0);
            ADD_FAILURE() << body;
        } catch (const RouterError &e) {
            EXPECT_EQ(e.kind(), RouterError::Kind::unexpectedResponse) << body;
        }
    }
}

TEST(ZTEResponseTest, QuotaUnitsDefaultToGigabytes)
{
    // With no unit keys both units come out as "GB", and a missing warning percent stays empty.
    const RouterQuotaSample bare = ZTEResponse::quotaSample(json::parse(R"({"sys_used_flow": "1.5", "usr_total_flow": 100})"));
    EXPECT_EQ(bare, (RouterQuotaSample {1.5, QStringLiteral("GB"), 100, QStringLiteral("GB"), std::nullopt}));

    const RouterQuotaSample full = ZTEResponse::quotaSample(json::parse(
        R"({"sys_used_flow": 700, "usedFlowUnit": "MB", "usr_total_flow": 2, "totalFlowUnit": 5, "usr_flow_warning_percent": "80"})"));
    // A non-string unit also falls back to "GB", and the string "80" is read as the number 80.0.
    EXPECT_EQ(full, (RouterQuotaSample {700, QStringLiteral("MB"), 2, QStringLiteral("GB"), 80.0}));

    EXPECT_THROW(ZTEResponse::quotaSample(json::parse(R"({"sys_used_flow": 1})")), RouterError);
}

TEST(ZTEResponseTest, LoginNeedsSuccessAuthAndSession)
{
    // A session needs success to be the boolean true, AUTH to be present and sessionId to be a
    // string. For failing cases the loop accepts an empty result or a loginFailed error whose text
    // adds the reply's message, or "unknown error" if message is missing or not a string.
    const struct {
        const char *body;
        std::optional<QString> session;
        QString error;
    } cases[] = {
        {R"({"success": true, "AUTH": "AUTH", "sessionId": "abc"})", QStringLiteral("abc"), {}},
        {R"({"success": true, "sessionId": "abc", "message": "no auth"})", std::nullopt, QStringLiteral("Router login failed: no auth")},
        {R"({"success": true, "sessionId": "abc"})", std::nullopt, QStringLiteral("Router login failed: unknown error")},
        {R"({"success": "true", "AUTH": "AUTH", "sessionId": "abc"})", std::nullopt, QStringLiteral("Router login failed: unknown error")},
        {R"({"success": true, "AUTH": "AUTH", "sessionId": 5})", std::nullopt, QStringLiteral("Router login failed: unknown error")},
        {R"({"success": false, "message": "password error"})", std::nullopt, QStringLiteral("Router login failed: password error")},
        {R"({"success": false, "message": 3})", std::nullopt, QStringLiteral("Router login failed: unknown error")},
    };
    for (const auto &c : cases) {
        try {
            EXPECT_EQ(ZTEResponse::sessionId(json::parse(c.body)), c.session) << c.body;
        } catch (const RouterError &e) {
            EXPECT_FALSE(c.session) << c.body;
            EXPECT_EQ(e.kind(), RouterError::Kind::loginFailed);
            EXPECT_EQ(e.description(), c.error) << c.body;
        }
    }
}

TEST(ZTEResponseTest, BodiesThatAreNotObjects)
{
    // Text that is not JSON, even an empty body, raises RouterTransportError. Valid JSON that is
    // not an object raises unexpectedResponse.
    EXPECT_THROW(ZTEResponse::parseObject("<html>login</html>"), RouterTransportError);
    EXPECT_THROW(ZTEResponse::parseObject(""), RouterTransportError);
    for (const char *body : {"[1, 2]", "\"text\"", "42", "null"}) {
        try {
            ZTEResponse::parseObject(body);
            ADD_FAILURE() << body;
        } catch (const RouterError &e) {
            EXPECT_EQ(e.kind(), RouterError::Kind::unexpectedResponse) << body;
        }
    }
    EXPECT_THROW(ZTEResponse::token(json::parse(R"({"token": 5})")), RouterError);
    EXPECT_EQ(ZTEResponse::token(json::parse(R"({"token": "t0k"})")), QStringLiteral("t0k"));
}

TEST(RouterErrorTest, DescriptionsAreTheUserVisibleTexts)
{
    // loginFailed prefixes its argument with "Router login failed: ".
    EXPECT_EQ(RouterError::loginFailed(QStringLiteral("bad")).description(), QStringLiteral("Router login failed: bad"));
    EXPECT_EQ(RouterError::invalidAddress().description(), QStringLiteral("Invalid router address."));
    EXPECT_EQ(RouterError::notAuthenticated().description(), QStringLiteral("Not logged in to the router."));
    EXPECT_EQ(RouterError::unexpectedResponse().description(), QStringLiteral("Unexpected response from the router."));
}

} // namespace

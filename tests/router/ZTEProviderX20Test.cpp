/*
 * Tests ZTEProviderX20, the client that logs in to a router with JSON commands over HTTP, polls
 * live traffic and quota, and logs out. Each test runs against a FakeZteRouter on a local port.
 * The fake records every request and can override, delay, drop or withhold answers. await drives
 * coroutine tasks to completion. failure() turns a thrown error into an exception_ptr, whose text
 * describeRouterFailure gives. The fixed fake clock stamps every sample.
 */
#include "router/RouterError.h"
#include "router/ZTEProviderX20.h"

#include "router/RouterTestSupport.h"
#include "support/FakeClock.h"
#include "support/FakeZteRouter.h"
#include "support/TaskAwait.h"

#include <QRegularExpression>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;
using namespace std::chrono_literals;

namespace {

class ZTEProviderX20Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(router.listen());
        router.setPassword(QStringLiteral("pa55-wörd"));
        // The counters are 12.5 MiB down, 3 up and 40 for the month. 12.5 × 1,048,576 = 13,107,200
        // bytes, the figure the polls are checked against.
        router.setCounters(12.5, 3, 40);
    }

    ZTEProviderX20 provider(const QString &password = QStringLiteral("pa55-wörd"), std::chrono::milliseconds timeout = 2000ms)
    {
        return ZTEProviderX20(router.address(), password, clock, timeout);
    }

    // Returns null when the task completes, otherwise the exception it threw. A failure's text can
    // then be compared without a try block in each test.
    template<typename T>
    static std::exception_ptr failure(QCoro::Task<T> task)
    {
        try {
            await(std::move(task));
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    FakeZteRouter router;
    FakeClock clock {1'700'000'123};
};

TEST_F(ZTEProviderX20Test, LogsInWithTheHashTheRouterExpectsAndPolls)
{
    ZTEProviderX20 client(router.address(), QStringLiteral("pa55-wörd"), clock);
    await(client.login());
    ASSERT_TRUE(client.sessionID());
    EXPECT_TRUE(router.hasSession(*client.sessionID()));

    ASSERT_EQ(router.requests().size(), 2);
    // The first request fetches a token: command 232 sent as GET with an empty session id.
    EXPECT_EQ(router.requests()[0].body, (QJsonObject {{QStringLiteral("cmd"), 232}, {QStringLiteral("method"), QStringLiteral("GET")},
                                                       {QStringLiteral("sessionId"), QString()}}));
    // The second request is the login POST as user admin. It carries a freshly made 64-digit
    // lowercase hex client session id.
    const QJsonObject login = router.requests()[1].body;
    EXPECT_EQ(login.value(QStringLiteral("method")), QStringLiteral("POST"));
    EXPECT_EQ(login.value(QStringLiteral("username")), QStringLiteral("admin"));
    EXPECT_EQ(login.value(QStringLiteral("isAutoUpgrade")), QStringLiteral("1"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(login.value(QStringLiteral("sessionId")).toString()).hasMatch());

    const RouterTrafficSample sample = await(client.pollLiveTraffic());
    // The sample carries the clock's time, and the MiB values arrive as bytes.
    EXPECT_EQ(sample, (RouterTrafficSample {1'700'000'123, 13'107'200, 3 * kMiB, 40 * kMiB}));
    EXPECT_EQ(router.requests().last().body.value(QStringLiteral("sessionId")).toString(), *client.sessionID());

    const RouterQuotaSample quota = await(client.pollQuota());
    EXPECT_EQ(quota, (RouterQuotaSample {12.5, QStringLiteral("GB"), 100, QStringLiteral("GB"), 80.0}));
}

TEST_F(ZTEProviderX20Test, HashIsSha256OfTokenThenPasswordInLowerHex)
{
    EXPECT_EQ(ZTEProviderX20::hashedPassword(QStringLiteral("abc"), QStringLiteral("def")),
              QStringLiteral("bef57ec7f53a6d40beb640a780a639c83bc29ac8a9816f1fc6c5c6dcd93c4721"));
    // Checks a non-ASCII password against the fake router's own computation of the hash.
    EXPECT_EQ(ZTEProviderX20::hashedPassword(QStringLiteral("t"), QStringLiteral("pä")),
              FakeZteRouter::expectedHash(QStringLiteral("t"), QStringLiteral("pä")));
    const QString a = ZTEProviderX20::makeClientSessionId();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(a).hasMatch());
    // Two ids made in a row differ.
    EXPECT_NE(a, ZTEProviderX20::makeClientSessionId());
}

TEST_F(ZTEProviderX20Test, WrongPasswordIsALoginFailureWithTheRoutersMessage)
{
    ZTEProviderX20 client(router.address(), QStringLiteral("guess"), clock);
    try {
        await(client.login());
        FAIL();
    } catch (const RouterError &e) {
        EXPECT_EQ(e.description(), QStringLiteral("Router login failed: password error"));
    }
    EXPECT_FALSE(client.sessionID());
}

TEST_F(ZTEProviderX20Test, LoginAnswersThatAreNotAnAcceptance)
{
    const struct {
        QByteArray step2;
        QString description;
    } cases[] = {
        {R"({"success": true, "sessionId": "s", "message": "busy"})", QStringLiteral("Router login failed: busy")},
        {R"({"success": true, "sessionId": "s"})", QStringLiteral("Router login failed: unknown error")},
        {R"({"success": true, "AUTH": "AUTH"})", QStringLiteral("Router login failed: unknown error")},
        {R"([true])", QStringLiteral("Unexpected response from the router.")},
    };
    for (const auto &c : cases) {
        // Success with a session id alone is still a failed login. The error gives the router's
        // message, or "unknown error" when there is none. An array body is an unexpected response.
        router.setOverride(100, c.step2);
        ZTEProviderX20 client(router.address(), QStringLiteral("pa55-wörd"), clock);
        EXPECT_EQ(describeRouterFailure(failure(client.login())), c.description) << c.step2.constData();
        EXPECT_FALSE(client.sessionID());
    }
    router.clearOverrides();
    router.setOverride(232, R"({"token": 12})");
    ZTEProviderX20 client(router.address(), QStringLiteral("pa55-wörd"), clock);
    EXPECT_EQ(describeRouterFailure(failure(client.login())), QStringLiteral("Unexpected response from the router."));
    // Each of the four cases above reached the login step. A token that isn't a string fails
    // before the login, so the count stays at 4.
    EXPECT_EQ(router.count(100), 4);
}

TEST_F(ZTEProviderX20Test, InvalidAddressSendsNothing)
{
    // Each address is either empty or has something beyond host and port: blanks, user info, a
    // path, a query, a fragment or an open bracket. None of them reaches the router.
    const QString addresses[] = {QString(), QStringLiteral("bad host"), QStringLiteral("user@127.0.0.1"),
                                 QStringLiteral("127.0.0.1/x"), QStringLiteral("127.0.0.1?q=1"), QStringLiteral("127.0.0.1#f"),
                                 QStringLiteral("[::1")};
    for (const QString &address : addresses) {
        ZTEProviderX20 client(address, QStringLiteral("x"), clock);
        EXPECT_EQ(describeRouterFailure(failure(client.login())), QStringLiteral("Invalid router address.")) << address.toStdString();
    }
    EXPECT_TRUE(router.requests().isEmpty());
}

TEST_F(ZTEProviderX20Test, WithoutASessionPollsFailAndSendNothing)
{
    // Without a session, both polls fail locally and logout does nothing, so the router sees no
    // request.
    ZTEProviderX20 client = provider();
    EXPECT_EQ(describeRouterFailure(failure(client.pollLiveTraffic())), QStringLiteral("Not logged in to the router."));
    EXPECT_EQ(describeRouterFailure(failure(client.pollQuota())), QStringLiteral("Not logged in to the router."));
    await(client.logout());
    EXPECT_TRUE(router.requests().isEmpty());
}

TEST_F(ZTEProviderX20Test, LogoutTwiceSendsOnce)
{
    ZTEProviderX20 client = provider();
    await(client.login());
    const QString session = *client.sessionID();
    await(client.logout());
    await(client.logout());
    // Only the first logout sends command 101, and both sides forget the session.
    EXPECT_EQ(router.count(101), 1);
    EXPECT_FALSE(client.sessionID());
    EXPECT_FALSE(router.hasSession(session));
}

TEST_F(ZTEProviderX20Test, LogoutIgnoresAnUnreachableRouter)
{
    ZTEProviderX20 client = provider();
    await(client.login());
    router.close();
    // Logout completes without throwing after the router has gone, and the session is still
    // dropped.
    await(client.logout());
    EXPECT_FALSE(client.sessionID());
}

TEST_F(ZTEProviderX20Test, LiveAnswersWithStringsNegativesAndJunk)
{
    // Numbers may arrive as strings, a negative becomes 0, and extra keys are ignored. A
    // non-numeric or missing counter, or one too large for 64 bits once turned into bytes, is an
    // unexpected response. A body that isn't JSON or is cut short is a format error.
    const struct {
        QByteArray body;
        std::optional<RouterTrafficSample> sample;
        QString error;
    } cases[] = {
        {R"({"flow_dl": "12.5", "flow_ul": -3, "mon_total_flow": "0"})", RouterTrafficSample {1'700'000'123, 13'107'200, 0, 0}, {}},
        {R"({"flow_dl": 1, "flow_ul": "2", "mon_total_flow": 3, "extra": [1, {"a": null}]})",
         RouterTrafficSample {1'700'000'123, kMiB, 2 * kMiB, 3 * kMiB}, {}},
        {R"({"flow_dl": "n/a", "flow_ul": 1, "mon_total_flow": 1})", std::nullopt, QStringLiteral("Unexpected response from the router.")},
        {R"({"flow_dl": 1, "flow_ul": 1})", std::nullopt, QStringLiteral("Unexpected response from the router.")},
        {R"({"flow_dl": 1e308, "flow_ul": 1, "mon_total_flow": 1})", std::nullopt, QStringLiteral("Unexpected response from the router.")},
        {R"(["flow_dl"])", std::nullopt, QStringLiteral("Unexpected response from the router.")},
        {"<html><body>Please log in</body></html>", std::nullopt,
         QStringLiteral("The data couldn't be read because it isn't in the correct format.")},
        {"", std::nullopt, QStringLiteral("The data couldn't be read because it isn't in the correct format.")},
        {R"({"flow_dl": 1, "flow_ul": 1, "mon_total_flow": 1)", std::nullopt,
         QStringLiteral("The data couldn't be read because it isn't in the correct format.")},
    };
    ZTEProviderX20 client = provider();
    await(client.login());
    for (const auto &c : cases) {
        // Each override replaces the answer to command 205, the live poll, until the next
        // override.
        router.setOverride(205, c.body);
        if (c.sample) {
            EXPECT_EQ(await(client.pollLiveTraffic()), *c.sample) << c.body.constData();
        } else {
            EXPECT_EQ(describeRouterFailure(failure(client.pollLiveTraffic())), c.error) << c.body.constData();
        }
    }
}

TEST_F(ZTEProviderX20Test, QuotaWithoutUnitsIsInGigabytes)
{
    ZTEProviderX20 client = provider();
    await(client.login());
    router.setOverride(355, R"({"sys_used_flow": "3.25", "usr_total_flow": "50"})");
    // Without unit fields, both amounts are in GB and the last field is empty.
    EXPECT_EQ(await(client.pollQuota()), (RouterQuotaSample {3.25, QStringLiteral("GB"), 50, QStringLiteral("GB"), std::nullopt}));
}

TEST_F(ZTEProviderX20Test, CookiesAreNeverSentBack)
{
    router.setSendCookie(true);
    ZTEProviderX20 client = provider();
    await(client.login());
    await(client.pollLiveTraffic());
    ASSERT_EQ(router.requests().size(), 3);
    // No request may send back the cookie the router set, and every request says it carries JSON.
    for (const FakeZteRouter::Request &request : router.requests()) {
        EXPECT_FALSE(request.head.contains("\r\ncookie:")) << request.head.constData();
        EXPECT_TRUE(request.head.contains("\r\ncontent-type: application/json")) << request.head.constData();
    }
}

TEST_F(ZTEProviderX20Test, HttpStatusIsNotExamined)
{
    // Even with a 500 status, the body is read as a normal answer.
    router.setStatusCode(500);
    ZTEProviderX20 client = provider();
    await(client.login());
    EXPECT_EQ(await(client.pollLiveTraffic()).rawDownloadBytes, 13'107'200u);
}

TEST_F(ZTEProviderX20Test, SilentRouterTimesOutAndSlowOneWithinTheLimitAnswers)
{
    // With a 300 ms limit, a 50 ms delay is answered in time. Silence and a 1000 ms delay both
    // time out, and with no delay the poll works again.
    ZTEProviderX20 client = provider(QStringLiteral("pa55-wörd"), 300ms);
    router.setDelayMs(50);
    await(client.login());
    router.setSilent(true);
    EXPECT_EQ(describeRouterFailure(failure(client.pollLiveTraffic())), QStringLiteral("The request timed out."));
    router.setSilent(false);
    router.setDelayMs(1000);
    EXPECT_EQ(describeRouterFailure(failure(client.pollLiveTraffic())), QStringLiteral("The request timed out."));
    router.setDelayMs(0);
    EXPECT_EQ(await(client.pollLiveTraffic()).rawUploadBytes, 3 * kMiB);
}

TEST_F(ZTEProviderX20Test, UnreachableRouterGivesTheNetworkStacksText)
{
    const quint16 port = router.port();
    router.close();
    ZTEProviderX20 client(QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("x"), clock);
    // Connecting to a closed port throws RouterTransportError carrying the network stack's text.
    const std::exception_ptr error = failure(client.login());
    EXPECT_THROW(std::rethrow_exception(error), RouterTransportError);
    EXPECT_EQ(describeRouterFailure(error), QStringLiteral("Connection refused"));
}

TEST_F(ZTEProviderX20Test, OversizedAnswerIsCutOff)
{
    ZTEProviderX20 client = provider();
    await(client.login());
    QByteArray huge = R"({"flow_dl": 1, "flow_ul": 1, "mon_total_flow": 1, "pad": ")";
    // The padding alone is 10 bytes over the limit. The result is an unexpected response rather
    // than a format error.
    huge += QByteArray(ZTEProviderX20::kMaxResponseBytes + 10, 'x') + "\"}";
    router.setOverride(205, huge);
    EXPECT_EQ(describeRouterFailure(failure(client.pollLiveTraffic())), QStringLiteral("Unexpected response from the router."));
}

TEST_F(ZTEProviderX20Test, PollsShareOneKeptConnection)
{
    ZTEProviderX20 client = provider();
    await(client.login());
    for (int i = 0; i < 5; ++i)
        await(client.pollLiveTraffic());
    await(client.pollQuota());
    await(client.logout());
    // The login's two requests, five live polls, one quota poll and the logout make nine requests,
    // all on one connection.
    EXPECT_EQ(router.requests().size(), 9);
    EXPECT_EQ(router.connectionCount(), 1);
}

TEST_F(ZTEProviderX20Test, AnswersInEveryFramingAreRead)
{
    const struct {
        FakeZteRouter::Framing framing;
        int connections; // for a login and two polls
    } cases[] = {
        {FakeZteRouter::Framing::contentLength, 1},
        {FakeZteRouter::Framing::chunked, 1},
        {FakeZteRouter::Framing::untilClose, 4},
    };
    // Content-Length and chunked answers let the connection be kept. Answers ended by closing need
    // a new connection for each of the four requests.
    for (const auto &c : cases) {
        FakeZteRouter framed;
        ASSERT_TRUE(framed.listen());
        framed.setPassword(QStringLiteral("pa55-wörd"));
        framed.setCounters(12.5, 3, 40);
        framed.setFraming(c.framing);
        ZTEProviderX20 client(framed.address(), QStringLiteral("pa55-wörd"), clock);
        await(client.login());
        EXPECT_EQ(await(client.pollLiveTraffic()).rawDownloadBytes, 13'107'200u) << int(c.framing);
        EXPECT_EQ(await(client.pollQuota()).totalRaw, 100) << int(c.framing);
        EXPECT_EQ(framed.connectionCount(), c.connections) << int(c.framing);
    }
}

TEST_F(ZTEProviderX20Test, AKeptConnectionTheRouterDropsIsReplacedOnce)
{
    ZTEProviderX20 client = provider();
    await(client.login());

    // Closed while idle between two polls.
    router.closeConnections();
    EXPECT_EQ(await(client.pollLiveTraffic()).rawUploadBytes, 3 * kMiB);
    // The idle close is noticed, and the poll goes out on a second connection.
    EXPECT_EQ(router.connectionCount(), 2);

    // Closed as the request arrived: sent once more on a new connection.
    router.dropNextRequests(1);
    EXPECT_EQ(await(client.pollLiveTraffic()).rawUploadBytes, 3 * kMiB);
    EXPECT_EQ(router.connectionCount(), 3);
    // Command 205 has now been seen three times: the first poll, the dropped request and its one
    // resend.
    EXPECT_EQ(router.count(205), 3);

    // Only once: a router that closes the new connection too is a failed poll.
    router.dropNextRequests(2);
    const std::exception_ptr error = failure(client.pollLiveTraffic());
    EXPECT_THROW(std::rethrow_exception(error), RouterTransportError);
    EXPECT_EQ(describeRouterFailure(error), QStringLiteral("The remote host closed the connection"));
    // Both tries were dropped, adding two for five in all. The next poll works again.
    EXPECT_EQ(router.count(205), 5);
    EXPECT_EQ(await(client.pollLiveTraffic()).rawUploadBytes, 3 * kMiB);

    // A new connection that closes is not retried.
    ZTEProviderX20 fresh = provider();
    router.dropNextRequests(1);
    EXPECT_THROW(await(fresh.login()), RouterTransportError);
    // The fresh provider's token request on its first connection is dropped and not resent. So 232
    // was seen twice, once per provider.
    EXPECT_EQ(router.count(232), 2);
}

TEST_F(ZTEProviderX20Test, RequestsOutTogetherEachGetTheirOwnAnswer)
{
    ZTEProviderX20 client = provider();
    await(client.login());
    // The 100 ms delay keeps both requests out at the same time. The second opens its own
    // connection while the kept one is busy, hence two connections.
    router.setDelayMs(100);
    std::optional<RouterTrafficSample> live;
    std::optional<RouterQuotaSample> quota;
    std::exception_ptr liveError, quotaError;
    bool liveDone = false, quotaDone = false;
    // capture runs each task and records its value, error and completion. The returned objects are
    // kept alive until both tasks are done.
    auto polling = detail::capture(client.pollLiveTraffic(), &live, &liveError, &liveDone);
    auto asking = detail::capture(client.pollQuota(), &quota, &quotaError, &quotaDone);
    ASSERT_TRUE(spinUntil([&] { return liveDone && quotaDone; }));
    ASSERT_TRUE(live && quota);
    EXPECT_EQ(live->rawMonthTotalBytes, 40 * kMiB);
    EXPECT_EQ(quota->usedRaw, 12.5);
    EXPECT_EQ(router.connectionCount(), 2);
}

TEST_F(ZTEProviderX20Test, DestroyingTheProviderCancelsItsRequests)
{
    auto client = std::make_unique<ZTEProviderX20>(router.address(), QStringLiteral("pa55-wörd"), clock);
    await(client->login());
    router.setSilent(true);
    std::optional<RouterTrafficSample> sample;
    std::exception_ptr error;
    bool done = false;
    // The poll is still in flight against the silent router when the provider is destroyed.
    auto polling = detail::capture(client->pollLiveTraffic(), &sample, &error, &done);
    ASSERT_TRUE(spinUntil([&] { return router.count(205) == 1; }));
    client.reset();
    ASSERT_TRUE(spinUntil([&] { return done; }));
    // The pending poll ends with a cancellation error instead of waiting forever.
    EXPECT_EQ(describeRouterFailure(error), QStringLiteral("The request was cancelled."));
}

TEST_F(ZTEProviderX20Test, NewCredentialsForgetTheSession)
{
    ZTEProviderX20 client = provider();
    await(client.login());
    // New credentials drop the session, and the next login uses the new password.
    client.setCredentials(router.address(), QStringLiteral("other"));
    EXPECT_FALSE(client.sessionID());
    EXPECT_EQ(describeRouterFailure(failure(client.login())), QStringLiteral("Router login failed: password error"));
}

} // namespace

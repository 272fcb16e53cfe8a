/*
 * Tests version comparison, the update check and the install ping against a local HTTPS server
 * that answers the version and install-ping paths. The fixture points BRIMLY_API_BASE at it and
 * restores the variable afterwards. The services share the fixture's network manager and JSON
 * settings file, so what one check stores shapes the next.
 */
#include "services/InstallPing.h"
#include "services/UpdateChecker.h"
#include "services/VersionCompare.h"

#include "platform/linux/JsonFileKeyValueStore.h"
#include "support/LocalHttpServer.h"
#include "support/TempDir.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

TEST(VersionCompare, RunsOfDigitsCompareAsNumbers)
{
    struct Case {
        const char *a;
        const char *b;
        int expected;
    };
    // Digit runs compare by value, so leading zeros do not matter and "1.10" beats "1.9". An extra
    // part ranks above its prefix, and letters decide "1.2b" over "1.2a". The 30-digit case shows
    // runs are not bounded by a fixed-width integer.
    const Case cases[] = {
        {"1.10", "1.9", 1}, {"1.9", "1.10", -1}, {"2.0", "1.9", 1}, {"1.4.2", "1.4.2", 0},
        {"1.4.10", "1.4.9", 1}, {"1.0", "1.0.1", -1}, {"01.2", "1.2", 0}, {"10", "9", 1},
        {"1.2b", "1.2a", 1}, {"123456789012345678901234567890", "123456789012345678901234567889", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.expected) << c.a << " vs " << c.b;
}

namespace {

// The maker's API played over HTTPS on loopback; the test trusts its certificate.
class UpdateServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        QSslCertificate certificate;
        QSslKey key;
        // Without a certificate the client accepts, HTTPS cannot be served, so the test is skipped
        // rather than failed.
        if (!makeTrustedLocalCertificate(&certificate, &key, &why))
            GTEST_SKIP() << why.toStdString();
        server.useTls(certificate, key);
        ASSERT_TRUE(server.start());
        // Kept so TearDown can put the variable back.
        m_savedBase = qgetenv("BRIMLY_API_BASE");
        qputenv("BRIMLY_API_BASE", server.baseUrl().toUtf8());
    }
    void TearDown() override { qputenv("BRIMLY_API_BASE", m_savedBase); }

    // One check against the server's current answer; the versions it offered.
    QStringList check(const QString &running)
    {
        QStringList offered;
        UpdateChecker checker(network, defaults, running,
                              [&](const QString &version, const QUrl &url) { offered << version + QLatin1Char(' ') + url.toString(); });
        // checked ends every check, whether or not a version was offered.
        QSignalSpy done(&checker, &UpdateChecker::checked);
        checker.checkAndPrompt();
        EXPECT_TRUE(done.wait(10000));
        return offered;
    }

    QJsonObject answer;
    int pingStatus = 500;
    // Answers GET /v1/version/linux with answer and POST /v1/install-ping with pingStatus, both
    // read per request so tests can change them between calls. Anything else gets 404.
    LocalHttpServer server{[this](const LocalHttpServer::Request &request) {
        if (request.path == "/v1/version/linux" && request.method == "GET")
            return LocalHttpServer::Response{200, QJsonDocument(answer).toJson()};
        if (request.path == "/v1/install-ping" && request.method == "POST")
            return LocalHttpServer::Response{pingStatus, {}};
        return LocalHttpServer::Response{404, {}};
    }};
    TempHome home;
    JsonFileKeyValueStore defaults{home.file(QStringLiteral("settings.json"))};
    QNetworkAccessManager network;
    QByteArray m_savedBase;
};

} // namespace

TEST_F(UpdateServiceTest, NewerVersionIsOfferedOncePerVersion)
{
    answer = {{QStringLiteral("version"), QStringLiteral("1.10")}, {QStringLiteral("downloadUrl"), QStringLiteral("https://example.invalid/d")}};
    EXPECT_EQ(check(QStringLiteral("1.9")), QStringList{QStringLiteral("1.10 https://example.invalid/d")});
    EXPECT_EQ(defaults.value(QStringLiteral("updateCheckerLastPromptedVersion")).toString(), QStringLiteral("1.10"));
    // Each check still queries the server, giving three requests in all, but a version equal to
    // the stored last-prompted one is not offered again.
    EXPECT_EQ(check(QStringLiteral("1.9")), QStringList()); // the next day: already asked ("Later")

    answer[QStringLiteral("version")] = QStringLiteral("1.11");
    EXPECT_EQ(check(QStringLiteral("1.9")), QStringList{QStringLiteral("1.11 https://example.invalid/d")});
    EXPECT_EQ(server.requests.size(), 3);
}

TEST_F(UpdateServiceTest, SameOlderOrIncompleteAnswersOfferNothing)
{
    answer = {{QStringLiteral("version"), QStringLiteral("1.9")}, {QStringLiteral("downloadUrl"), QStringLiteral("https://example.invalid/d")}};
    EXPECT_EQ(check(QStringLiteral("2.0")), QStringList());
    EXPECT_EQ(check(QStringLiteral("1.9")), QStringList());

    // Without downloadUrl nothing is offered and no version is stored. A numeric version is
    // ignored too.
    answer = {{QStringLiteral("version"), QStringLiteral("3.0")}};
    EXPECT_EQ(check(QStringLiteral("2.0")), QStringList());
    EXPECT_FALSE(defaults.value(QStringLiteral("updateCheckerLastPromptedVersion")).isValid());

    answer = {{QStringLiteral("version"), 3}, {QStringLiteral("downloadUrl"), QStringLiteral("https://example.invalid/d")}};
    EXPECT_EQ(check(QStringLiteral("2.0")), QStringList());
}

TEST_F(UpdateServiceTest, InstallPingRepeatsUntilAccepted)
{
    // A 500 leaves the ping unsent so a later start retries, and only the 201 stores
    // installPingSent.
    for (int status : {500, 201}) {
        pingStatus = status;
        InstallPing ping(network, defaults); // one per start
        QSignalSpy done(&ping, &InstallPing::finished);
        ping.sendIfNeeded();
        ASSERT_TRUE(done.wait(10000));
    }
    EXPECT_EQ(defaults.value(QStringLiteral("installPingSent")), QVariant(true));
    ASSERT_EQ(server.requests.size(), 2);
    EXPECT_EQ(server.requests[1].body, QByteArray(R"({"platform":"linux"})"));
    EXPECT_EQ(server.requests[1].headers.value("content-type"), QByteArray("application/json"));

    // Once installPingSent is stored, no request is made. With no signal to wait for, the short
    // wait gives a stray request time to arrive.
    InstallPing again(network, defaults);
    again.sendIfNeeded();
    QTest::qWait(300);
    EXPECT_EQ(server.requests.size(), 2);
}

TEST_F(UpdateServiceTest, SwitchedOffNothingIsSent)
{
    // With updateChecksEnabled false, neither service contacts the server.
    defaults.setValue(QStringLiteral("updateChecksEnabled"), false);
    answer = {{QStringLiteral("version"), QStringLiteral("9.0")}, {QStringLiteral("downloadUrl"), QStringLiteral("https://example.invalid/d")}};
    UpdateChecker checker(network, defaults, QStringLiteral("1.0"), [](const QString &, const QUrl &) {});
    checker.checkAndPrompt();
    InstallPing ping(network, defaults);
    ping.sendIfNeeded();
    QTest::qWait(300);
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST(UpdateChecker, OnlyWebAddressesAreOpened)
{
    EXPECT_TRUE(UpdateChecker::isOpenableDownloadUrl(QUrl(QStringLiteral("https://example.invalid/x.deb"))));
    EXPECT_TRUE(UpdateChecker::isOpenableDownloadUrl(QUrl(QStringLiteral("http://example.invalid/"))));
    // Other schemes, an empty URL and an https URL without a host are refused.
    for (const char *url : {"file:///usr/bin/xterm", "javascript:alert(1)", "smb://host/share", "", "https://"})
        EXPECT_FALSE(UpdateChecker::isOpenableDownloadUrl(QUrl(QString::fromLatin1(url)))) << url;
}

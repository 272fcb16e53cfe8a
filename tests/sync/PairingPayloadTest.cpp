#include "sync/PairingSession.h"

#include <gtest/gtest.h>

using namespace brimly;

namespace {

const QString kId = QStringLiteral("3f2b8c1e-9a4d-4e6f-8b7a-0c1d2e3f4a5b");

// Prepends the scheme so the cases list only what follows it.
QString payloadText(const QString &rest)
{
    return QStringLiteral("brimly-pair://") + rest;
}

TEST(PairingPayloadTest, RoundTripsThroughItsText)
{
    const PairingPayload payload {kId, QStringLiteral("192.168.1.20"), 40123, QStringLiteral("K7M3QX")};
    const QString text = payload.toString();
    EXPECT_EQ(text, QStringLiteral("brimly-pair://3f2b8c1e-9a4d-4e6f-8b7a-0c1d2e3f4a5b@192.168.1.20:40123?code=K7M3QX"));
    EXPECT_EQ(PairingPayload::parse(text), payload);
}

TEST(PairingPayloadTest, AcceptsTheEdgesOfEachField)
{
    struct Case {
        QString rest;
        PairingPayload expected;
    };
    // The edges: the all-zero and all-255 addresses, ports 1 and 65535, and codes of all digits,
    // all lower case and mixed case.
    const Case cases[] = {
        {kId + QStringLiteral("@0.0.0.0:1?code=222222"), {kId, QStringLiteral("0.0.0.0"), 1, QStringLiteral("222222")}},
        {kId + QStringLiteral("@255.255.255.255:65535?code=zzzzzz"),
         {kId, QStringLiteral("255.255.255.255"), 65535, QStringLiteral("zzzzzz")}},
        {kId + QStringLiteral("@10.0.0.7:58392?code=aB3dE9"), {kId, QStringLiteral("10.0.0.7"), 58392, QStringLiteral("aB3dE9")}},
    };
    for (const Case &c : cases) {
        // Labels any failure with the input text being parsed.
        SCOPED_TRACE(c.rest.toStdString());
        EXPECT_EQ(PairingPayload::parse(payloadText(c.rest)), c.expected);
    }
}

TEST(PairingPayloadTest, RejectsEverythingElse)
{
    const QString valid = payloadText(kId + QStringLiteral("@192.168.1.20:40123?code=K7M3QX"));
    ASSERT_TRUE(PairingPayload::parse(valid));
    // Rejected: empty text; a scheme in upper case or with one slash; surrounding whitespace; a
    // trailing query or fragment; an id in upper case, in braces, too short or without hyphens; an
    // octet above 255, with a leading zero, three or five octets, a hostname or IPv6; port 0,
    // 65536, with a leading zero, negative or missing; no code; codes of five or seven characters;
    // the look-alikes 0, I, l and O; percent-encoding; and a fullwidth digit in the port, so only
    // ASCII digits count.
    const QString rejected[] = {
        QString(),
        QStringLiteral("brimly-pair://"),
        QStringLiteral("BRIMLY-PAIR://") + kId + QStringLiteral("@192.168.1.20:40123?code=K7M3QX"),
        QStringLiteral("brimly-pair:/") + kId + QStringLiteral("@192.168.1.20:40123?code=K7M3QX"),
        QStringLiteral(" ") + valid,
        valid + QStringLiteral(" "),
        valid + QStringLiteral("\n"),
        valid + QStringLiteral("&x=1"),
        valid + QStringLiteral("#frag"),
        payloadText(kId.toUpper() + QStringLiteral("@192.168.1.20:40123?code=K7M3QX")),
        payloadText(QStringLiteral("{") + kId + QStringLiteral("}@192.168.1.20:40123?code=K7M3QX")),
        payloadText(kId.left(35) + QStringLiteral("@192.168.1.20:40123?code=K7M3QX")),
        payloadText(QStringLiteral("3f2b8c1e9a4d4e6f8b7a0c1d2e3f4a5b@192.168.1.20:40123?code=K7M3QX")),
        payloadText(kId + QStringLiteral("@256.1.1.1:40123?code=K7M3QX")),
        payloadText(kId + QStringLiteral("@192.168.01.20:40123?code=K7M3QX")),
        payloadText(kId + QStringLiteral("@192.168.1:40123?code=K7M3QX")),
        payloadText(kId + QStringLiteral("@192.168.1.20.5:40123?code=K7M3QX")),
        payloadText(kId + QStringLiteral("@host.local:40123?code=K7M3QX")),
        payloadText(kId + QStringLiteral("@[::1]:40123?code=K7M3QX")),
        payloadText(kId + QStringLiteral("@192.168.1.20:0?code=K7M3QX")),
        payloadText(kId + QStringLiteral("@192.168.1.20:65536?code=K7M3QX")),
        payloadText(kId + QStringLiteral("@192.168.1.20:040123?code=K7M3QX")),
        payloadText(kId + QStringLiteral("@192.168.1.20:-1?code=K7M3QX")),
        payloadText(kId + QStringLiteral("@192.168.1.20?code=K7M3QX")),
        payloadText(kId + QStringLiteral("@192.168.1.20:40123")),
        payloadText(kId + QStringLiteral("@192.168.1.20:40123?code=K7M3Q")),
        payloadText(kId + QStringLiteral("@192.168.1.20:40123?code=K7M3QXA")),
        payloadText(kId + QStringLiteral("@192.168.1.20:40123?code=K7M3Q0")),
        payloadText(kId + QStringLiteral("@192.168.1.20:40123?code=K7M3QI")),
        payloadText(kId + QStringLiteral("@192.168.1.20:40123?code=K7M3Ql")),
        payloadText(kId + QStringLiteral("@192.168.1.20:40123?code=K7M3QO")),
        payloadText(kId + QStringLiteral("@192.168.1.20:40123?code=K7M3Q%41")),
        payloadText(kId + QStringLiteral("@192.168.1.20:4０123?code=K7M3QX")),
    };
    for (const QString &text : rejected) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(PairingPayload::parse(text), std::nullopt);
    }
}

} // namespace

/*
 * Tests the sync message JSON codec and the canonical bytes that signatures are computed over.
 * Canonical output has sorted keys and no whitespace, writes non-ASCII text as raw UTF-8, and
 * gives integers digit for digit. Decoding accepts any key order, whitespace and unknown keys. It
 * rejects wrong types, missing fields, fractions, exponents, leading zeros and integers outside
 * 64-bit range. The signature test ties the two together: a signature over canonical bytes still
 * verifies after the payload arrives reordered and escaped, since verification works from the
 * decoded struct.
 */
#include "sync/P256SigningKey.h"
#include "sync/SyncCrypto.h"
#include "sync/SyncMessageCodec.h"

#include <gtest/gtest.h>

using namespace brimly;

namespace {

const QString kId = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");

// A report at the extremes: bytesDownloaded is the uint64 maximum and timestamp is the int64
// minimum. The minimum is written as -9223372036854775807 - 1 because 9223372036854775808 does not
// fit a signed literal. The device name carries non-ASCII letters, a slash and quotes to exercise
// escaping.
UsageReportPayload sampleReport()
{
    return UsageReportPayload {18446744073709551615ull, 42, kId, QStringLiteral("Büro/Ordinateur \"Zoë\""),
                               QStringLiteral("linux"), -9223372036854775807ll - 1, 3};
}

} // namespace

TEST(SyncMessageCodec, CanonicalUsageReportHasSortedKeysRawUtf8AndPlainIntegers)
{
    // Only the quotes are escaped: the slash stays bare, ü and ë appear as UTF-8 bytes, and both
    // extreme integers appear in full rather than as floating-point values.
    const QByteArray expected = "{\"bytesDownloaded\":18446744073709551615,\"bytesUploaded\":42,"
                                "\"deviceId\":\"3f2504e0-4f89-41d3-9a0c-0305e82c3301\","
                                "\"deviceName\":\"B\xc3\xbcro/Ordinateur \\\"Zo\xc3\xab\\\"\",\"platform\":\"linux\","
                                "\"timestamp\":-9223372036854775808,\"totalBytes\":3}";
    EXPECT_EQ(SyncCrypto::canonicalBytes(sampleReport()), expected);
}

TEST(SyncMessageCodec, CanonicalBackfillKeepsEntryOrder)
{
    // The second entry's date string sorts before the first, yet stays second: canonical form
    // keeps list order and sorts only the keys inside each entry.
    const HistoryBackfillPayload payload {kId,
                                          {{1, 2, QStringLiteral("2024-03-07")}, {3, 4, QStringLiteral("2024-03-01")}}};
    EXPECT_EQ(SyncCrypto::canonicalBytes(payload),
              QByteArray("{\"deviceId\":\"3f2504e0-4f89-41d3-9a0c-0305e82c3301\",\"entries\":["
                         "{\"bytesDownloaded\":1,\"bytesUploaded\":2,\"date\":\"2024-03-07\"},"
                         "{\"bytesDownloaded\":3,\"bytesUploaded\":4,\"date\":\"2024-03-01\"}]}"));
    // An empty entry list is still written as [] rather than left out.
    EXPECT_EQ(SyncCrypto::canonicalBytes(HistoryBackfillPayload {kId, {}}),
              QByteArray("{\"deviceId\":\"3f2504e0-4f89-41d3-9a0c-0305e82c3301\",\"entries\":[]}"));
}

TEST(SyncMessageCodec, CanonicalUnpairAndPairingMessages)
{
    EXPECT_EQ(SyncCrypto::canonicalBytes(UnpairPayload {kId}),
              QByteArray("{\"deviceId\":\"3f2504e0-4f89-41d3-9a0c-0305e82c3301\"}"));
    // The tab in the device name must come out as the two-character escape \t.
    const PairingRequestPayload request {QStringLiteral("dGFn"), kId, QStringLiteral("a/b\tc"), QStringLiteral("linux"),
                                         QStringLiteral("cGs="), QStringLiteral("dGxz")};
    EXPECT_EQ(SyncCrypto::canonicalBytes(request),
              QByteArray("{\"confirmationTag\":\"dGFn\",\"deviceId\":\"3f2504e0-4f89-41d3-9a0c-0305e82c3301\","
                         "\"deviceName\":\"a/b\\tc\",\"platform\":\"linux\",\"publicKey\":\"cGs=\","
                         "\"tlsPublicKey\":\"dGxz\"}"));
    // The accept payload has no confirmationTag; its name's two non-ASCII characters appear as six
    // raw UTF-8 bytes.
    const PairingAcceptPayload accept {kId, QStringLiteral("\u65e5\u672c"), QStringLiteral("macos"),
                                       QStringLiteral("cGs="), QStringLiteral("dGxz")};
    EXPECT_EQ(SyncCrypto::canonicalBytes(accept),
              QByteArray("{\"deviceId\":\"3f2504e0-4f89-41d3-9a0c-0305e82c3301\",\"deviceName\":\"\xe6\x97\xa5\xe6\x9c\xac\","
                         "\"platform\":\"macos\",\"publicKey\":\"cGs=\",\"tlsPublicKey\":\"dGxz\"}"));
}

TEST(SyncMessageCodec, EnvelopeRoundTripsAndAcceptsAnyKeyOrderAndWhitespace)
{
    const SyncEnvelope<UsageReportPayload> envelope {SyncMessageType::usageReport, 7, kId, QStringLiteral("c2ln"),
                                                     sampleReport()};
    // Encoding then decoding must give back an equal envelope, and peekType reads the type from
    // the same bytes.
    const QByteArray bytes = SyncMessageCodec::encode(envelope);
    EXPECT_EQ(SyncMessageCodec::decode<SyncEnvelope<UsageReportPayload>>(bytes), envelope);
    EXPECT_EQ(SyncMessageCodec::peekType(bytes), SyncMessageType::usageReport);

    // The same message with shuffled keys at both levels, spaces, a newline and the unknown keys
    // "extra" and "unknown". The unknown keys are ignored, and every field still lands in its own
    // struct member.
    const QByteArray reordered = "{ \"signature\" : \"c2ln\", \"payload\": {\"totalBytes\": 3, \"timestamp\": 5,"
                                 " \"platform\":\"linux\", \"deviceName\":\"n\", \"deviceId\":\"x\", \"extra\": [1,2],"
                                 " \"bytesUploaded\": 2, \"bytesDownloaded\": 1},\n \"seq\": 1, \"deviceId\": \"x\","
                                 " \"type\": \"usage_report\", \"unknown\": {\"a\": null} }";
    const auto decoded = SyncMessageCodec::decode<SyncEnvelope<UsageReportPayload>>(reordered);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->payload, (UsageReportPayload {1, 2, QStringLiteral("x"), QStringLiteral("n"),
                                                     QStringLiteral("linux"), 5, 3}));
}

TEST(SyncMessageCodec, SignatureSurvivesReorderedAndSpacedPayload)
{
    const P256SigningKey key = P256SigningKey::generate();
    const UsageReportPayload report = sampleReport();
    // The signature covers only the canonical payload, so the envelope's seq and deviceId in the
    // wire bytes below may differ freely.
    const QString signature = SyncCrypto::base64(key.signature(SyncCrypto::canonicalBytes(report)));
    const QByteArray wire = "{\"payload\": {\"totalBytes\": 3, \"timestamp\": -9223372036854775808, \"platform\": "
                            "\"linux\", \"deviceName\": \"B\\u00fcro\\/Ordinateur \\\"Zo\xc3\xab\\\"\", \"deviceId\": "
                            "\"3f2504e0-4f89-41d3-9a0c-0305e82c3301\", \"bytesUploaded\": 42, \"bytesDownloaded\": "
                            "18446744073709551615}, \"type\": \"usage_report\", \"seq\": 99, \"deviceId\": \"d\", "
                            "\"signature\": \""
        + signature.toLatin1() + "\"}";
    const auto envelope = SyncMessageCodec::decode<SyncEnvelope<UsageReportPayload>>(wire);
    ASSERT_TRUE(envelope);
    const auto der = SyncCrypto::decodeBase64Strict(envelope->signature);
    ASSERT_TRUE(der);
    // Passing shows that decoding the escaped, reordered payload and re-canonicalising it
    // reproduces the signed bytes exactly.
    EXPECT_TRUE(SyncCrypto::verify(envelope->payload, *der, key.publicKeyRawRepresentation()));
    UsageReportPayload changed = envelope->payload;
    // A change of one in a single field must break the signature.
    changed.bytesUploaded += 1;
    EXPECT_FALSE(SyncCrypto::verify(changed, *der, key.publicKeyRawRepresentation()));
}

TEST(SyncMessageCodec, MalformedMessagesAreUnreadable)
{
    // A valid envelope (an empty signature string decodes here) that each case below changes with
    // one textual replacement.
    const QByteArray good = "{\"type\":\"usage_report\",\"seq\":1,\"deviceId\":\"x\",\"signature\":\"\",\"payload\":"
                            "{\"bytesDownloaded\":1,\"bytesUploaded\":2,\"deviceId\":\"x\",\"deviceName\":\"n\","
                            "\"platform\":\"linux\",\"timestamp\":5,\"totalBytes\":3}}";
    ASSERT_TRUE(SyncMessageCodec::decode<SyncEnvelope<UsageReportPayload>>(good));
    struct Case {
        const char *name;
        const char *from;
        const char *to;
    };
    // QByteArray::replace changes every occurrence, so each from string matches only the intended
    // spot. For example, "deviceId":"x","signature" picks the envelope's deviceId, not the
    // payload's. The seq and unsigned bounds are each one past the int64 and uint64 maxima.
    const Case cases[] = {
        {"missing totalBytes", ",\"totalBytes\":3", ""},
        {"missing seq", "\"seq\":1,", ""},
        {"missing payload", ",\"payload\":", ",\"p\":"},
        {"unknown type", "usage_report", "usage_reports"},
        {"type of another case", "\"usage_report\"", "\"USAGE_REPORT\""},
        {"type not a string", "\"usage_report\"", "3"},
        {"seq as string", "\"seq\":1", "\"seq\":\"1\""},
        {"seq fraction", "\"seq\":1", "\"seq\":1.0"},
        {"seq exponent", "\"seq\":1", "\"seq\":1e2"},
        {"seq above int64", "\"seq\":1", "\"seq\":9223372036854775808"},
        {"negative unsigned", "\"bytesDownloaded\":1", "\"bytesDownloaded\":-1"},
        {"unsigned above uint64", "\"bytesDownloaded\":1", "\"bytesDownloaded\":18446744073709551616"},
        {"unsigned fraction", "\"bytesUploaded\":2", "\"bytesUploaded\":2.5"},
        {"unsigned exponent", "\"bytesUploaded\":2", "\"bytesUploaded\":2E0"},
        {"timestamp fraction", "\"timestamp\":5", "\"timestamp\":5.0"},
        {"timestamp bool", "\"timestamp\":5", "\"timestamp\":true"},
        {"deviceName null", "\"deviceName\":\"n\"", "\"deviceName\":null"},
        {"deviceId number", "\"deviceId\":\"x\",\"signature\"", "\"deviceId\":1,\"signature\""},
        {"signature array", "\"signature\":\"\"", "\"signature\":[]"},
        {"payload array", "\"payload\":{", "\"payload\":[{"},
        {"not json", "{\"type\"", "{type"},
        {"trailing garbage", "}}", "}}x"},
    };
    for (const Case &c : cases) {
        QByteArray bytes = good;
        bytes.replace(c.from, c.to);
        // Wrapping the payload in an array also needs a ] before the closing braces, which the
        // single replacement cannot add.
        if (QByteArray(c.name) == "payload array")
            bytes.replace("}}", "}]}");
        // Fails the case if its from string no longer occurs, which would otherwise test the good
        // message unchanged.
        ASSERT_NE(bytes, good) << c.name;
        EXPECT_FALSE(SyncMessageCodec::decode<SyncEnvelope<UsageReportPayload>>(bytes)) << c.name;
    }
    // A top-level array, empty input and a type holding an invalid UTF-8 byte are refused;
    // peekType also returns nothing for a type it does not know.
    EXPECT_FALSE(SyncMessageCodec::decode<SyncEnvelope<UsageReportPayload>>("[]"));
    EXPECT_FALSE(SyncMessageCodec::decode<SyncEnvelope<UsageReportPayload>>(""));
    EXPECT_FALSE(SyncMessageCodec::decode<SyncEnvelope<UsageReportPayload>>("{\"type\":\"\xff\"}"));
    EXPECT_FALSE(SyncMessageCodec::peekType("{\"type\":\"hello\"}"));
}

TEST(SyncMessageCodec, IntegerLimitsAreExact)
{
    // Builds a bare payload from the given bytesDownloaded and timestamp texts, so each integer
    // bound can be tried alone.
    auto report = [](const char *down, const char *timestamp) {
        return QByteArray("{\"bytesDownloaded\":") + down + ",\"bytesUploaded\":0,\"deviceId\":\"x\","
               "\"deviceName\":\"n\",\"platform\":\"p\",\"timestamp\":" + timestamp + ",\"totalBytes\":0}";
    };
    const auto max = SyncMessageCodec::decode<UsageReportPayload>(report("18446744073709551615", "9223372036854775807"));
    ASSERT_TRUE(max);
    EXPECT_EQ(max->bytesDownloaded, 18446744073709551615ull);
    EXPECT_EQ(max->timestamp, 9223372036854775807ll);
    const auto min = SyncMessageCodec::decode<UsageReportPayload>(report("0", "-9223372036854775808"));
    ASSERT_TRUE(min);
    EXPECT_EQ(min->timestamp, -9223372036854775807ll - 1);
    // One below the int64 minimum and one above its maximum fail. "01" fails for its leading zero
    // although its value is in range.
    EXPECT_FALSE(SyncMessageCodec::decode<UsageReportPayload>(report("0", "-9223372036854775809")));
    EXPECT_FALSE(SyncMessageCodec::decode<UsageReportPayload>(report("0", "9223372036854775808")));
    EXPECT_FALSE(SyncMessageCodec::decode<UsageReportPayload>(report("01", "0")));
}

TEST(SyncMessageCodec, BackfillAndPairingDecodingIsStrict)
{
    // Entries must be an array whose elements are objects with all three fields; a missing date or
    // a non-object element rejects the whole payload.
    EXPECT_TRUE(SyncMessageCodec::decode<HistoryBackfillPayload>("{\"deviceId\":\"x\",\"entries\":[]}"));
    EXPECT_FALSE(SyncMessageCodec::decode<HistoryBackfillPayload>("{\"deviceId\":\"x\",\"entries\":{}}"));
    EXPECT_FALSE(SyncMessageCodec::decode<HistoryBackfillPayload>(
        "{\"deviceId\":\"x\",\"entries\":[{\"bytesDownloaded\":1,\"bytesUploaded\":2}]}"));
    EXPECT_FALSE(SyncMessageCodec::decode<HistoryBackfillPayload>(
        "{\"deviceId\":\"x\",\"entries\":[{\"bytesDownloaded\":1,\"bytesUploaded\":2,\"date\":\"d\"},5]}"));
    // Unknown keys are tolerated, but key names are case-sensitive, so deviceid does not satisfy
    // deviceId.
    EXPECT_TRUE(SyncMessageCodec::decode<UnpairPayload>("{\"deviceId\":\"x\",\"more\":1}"));
    EXPECT_FALSE(SyncMessageCodec::decode<UnpairPayload>("{\"deviceid\":\"x\"}"));

    const QByteArray request = "{\"confirmationTag\":\"t\",\"deviceId\":\"x\",\"deviceName\":\"n\",\"platform\":\"p\","
                               "\"publicKey\":\"k\",\"tlsPublicKey\":\"l\"}";
    EXPECT_TRUE(SyncMessageCodec::decode<PairingRequestPayload>(request));
    QByteArray noTag = request;
    noTag.replace("\"confirmationTag\":\"t\",", "");
    // Without confirmationTag a request is refused, while the accept payload, which has no such
    // field, decodes the same bytes. Its publicKey must still be a string.
    EXPECT_FALSE(SyncMessageCodec::decode<PairingRequestPayload>(noTag));
    EXPECT_TRUE(SyncMessageCodec::decode<PairingAcceptPayload>(noTag));
    QByteArray numericKey = noTag;
    numericKey.replace("\"k\"", "7");
    EXPECT_FALSE(SyncMessageCodec::decode<PairingAcceptPayload>(numericKey));
}

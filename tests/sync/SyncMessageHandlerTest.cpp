/*
 * Checks that signed sync messages (usage reports, history backfills and unpair requests) are
 * accepted only from a paired device whose signing key and TLS key match, and are stored only when
 * accepted. Each test pairs a freshly generated Sender in a temporary database under Berlin time.
 * It signs envelopes over the payload's canonical bytes and passes the encoded bytes to
 * UsageReportExchange::verifyAndStore or to the SyncMessageHandler apply functions through
 * applyOn, which turns a thrown error into its description. Tampered messages come from `edited`.
 * SyncMessageDispatchTest repeats the checks over a real loopback TLS connection through
 * receiveAndApply.
 */
#include "SyncTestSupport.h"

#include "support/TempDir.h"
#include "sync/SyncConnection.h"
#include "sync/SyncCrypto.h"
#include "sync/SyncListener.h"
#include "sync/P256SigningKey.h"
#include "sync/SyncMessageHandler.h"
#include "sync/TLSPinning.h"
#include "support/TestDatabase.h"

#include <QHostAddress>
#include <QUuid>

#include <variant>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;
using namespace std::chrono_literals;

namespace {

// Exact descriptions the handlers' errors carry, compared verbatim. The report path uses its own
// unreadable text; backfill, unpair and dispatch share kUnreadable.
const QString kUnreadableReport = QStringLiteral("Received an unreadable usage report.");
const QString kUnreadable = QStringLiteral("Received an unreadable message.");
const QString kUnknownPeer = QStringLiteral("Received a usage report from a device that isn't paired.");
const QString kInvalidSignature = QStringLiteral("Rejected a usage report with an invalid signature.");
const QString kReplayed = QStringLiteral("Rejected a stale or replayed usage report.");

// A fresh random id each call, so each Sender and each edited deviceId differs from every paired
// device.
QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The description of what `apply` threw, or nothing when it succeeded.
QString errorText(const std::function<void()> &apply)
{
    // Only the two handler error types are caught; any other exception escapes and fails the test
    // instead of being compared as text.
    try {
        apply();
    } catch (const UsageReportExchangeError &error) {
        return error.description();
    } catch (const SyncMessageHandlerError &error) {
        return error.description();
    }
    // An empty string means the call returned normally, which is why accepted cases expect
    // QString().
    return {};
}

// A simulated remote device with its own id, a newly generated P-256 signing key and a 64-byte TLS
// key filled with 't'; it counts as known only after the fixture's pair() stores it.
struct Sender {
    QString id = newId();
    P256SigningKey key = P256SigningKey::generate();
    QByteArray tlsKey = QByteArray(64, 't');

    template<typename Payload>
    SyncEnvelope<Payload> envelope(const Payload &payload, std::int64_t seq) const
    {
        // The signature covers only the canonical bytes of the payload, not seq or the envelope's
        // device id, so tests can pick any seq; a mismatched envelope id is caught as unreadable,
        // not as a bad signature.
        return {Payload::messageType, seq, id,
                SyncCrypto::base64(key.signature(SyncCrypto::canonicalBytes(payload))), payload};
    }
    template<typename Payload>
    QByteArray signedBytes(const Payload &payload, std::int64_t seq) const
    {
        return SyncMessageCodec::encode(envelope(payload, seq));
    }

    UsageReportPayload report(std::int64_t timestamp, std::uint64_t down, std::uint64_t up) const
    {
        // totalBytes is down + up, so the defaults of 100 and 50 give 150.
        return {down, up, id, QStringLiteral("Other Computer"), QStringLiteral("linux"), timestamp, down + up};
    }
    // Defaults to a report at noon local time on 2024-03-07 with 100 bytes down and 50 up.
    QByteArray reportBytes(std::int64_t seq, std::int64_t timestamp = localTime(2024, 3, 7, 12), std::uint64_t down = 100,
                           std::uint64_t up = 50) const
    {
        return signedBytes(report(timestamp, down, up), seq);
    }
    QByteArray backfillBytes(std::int64_t seq, QList<HistoryBackfillEntry> entries) const
    {
        return signedBytes(HistoryBackfillPayload {id, std::move(entries)}, seq);
    }
    QByteArray unpairBytes(std::int64_t seq) const { return signedBytes(UnpairPayload {id}, seq); }
};

// A signed envelope whose JSON was changed after signing.
template<typename Payload>
QByteArray edited(const SyncEnvelope<Payload> &envelope, const std::function<void(nlohmann::json &)> &edit)
{
    auto json = SyncMessageCodec::toJson(envelope);
    edit(json);
    return QByteArray::fromStdString(json.dump());
}

class SyncMessageHandlerTest : public ::testing::Test {
public:
    // Every test starts with the default sender paired and no usage rows stored.
    void SetUp() override { pair(sender); }

    void pair(const Sender &device)
    {
        // Stores the device's raw signing public key and its TLS key; the remaining fields are
        // fixed values the tests never inspect.
        database.savePeer(TrustedPeer {device.id, device.key.publicKeyRawRepresentation(), device.tlsKey,
                                       QStringLiteral("Other Computer"), QStringLiteral("linux"), 1'700'000'000,
                                       std::nullopt, std::nullopt});
    }

    // Only the default sender's daily rows, in the order the database returns them, which the
    // expectations below show as sorted by day.
    QList<PeerDailyUsage> rows() { return database.peerUsageDaily(sender.id); }

    // Fixing the zone makes localTime and the handler's choice of day agree on any host. Member
    // order matters: home must exist before database opens a file inside it.
    ScopedTimeZone zone {"Europe/Berlin"};
    TempHome home;
    TestDatabase database {home.file(QStringLiteral("usage.sqlite3"))};
    Sender sender;
};

enum class Path { report, backfill, unpair };

// Routes the bytes to the entry point for the path and returns the error text. The connection key
// is passed through unchanged; most tests leave it empty.
QString applyOn(Path path, const QByteArray &data, PeerTables &database, const QByteArray &expectedSenderKey = {})
{
    return errorText([&] {
        switch (path) {
        case Path::report:
            UsageReportExchange::verifyAndStore(data, database, expectedSenderKey);
            break;
        case Path::backfill:
            SyncMessageHandler::applyHistoryBackfill(data, database, expectedSenderKey);
            break;
        case Path::unpair:
            SyncMessageHandler::applyUnpair(data, database, expectedSenderKey);
            break;
        }
    });
}

TEST_F(SyncMessageHandlerTest, RejectedMessagesStoreNothing)
{
    const Sender stranger;
    Sender impostor; // the sender's id, another device's key
    impostor.id = sender.id;
    // One backfill entry with 10 down, 20 up for 2024-03-01, reused by the backfill cases.
    const HistoryBackfillEntry entry {10, 20, QStringLiteral("2024-03-01")};
    struct Case {
        const char *name;
        Path path;
        QByteArray data;
        QString expected;
    };
    // Covers bytes that are not JSON, a missing field, envelope and payload ids that differ, an
    // unpaired sender, a wrong signing key, a signature that is not base64, a payload changed
    // after signing, a message sent to the wrong entry point, and a backfill with seq 0.
    const Case cases[] = {
        {"report not JSON", Path::report, "{\"type\":", kUnreadableReport},
        {"report without totalBytes", Path::report,
         edited(sender.envelope(sender.report(1, 1, 1), 1), [](auto &j) { j["payload"].erase("totalBytes"); }),
         kUnreadableReport},
        {"report envelope and payload ids differ", Path::report,
         edited(sender.envelope(sender.report(1, 1, 1), 1), [](auto &j) { j["deviceId"] = newId().toStdString(); }),
         kUnreadableReport},
        {"report of an unpaired device", Path::report, stranger.reportBytes(1), kUnknownPeer},
        {"report signed by another key", Path::report, impostor.reportBytes(1), kInvalidSignature},
        {"report signature not base64", Path::report,
         edited(sender.envelope(sender.report(1, 1, 1), 1), [](auto &j) { j["signature"] = "not base64"; }),
         kInvalidSignature},
        {"report with a changed byte count", Path::report,
         edited(sender.envelope(sender.report(1, 1, 1), 1), [](auto &j) { j["payload"]["bytesDownloaded"] = 2; }),
         kInvalidSignature},
        {"report sent as a backfill", Path::backfill, sender.reportBytes(1), kUnreadable},
        {"backfill not JSON", Path::backfill, "[]", kUnreadable},
        {"backfill envelope and payload ids differ", Path::backfill,
         edited(sender.envelope(HistoryBackfillPayload {sender.id, {entry}}, 1),
                [](auto &j) { j["deviceId"] = newId().toStdString(); }),
         kUnreadable},
        {"backfill of an unpaired device", Path::backfill, stranger.backfillBytes(1, {entry}), kUnknownPeer},
        {"backfill signed by another key", Path::backfill, impostor.backfillBytes(1, {entry}), kInvalidSignature},
        {"backfill with seq 0", Path::backfill, sender.backfillBytes(0, {entry}), kReplayed},
        {"unpair sent as a report", Path::report, sender.unpairBytes(1), kUnreadableReport},
        {"unpair of an unpaired device", Path::unpair, stranger.unpairBytes(1), kUnknownPeer},
        {"unpair signed by another key", Path::unpair, impostor.unpairBytes(1), kInvalidSignature},
        {"unpair envelope and payload ids differ", Path::unpair,
         edited(sender.envelope(UnpairPayload {sender.id}, 1), [](auto &j) { j["deviceId"] = newId().toStdString(); }),
         kUnreadable},
    };
    // After each rejection nothing is stored and the sender is still paired, even after a rejected
    // unpair.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(applyOn(c.path, c.data, database), c.expected);
        EXPECT_TRUE(rows().isEmpty());
        EXPECT_TRUE(database.peer(sender.id));
    }
    // No rejected message used up a sequence number.
    EXPECT_EQ(applyOn(Path::report, sender.reportBytes(1), database), QString());
}

TEST_F(SyncMessageHandlerTest, SequenceNumbersOnlyMoveForward)
{
    struct Step {
        std::int64_t seq;
        std::uint64_t down;
        QString expected;
    };
    // Trace: seq 3 stores 300; seq 3 again and seq 2 are replays; seq 4 stores 400; seq 10 stores
    // 1000, so gaps are allowed; seq 9 is then a replay because it is not above 10.
    const Step steps[] = {
        {3, 300, QString()}, {3, 333, kReplayed}, {2, 222, kReplayed}, {4, 400, QString()}, {10, 1000, QString()},
        {9, 999, kReplayed},
    };
    // The download count of the last accepted report. All steps fall on the same day, so the one
    // row always holds it.
    std::uint64_t stored = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.seq);
        EXPECT_EQ(applyOn(Path::report, sender.reportBytes(step.seq, localTime(2024, 3, 7, 12), step.down, 1), database),
                  step.expected);
        if (step.expected.isEmpty())
            stored = step.down;
        ASSERT_EQ(rows().size(), 1);
        EXPECT_EQ(rows().first().downloadBytes, stored);
    }
}

TEST_F(SyncMessageHandlerTest, TheSameEnvelopeTwiceIsStoredOnce)
{
    const QByteArray data = sender.reportBytes(1, localTime(2024, 3, 7, 12), 100, 50);
    EXPECT_EQ(applyOn(Path::report, data, database), QString());
    // Overwrites the row between deliveries so a stored replay would show: it would put back 100
    // and 50 instead of leaving 7 and 7.
    database.upsertPeerUsageDaily(sender.id, QStringLiteral("2024-03-07"), 7, 7);
    EXPECT_EQ(applyOn(Path::report, data, database), kReplayed);
    EXPECT_EQ(rows(), (QList<PeerDailyUsage> {{sender.id, QStringLiteral("2024-03-07"), 7, 7}}));
}

TEST_F(SyncMessageHandlerTest, ReportIsFiledUnderTheLocalDayOfItsTimestamp)
{
    // verifyAndStore also returns the decoded payload, which must equal what was signed.
    const auto report = UsageReportExchange::verifyAndStore(sender.reportBytes(1, localTime(2024, 3, 8, 0, 0, 1), 5, 6),
                                                            database);
    EXPECT_EQ(report, sender.report(localTime(2024, 3, 8, 0, 0, 1), 5, 6));
    // Sent after the seq-1 report but one second earlier in local time; it lands on 2024-03-07
    // while 00:00:01 lands on 2024-03-08.
    EXPECT_EQ(applyOn(Path::report, sender.reportBytes(2, localTime(2024, 3, 7, 23, 59, 59), 1, 2), database), QString());
    EXPECT_EQ(rows(), (QList<PeerDailyUsage> {{sender.id, QStringLiteral("2024-03-07"), 1, 2},
                                              {sender.id, QStringLiteral("2024-03-08"), 5, 6}}));
}

TEST_F(SyncMessageHandlerTest, SecondReportOfADayReplacesTheFirst)
{
    // The later report of a day replaces the row rather than adding to it: 100/10 then 40/4 leaves
    // 40/4, even though the values shrink.
    EXPECT_EQ(applyOn(Path::report, sender.reportBytes(1, localTime(2024, 3, 7, 9), 100, 10), database), QString());
    EXPECT_EQ(applyOn(Path::report, sender.reportBytes(2, localTime(2024, 3, 7, 18), 40, 4), database), QString());
    EXPECT_EQ(rows(), (QList<PeerDailyUsage> {{sender.id, QStringLiteral("2024-03-07"), 40, 4}}));
}

TEST_F(SyncMessageHandlerTest, BackfillStoresEachEntryAndAnEmptyOneUsesItsSequence)
{
    // applyHistoryBackfill returns the sender's id, and each entry becomes a row for its own day
    // whatever order it arrives in.
    EXPECT_EQ(SyncMessageHandler::applyHistoryBackfill(
                  sender.backfillBytes(5, {{1, 2, QStringLiteral("2024-03-02")}, {3, 4, QStringLiteral("2024-03-01")}}),
                  database),
              sender.id);
    EXPECT_EQ(rows(), (QList<PeerDailyUsage> {{sender.id, QStringLiteral("2024-03-01"), 3, 4},
                                              {sender.id, QStringLiteral("2024-03-02"), 1, 2}}));
    // An empty backfill is still accepted and uses up seq 6, so a report with seq 6 afterwards is
    // a replay.
    EXPECT_EQ(applyOn(Path::backfill, sender.backfillBytes(6, {}), database), QString());
    EXPECT_EQ(applyOn(Path::report, sender.reportBytes(6), database), kReplayed);
}

TEST_F(SyncMessageHandlerTest, UnpairRemovesThePeerWhateverItsSequence)
{
    ASSERT_EQ(applyOn(Path::report, sender.reportBytes(50), database), QString());
    // Unpair is accepted with seq 1 although seq 50 was already used; it removes the peer and all
    // of its rows.
    EXPECT_EQ(SyncMessageHandler::applyUnpair(sender.unpairBytes(1), database), sender.id);
    EXPECT_FALSE(database.peer(sender.id));
    EXPECT_TRUE(rows().isEmpty());
    // With the peer gone, even a report with a higher seq is from an unknown device.
    EXPECT_EQ(applyOn(Path::report, sender.reportBytes(51), database), kUnknownPeer);
}

TEST_F(SyncMessageHandlerTest, SenderMustBeThePeerOfTheConnectionsTlsKey)
{
    Sender other;
    // A second paired device with its own TLS key, used as the key the connection presents.
    other.tlsKey = QByteArray(64, 'o');
    pair(other);
    const HistoryBackfillEntry entry {1, 1, QStringLiteral("2024-03-01")};
    struct Case {
        const char *name;
        Path path;
        QByteArray data;
        QByteArray connectionKey;
        QString expected;
    };
    // A message from the sender carried over another peer's TLS key is reported as an unknown
    // peer, even with a bad signature. Rejected seqs are not used up, which lets the final
    // backfill reuse seq 3.
    const Case cases[] = {
        {"report over the sender's own key", Path::report, sender.reportBytes(1), sender.tlsKey, QString()},
        {"report over another peer's key", Path::report, sender.reportBytes(2), other.tlsKey, kUnknownPeer},
        {"badly signed report over another peer's key", Path::report,
         edited(sender.envelope(sender.report(1, 1, 1), 3), [](auto &j) { j["signature"] = "AAAA"; }), other.tlsKey,
         kUnknownPeer},
        {"backfill over another peer's key", Path::backfill, sender.backfillBytes(3, {entry}), other.tlsKey, kUnknownPeer},
        {"unpair over another peer's key", Path::unpair, sender.unpairBytes(4), other.tlsKey, kUnknownPeer},
        {"backfill over the sender's own key", Path::backfill, sender.backfillBytes(3, {entry}), sender.tlsKey,
         QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(applyOn(c.path, c.data, database, c.connectionKey), c.expected);
        // The unpair sent over the other peer's key must not have removed the sender.
        EXPECT_TRUE(database.peer(sender.id));
    }
}

TEST(SyncMessageHandlerErrorTest, DescriptionsNameTheCase)
{
    struct Case {
        SyncMessageType type;
        const char *caseName;
    };
    // The case names are camelCase here, while the wire type strings in the dispatch test are
    // snake_case.
    const Case cases[] = {{SyncMessageType::pairingRequest, "pairingRequest"},
                          {SyncMessageType::pairingAccept, "pairingAccept"},
                          {SyncMessageType::usageReport, "usageReport"},
                          {SyncMessageType::historyBackfill, "historyBackfill"},
                          {SyncMessageType::unpair, "unpair"}};
    for (const Case &c : cases) {
        EXPECT_EQ(syncMessageTypeCaseName(c.type), QLatin1String(c.caseName));
        EXPECT_EQ(SyncMessageHandlerError::unexpectedMessageType(c.type).description(),
                  QStringLiteral("Received an unexpected message type on this connection: ") + QLatin1String(c.caseName)
                      + QLatin1Char('.'));
    }
    EXPECT_EQ(SyncMessageHandlerError::malformedMessage().description(), kUnreadable);
    // what() carries the same text as description() for this kind.
    EXPECT_STREQ(UsageReportExchangeError(UsageReportExchangeError::Kind::unknownPeer).what(),
                 "Received a usage report from a device that isn't paired.");
}

// receiveAndApply over a real pinned loopback connection.
class SyncMessageDispatchTest : public SyncMessageHandlerTest {
public:
    void SetUp() override
    {
        // Set before the base SetUp pairs the sender, so the paired TLS key is the one the client
        // presents on the connection.
        sender.tlsKey = client.identity.publicKeyRawRepresentation();
        SyncMessageHandlerTest::SetUp();
        listener.setListenAddress(QHostAddress::LocalHost);
        listener.onNewConnection = [this](std::unique_ptr<SyncConnection> connection) {
            accepted.push_back(std::move(connection));
        };
        // Both sides accept any TLS key; the pairing check is left to receiveAndApply, which gets
        // the connection's peer key.
        const quint16 port = listener.start(server.identity, TLSPinning::acceptAny(), std::nullopt);
        connection = await(SyncConnection::connect(QStringLiteral("127.0.0.1"), port, client.identity,
                                                   TLSPinning::acceptAny(), 5s));
        // Tests send only after the listener has handed over the incoming connection.
        ASSERT_TRUE(spinUntil([this] { return !accepted.empty(); }));
    }

    // Sends one frame and lets the listener's side receive and apply it.
    std::variant<ReceivedSyncMessage, QString> deliver(const QByteArray &frame)
    {
        await(connection->send(frame, 5s));
        // All frames go over the one client connection, so the first accepted connection receives
        // each of them in turn.
        SyncConnection &incoming = *accepted.front();
        try {
            return await(SyncMessageHandler::receiveAndApply(incoming, database, incoming.peerPublicKeyRawRepresentation()));
        } catch (const UsageReportExchangeError &error) {
            return error.description();
        } catch (const SyncMessageHandlerError &error) {
            return error.description();
        }
    }

    TestTLSIdentity server;
    TestTLSIdentity client;
    SyncListener listener;
    std::vector<std::unique_ptr<SyncConnection>> accepted;
    std::unique_ptr<SyncConnection> connection;
};

TEST_F(SyncMessageDispatchTest, DispatchesOnTheTypeAlone)
{
    const auto unexpected = [](const char *caseName) {
        return QStringLiteral("Received an unexpected message type on this connection: ") + QLatin1String(caseName)
            + QLatin1Char('.');
    };
    // Changes only the type string of an already signed report, so dispatch reacts to the type
    // field alone.
    const auto retyped = [&](const char *type) {
        return edited(sender.envelope(sender.report(1, 1, 1), 100), [type](auto &j) { j["type"] = type; });
    };
    struct Case {
        const char *name;
        QByteArray frame;
        std::variant<ReceivedSyncMessage, QString> expected;
    };
    // Pairing types are recognized but refused on this connection with their case names; an
    // unknown or missing type, or bytes that are not JSON, are unreadable.
    const Case cases[] = {
        {"usage report", sender.reportBytes(1), ReceivedSyncMessage {sender.id, SyncMessageType::usageReport}},
        {"history backfill", sender.backfillBytes(2, {{1, 1, QStringLiteral("2024-03-01")}}),
         ReceivedSyncMessage {sender.id, SyncMessageType::historyBackfill}},
        {"pairing request", retyped("pairing_request"), unexpected("pairingRequest")},
        {"pairing accept", retyped("pairing_accept"), unexpected("pairingAccept")},
        {"unknown type", retyped("usage_summary"), kUnreadable},
        {"no type", edited(sender.envelope(sender.report(1, 1, 1), 100), [](auto &j) { j.erase("type"); }),
         kUnreadable},
        {"not JSON", "usage_report", kUnreadable},
        {"unpair", sender.unpairBytes(3), ReceivedSyncMessage {sender.id, SyncMessageType::unpair}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = deliver(c.frame);
        if (const auto *text = std::get_if<QString>(&c.expected)) {
            ASSERT_TRUE(std::holds_alternative<QString>(result));
            EXPECT_EQ(std::get<QString>(result), *text);
        } else {
            // On failure, prints the error text the handler returned.
            ASSERT_TRUE(std::holds_alternative<ReceivedSyncMessage>(result)) << std::get<QString>(result).toStdString();
            const auto &message = std::get<ReceivedSyncMessage>(result);
            EXPECT_EQ(message.deviceId, std::get<ReceivedSyncMessage>(c.expected).deviceId);
            EXPECT_EQ(message.type, std::get<ReceivedSyncMessage>(c.expected).type);
        }
    }
    // The final unpair case removed the sender.
    EXPECT_FALSE(database.peer(sender.id));
}

TEST_F(SyncMessageDispatchTest, ConnectionOfAnotherPeersKeyCannotSpeakForTheSender)
{
    Sender other; // paired under the TLS key this connection presents
    // The connection presents the client's key, which now belongs to `other`, while the sender is
    // paired again under a different key.
    other.tlsKey = client.identity.publicKeyRawRepresentation();
    sender.tlsKey = QByteArray(64, 's');
    pair(sender);
    pair(other);
    const auto result = deliver(sender.reportBytes(1));
    ASSERT_TRUE(std::holds_alternative<QString>(result));
    EXPECT_EQ(std::get<QString>(result), kUnknownPeer);
    EXPECT_TRUE(rows().isEmpty());
}

} // namespace

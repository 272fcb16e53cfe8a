/*
 * Runs the pairing handshake between two in-process devices over loopback TLS. One device shows a
 * code and the other types it. The fixture starts a listener that presents the showing device's
 * TLS identity. connectPair dials that listener as a given device and returns both ends.
 * startShowing runs the showing role with an approval callback that records each prompt. The
 * joining role is either the real initiateOutgoing or craftedJoining, and the showing role can be
 * replaced by craftedShowing; the crafted halves let a case send tampered requests or accepts in
 * place of real ones. outcomeOf turns each finished task's stored exception into an Outcome, so
 * cases compare by kind, and finish spins the event loop until every given task is done. The frame
 * order the crafted halves follow is salt, then request, then accept.
 */
#include "SyncTestSupport.h"

#include "support/TempDir.h"
#include "sync/PairingSession.h"
#include "sync/SyncConnection.h"
#include "sync/SyncCrypto.h"
#include "sync/SyncListener.h"
#include "sync/SyncMessageCodec.h"
#include "sync/SyncTransportError.h"
#include "sync/TLSPinning.h"

#include <QDateTime>
#include <QHostAddress>
#include <QSet>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;
using namespace std::chrono_literals;

namespace {

// Every client dials this address, which matches the LocalHost binding the listener gets in SetUp.
const QString kLoopback = QStringLiteral("127.0.0.1");
// The default code for both roles; requestFor builds confirmation tags from it unless a case
// passes another.
const QString kCode = QStringLiteral("K7M3QX");
const QString kLinux = QStringLiteral("linux");

// Kinds that tests compare results by; other covers any exception outcomeOf does not map,
// including a PairingError kind missing from its switch.
enum class Outcome { success, tagMismatch, rejectedByUser, malformed, decodingError, transportError, other };

// Gives the text streamed after a failed assertion, so a wrong outcome prints a readable kind
// instead of an enum value.
const char *name(Outcome outcome)
{
    switch (outcome) {
    case Outcome::success: return "success";
    case Outcome::tagMismatch: return "confirmationTagMismatch";
    case Outcome::rejectedByUser: return "rejectedByUser";
    case Outcome::malformed: return "malformedMessage";
    case Outcome::decodingError: return "PairingDecodingError";
    case Outcome::transportError: return "transport error";
    case Outcome::other: return "other error";
    }
    // Reached only if outcome holds a value outside the listed enumerators.
    return "";
}

// An empty error means success. Otherwise the exception is rethrown and the catch clauses are
// tried in order. A PairingError is classified by its kind, and both transport and socket errors
// map to transportError. Anything else falls through to other.
template<typename T>
Outcome outcomeOf(const RunningTask<T> &task)
{
    if (!task.error)
        return Outcome::success;
    try {
        // Rethrowing is how the dynamic type held by the exception_ptr is inspected.
        std::rethrow_exception(task.error);
    } catch (const PairingError &error) {
        switch (error.kind()) {
        case PairingError::Kind::confirmationTagMismatch: return Outcome::tagMismatch;
        case PairingError::Kind::rejectedByUser: return Outcome::rejectedByUser;
        case PairingError::Kind::malformedMessage: return Outcome::malformed;
        }
    } catch (const PairingDecodingError &) {
        return Outcome::decodingError;
    } catch (const SyncTransportError &) {
        return Outcome::transportError;
    } catch (const SyncSocketError &) {
        return Outcome::transportError;
    } catch (...) {
    }
    return Outcome::other;
}

// A device under test: its own TLS identity, plus a pairing identity with a fresh random uuid, a
// newly generated signing key, the given name and platform kLinux.
struct Device {
    explicit Device(QString name)
        : local {DeviceIdentity {QUuid::createUuid(), P256SigningKey::generate()}, tls.identity.publicKeyRawRepresentation(),
                 std::move(name), kLinux}
    {
    }
    // The id string used both in confirmation tags and in the TrustedPeer records that pairing
    // returns.
    QString id() const { return local.identity.deviceIdString(); }

    // Declared before local because local's initializer reads tls.identity, and members are
    // constructed in declaration order.
    TestTLSIdentity tls;
    PairingLocalIdentity local;
};

class PairingSessionTest : public ::testing::Test {
public:
    // Every accepted server end is moved into accepted so it outlives the callback. The listener
    // presents the showing device's TLS identity and accepts any client key, and start returns the
    // port that connectPair dials.
    void SetUp() override
    {
        listener.setListenAddress(QHostAddress::LocalHost);
        listener.onNewConnection = [this](std::unique_ptr<SyncConnection> connection) {
            accepted.push_back(std::move(connection));
        };
        port = listener.start(showing.tls.identity, TLSPinning::acceptAny(), std::nullopt);
    }

    // A connection from `from` to the listener, and the listener's side of it.
    std::pair<std::unique_ptr<SyncConnection>, SyncConnection *> connectPair(const Device &from)
    {
        // The count is taken first so the wait below ends on this connection's server end, not on
        // one left from an earlier loop iteration.
        const size_t before = accepted.size();
        auto client = await(SyncConnection::connect(kLoopback, port, from.tls.identity, TLSPinning::acceptAny(), 5s));
        // Acceptance happens asynchronously on the listener side; once the count grows, the new
        // server end is the last entry of accepted.
        EXPECT_TRUE(spinUntil([&] { return accepted.size() > before; }));
        return {std::move(client), accepted.back().get()};
    }

    // The showing side's run on an accepted connection, answering approval with `approve`.
    std::unique_ptr<RunningTask<TrustedPeer>> startShowing(SyncConnection &connection, bool approve,
                                                           QString code = kCode)
    {
        // The approval callback appends "name/platform" for each prompt, so tests can count
        // prompts and check what was shown; approve fixes the answer.
        return startTask(PairingSession::acceptIncoming(
            connection, code, showing.local, [this, approve](QString deviceName, QString platform) -> QCoro::Task<bool> {
                approvalRequests.append(deviceName + QLatin1Char('/') + platform);
                co_return approve;
            }));
    }

    // The fold expression requires every passed task to be done before the timeout.
    template<typename... Tasks>
    void finish(Tasks &...tasks)
    {
        ASSERT_TRUE(spinUntil([&] { return (tasks->done && ...); }, 30000));
    }

    // A hand-made joining side: takes the salt, sends what `request` builds from it.
    QCoro::Task<QByteArray> craftedJoining(SyncConnection &connection,
                                           std::function<QByteArray(const QByteArray &salt)> request)
    {
        // Plays the joining role's first step: the first frame from the showing side is the salt.
        const QByteArray salt = co_await connection.receiveFrame(5s);
        co_await connection.send(request(salt), 5s);
        co_return salt;
    }

    // A hand-made showing side: sends a salt, takes the request, answers with `accept`.
    QCoro::Task<QByteArray> craftedShowing(SyncConnection &connection, QByteArray accept)
    {
        // Sends 32 random bytes as the salt frame. The request received back is returned so a test
        // can inspect what the real joining side sent, whatever accept is answered.
        co_await connection.send(PairingSession::randomBytes(32), 5s);
        const QByteArray request = co_await connection.receiveFrame(5s);
        co_await connection.send(accept, 5s);
        co_return request;
    }

    // Builds the request the joining device would send. The tag binds code, salt, showing id and
    // joining id in that order, and the keys are base64. Changing any tag input, or the id or key
    // it must match, is what the bad-request cases rely on.
    PairingRequestPayload requestFor(const QByteArray &salt, const QString &code = kCode) const
    {
        return {SyncCrypto::base64(SyncCrypto::confirmationTag(code, salt, showing.id(), joining.id())),
                joining.id(),
                joining.local.deviceName,
                kLinux,
                SyncCrypto::base64(joining.local.identity.signingKey.publicKeyRawRepresentation()),
                SyncCrypto::base64(joining.local.tlsPublicKeyRawRepresentation)};
    }

    // The accept the showing device would answer with: its id, name, platform and both public keys
    // in base64.
    PairingAcceptPayload acceptFromShowing() const
    {
        return {showing.id(), showing.local.deviceName, kLinux,
                SyncCrypto::base64(showing.local.identity.signingKey.publicKeyRawRepresentation()),
                SyncCrypto::base64(showing.local.tlsPublicKeyRawRepresentation)};
    }

    // Checks that a returned peer carries the device's id, both keys, name and platform. pairedAt
    // must lie between the test start and now, and pairing must leave host and last-seen time
    // unset.
    static void expectPeer(const TrustedPeer &peer, const Device &device, std::int64_t startedAt)
    {
        EXPECT_EQ(peer.deviceId, device.id());
        EXPECT_EQ(peer.publicKeyRawRepresentation, device.local.identity.signingKey.publicKeyRawRepresentation());
        EXPECT_EQ(peer.tlsPublicKeyRawRepresentation, device.local.tlsPublicKeyRawRepresentation);
        EXPECT_EQ(peer.deviceName, device.local.deviceName);
        EXPECT_EQ(peer.platform, kLinux);
        EXPECT_GE(peer.pairedAt, startedAt);
        EXPECT_LE(peer.pairedAt, QDateTime::currentSecsSinceEpoch());
        EXPECT_FALSE(peer.lastKnownHost);
        EXPECT_FALSE(peer.lastSeenAt);
    }

    // Declared first, so it is constructed before, and destroyed after, the devices and the
    // listener.
    TempHome home;
    Device showing {QStringLiteral("Showing Computer")};
    Device joining {QStringLiteral("Joining Computer")};
    // A third TLS identity that never takes part in a connection, used to supply a key that no
    // certificate presented.
    TestTLSIdentity stranger;
    SyncListener listener;
    quint16 port = 0;
    // Owns the listener's ends of every connection for the whole test; nothing is removed between
    // loop iterations.
    std::vector<std::unique_ptr<SyncConnection>> accepted;
    QStringList approvalRequests;
};

TEST_F(PairingSessionTest, BothRolesPairAndReturnEachOther)
{
    struct Case {
        const char *name;
        QString typedCode;
    };
    // The lower-case case must still pair, so the typed code's letter case cannot affect the tag.
    const Case cases[] = {{"code as shown", kCode}, {"code typed in lower case", kCode.toLower()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by both iterations, so prompts are cleared to expect exactly one
        // per run.
        approvalRequests.clear();
        const std::int64_t startedAt = QDateTime::currentSecsSinceEpoch();
        auto [client, server] = connectPair(joining);
        // Each TLS end already sees the other's raw public key; pairing later compares the
        // exchanged TLS keys against these.
        EXPECT_EQ(client->peerPublicKeyRawRepresentation(), showing.local.tlsPublicKeyRawRepresentation);
        EXPECT_EQ(server->peerPublicKeyRawRepresentation(), joining.local.tlsPublicKeyRawRepresentation);
        auto show = startShowing(*server, true);
        // The joining side starts out knowing the showing device's id as well as the typed code.
        auto join = startTask(PairingSession::initiateOutgoing(*client, c.typedCode, showing.id(), joining.local));
        finish(show, join);
        ASSERT_EQ(outcomeOf(*show), Outcome::success) << name(outcomeOf(*show));
        ASSERT_EQ(outcomeOf(*join), Outcome::success) << name(outcomeOf(*join));
        expectPeer(*show->result, joining, startedAt);
        expectPeer(*join->result, showing, startedAt);
        EXPECT_EQ(approvalRequests, QStringList {QStringLiteral("Joining Computer/linux")});
    }
}

TEST_F(PairingSessionTest, DeclineCancelsAndTheJoiningSideSeesATransportError)
{
    auto [client, server] = connectPair(joining);
    auto show = startShowing(*server, false);
    auto join = startTask(PairingSession::initiateOutgoing(*client, kCode, showing.id(), joining.local));
    finish(show, join);
    EXPECT_EQ(outcomeOf(*show), Outcome::rejectedByUser);
    // The showing side stops after the decline, so the joining side never gets an accept and fails
    // at the transport level.
    EXPECT_EQ(outcomeOf(*join), Outcome::transportError) << name(outcomeOf(*join));
    EXPECT_EQ(approvalRequests.size(), 1);
}

TEST_F(PairingSessionTest, ShowingSideRejectsBadRequestsWithoutAskingTheUser)
{
    struct Case {
        const char *name;
        std::function<QByteArray(const PairingSessionTest &, const QByteArray &salt)> request;
        Outcome expected;
    };
    const auto encode = [](const PairingRequestPayload &request) { return SyncMessageCodec::encode(request); };
    // Each case builds its request from the real salt of its connection. The outcomes fall into
    // three groups: inputs that do not match the tag or the presented certificate give
    // tagMismatch; keys that fail base64 give malformed; unparsable or incomplete JSON gives
    // decodingError.
    const Case cases[] = {
        {"wrong code",
         [&](const PairingSessionTest &t, const QByteArray &salt) {
             // Differs from kCode only in its last character, which is enough to change the tag.
             return encode(t.requestFor(salt, QStringLiteral("K7M3QY")));
         },
         Outcome::tagMismatch},
        {"tag not base64",
         [&](const PairingSessionTest &t, const QByteArray &salt) {
             auto request = t.requestFor(salt);
             // An undecodable tag is reported as a mismatch, not as a malformed message.
             request.confirmationTag = QStringLiteral("not base64!");
             return encode(request);
         },
         Outcome::tagMismatch},
        {"tag made for another device id",
         [&](const PairingSessionTest &t, const QByteArray &salt) {
             auto request = t.requestFor(salt);
             // The tag was computed with the real joining id, so replacing the id alone breaks it.
             request.deviceId = QUuid::createUuid().toString(QUuid::WithoutBraces);
             return encode(request);
         },
         Outcome::tagMismatch},
        {"showing id held in upper case",
         [&](const PairingSessionTest &t, const QByteArray &salt) {
             auto request = t.requestFor(salt);
             // Unlike the typed code, ids are not case-folded: upper-casing the showing id yields
             // a different tag.
             request.confirmationTag = SyncCrypto::base64(
                 SyncCrypto::confirmationTag(kCode, salt, t.showing.id().toUpper(), t.joining.id()));
             return encode(request);
         },
         Outcome::tagMismatch},
        {"TLS key other than the presented certificate's",
         [&](const PairingSessionTest &t, const QByteArray &salt) {
             auto request = t.requestFor(salt);
             // The request's TLS key must equal the key of the certificate presented on this
             // connection; any other key is reported as a mismatch.
             request.tlsPublicKey = SyncCrypto::base64(t.stranger.identity.publicKeyRawRepresentation());
             return encode(request);
         },
         Outcome::tagMismatch},
        {"signing key not base64",
         [&](const PairingSessionTest &t, const QByteArray &salt) {
             auto request = t.requestFor(salt);
             // This key fails base64 decoding, unlike a tag that fails, which is reported as
             // malformedMessage.
             request.publicKey = QStringLiteral("AAA");
             return encode(request);
         },
         Outcome::malformed},
        {"TLS key not base64",
         [&](const PairingSessionTest &t, const QByteArray &salt) {
             auto request = t.requestFor(salt);
             request.tlsPublicKey = QStringLiteral("AA AA");
             return encode(request);
         },
         Outcome::malformed},
        {"not JSON", [](const PairingSessionTest &, const QByteArray &) { return QByteArray("pairing please"); },
         Outcome::decodingError},
        {"JSON without the tag",
         [&](const PairingSessionTest &t, const QByteArray &salt) {
             auto json = SyncMessageCodec::toJson(t.requestFor(salt));
             // Removing a required field makes decoding fail before any tag check.
             json.erase("confirmationTag");
             return QByteArray::fromStdString(json.dump());
         },
         Outcome::decodingError},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto [client, server] = connectPair(joining);
        auto show = startShowing(*server, true);
        // The case lambdas take the fixture as a parameter so the table can refer to the devices'
        // ids and keys.
        auto join = startTask(craftedJoining(*client, [&](const QByteArray &salt) { return c.request(*this, salt); }));
        finish(show, join);
        EXPECT_EQ(outcomeOf(*show), c.expected) << name(outcomeOf(*show));
        // approvalRequests is never cleared here, so it must stay empty across every case.
        EXPECT_TRUE(approvalRequests.isEmpty());
    }
}

TEST_F(PairingSessionTest, RecordedRequestReplayedOnANewConnectionIsAMismatch)
{
    QByteArray recorded;
    {
        auto [client, server] = connectPair(joining);
        // A valid request reaches the prompt and is declined, which leaves exactly one recorded
        // approval request.
        auto show = startShowing(*server, false);
        auto join = startTask(craftedJoining(*client, [&](const QByteArray &salt) {
            recorded = SyncMessageCodec::encode(requestFor(salt));
            return recorded;
        }));
        finish(show, join);
        ASSERT_EQ(outcomeOf(*show), Outcome::rejectedByUser);
        ASSERT_EQ(approvalRequests.size(), 1);
    }
    // A new connection gets a new salt, so the recorded tag, bound to the old salt, no longer
    // verifies.
    auto [client, server] = connectPair(joining);
    auto show = startShowing(*server, true);
    auto join = startTask(craftedJoining(*client, [&](const QByteArray &salt) {
        EXPECT_NE(salt, QByteArray());
        return recorded;
    }));
    finish(show, join);
    EXPECT_EQ(outcomeOf(*show), Outcome::tagMismatch) << name(outcomeOf(*show));
    // The count stays at one: the replayed request never reaches the user.
    EXPECT_EQ(approvalRequests.size(), 1);
}

TEST_F(PairingSessionTest, JoiningSideRejectsBadAccepts)
{
    struct Case {
        const char *name;
        std::function<QByteArray(const PairingSessionTest &)> accept;
        Outcome expected;
    };
    const auto encode = [](const PairingAcceptPayload &accept) { return SyncMessageCodec::encode(accept); };
    // The crafted showing side answers every case with its accept regardless of the request, so
    // only the joining side's checks decide the outcome.
    const Case cases[] = {
        {"the expected accept", [&](const PairingSessionTest &t) { return encode(t.acceptFromShowing()); },
         Outcome::success},
        {"another device id",
         [&](const PairingSessionTest &t) {
             auto accept = t.acceptFromShowing();
             accept.deviceId = QUuid::createUuid().toString(QUuid::WithoutBraces);
             return encode(accept);
         },
         Outcome::tagMismatch},
        {"TLS key other than the presented certificate's",
         [&](const PairingSessionTest &t) {
             auto accept = t.acceptFromShowing();
             accept.tlsPublicKey = SyncCrypto::base64(t.stranger.identity.publicKeyRawRepresentation());
             return encode(accept);
         },
         Outcome::tagMismatch},
        {"signing key not base64",
         [&](const PairingSessionTest &t) {
             auto accept = t.acceptFromShowing();
             accept.publicKey = QStringLiteral("%%%%");
             return encode(accept);
         },
         Outcome::malformed},
        {"not JSON", [](const PairingSessionTest &) { return QByteArray("{\"deviceId\":"); }, Outcome::decodingError},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto [client, server] = connectPair(joining);
        auto show = startTask(craftedShowing(*server, c.accept(*this)));
        auto join = startTask(PairingSession::initiateOutgoing(*client, kCode, showing.id(), joining.local));
        finish(show, join);
        EXPECT_EQ(outcomeOf(*join), c.expected) << name(outcomeOf(*join));
        // In every case, including the failing ones, the real joining side has already sent a
        // decodable request carrying its own id and TLS key.
        ASSERT_TRUE(show->result);
        const auto request = SyncMessageCodec::decode<PairingRequestPayload>(*show->result);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->deviceId, joining.id());
        EXPECT_EQ(request->tlsPublicKey, SyncCrypto::base64(joining.local.tlsPublicKeyRawRepresentation));
    }
}

TEST(PairingCodeTest, SixCharactersFromThePairingAlphabet)
{
    // Every drawn character must belong to this set, and over 500 codes each member must appear at
    // least once.
    const QString alphabet = QStringLiteral("23456789ABCDEFGHJKMNPQRSTUVWXYZ");
    QSet<QChar> seen;
    for (int i = 0; i < 500; ++i) {
        const QString code = PairingSession::generatePairingCode();
        ASSERT_EQ(code.size(), 6);
        for (const QChar c : code) {
            ASSERT_TRUE(alphabet.contains(c)) << code.toStdString();
            seen.insert(c);
        }
    }
    // 3000 draws leave a character of a uniform 31-letter alphabet unseen with odds near 1e-42.
    EXPECT_EQ(seen.size(), alphabet.size());
}

// A zero length gives an empty array; two 32-byte draws are expected to differ.
TEST(PairingCodeTest, RandomBytesHaveTheAskedLengthAndDiffer)
{
    EXPECT_EQ(PairingSession::randomBytes(0), QByteArray());
    const QByteArray a = PairingSession::randomBytes(32);
    EXPECT_EQ(a.size(), 32);
    EXPECT_NE(a, PairingSession::randomBytes(32));
}

TEST(PairingErrorTest, DescriptionsAreTheScreensTexts)
{
    using Kind = PairingError::Kind;
    EXPECT_EQ(PairingError(Kind::confirmationTagMismatch).description(),
              QStringLiteral("Pairing code didn't match — rejected without prompting."));
    EXPECT_EQ(PairingError(Kind::rejectedByUser).description(), QStringLiteral("Pairing was declined."));
    EXPECT_EQ(PairingError(Kind::malformedMessage).description(), QStringLiteral("Received an unreadable pairing message."));
    // what() returns the same text as description() for the same kind.
    EXPECT_STREQ(PairingError(Kind::rejectedByUser).what(), "Pairing was declined.");
}

} // namespace

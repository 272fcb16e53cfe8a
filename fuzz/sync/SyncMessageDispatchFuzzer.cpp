// Feeds arbitrary bytes through the handler's dispatch and apply functions against a database
// holding one peer. A "SIGN" signature is replaced by the peer's real signature over the
// decoded payload, so inputs also reach the sequence rule and the stores.
#include "sync/P256SigningKey.h"
#include "sync/SyncCrypto.h"
#include "sync/SyncMessageHandler.h"
#include "storage/SqliteConnection.h"
#include "sync/PeerTables.h"
#include "usage/UsageTables.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using namespace brimly;

namespace {

// The only peer the database ever holds; every successful apply must name it.
const QString kPeerId = QStringLiteral("x");

struct Fixture {
    // Uses /dev/shm when it exists, which keeps the database in memory-backed storage; otherwise
    // it uses the default temporary location.
    QTemporaryDir dir {QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm/brimly-fuzz-XXXXXX") : QString()};
    SqliteConnection connection {dir.filePath(QStringLiteral("usage.sqlite3"))};
    PeerTables database {connection};
    // A fixed private scalar, so the peer's public key and every signature made with it are
    // identical across runs.
    P256SigningKey key = *P256SigningKey::fromRawScalar(
        QByteArray::fromHex("c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721"));
    // The same 64 bytes are stored as the peer's TLS key and passed as the sender's key, so the
    // sender always matches the stored peer.
    QByteArray tlsKey = QByteArray(64, '\x07');
};

Fixture &fixture()
{
    // One database for the whole process; each input resets the peer before dispatch.
    static Fixture instance;
    return instance;
}

template<typename Payload>
QByteArray signedIfAsked(const QByteArray &bytes)
{
    // Only an envelope that decodes and whose signature is exactly "SIGN" is re-signed, over the
    // payload's canonical bytes with the peer's key. Any other input goes through unchanged, so
    // forged signatures still reach verification.
    auto envelope = SyncMessageCodec::decode<SyncEnvelope<Payload>>(bytes);
    if (!envelope || envelope->signature != QLatin1String("SIGN"))
        return bytes;
    envelope->signature = SyncCrypto::base64(fixture().key.signature(SyncCrypto::canonicalBytes(envelope->payload)));
    return SyncMessageCodec::encode(*envelope);
}

void dispatch(const QByteArray &bytes, SyncMessageType type)
{
    PeerTables &database = fixture().database;
    const QByteArray &senderKey = fixture().tlsKey;
    switch (type) {
    case SyncMessageType::usageReport: {
        const QByteArray data = signedIfAsked<UsageReportPayload>(bytes);
        // verifyAndStore throws on rejection, which the caller catches. Once it returns, the
        // report must come from the peer, and that day's totals must be in the stored daily usage.
        const UsageReportPayload report = UsageReportExchange::verifyAndStore(data, database, senderKey);
        const PeerDailyUsage stored {report.deviceId, UsageTables::dayKey(report.timestamp), report.bytesDownloaded,
                                     report.bytesUploaded};
        if (report.deviceId != kPeerId || !database.peerUsageDaily(kPeerId).contains(stored))
            std::abort();
        break;
    }
    case SyncMessageType::historyBackfill:
        // An accepted backfill must report the peer it was applied to.
        if (SyncMessageHandler::applyHistoryBackfill(signedIfAsked<HistoryBackfillPayload>(bytes), database, senderKey)
            != kPeerId)
            std::abort();
        break;
    case SyncMessageType::unpair:
        // An accepted unpair must name the peer and leave no record of it behind.
        if (SyncMessageHandler::applyUnpair(signedIfAsked<UnpairPayload>(bytes), database, senderKey) != kPeerId
            || database.peer(kPeerId))
            std::abort();
        break;
    case SyncMessageType::pairingRequest:
    case SyncMessageType::pairingAccept:
        // Pairing messages have no handler here. Throwing the handler's own error makes them end
        // like any rejected input.
        throw SyncMessageHandlerError::unexpectedMessageType(type);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fixture &f = fixture();
    // Every input starts from the same state: the peer freshly paired, no totals, no sequence.
    f.database.deletePeer(kPeerId);
    f.database.savePeer(TrustedPeer {kPeerId, f.key.publicKeyRawRepresentation(), f.tlsKey, QStringLiteral("n"),
                                     QStringLiteral("linux"), 1, std::nullopt, std::nullopt});
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    // The peeked type picks the handler; bytes with no readable type stop here.
    const auto type = SyncMessageCodec::peekType(bytes);
    if (!type)
        return 0;
    // Only these two error types count as a rejection. Any other exception escapes to the fuzzer
    // and is reported.
    try {
        dispatch(bytes, *type);
    } catch (const SyncMessageHandlerError &) {
    } catch (const UsageReportExchangeError &) {
    }
    return 0;
}

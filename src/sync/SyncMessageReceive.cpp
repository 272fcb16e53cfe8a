// The one coroutine of the message handler, apart from the apply functions so that those keep
// their fuzzing instrumentation (see CMakeLists.txt).
#include "sync/SyncMessageHandler.h"

#include "sync/SyncConnection.h"
#include "sync/SyncMessageCodec.h"

namespace brimly {

namespace {

using namespace std::chrono_literals;

// The limit on waiting for a single frame. It is passed to receiveFrame, and any failure there
// propagates out of this coroutine.
constexpr SyncConnection::Seconds kFrameTimeout = 10s;

} // namespace

QCoro::Task<ReceivedSyncMessage> SyncMessageHandler::receiveAndApply(SyncConnection &connection, PeerTables &database,
                                                                     QByteArray expectedSenderKey)
{
    const QByteArray frame = co_await connection.receiveFrame(kFrameTimeout);
    // The type is peeked only to choose the apply function, which then decodes the same frame
    // again in full.
    const auto type = SyncMessageCodec::peekType(frame);
    if (!type)
        throw SyncMessageHandlerError::malformedMessage();
    switch (*type) {
    case SyncMessageType::usageReport:
        co_return ReceivedSyncMessage {UsageReportExchange::verifyAndStore(frame, database, expectedSenderKey).deviceId,
                                       *type};
    case SyncMessageType::historyBackfill:
        co_return ReceivedSyncMessage {applyHistoryBackfill(frame, database, expectedSenderKey), *type};
    case SyncMessageType::unpair:
        co_return ReceivedSyncMessage {applyUnpair(frame, database, expectedSenderKey), *type};
    // Pairing messages are sent bare and unsigned. On this path they fall through to
    // unexpectedMessageType instead of being applied.
    case SyncMessageType::pairingRequest:
    case SyncMessageType::pairingAccept:
        break;
    }
    throw SyncMessageHandlerError::unexpectedMessageType(*type);
}

} // namespace brimly

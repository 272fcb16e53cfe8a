/*
 * Builds the handler's error texts and applies history backfills and unpair notices to the peer
 * tables. Each apply function first passes the raw frame to SignedEnvelopeCheck::verified, which
 * returns the decoded envelope or throws. Only after that does it write to the database, and it
 * returns the sender's deviceId to the caller.
 */
#include "sync/SyncMessageHandler.h"

#include "sync/SignedEnvelopeCheck.h"

namespace brimly {

SyncMessageHandlerError::SyncMessageHandlerError(Kind kind, SyncMessageType type)
    : m_kind(kind)
    , m_type(type)
{
    // what() must return a pointer that stays valid after the call, so the text is built once here
    // and kept in m_what.
    m_what = description().toStdString();
}

SyncMessageHandlerError SyncMessageHandlerError::unexpectedMessageType(SyncMessageType type)
{
    return SyncMessageHandlerError(Kind::unexpectedMessageType, type);
}

SyncMessageHandlerError SyncMessageHandlerError::malformedMessage()
{
    // The type is meaningless for this case.
    return SyncMessageHandlerError(Kind::malformedMessage, SyncMessageType::usageReport);
}

QString SyncMessageHandlerError::description() const
{
    // Only unexpectedMessageType names the type, as in "…on this connection: unpair.". Every other
    // kind gets the fixed text.
    if (m_kind == Kind::unexpectedMessageType)
        return QStringLiteral("Received an unexpected message type on this connection: ") + syncMessageTypeCaseName(m_type)
            + QLatin1Char('.');
    return QStringLiteral("Received an unreadable message.");
}

// Uses the enum case spellings, not the snake_case wire text. The final return is reached only for
// a value outside the enum.
QString syncMessageTypeCaseName(SyncMessageType type)
{
    switch (type) {
    case SyncMessageType::pairingRequest:
        return QStringLiteral("pairingRequest");
    case SyncMessageType::pairingAccept:
        return QStringLiteral("pairingAccept");
    case SyncMessageType::usageReport:
        return QStringLiteral("usageReport");
    case SyncMessageType::historyBackfill:
        return QStringLiteral("historyBackfill");
    case SyncMessageType::unpair:
        return QStringLiteral("unpair");
    }
    return {};
}

QString SyncMessageHandler::applyHistoryBackfill(const QByteArray &data, PeerTables &database,
                                                 const QByteArray &expectedSenderKey)
{
    // The envelope is checked under the mustIncrease sequence rule before any row is written.
    const auto envelope = SignedEnvelopeCheck::verified<HistoryBackfillPayload>(
        data, database, expectedSenderKey, SyncMessageHandlerError::malformedMessage(),
        SignedEnvelopeCheck::SequenceRule::mustIncrease);
    // Entries are upserted in order under the sender's deviceId. An empty list writes nothing but
    // still returns the deviceId.
    for (const HistoryBackfillEntry &entry : envelope.payload.entries)
        database.upsertPeerUsageDaily(envelope.deviceId, entry.date, entry.bytesDownloaded, entry.bytesUploaded);
    return envelope.deviceId;
}

QString SyncMessageHandler::applyUnpair(const QByteArray &data, PeerTables &database, const QByteArray &expectedSenderKey)
{
    // An unpair notice is honoured whatever its sequence number: withdrawing trust must not
    // depend on counters the two sides may no longer agree on.
    const auto envelope = SignedEnvelopeCheck::verified<UnpairPayload>(
        data, database, expectedSenderKey, SyncMessageHandlerError::malformedMessage(),
        SignedEnvelopeCheck::SequenceRule::ignored);
    // Runs only after verification has returned. The peer named in the envelope is deleted.
    database.deletePeer(envelope.deviceId);
    return envelope.deviceId;
}

} // namespace brimly

/*
 * Checks a signed usage report from a paired device and records its daily byte totals. describe
 * supplies the text for each error kind, and the constructor also keeps that text for what().
 * verifyAndStore passes the raw data, the database and the expected sender key to
 * SignedEnvelopeCheck::verified, together with a malformedMessage error and a rule that sequence
 * numbers must increase. Only after that returns does it upsert the download and upload totals
 * under the day key of the report's timestamp, and then it returns the report.
 */
#include "sync/SignedEnvelopeCheck.h"
#include "usage/UsageTables.h"

namespace brimly {

UsageReportExchangeError::UsageReportExchangeError(Kind kind)
    : m_kind(kind)
    , m_what(describe(kind).toStdString())
{
}

QString UsageReportExchangeError::describe(Kind kind)
{
    switch (kind) {
    case Kind::unknownPeer:
        return QStringLiteral("Received a usage report from a device that isn't paired.");
    case Kind::invalidSignature:
        return QStringLiteral("Rejected a usage report with an invalid signature.");
    case Kind::replayedOrStaleSequence:
        return QStringLiteral("Rejected a stale or replayed usage report.");
    case Kind::malformedMessage:
        return QStringLiteral("Received an unreadable usage report.");
    }
    // This is reached only for a value outside the four kinds, and it gives empty text.
    return {};
}

UsageReportPayload UsageReportExchange::verifyAndStore(const QByteArray &data, PeerTables &database,
                                                       const QByteArray &expectedSenderKey)
{
    const auto envelope = SignedEnvelopeCheck::verified<UsageReportPayload>(
        data, database, expectedSenderKey, UsageReportExchangeError(UsageReportExchangeError::Kind::malformedMessage),
        SignedEnvelopeCheck::SequenceRule::mustIncrease);
    const UsageReportPayload &report = envelope.payload;
    database.upsertPeerUsageDaily(report.deviceId, UsageTables::dayKey(report.timestamp), report.bytesDownloaded,
                                  report.bytesUploaded);
    return report;
}

} // namespace brimly

#pragma once
#include "sync/SyncModels.h"
#include <QByteArray>
#include <QString>
#include <QCoroTask>
#include <exception>
#include <string>

namespace brimly {

class PeerTables;
class SyncConnection;

class SyncMessageHandlerError : public std::exception {
public:
    enum class Kind { unexpectedMessageType, malformedMessage };
    static SyncMessageHandlerError unexpectedMessageType(SyncMessageType type);
    static SyncMessageHandlerError malformedMessage();
    Kind kind() const { return m_kind; }
    SyncMessageType messageType() const { return m_type; }
    QString description() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    SyncMessageHandlerError(Kind kind, SyncMessageType type);
    Kind m_kind;
    SyncMessageType m_type;
    std::string m_what;
};

class UsageReportExchangeError : public std::exception {
public:
    enum class Kind { unknownPeer, invalidSignature, replayedOrStaleSequence, malformedMessage };
    explicit UsageReportExchangeError(Kind kind);
    Kind kind() const { return m_kind; }
    QString description() const { return describe(m_kind); }
    const char *what() const noexcept override { return m_what.c_str(); }
    static QString describe(Kind kind);

private:
    Kind m_kind;
    std::string m_what;
};

// The case name of a message type as the sync log shows it ("usageReport", "pairingRequest").
QString syncMessageTypeCaseName(SyncMessageType type);

struct ReceivedSyncMessage {
    QString deviceId;
    SyncMessageType type;
};

// The receiving end of signed sync messages: dispatch, verification, replay rule and storage.
namespace SyncMessageHandler {

// Reads one frame and applies it. When expectedSenderKey is not empty (a connection whose
// peer was pinned by its TLS key), a sender whose stored TLS key differs is unknownPeer.
QCoro::Task<ReceivedSyncMessage> receiveAndApply(SyncConnection &connection, PeerTables &database,
                                                 QByteArray expectedSenderKey = {});

// Each throws SyncMessageHandlerError or UsageReportExchangeError; the same sender rule.
QString applyHistoryBackfill(const QByteArray &data, PeerTables &database, const QByteArray &expectedSenderKey = {});
QString applyUnpair(const QByteArray &data, PeerTables &database, const QByteArray &expectedSenderKey = {});

} // namespace SyncMessageHandler

namespace UsageReportExchange {

// Verifies and stores one usage-report envelope; returns its payload.
UsageReportPayload verifyAndStore(const QByteArray &data, PeerTables &database, const QByteArray &expectedSenderKey = {});

} // namespace UsageReportExchange

} // namespace brimly

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace brimly {

// The message kinds; the wire text is the snake_case value of syncMessageTypeText().
enum class SyncMessageType { pairingRequest, pairingAccept, usageReport, historyBackfill, unpair };

QString syncMessageTypeText(SyncMessageType type);
std::optional<SyncMessageType> syncMessageTypeFromText(const QString &text);

// The sender's totals for its current local day.
struct UsageReportPayload {
    static constexpr SyncMessageType messageType = SyncMessageType::usageReport;
    std::uint64_t bytesDownloaded = 0;
    std::uint64_t bytesUploaded = 0;
    QString deviceId;
    QString deviceName;
    QString platform;
    std::int64_t timestamp = 0;
    std::uint64_t totalBytes = 0;

    bool operator==(const UsageReportPayload &) const = default;
};

struct HistoryBackfillEntry {
    std::uint64_t bytesDownloaded = 0;
    std::uint64_t bytesUploaded = 0;
    QString date;

    bool operator==(const HistoryBackfillEntry &) const = default;
};

struct HistoryBackfillPayload {
    static constexpr SyncMessageType messageType = SyncMessageType::historyBackfill;
    QString deviceId;
    QList<HistoryBackfillEntry> entries;

    bool operator==(const HistoryBackfillPayload &) const = default;
};

struct UnpairPayload {
    static constexpr SyncMessageType messageType = SyncMessageType::unpair;
    QString deviceId;

    bool operator==(const UnpairPayload &) const = default;
};

// Sent bare (no envelope, no signature) by the device that typed the pairing code. The
// Base64 fields stay text here; pairing decodes them and decides what a bad one means.
struct PairingRequestPayload {
    static constexpr SyncMessageType messageType = SyncMessageType::pairingRequest;
    QString confirmationTag;
    QString deviceId;
    QString deviceName;
    QString platform;
    QString publicKey;
    QString tlsPublicKey;

    bool operator==(const PairingRequestPayload &) const = default;
};

// Sent bare by the device that showed the code, in reply to an approved request.
struct PairingAcceptPayload {
    static constexpr SyncMessageType messageType = SyncMessageType::pairingAccept;
    QString deviceId;
    QString deviceName;
    QString platform;
    QString publicKey;
    QString tlsPublicKey;

    bool operator==(const PairingAcceptPayload &) const = default;
};

// The signed wrapper of usage reports, backfills and unpair notices. The signature (Base64 of
// DER) covers the canonical bytes of the payload only.
template<typename Payload>
struct SyncEnvelope {
    SyncMessageType type = Payload::messageType;
    std::int64_t seq = 0;
    QString deviceId;
    QString signature;
    Payload payload;

    bool operator==(const SyncEnvelope &) const = default;
};

} // namespace brimly

#pragma once

#include "sync/TrustedPeer.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

namespace brimly {

class SqliteConnection;

// A paired device and the totals it shared for one day, if it reported that day.
struct PeerDayRow {
    QString deviceId;
    QString deviceName;
    QString platform;
    std::optional<QString> lastKnownHost;
    std::optional<std::int64_t> lastSeenAt;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> usage; // download, upload
};

// The paired devices and the daily totals they shared (`trusted_peers`, `peer_usage_daily`),
// on the shared connection. A reset of the measurements leaves both alone.
class PeerTables {
public:
    // Creates the tables on the connection when they are missing.
    explicit PeerTables(SqliteConnection &connection);

    void savePeer(const TrustedPeer &peer);
    std::optional<TrustedPeer> peer(const QString &deviceId);
    QList<TrustedPeer> allPeers();
    void deletePeer(const QString &deviceId);
    void updatePeerLastSeen(const QString &deviceId, const QString &host, std::int64_t timestamp);
    void updatePeerHost(const QString &deviceId, const QString &host);
    void renamePeer(const QString &deviceId, const QString &name);
    bool recordIncomingSeqIfNewer(const QString &deviceId, std::int64_t seq);
    std::int64_t nextOutgoingSeq(const QString &deviceId);
    void upsertPeerUsageDaily(
        const QString &deviceId, const QString &date, std::uint64_t downloadBytes, std::uint64_t uploadBytes);
    QList<PeerDailyUsage> peerUsageDaily(const QString &deviceId);
    QList<PeerDailyUsage> allPeerUsage(const QString &date);
    // Every paired device, earliest paired first, with what it shared for `date`.
    QList<PeerDayRow> peersWithUsageOn(const QString &date);

private:
    QList<PeerDailyUsage> peerUsageRows(const char *sql, const QString &bound);

    SqliteConnection &m_connection;
};

} // namespace brimly

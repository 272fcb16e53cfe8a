/*
 * Keeps paired devices and their per-day transfer totals in two SQLite tables on a shared
 * connection, and creates the tables when the object is built. Reads run inside the connection's
 * locked call and map rows through readPeer in one fixed column order. Single writes go through
 * SqliteStatement::write. Each sequence counter is read and then updated within a single locked
 * call. Deleting a peer also removes its usage rows, because the usage table has no foreign key
 * that would cascade the delete.
 */
#include "sync/PeerTables.h"

#include "storage/SqliteConnection.h"
#include "storage/SqliteStatement.h"

namespace brimly {

namespace {

    // Every statement uses IF NOT EXISTS, so running them on each start leaves existing data
    // alone. It also means a column added here never reaches a table that already exists.
    // last_seq_seen starts at 0 and next_seq_to_send at 1, so a new peer accepts any sequence
    // above 0 and is first sent number 1.
    const char *const kSchema[] = {
        "CREATE TABLE IF NOT EXISTS trusted_peers ("
        "device_id TEXT PRIMARY KEY, "
        "public_key BLOB NOT NULL, "
        "tls_public_key BLOB NOT NULL, "
        "device_name TEXT NOT NULL, "
        "platform TEXT NOT NULL, "
        "paired_at INTEGER NOT NULL, "
        "last_seq_seen INTEGER NOT NULL DEFAULT 0, "
        "next_seq_to_send INTEGER NOT NULL DEFAULT 1, "
        "last_known_host TEXT, "
        "last_seen_at INTEGER);",
        "CREATE TABLE IF NOT EXISTS peer_usage_daily ("
        "device_id TEXT NOT NULL, "
        "date TEXT NOT NULL, "
        "download_bytes INTEGER NOT NULL, "
        "upload_bytes INTEGER NOT NULL, "
        "PRIMARY KEY (device_id, date));",
    };

    // The column indexes must match the SELECT lists in peer() and allPeers(). Host and last-seen
    // are nullable, hence the optional readers. The sequence columns are not read.
    TrustedPeer readPeer(const SqliteStatement &s)
    {
        TrustedPeer p;
        p.deviceId = s.text(0);
        p.publicKeyRawRepresentation = s.blob(1);
        p.tlsPublicKeyRawRepresentation = s.blob(2);
        p.deviceName = s.text(3);
        p.platform = s.text(4);
        p.pairedAt = s.int64(5);
        p.lastKnownHost = s.optionalText(6);
        p.lastSeenAt = s.optionalInt64(7);
        return p;
    }

} // namespace

PeerTables::PeerTables(SqliteConnection &connection)
    : m_connection(connection)
{
    m_connection.defineTables(kSchema);
}

void PeerTables::savePeer(const TrustedPeer &peer)
{
    // Re-pairing a known device replaces its keys, name and platform. paired_at keeps its first
    // value, because the update does not set it. Through COALESCE, the stored host and last-seen
    // time survive when the new record has none. The sequence counters are untouched, so numbering
    // continues where it stood.
    SqliteStatement::write(m_connection,
        "INSERT INTO trusted_peers (device_id, public_key, tls_public_key, device_name, platform, "
        "paired_at, last_known_host, last_seen_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(device_id) DO UPDATE SET public_key = excluded.public_key, "
        "tls_public_key = excluded.tls_public_key, device_name = excluded.device_name, "
        "platform = excluded.platform, "
        "last_known_host = COALESCE(excluded.last_known_host, trusted_peers.last_known_host), "
        "last_seen_at = COALESCE(excluded.last_seen_at, trusted_peers.last_seen_at);",
        peer.deviceId, peer.publicKeyRawRepresentation, peer.tlsPublicKeyRawRepresentation, peer.deviceName,
        peer.platform, peer.pairedAt, peer.lastKnownHost, peer.lastSeenAt);
}

std::optional<TrustedPeer> PeerTables::peer(const QString &deviceId)
{
    return m_connection.locked([&]() -> std::optional<TrustedPeer> {
        SqliteStatement s(m_connection,
            "SELECT device_id, public_key, tls_public_key, device_name, platform, paired_at, "
            "last_known_host, last_seen_at FROM trusted_peers WHERE device_id = ?;");
        s.bind(1, deviceId);
        // No row means the device is not paired, and the caller gets nullopt.
        if (!s.step())
            return std::nullopt;
        return readPeer(s);
    });
}

QList<TrustedPeer> PeerTables::allPeers()
{
    return m_connection.locked([&] {
        QList<TrustedPeer> peers;
        // The order is by paired_at alone, so peers with equal times come back in no defined
        // order. peersWithUsageOn breaks such ties by device id.
        SqliteStatement s(m_connection,
            "SELECT device_id, public_key, tls_public_key, device_name, platform, paired_at, "
            "last_known_host, last_seen_at FROM trusted_peers ORDER BY paired_at ASC;");
        while (s.step())
            peers.append(readPeer(s));
        return peers;
    });
}

void PeerTables::deletePeer(const QString &deviceId)
{
    m_connection.lockedWrite([&] {
        bool ok = true;
        for (const char *sql :
            {"DELETE FROM trusted_peers WHERE device_id = ?;", "DELETE FROM peer_usage_daily WHERE device_id = ?;"}) {
            SqliteStatement s(m_connection, sql);
            s.bind(1, deviceId);
            // run() is evaluated before ok, so the second delete still runs after the first fails.
            // The flag ends up true only if both succeeded.
            ok = s.run() && ok;
        }
        return ok;
    });
}

void PeerTables::updatePeerLastSeen(const QString &deviceId, const QString &host, std::int64_t timestamp)
{
    // This changes no rows for a device that is not paired.
    SqliteStatement::write(m_connection,
        "UPDATE trusted_peers SET last_known_host = ?, last_seen_at = ? WHERE device_id = ?;", host, timestamp,
        deviceId);
}

void PeerTables::updatePeerHost(const QString &deviceId, const QString &host)
{
    SqliteStatement::write(
        m_connection, "UPDATE trusted_peers SET last_known_host = ? WHERE device_id = ?;", host, deviceId);
}

void PeerTables::renamePeer(const QString &deviceId, const QString &name)
{
    SqliteStatement::write(
        m_connection, "UPDATE trusted_peers SET device_name = ? WHERE device_id = ?;", name, deviceId);
}

// The replay guard is true only when seq is strictly above the stored value and the update ran.
// Example: with 5 stored, seq 5 is refused, while seq 7 is accepted and stored, since gaps are
// allowed. An unknown device gives false. The inner scope ends the SELECT statement before the
// UPDATE is prepared.
bool PeerTables::recordIncomingSeqIfNewer(const QString &deviceId, std::int64_t seq)
{
    return m_connection.locked([&] {
        std::int64_t stored = 0;
        {
            SqliteStatement s(m_connection, "SELECT last_seq_seen FROM trusted_peers WHERE device_id = ?;");
            s.bind(1, deviceId);
            if (!s.step())
                return false;
            stored = s.int64(0);
        }
        if (stored >= seq)
            return false;
        SqliteStatement u(m_connection, "UPDATE trusted_peers SET last_seq_seen = ? WHERE device_id = ?;");
        // An UPDATE that fails its validity test counts as not newer, so the message is refused.
        if (!u)
            return false;
        u.bindAll(seq, deviceId);
        return u.run();
    });
}

// Returns the stored value and stores value + 1, so successive calls for one peer yield 1, 2, 3
// and so on. An unknown device gets 1 and nothing is written.
std::int64_t PeerTables::nextOutgoingSeq(const QString &deviceId)
{
    return m_connection.locked([&]() -> std::int64_t {
        std::int64_t value = 1;
        {
            SqliteStatement s(m_connection, "SELECT next_seq_to_send FROM trusted_peers WHERE device_id = ?;");
            s.bind(1, deviceId);
            if (!s.step())
                return 1;
            value = s.int64(0);
        }
        SqliteStatement u(m_connection, "UPDATE trusted_peers SET next_seq_to_send = ? WHERE device_id = ?;");
        u.bindAll(value + 1, deviceId);
        u.run();
        return value;
    });
}

void PeerTables::upsertPeerUsageDaily(
    const QString &deviceId, const QString &date, std::uint64_t downloadBytes, std::uint64_t uploadBytes)
{
    // The values replace the stored ones instead of adding to them. Each call for a (device, date)
    // pair must therefore carry that day's full totals, not an increment.
    SqliteStatement::write(m_connection,
        "INSERT INTO peer_usage_daily (device_id, date, download_bytes, upload_bytes) "
        "VALUES (?, ?, ?, ?) ON CONFLICT(device_id, date) DO UPDATE SET "
        "download_bytes = excluded.download_bytes, upload_bytes = excluded.upload_bytes;",
        deviceId, date, downloadBytes, uploadBytes);
}

// This is the shared reader for the two usage queries. Its SQL must select device_id, date,
// download and upload in that order, and it must take exactly one parameter.
QList<PeerDailyUsage> PeerTables::peerUsageRows(const char *sql, const QString &bound)
{
    return m_connection.locked([&] {
        QList<PeerDailyUsage> rows;
        SqliteStatement s(m_connection, sql);
        s.bind(1, bound);
        while (s.step())
            rows.append({s.text(0), s.text(1), s.uint64(2), s.uint64(3)});
        return rows;
    });
}

QList<PeerDailyUsage> PeerTables::peerUsageDaily(const QString &deviceId)
{
    return peerUsageRows("SELECT device_id, date, download_bytes, upload_bytes FROM peer_usage_daily "
                         "WHERE device_id = ? ORDER BY date ASC;",
        deviceId);
}

QList<PeerDailyUsage> PeerTables::allPeerUsage(const QString &date)
{
    return peerUsageRows("SELECT device_id, date, download_bytes, upload_bytes FROM peer_usage_daily "
                         "WHERE date = ?;",
        date);
}

QList<PeerDayRow> PeerTables::peersWithUsageOn(const QString &date)
{
    return m_connection.locked([&] {
        QList<PeerDayRow> rows;
        // The date sits in the JOIN condition, not in a WHERE clause. That way every paired device
        // appears, and a device with no row for that day gets null usage columns. ?1 names the
        // single bound parameter.
        SqliteStatement s(m_connection,
            "SELECT p.device_id, p.device_name, p.platform, p.last_known_host, p.last_seen_at, "
            "u.download_bytes, u.upload_bytes FROM trusted_peers p "
            "LEFT JOIN peer_usage_daily u ON u.device_id = p.device_id AND u.date = ?1 "
            "ORDER BY p.paired_at ASC, p.device_id ASC;");
        s.bind(1, date);
        while (s.step()) {
            PeerDayRow row {s.text(0), s.text(1), s.text(2), s.optionalText(3), s.optionalInt64(4), std::nullopt};
            // download_bytes is NOT NULL in its table, so a null here can only mean no usage row
            // was joined. usage then stays empty instead of showing zeros.
            if (!s.isNull(5))
                row.usage = std::pair {s.uint64(5), s.uint64(6)};
            rows.append(row);
        }
        return rows;
    });
}

} // namespace brimly

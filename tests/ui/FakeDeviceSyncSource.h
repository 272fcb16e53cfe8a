/*
 * Gives UI tests a DeviceSyncSource whose peers, today's reports and pairing state live in fields
 * that each operation rewrites and then announces through the matching signal. Operations that
 * change peers write to the PeerTables database first and then call refreshPeers, so peers() and
 * peerUsageToday() always reflect the database. Pairing outcomes go through publish, which
 * replaces the whole state. Public fields let a test choose pairing codes, make advertising,
 * joining or syncing fail, and set what a sync stores. The test controls inject discovered peers,
 * approval requests, peers and reports.
 */
#pragma once

#include "platform/Clock.h"
#include "ui/DeviceSyncSource.h"
#include "ui/QRCodeImage.h"
#include "sync/PeerTables.h"
#include "usage/UsageTables.h"

#include <QStringList>

namespace brimly::test {

// Device sync as the coordinator behaves towards the screens, on a real database: peers and
// today's reports are reloaded from it after every change, pairing moves through the states
// the coordinator publishes, and every call is logged in `calls`.
class FakeDeviceSyncSource final : public DeviceSyncSource {
public:
    // Loads whatever the database already holds, so a source built over a filled database shows
    // those peers before any call.
    FakeDeviceSyncSource(PeerTables &database, const Clock &clock)
        : m_database(database)
        , m_clock(clock)
    {
        refreshPeers();
    }

    // Each operation appends its name and arguments in call order, so tests can check both what
    // was called and with what.
    QStringList calls;
    // Codes handed out by startAdvertisingForPairing, in turn.
    QStringList codes {QStringLiteral("K7M2QX"), QStringLiteral("P4ZR9T"), QStringLiteral("H3WN8C")};
    // When set, startAdvertisingForPairing publishes a failed state with this message instead of a
    // code; joinFailure does the same for joinPairing.
    std::optional<QString> advertisingFailure;
    std::optional<QString> joinFailure;
    // When false, syncNow returns false without touching the database.
    bool syncSucceeds = true;
    // What a successful exchange stores as the device's report for today.
    std::uint64_t reportedDownload = 300ull << 20;
    std::uint64_t reportedUpload = 20ull << 20;
    // Counts only the first answer given to each approval request.
    int approvalAnswers = 0;

    PairingUIState pairingState() const override { return m_state; }
    // Logs the kind's name, then publishes the state unchanged.
    void setPairingState(PairingUIState state) override
    {
        calls.append(QStringLiteral("setPairingState:") + kindName(state.kind));
        publish(std::move(state));
    }
    QList<TrustedPeer> peers() const override { return m_peers; }
    QHash<QString, PeerDailyUsage> peerUsageToday() const override { return m_usageToday; }
    QList<DiscoveredPeer> discoveredPeers() const override { return m_discovered; }

    void startAdvertisingForPairing() override
    {
        calls.append(QStringLiteral("startAdvertising"));
        if (advertisingFailure) {
            publish(failed(*advertisingFailure));
            return;
        }
        PairingUIState state;
        state.kind = PairingUIState::Kind::advertising;
        // m_nextCode counts advertising starts, so codes are handed out in turn and start over
        // after the last: the fourth start gets the first code again.
        state.code = codes.value(m_nextCode++ % codes.size());
        state.qrPayload = QStringLiteral("brimly-pair://6f1c0d6e-2a4b-4c43-9d7e-1f0e5b2a9c11@127.0.0.1:40123?code=")
            + state.code;
        publish(state);
    }
    void stopAdvertisingForPairing() override { calls.append(QStringLiteral("stopAdvertising")); }
    void startDiscoveringForPairing() override { calls.append(QStringLiteral("startDiscovering")); }
    void stopDiscoveringForPairing() override
    {
        calls.append(QStringLiteral("stopDiscovering"));
        // Clearing the discovered list also emits discoveredPeersChanged, so anything listening
        // sees the list empty whenever discovery stops.
        setDiscoveredPeers({});
    }

    QCoro::Task<> joinPairing(QString code, QString initiatorDeviceId, QString host, quint16 port) override
    {
        calls.append(QStringLiteral("join:%1,%2,%3,%4").arg(code, initiatorDeviceId, host).arg(port));
        // An advertising state carrying the entered code is published before the outcome, so
        // listeners get two state changes per join; both paths end by stopping discovery.
        PairingUIState connecting;
        connecting.kind = PairingUIState::Kind::advertising;
        connecting.code = code;
        publish(connecting);
        if (joinFailure) {
            publish(failed(*joinFailure));
            stopDiscoveringForPairing();
            co_return;
        }
        // A joined peer always gets the same name and platform, whatever code or id was passed,
        // and is marked as seen now at the host it was reached on.
        TrustedPeer peer = makePeer(initiatorDeviceId, QStringLiteral("Quobel's Laptop"), QStringLiteral("linux"));
        peer.lastKnownHost = host;
        peer.lastSeenAt = m_clock.now();
        pairWith(peer);
        stopDiscoveringForPairing();
    }

    QCoro::Task<bool> syncNow(QString deviceId, std::uint64_t bytesDownloaded, std::uint64_t bytesUploaded) override
    {
        calls.append(QStringLiteral("syncNow:%1,%2,%3").arg(deviceId).arg(bytesDownloaded).arg(bytesUploaded));
        if (!syncSucceeds)
            co_return false;
        // The report is stored under today's key from the fake clock and the peer is marked seen
        // at that time, so rows show it as reporting and recently seen.
        m_database.upsertPeerUsageDaily(deviceId, UsageTables::dayKey(m_clock.now()), reportedDownload, reportedUpload);
        m_database.updatePeerLastSeen(deviceId, QStringLiteral("127.0.0.2"), m_clock.now());
        refreshPeers();
        co_return true;
    }

    void renamePeer(const QString &deviceId, const QString &name) override
    {
        calls.append(QStringLiteral("rename:%1,%2").arg(deviceId, name));
        // The raw name is logged before trimming; a name that is blank after trimming is logged
        // but changes nothing.
        const QString trimmed = name.trimmed();
        if (trimmed.isEmpty())
            return;
        m_database.renamePeer(deviceId, trimmed);
        refreshPeers();
    }

    // Completes without suspending, so awaiting it returns once the peer is deleted and the lists
    // are reloaded.
    QCoro::Task<> removeTrust(QString deviceId) override
    {
        calls.append(QStringLiteral("removeTrust:") + deviceId);
        m_database.deletePeer(deviceId);
        refreshPeers();
        co_return;
    }

    std::optional<QImage> qrCodeImage(const QString &payload, int scale) const override
    {
        // A stand-in grid of the size a real code of such a payload has (33 modules with the
        // quiet zone), with three finder squares, so screenshots look like a code.
        constexpr int side = 33;
        // Builds a 33 by 33 grid. A 4-module border stays clear, and the inner area gets a pattern
        // derived from the payload's hash. Three corner blocks are then cleared and a 7 by 7 ring
        // with a 3 by 3 centre is drawn in each. QRCodeImage turns the grid into an image at the
        // given scale.
        QList<QList<bool>> grid(side, QList<bool>(side, false));
        const auto finder = [&](int x0, int y0) {
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 7; ++x)
                    grid[y0 + y][x0 + x] = x == 0 || y == 0 || x == 6 || y == 6 || (x >= 2 && x <= 4 && y >= 2 && y <= 4);
        };
        const uint seed = qHash(payload);
        for (int y = 4; y < side - 4; ++y)
            for (int x = 4; x < side - 4; ++x)
                grid[y][x] = ((x * 31 + y * 17 + seed) % 7) < 3;
        // For x and y from 4 to 11 this clears the top-left block and, by mirroring, columns 21 to
        // 28 at the top and rows 21 to 28 at the left: one module wider than each 7 by 7 square,
        // leaving a gap between it and the pattern.
        for (int y = 4; y < 12; ++y)
            for (int x = 4; x < 12; ++x)
                grid[y][x] = grid[y][side - 1 - x] = grid[side - 1 - y][x] = false;
        finder(4, 4);
        // side - 11 is 22, so these squares span 22 to 28 and end just inside the border.
        finder(side - 11, 4);
        finder(4, side - 11);
        return QRCodeImage::fromModules(grid, scale);
    }

    // Test controls.
    void setDiscoveredPeers(QList<DiscoveredPeer> peers)
    {
        m_discovered = std::move(peers);
        Q_EMIT discoveredPeersChanged();
    }
    // A request with the right code arrives on the Show Code side.
    void requestApproval(const QString &deviceName, const QString &platform)
    {
        PairingUIState state;
        state.kind = PairingUIState::Kind::awaitingApproval;
        state.deviceName = deviceName;
        state.platform = platform;
        // The shared flag is common to every copy of the state, so however many copies hold
        // respond, only the first call acts; later calls return without logging or counting.
        auto answered = std::make_shared<bool>(false);
        state.respond = [this, answered, deviceName, platform](bool approve) {
            if (*answered)
                return;
            *answered = true;
            ++approvalAnswers;
            calls.append(approve ? QStringLiteral("respond:yes") : QStringLiteral("respond:no"));
            // Approving saves a peer with a fixed id and the requested name and platform,
            // publishes paired, then stops advertising; declining only logs.
            if (approve) {
                pairWith(makePeer(QStringLiteral("0b4e7f3a-91c2-4d85-a6e0-5c2f8d1b7e44"), deviceName, platform));
                stopAdvertisingForPairing();
            }
        };
        publish(state);
    }
    void addPeer(const TrustedPeer &peer)
    {
        m_database.savePeer(peer);
        refreshPeers();
    }
    void report(const QString &deviceId, const QString &date, std::uint64_t download, std::uint64_t upload)
    {
        m_database.upsertPeerUsageDaily(deviceId, date, download, upload);
        refreshPeers();
    }
    // Rebuilds both lists from the database, keying today's reports by device id so a later row
    // for the same id replaces an earlier one, and emits both signals even when nothing changed.
    void refreshPeers()
    {
        m_peers = m_database.allPeers();
        m_usageToday.clear();
        for (const PeerDailyUsage &row : m_database.allPeerUsage(UsageTables::dayKey(m_clock.now())))
            m_usageToday.insert(row.deviceId, row);
        Q_EMIT peersChanged();
        Q_EMIT peerUsageTodayChanged();
    }
    // Fills only the identity fields, with fixed 64-byte keys and pairedAt set to now. lastSeenAt
    // and lastKnownHost stay at their defaults, so a peer made here reads as never heard from
    // until a caller sets them.
    TrustedPeer makePeer(const QString &deviceId, const QString &name, const QString &platform) const
    {
        TrustedPeer peer;
        peer.deviceId = deviceId;
        peer.publicKeyRawRepresentation = QByteArray(64, '\x01');
        peer.tlsPublicKeyRawRepresentation = QByteArray(64, '\x02');
        peer.deviceName = name;
        peer.platform = platform;
        peer.pairedAt = m_clock.now();
        return peer;
    }

    // The empty string after the switch covers values outside the listed kinds.
    static QString kindName(PairingUIState::Kind kind)
    {
        switch (kind) {
        case PairingUIState::Kind::idle:
            return QStringLiteral("idle");
        case PairingUIState::Kind::advertising:
            return QStringLiteral("advertising");
        case PairingUIState::Kind::awaitingApproval:
            return QStringLiteral("awaitingApproval");
        case PairingUIState::Kind::paired:
            return QStringLiteral("paired");
        case PairingUIState::Kind::failed:
            return QStringLiteral("failed");
        }
        return {};
    }

private:
    static PairingUIState failed(const QString &message)
    {
        PairingUIState state;
        state.kind = PairingUIState::Kind::failed;
        state.message = message;
        return state;
    }
    void pairWith(const TrustedPeer &peer)
    {
        // Saving and reloading before publishing means anything reacting to the paired state
        // already finds the peer in peers().
        m_database.savePeer(peer);
        refreshPeers();
        PairingUIState state;
        state.kind = PairingUIState::Kind::paired;
        state.peer = peer;
        publish(state);
    }
    // Replaces the whole state, so fields from an earlier state, such as a code, do not carry
    // over.
    void publish(PairingUIState state)
    {
        m_state = std::move(state);
        Q_EMIT pairingStateChanged();
    }

    PeerTables &m_database;
    const Clock &m_clock;
    PairingUIState m_state;
    QList<TrustedPeer> m_peers;
    QHash<QString, PeerDailyUsage> m_usageToday;
    QList<DiscoveredPeer> m_discovered;
    int m_nextCode = 0;
};

} // namespace brimly::test

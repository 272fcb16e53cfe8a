#pragma once
#include "sync/TrustedPeer.h"
#include "sync/DeviceIdentity.h"
#include "sync/DiscoveryBeacon.h"
#include "sync/SyncModels.h"
#include "sync/TLSIdentity.h"
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QCoroTask>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace brimly {

class PeerTables;
class UsageTables;
class DiscoveryAdvertiser;
class DiscoveryListener;
class SecureStore;
class SyncConnection;
class SyncListener;
struct PairingLocalIdentity;

// Where the pairing screens are.
struct PairingUIState {
    enum class Kind { idle, advertising, awaitingApproval, paired, failed };
    Kind kind = Kind::idle;
    // advertising: the code and the QR payload (empty while this device is joining).
    QString code;
    QString qrPayload;
    // awaitingApproval: who asks. respond delivers the first answer only.
    QString deviceName;
    QString platform;
    std::function<void(bool)> respond;
    // paired
    std::optional<TrustedPeer> peer;
    // failed
    QString message;

    static PairingUIState idle() { return {}; }
};

// The one long-lived owner of device sync: identity, listeners, beacons, pairing flows,
// exchanges with paired devices, peer management and presence. Main thread only.
class SyncCoordinator : public QObject {
    Q_OBJECT

public:
    struct Options {
        quint16 syncPort = 58392;
        quint16 pairingBeaconPort = 58391;
        quint16 presencePort = 58393;
        // Listening address and the source of outgoing connections (tests keep each
        // coordinator on its own loopback address).
        QHostAddress bindAddress = QHostAddress::Any;
        std::chrono::milliseconds pairingCodeLifetime {120'000};
        std::chrono::milliseconds pairingBeaconInterval {2'000};
        std::chrono::milliseconds presenceInterval {15'000};
        // Least time between two presence-triggered exchanges with one peer.
        std::chrono::milliseconds presenceExchangeSpacing {15'000};
        std::chrono::milliseconds connectTimeout {10'000};
        std::chrono::milliseconds ioTimeout {10'000};
        // Seconds since 1970, UTC.
        std::function<std::int64_t()> now;
        // The IPv4 address the QR payload names; by default the first address of an
        // Ethernet-class interface.
        std::function<std::optional<QString>()> localIPAddress;
    };

    static constexpr const char *platformName = "linux";

    // Loads or creates the identity and the TLS identity ("v2") from store. Throws
    // (DeviceIdentityStoreError, TLSIdentityError) when either is unavailable: the application
    // then runs without sync.
    static std::unique_ptr<SyncCoordinator> create(PeerTables &database, UsageTables &usageTables, QString deviceName, SecureStore &store,
                                                   Options options);
    // Options with their defaults.
    static std::unique_ptr<SyncCoordinator> create(PeerTables &database, UsageTables &usageTables, QString deviceName, SecureStore &store);
    ~SyncCoordinator() override;

    // Published values.
    const PairingUIState &pairingState() const { return m_pairingState; }
    // The screens set it (to idle) when they open, switch mode or close.
    void setPairingState(PairingUIState state);
    const QList<TrustedPeer> &peers() const { return m_peers; }
    const QHash<QString, PeerDailyUsage> &peerUsageToday() const { return m_peerUsageToday; }
    const QList<DiscoveredPeer> &discoveredPeers() const { return m_discoveredPeers; }

    // Installed by the composition root.
    std::function<void()> onPairingSucceeded;
    // Today's local (download, upload), read when a reply report is needed.
    std::function<std::pair<std::uint64_t, std::uint64_t>()> localUsageSnapshot;

    const DeviceIdentity &identity() const { return m_identity; }
    QString deviceIdString() const { return m_identity.deviceIdString(); }
    QString deviceName() const { return m_deviceName; }
    QByteArray tlsPublicKey() const { return m_tlsPublicKey; }

    // Show Code side.
    void startAdvertisingForPairing();
    void stopAdvertisingForPairing();
    // Enter Code side: the nearby list.
    void startDiscoveringForPairing();
    void stopDiscoveringForPairing();
    QCoro::Task<> joinPairing(QString code, QString initiatorDeviceId, QString host, quint16 port);

    // Exchanges with paired devices.
    void startAlwaysOnListener();
    void stopAlwaysOnListener();
    // The port the always-on listener got, once it is up.
    std::optional<quint16> alwaysOnListenerPort() const;
    QCoro::Task<> syncWithAllPeers(std::uint64_t bytesDownloaded, std::uint64_t bytesUploaded);
    QCoro::Task<bool> syncNow(QString deviceId, std::uint64_t bytesDownloaded, std::uint64_t bytesUploaded);

    // Peers and presence.
    void refreshPeers();
    void renamePeer(const QString &deviceId, const QString &name);
    QCoro::Task<> removeTrust(QString deviceId);
    void startPresenceService();

signals:
    void pairingStateChanged();
    void peersChanged();
    void peerUsageTodayChanged();
    void discoveredPeersChanged();

private:
    SyncCoordinator(PeerTables &database, UsageTables &usageTables, QString deviceName, DeviceIdentity identity, TLSIdentity tlsIdentity,
                    Options options);

    struct PendingApproval;

    std::int64_t now() const { return m_options.now(); }
    QString ownId() const { return m_identity.deviceIdString(); }
    PairingLocalIdentity localIdentity() const;
    void publishPairingState(PairingUIState state);

    // Pairing.
    QCoro::Task<> handleIncomingPairingConnection(std::unique_ptr<SyncConnection> connection, QString code);
    QCoro::Task<bool> awaitApproval(SyncConnection *connection, QString deviceName, QString platform);
    void schedulePairingCodeExpiry();
    std::optional<QString> localIPAddress() const;
    // Save, prune, refresh, publish paired and tell the composition root.
    void completePairing(TrustedPeer peer, const std::optional<QString> &host);
    void pruneReplacedPeer(const TrustedPeer &peer);

    // Exchanges.
    bool needsBackfill(const std::optional<TrustedPeer> &peer) const;
    UsageReportPayload localUsagePayload(std::uint64_t bytesDownloaded, std::uint64_t bytesUploaded) const;
    QList<HistoryBackfillEntry> recentHistoryEntries();
    template<typename Payload>
    QByteArray signedEnvelope(const Payload &payload, const QString &peerId);
    QByteArray backfillEnvelope(const QString &peerId, bool withHistory);
    // hostOverride: an address only a presence beacon named; stored once the pinned handshake
    // there has succeeded.
    QCoro::Task<> sendUsageReport(UsageReportPayload report, QString deviceId,
                                  std::optional<QString> hostOverride = std::nullopt);
    QCoro::Task<> handleIncomingSyncConnection(std::unique_ptr<SyncConnection> connection);

    // Peers and presence.
    QCoro::Task<> sendUnpairNotice(QString host, QByteArray tlsPublicKey, QByteArray envelope);
    void onPresenceBeacon(const DiscoveryBeaconPayload &beacon, const QString &host);
    QCoro::Task<> confirmPresenceHost(QString deviceId, QString host);

    // Tasks hold this weakly: expired once the coordinator is being destroyed.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
    PeerTables &m_database;
    UsageTables &m_usageTables;
    QString m_deviceName;
    DeviceIdentity m_identity;
    TLSIdentity m_tlsIdentity;
    QByteArray m_tlsPublicKey;
    Options m_options;
    PairingUIState m_pairingState;
    QList<TrustedPeer> m_peers;
    QHash<QString, PeerDailyUsage> m_peerUsageToday;
    QList<DiscoveredPeer> m_discoveredPeers;

    std::unique_ptr<SyncListener> m_alwaysOnListener;
    std::optional<quint16> m_alwaysOnPort;
    std::unique_ptr<SyncListener> m_pairingListener;
    std::unique_ptr<DiscoveryAdvertiser> m_pairingAdvertiser;
    std::unique_ptr<DiscoveryListener> m_pairingDiscoveryListener;
    std::unique_ptr<QTimer> m_pairingCodeExpiry;
    std::unique_ptr<DiscoveryAdvertiser> m_presenceAdvertiser;
    std::unique_ptr<DiscoveryListener> m_presenceListener;
    QSet<QString> m_syncInFlightPeers;
    // When a presence beacon last started an exchange with a peer (seconds since 1970).
    QHash<QString, std::int64_t> m_presenceAttempts;
    // The request whose prompt is on screen.
    std::shared_ptr<PendingApproval> m_pendingApproval;
};

} // namespace brimly

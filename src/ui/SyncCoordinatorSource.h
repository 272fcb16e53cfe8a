#pragma once

#include "ui/DeviceSyncSource.h"

namespace brimly {

class SyncCoordinator;

// The devices screens' view of the sync coordinator. Only the composition root builds one, so
// nothing else links the coordinator or the QR encoder through it.
class SyncCoordinatorSource final : public DeviceSyncSource {
public:
    explicit SyncCoordinatorSource(SyncCoordinator &coordinator, QObject *parent = nullptr);

    PairingUIState pairingState() const override;
    void setPairingState(PairingUIState state) override;
    QList<TrustedPeer> peers() const override;
    QHash<QString, PeerDailyUsage> peerUsageToday() const override;
    QList<DiscoveredPeer> discoveredPeers() const override;

    void startAdvertisingForPairing() override;
    void stopAdvertisingForPairing() override;
    void startDiscoveringForPairing() override;
    void stopDiscoveringForPairing() override;
    QCoro::Task<> joinPairing(QString code, QString initiatorDeviceId, QString host, quint16 port) override;
    QCoro::Task<bool> syncNow(QString deviceId, std::uint64_t bytesDownloaded, std::uint64_t bytesUploaded) override;
    void renamePeer(const QString &deviceId, const QString &name) override;
    QCoro::Task<> removeTrust(QString deviceId) override;

    std::optional<QImage> qrCodeImage(const QString &payload, int scale) const override;

private:
    SyncCoordinator &m_coordinator;
};

} // namespace brimly

#pragma once

#include "sync/TrustedPeer.h"
#include "sync/DiscoveryBeacon.h"
#include "sync/SyncCoordinator.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <cstdint>
#include <optional>

namespace brimly {

// What the devices screens read from device sync and ask of it: the pairing state, the paired
// devices with today's reports, the devices showing a code nearby, and the pairing, exchange,
// rename and removal operations. Every published value's signal fires on each assignment.
class DeviceSyncSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~DeviceSyncSource() override = default;

    virtual PairingUIState pairingState() const = 0;
    // The screens reset it to idle when they open, switch mode or close.
    virtual void setPairingState(PairingUIState state) = 0;
    // Oldest pairing first.
    virtual QList<TrustedPeer> peers() const = 0;
    // By device id; a device that has reported nothing today has no entry.
    virtual QHash<QString, PeerDailyUsage> peerUsageToday() const = 0;
    virtual QList<DiscoveredPeer> discoveredPeers() const = 0;

    virtual void startAdvertisingForPairing() = 0;
    virtual void stopAdvertisingForPairing() = 0;
    virtual void startDiscoveringForPairing() = 0;
    virtual void stopDiscoveringForPairing() = 0;
    virtual QCoro::Task<> joinPairing(QString code, QString initiatorDeviceId, QString host, quint16 port) = 0;
    // True when the exchange with the device went through.
    virtual QCoro::Task<bool> syncNow(QString deviceId, std::uint64_t bytesDownloaded, std::uint64_t bytesUploaded) = 0;
    virtual void renamePeer(const QString &deviceId, const QString &name) = 0;
    virtual QCoro::Task<> removeTrust(QString deviceId) = 0;

    // The QR code of a pairing payload at `scale` pixels per module, or nothing when the
    // encoder gives none.
    virtual std::optional<QImage> qrCodeImage(const QString &payload, int scale) const = 0;

Q_SIGNALS:
    void pairingStateChanged();
    void peersChanged();
    void peerUsageTodayChanged();
    void discoveredPeersChanged();
};

} // namespace brimly

/*
 * Adapts a SyncCoordinator to the DeviceSyncSource interface: each call is forwarded to the
 * coordinator, and its four change signals are relayed as the interface's signals, so views bound
 * to the interface follow the coordinator's updates. Only a reference is held, so the coordinator
 * must outlive this object. QR images are the one exception and come from QRCodeGenerator
 * directly.
 */
#include "ui/SyncCoordinatorSource.h"

#include "sync/SyncCoordinator.h"
#include "ui/QRCodeImage.h"

namespace brimly {

SyncCoordinatorSource::SyncCoordinatorSource(SyncCoordinator &coordinator, QObject *parent)
    : DeviceSyncSource(parent)
    , m_coordinator(coordinator)
{
    // Signal-to-signal connections re-emit on the interface as soon as the coordinator emits, with
    // no copy of state kept here.
    connect(&m_coordinator, &SyncCoordinator::pairingStateChanged, this, &DeviceSyncSource::pairingStateChanged);
    connect(&m_coordinator, &SyncCoordinator::peersChanged, this, &DeviceSyncSource::peersChanged);
    connect(&m_coordinator, &SyncCoordinator::peerUsageTodayChanged, this, &DeviceSyncSource::peerUsageTodayChanged);
    connect(&m_coordinator, &SyncCoordinator::discoveredPeersChanged, this, &DeviceSyncSource::discoveredPeersChanged);
}

PairingUIState SyncCoordinatorSource::pairingState() const
{
    return m_coordinator.pairingState();
}

void SyncCoordinatorSource::setPairingState(PairingUIState state)
{
    // The state is taken by value and moved on, so the caller's copy is not touched.
    m_coordinator.setPairingState(std::move(state));
}

QList<TrustedPeer> SyncCoordinatorSource::peers() const
{
    return m_coordinator.peers();
}

QHash<QString, PeerDailyUsage> SyncCoordinatorSource::peerUsageToday() const
{
    return m_coordinator.peerUsageToday();
}

QList<DiscoveredPeer> SyncCoordinatorSource::discoveredPeers() const
{
    return m_coordinator.discoveredPeers();
}

void SyncCoordinatorSource::startAdvertisingForPairing()
{
    m_coordinator.startAdvertisingForPairing();
}

void SyncCoordinatorSource::stopAdvertisingForPairing()
{
    m_coordinator.stopAdvertisingForPairing();
}

void SyncCoordinatorSource::startDiscoveringForPairing()
{
    m_coordinator.startDiscoveringForPairing();
}

void SyncCoordinatorSource::stopDiscoveringForPairing()
{
    m_coordinator.stopDiscoveringForPairing();
}

QCoro::Task<> SyncCoordinatorSource::joinPairing(QString code, QString initiatorDeviceId, QString host, quint16 port)
{
    // The coordinator's task is returned unawaited, so awaiting it awaits the coordinator's own
    // work; the by-value arguments are moved into that call.
    return m_coordinator.joinPairing(std::move(code), std::move(initiatorDeviceId), std::move(host), port);
}

QCoro::Task<bool> SyncCoordinatorSource::syncNow(QString deviceId, std::uint64_t bytesDownloaded,
                                                 std::uint64_t bytesUploaded)
{
    return m_coordinator.syncNow(std::move(deviceId), bytesDownloaded, bytesUploaded);
}

void SyncCoordinatorSource::renamePeer(const QString &deviceId, const QString &name)
{
    m_coordinator.renamePeer(deviceId, name);
}

QCoro::Task<> SyncCoordinatorSource::removeTrust(QString deviceId)
{
    return m_coordinator.removeTrust(std::move(deviceId));
}

std::optional<QImage> SyncCoordinatorSource::qrCodeImage(const QString &payload, int scale) const
{
    // Independent of the coordinator: the image depends only on the payload and scale.
    return QRCodeGenerator::image(payload, scale);
}

} // namespace brimly

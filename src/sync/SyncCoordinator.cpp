/*
 * Runs pairing and the later usage exchanges with paired devices. Showing a code starts a listener
 * that accepts any TLS key plus a beacon advertiser; joining connects with any key accepted, and
 * in both cases PairingSession decides, after which completePairing stores the peer and prunes
 * older records of the same name and platform. Exchanges pin the peer's stored TLS key:
 * sendUsageReport drives the initiating side and handleIncomingSyncConnection the answering side,
 * in a fixed order of report, reply, backfills. Every coroutine keeps a weak copy of m_lifetime
 * and checks it after each suspension, because the destructor resets it. m_syncInFlightPeers keeps
 * at most one exchange per peer, and m_peers is the cached copy of the database that refreshPeers
 * reloads.
 */
#include "sync/SyncCoordinator.h"

#include "platform/Clock.h"
#include "platform/Logging.h"
#include "sync/DeviceIdentityStore.h"
#include "sync/DiscoveryAdvertiser.h"
#include "sync/DiscoveryListener.h"
#include "sync/PairingSession.h"
#include "sync/SyncConnection.h"
#include "sync/SyncCrypto.h"
#include "sync/SyncDebugLog.h"
#include "sync/SyncListener.h"
#include "sync/SyncMessageCodec.h"
#include "sync/SyncMessageHandler.h"
#include "sync/SyncTransportError.h"
#include "sync/TLSPinning.h"
#include "sync/PeerTables.h"
#include "usage/UsageTables.h"
#include "usage/NetworkByteCounter.h"

#include <QCoreApplication>
#include <QNetworkInterface>
#include <QTimer>

#include <coroutine>

namespace brimly {

namespace {

// Used by needsBackfill: a peer last seen more than 1200 seconds ago is sent history. At now 5000
// and last seen 3700 the gap is 1300, so it qualifies; at 4000 the gap is 1000 and it does not.
constexpr std::int64_t kBackfillAfterSeconds = 1200;
// In pruneReplacedPeer, an older record with the same name and platform that was heard from within
// this many seconds is kept as a separate device.
constexpr std::int64_t kReplacedPeerQuietSeconds = 1200;
// How many daily totals recentHistoryEntries asks the usage tables for.
constexpr int kBackfillDays = 14;
// Upper bound for the unpair notice's connect; sendUnpairNotice takes the smaller of this and the
// configured connect timeout.
constexpr std::chrono::seconds kUnpairConnectTimeout {5};

// Writes only to the sync debug log, not to the Qt logging category used elsewhere in this file.
void log(const QString &message)
{
    SyncDebugLog::write(message);
}

// The text an error shows: its description where it has one.
QString describe(const std::exception_ptr &error)
{
    // The exception is rethrown so the catch clauses can pick it by type. The specific error types
    // come first, so any of them that also derives from std::exception shows its description
    // rather than what().
    try {
        std::rethrow_exception(error);
    } catch (const SyncTransportError &e) {
        return e.description();
    } catch (const SyncSocketError &e) {
        return e.description();
    } catch (const PairingError &e) {
        return e.description();
    } catch (const PairingDecodingError &e) {
        return e.description();
    } catch (const SyncMessageHandlerError &e) {
        return e.description();
    } catch (const UsageReportExchangeError &e) {
        return e.description();
    } catch (const DiscoveryError &e) {
        return e.description();
    } catch (const TLSIdentityError &e) {
        return e.description();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Builds a failed pairing state carrying only the kind and the message.
PairingUIState failedState(const QString &message)
{
    PairingUIState state;
    state.kind = PairingUIState::Kind::failed;
    state.message = message;
    return state;
}

// Converts milliseconds to the fractional seconds SyncConnection takes, so 1500 ms becomes 1.5.
SyncConnection::Seconds seconds(std::chrono::milliseconds duration)
{
    return std::chrono::duration_cast<SyncConnection::Seconds>(duration);
}

// Goes through interfaces in the order Qt lists them, skips those NetworkByteCounter does not
// count, and returns the first IPv4 address found; IPv6 entries are ignored, and nothing is
// returned when no counted interface has IPv4.
std::optional<QString> firstCountedIPv4Address()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        if (!NetworkByteCounter::isCountedInterface(interface.name()))
            continue;
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                return entry.ip().toString();
        }
    }
    return std::nullopt;
}

// Removes a peer from the in-flight set on every way out of an exchange, unless the
// coordinator is already gone.
class InFlightMark {
public:
    // Inserts the id at construction; the set is a reference into the coordinator, which is why a
    // weak lifetime is kept alongside it.
    InFlightMark(std::weak_ptr<int> lifetime, QSet<QString> &set, QString id)
        : m_lifetime(std::move(lifetime))
        , m_set(set)
        , m_id(std::move(id))
    {
        m_set.insert(m_id);
    }
    // Removes the id only while the coordinator lives, because after destruction m_set refers to
    // freed memory.
    ~InFlightMark()
    {
        if (!m_lifetime.expired())
            m_set.remove(m_id);
    }
    // Copying is deleted so that the id is removed by exactly one destructor.
    InFlightMark(const InFlightMark &) = delete;
    InFlightMark &operator=(const InFlightMark &) = delete;

private:
    std::weak_ptr<int> m_lifetime;
    QSet<QString> &m_set;
    QString m_id;
};

} // namespace

// The user's answer to one pairing request; the first answer wins.
struct SyncCoordinator::PendingApproval {
    // The incoming pairing connection behind this prompt, cancelled by awaitApproval if a later
    // request replaces it; reset to null once the answer has been read.
    SyncConnection *connection = nullptr;
    // Empty until deliver runs.
    std::optional<bool> answer;
    // The coroutine suspended in Awaiter, if any.
    std::coroutine_handle<> waiter;

    // Only the first call counts; later ones return at once. The waiter is taken out with exchange
    // before resuming, so it can never be resumed twice, and the resumed coroutine runs inside
    // this call, before deliver returns to its caller.
    void deliver(bool approved)
    {
        if (answer)
            return;
        answer = approved;
        if (const std::coroutine_handle<> handle = std::exchange(waiter, {}))
            handle.resume();
    }

    // Holds a shared pointer so the approval outlives the coordinator's reference while suspended;
    // await_ready skips suspension when an answer already arrived.
    struct Awaiter {
        std::shared_ptr<PendingApproval> approval;
        bool await_ready() const { return approval->answer.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) { approval->waiter = handle; }
        bool await_resume() const { return *approval->answer; }
    };
};

// Loads or creates the device identity and the TLS identity from the store, then fills the clock
// and the local address source when the options leave them empty.
std::unique_ptr<SyncCoordinator> SyncCoordinator::create(PeerTables &database, UsageTables &usageTables,
                                                         QString deviceName, SecureStore &store, Options options)
{
    DeviceIdentityStore identities(store);
    DeviceIdentity identity = identities.loadOrCreate();
    TLSIdentity tlsIdentity = TLSIdentity::loadOrCreate(store, QStringLiteral("v2"));
    if (!options.now)
        options.now = [] { return SystemClock::instance().now(); };
    if (!options.localIPAddress)
        options.localIPAddress = firstCountedIPv4Address;
    return std::unique_ptr<SyncCoordinator>(new SyncCoordinator(database, usageTables, std::move(deviceName),
                                                                std::move(identity), std::move(tlsIdentity),
                                                                std::move(options)));
}

// Same as the other create with default options.
std::unique_ptr<SyncCoordinator> SyncCoordinator::create(PeerTables &database, UsageTables &usageTables,
                                                         QString deviceName, SecureStore &store)
{
    return create(database, usageTables, std::move(deviceName), store, Options {});
}

// m_tlsPublicKey is read from m_tlsIdentity during initialization, which depends on m_tlsIdentity
// being declared before it, since members initialize in declaration order.
SyncCoordinator::SyncCoordinator(PeerTables &database, UsageTables &usageTables, QString deviceName,
                                 DeviceIdentity identity, TLSIdentity tlsIdentity, Options options)
    : m_database(database)
    , m_usageTables(usageTables)
    , m_deviceName(std::move(deviceName))
    , m_identity(std::move(identity))
    , m_tlsIdentity(std::move(tlsIdentity))
    , m_tlsPublicKey(m_tlsIdentity.publicKeyRawRepresentation())
    , m_options(std::move(options))
{
    // Loads the peer list and today's usage so both are ready before any caller reads them.
    refreshPeers();
}

SyncCoordinator::~SyncCoordinator()
{
    // Running tasks see the coordinator gone from here on; a request waiting for the user is
    // answered no so its connection ends.
    m_lifetime.reset();
    // Moved out first, so the resumed awaitApproval finds m_pendingApproval already empty and,
    // seeing the lifetime expired, leaves the members alone.
    if (auto approval = std::move(m_pendingApproval))
        approval->deliver(false);
    // Listeners are stopped explicitly; the other members are released by their own destructors.
    if (m_pairingDiscoveryListener)
        m_pairingDiscoveryListener->stop();
    if (m_presenceListener)
        m_presenceListener->stop();
}

void SyncCoordinator::setPairingState(PairingUIState state)
{
    publishPairingState(std::move(state));
}

// The state is stored before the signal, so handlers reading the pairing state see the new value.
void SyncCoordinator::publishPairingState(PairingUIState state)
{
    m_pairingState = std::move(state);
    Q_EMIT pairingStateChanged();
}

// Bundles what PairingSession needs about this device: both identities, the name and the platform.
PairingLocalIdentity SyncCoordinator::localIdentity() const
{
    return PairingLocalIdentity {m_identity, m_tlsPublicKey, m_deviceName, QString::fromLatin1(platformName)};
}

// Pairing: showing a code.

void SyncCoordinator::startAdvertisingForPairing()
{
    // Stopping first means each call replaces any previous listener, advertiser and expiry timer,
    // and shows a new code.
    stopAdvertisingForPairing();
    const QString code = PairingSession::generatePairingCode();
    // The listener accepts any TLS key, since the peer's key is unknown until pairing; the code
    // checked by PairingSession is what admits a device.
    m_pairingListener = std::make_unique<SyncListener>();
    m_pairingListener->setListenAddress(m_options.bindAddress);

    // The port the listener reports after start is what both the QR payload and the beacon carry.
    quint16 port = 0;
    try {
        port = m_pairingListener->start(m_tlsIdentity, TLSPinning::acceptAny(), std::nullopt);
    } catch (...) {
        publishPairingState(failedState(describe(std::current_exception())));
        return;
    }
    const QString qrPayload =
        PairingPayload {ownId(), localIPAddress().value_or(QStringLiteral("0.0.0.0")), port, code}.toString();
    // The code is captured by value, and each accepted connection starts its own handling task.
    m_pairingListener->onNewConnection = [this, code](std::unique_ptr<SyncConnection> connection) {
        handleIncomingPairingConnection(std::move(connection), code);
    };

    // The advertiser becomes a member only after start succeeds.
    auto advertiser = std::make_unique<DiscoveryAdvertiser>(m_options.pairingBeaconPort);
    try {
        advertiser->start(DiscoveryBeaconPayload {ownId(), m_deviceName, QString::fromLatin1(platformName), port},
                          m_options.pairingBeaconInterval);
    } catch (...) {
        publishPairingState(failedState(describe(std::current_exception())));
        return;
    }
    m_pairingAdvertiser = std::move(advertiser);
    PairingUIState advertising;
    advertising.kind = PairingUIState::Kind::advertising;
    advertising.code = code;
    advertising.qrPayload = qrPayload;
    publishPairingState(std::move(advertising));
    // The expiry timer starts only after the advertising state is published.
    schedulePairingCodeExpiry();
}

// A previous timer is released with deleteLater rather than deleted, since it may be the one whose
// timeout is running. When it fires, it acts only while the state is still advertising: if it is
// awaiting approval or paired, the timeout does nothing.
void SyncCoordinator::schedulePairingCodeExpiry()
{
    if (m_pairingCodeExpiry)
        m_pairingCodeExpiry.release()->deleteLater();
    m_pairingCodeExpiry = std::make_unique<QTimer>();
    m_pairingCodeExpiry->setSingleShot(true);
    connect(m_pairingCodeExpiry.get(), &QTimer::timeout, this, [this] {
        if (m_pairingState.kind != PairingUIState::Kind::advertising)
            return;
        stopAdvertisingForPairing();
        stopDiscoveringForPairing();
        publishPairingState(PairingUIState::idle());
    });
    // Single shot, firing once after the configured code lifetime.
    m_pairingCodeExpiry->start(m_options.pairingCodeLifetime);
}

void SyncCoordinator::stopAdvertisingForPairing()
{
    if (m_pairingCodeExpiry) {
        m_pairingCodeExpiry->stop();
        // It may be the timer whose timeout is running right now.
        m_pairingCodeExpiry.release()->deleteLater();
    }
    // After this, no beacon is sent and no new pairing connection is accepted for the old code.
    if (m_pairingAdvertiser) {
        m_pairingAdvertiser->stop();
        m_pairingAdvertiser.reset();
    }
    if (m_pairingListener) {
        m_pairingListener->stop();
        m_pairingListener.reset();
    }
}

// Delegates to the option create sets, by default the first counted IPv4 address.
std::optional<QString> SyncCoordinator::localIPAddress() const
{
    return m_options.localIPAddress();
}

// The connection is owned by this coroutine's frame until it ends, so the raw pointer handed to
// the approval callback stays valid while the prompt waits.
QCoro::Task<> SyncCoordinator::handleIncomingPairingConnection(std::unique_ptr<SyncConnection> connection,
                                                              QString code)
{
    const std::weak_ptr<int> alive = m_lifetime;
    SyncConnection *raw = connection.get();
    // Answers no without prompting once the coordinator is gone.
    PairingSession::ApprovalCallback approve = [this, alive, raw](QString deviceName,
                                                                  QString platform) -> QCoro::Task<bool> {
        if (alive.expired())
            co_return false;
        co_return co_await awaitApproval(raw, std::move(deviceName), std::move(platform));
    };

    TrustedPeer peer;
    try {
        peer = co_await PairingSession::acceptIncoming(*connection, code, localIdentity(), approve);
    } catch (const PairingError &error) {
        qCDebug(lcSync) << "incoming pairing request failed:" << error.description();
        // A wrong code leaves the code on display so the joining user can try again.
        if (error.kind() != PairingError::Kind::confirmationTagMismatch)
            connection->cancel();
        co_return;
    } catch (...) {
        qCDebug(lcSync) << "incoming pairing request failed:" << describe(std::current_exception());
        connection->cancel();
        co_return;
    }
    // A pairing that finishes after destruction stores nothing.
    if (alive.expired())
        co_return;
    // The host comes from the connection's remote address; stopping advertising afterwards ends
    // the code, so one code yields at most one pairing this way.
    completePairing(std::move(peer), connection->remoteHost());
    stopAdvertisingForPairing();
}

// Replaces any earlier request, publishes an approval prompt and suspends until the user answers,
// a later request replaces this one, or the coordinator is destroyed.
QCoro::Task<bool> SyncCoordinator::awaitApproval(SyncConnection *connection, QString deviceName, QString platform)
{
    // A second correct request replaces the prompt; the earlier one can no longer be
    // answered, so its connection ends.
    if (auto earlier = std::exchange(m_pendingApproval, nullptr)) {
        if (earlier->connection)
            earlier->connection->cancel();
        earlier->deliver(false);
    }
    // A fresh shared approval per request; the coordinator holds one reference, the awaiter
    // another.
    auto approval = std::make_shared<PendingApproval>();
    approval->connection = connection;
    m_pendingApproval = approval;

    PairingUIState prompt;
    prompt.kind = PairingUIState::Kind::awaitingApproval;
    prompt.deviceName = deviceName;
    prompt.platform = platform;
    const std::weak_ptr<PendingApproval> weakApproval = approval;
    // The respond callback holds only a weak reference, so a stale prompt answered after its
    // request was replaced or finished does nothing.
    prompt.respond = [weakApproval](bool approved) {
        // Resumed from the event loop, never inside the caller's own handler.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weakApproval, approved] {
                if (auto a = weakApproval.lock())
                    a->deliver(approved);
            },
            Qt::QueuedConnection);
    };
    publishPairingState(std::move(prompt));

    const std::weak_ptr<int> alive = m_lifetime;
    // Suspends here until deliver gives an answer.
    const bool approved = co_await PendingApproval::Awaiter {approval};
    // The lifetime is checked before touching the member; the member is reset only if no later
    // request has replaced this one.
    if (!alive.expired() && m_pendingApproval == approval)
        m_pendingApproval.reset();
    // Cleared so that nothing cancels a connection whose request has already been answered.
    approval->connection = nullptr;
    co_return approved;
}

// With a host, the peer is stored with that address and the current time as last seen; without one
// it is stored without them. Saving comes before pruning so the new record is in the table when
// older ones are compared.
void SyncCoordinator::completePairing(TrustedPeer peer, const std::optional<QString> &host)
{
    if (host) {
        peer.lastKnownHost = *host;
        peer.lastSeenAt = now();
    }
    m_database.savePeer(peer);
    pruneReplacedPeer(peer);
    refreshPeers();
    PairingUIState paired;
    paired.kind = PairingUIState::Kind::paired;
    paired.peer = peer;
    publishPairingState(std::move(paired));
    if (onPairingSucceeded)
        onPairingSucceeded();
}

// Deletes other records with the same name and platform unless heard from recently. With now
// 10000: last seen 9000 gives 1000, which is within 1200, so it is kept; last seen 8500 gives
// 1500, so it is deleted; a missing or non-positive last seen always deletes.
void SyncCoordinator::pruneReplacedPeer(const TrustedPeer &peer)
{
    const std::int64_t current = now();
    const QList<TrustedPeer> stored = m_database.allPeers();
    for (const TrustedPeer &old : stored) {
        if (old.deviceId == peer.deviceId || old.deviceName != peer.deviceName || old.platform != peer.platform)
            continue;
        const bool heardRecently =
            old.lastSeenAt && *old.lastSeenAt > 0 && current - *old.lastSeenAt <= kReplacedPeerQuietSeconds;
        if (heardRecently)
            continue;
        log(QStringLiteral("pruning replaced peer %1 (%2)").arg(old.deviceId, old.deviceName));
        m_database.deletePeer(old.deviceId);
    }
}

// Pairing: the nearby list and joining.

void SyncCoordinator::startDiscoveringForPairing()
{
    // Restarting also empties the nearby list.
    stopDiscoveringForPairing();
    auto listener = std::make_unique<DiscoveryListener>(m_options.pairingBeaconPort);
    // Each beacon replaces the entry with the same device id or appends a new one, so host and
    // port always show the latest beacon; the signal fires for every beacon, changed or not.
    listener->onBeaconReceived = [this](const DiscoveryBeaconPayload &beacon, const QString &host) {
        const DiscoveredPeer seen {beacon.deviceId, beacon.deviceName, beacon.platform, host, beacon.pairingPort};
        auto it = std::find_if(m_discoveredPeers.begin(), m_discoveredPeers.end(),
                               [&](const DiscoveredPeer &p) { return p.deviceId == seen.deviceId; });
        if (it != m_discoveredPeers.end())
            *it = seen;
        else
            m_discoveredPeers.append(seen);
        Q_EMIT discoveredPeersChanged();
    };
    try {
        listener->start();
    } catch (const DiscoveryError &error) {
        // Manual entry still works; the list just stays empty.
        qCWarning(lcSync) << "nearby list unavailable:" << error.description();
    }
    m_pairingDiscoveryListener = std::move(listener);
}

// Clears the list and signals even when no listener was running.
void SyncCoordinator::stopDiscoveringForPairing()
{
    if (m_pairingDiscoveryListener) {
        m_pairingDiscoveryListener->stop();
        m_pairingDiscoveryListener.reset();
    }
    m_discoveredPeers.clear();
    Q_EMIT discoveredPeersChanged();
}

// Publishes an advertising state with the entered code and no QR payload while the connection and
// pairing run.
QCoro::Task<> SyncCoordinator::joinPairing(QString code, QString initiatorDeviceId, QString host, quint16 port)
{
    const std::weak_ptr<int> alive = m_lifetime;
    PairingUIState connecting;
    connecting.kind = PairingUIState::Kind::advertising;
    connecting.code = code;
    publishPairingState(std::move(connecting));

    std::unique_ptr<SyncConnection> connection;
    TrustedPeer peer;
    std::exception_ptr error;
    try {
        // Any TLS key is accepted here too; the peer's key is learned through PairingSession.
        connection = co_await SyncConnection::connect(host, port, m_tlsIdentity, TLSPinning::acceptAny(),
                                                      seconds(m_options.connectTimeout), m_options.bindAddress);
        // Returning here destroys the connection without touching the coordinator.
        if (alive.expired())
            co_return;
        peer = co_await PairingSession::initiateOutgoing(*connection, code, initiatorDeviceId, localIdentity());
    } catch (...) {
        error = std::current_exception();
    }
    if (alive.expired())
        co_return;
    // On failure, the message is published and the nearby list is closed.
    if (error) {
        publishPairingState(failedState(describe(error)));
        stopDiscoveringForPairing();
        co_return;
    }
    // The connection is closed before storing; the stored host is the text the caller gave, not
    // the connection's remote address.
    connection->cancel();
    completePairing(std::move(peer), host);
    stopDiscoveringForPairing();
}

// Reloads the peers and today's usage, keyed by device id for the day derived from now(); a
// repeated id keeps the last row.
void SyncCoordinator::refreshPeers()
{
    m_peers = m_database.allPeers();
    m_peerUsageToday.clear();
    const QList<PeerDailyUsage> today = m_database.allPeerUsage(UsageTables::dayKey(now()));
    for (const PeerDailyUsage &usage : today)
        m_peerUsageToday.insert(usage.deviceId, usage);
    Q_EMIT peersChanged();
    Q_EMIT peerUsageTodayChanged();
}

// Exchanges with paired devices.

void SyncCoordinator::startAlwaysOnListener()
{
    // Does nothing when already running, so repeated calls are harmless.
    if (m_alwaysOnListener)
        return;
    m_alwaysOnListener = std::make_unique<SyncListener>();
    m_alwaysOnListener->setListenAddress(m_options.bindAddress);
    // A peer gets as long to finish its handshake as this device waits when connecting.
    m_alwaysOnListener->setHandshakeTimeout(m_options.connectTimeout);
    m_alwaysOnListener->onNewConnection = [this](std::unique_ptr<SyncConnection> connection) {
        handleIncomingSyncConnection(std::move(connection));
    };
    const std::weak_ptr<int> alive = m_lifetime;
    // A raw pointer is used in the pinning callback; the lifetime check in the callback keeps it
    // from being used after the coordinator is gone.
    PeerTables *database = &m_database;
    // Read afresh on every handshake, so a new pairing or a removal counts at once.
    const TLSPinning pinning = TLSPinning::anyOf([alive, database] {
        // Returns an empty set once the coordinator is gone, so the database is not read then.
        QSet<QByteArray> keys;
        if (alive.expired())
            return keys;
        const QList<TrustedPeer> peers = database->allPeers();
        for (const TrustedPeer &peer : peers)
            keys.insert(peer.tlsPublicKeyRawRepresentation);
        return keys;
    });
    try {
        // Unlike the pairing listener, this one asks for the fixed sync port; the port is recorded
        // only when start succeeds.
        m_alwaysOnPort = m_alwaysOnListener->start(m_tlsIdentity, pinning, m_options.syncPort);
        log(QStringLiteral("always-on listener up on port %1").arg(*m_alwaysOnPort));
    } catch (...) {
        const QString error = describe(std::current_exception());
        // Without the listener this device only initiates exchanges for the rest of the run.
        qCWarning(lcSync) << "sync listener on port" << m_options.syncPort << "not started:" << error;
        log(QStringLiteral("always-on listener FAILED: %1").arg(error));
    }
}

// Also forgets the port, so alwaysOnListenerPort reports nothing afterwards.
void SyncCoordinator::stopAlwaysOnListener()
{
    if (m_alwaysOnListener)
        m_alwaysOnListener->stop();
    m_alwaysOnListener.reset();
    m_alwaysOnPort.reset();
}

std::optional<quint16> SyncCoordinator::alwaysOnListenerPort() const
{
    return m_alwaysOnPort;
}

// A missing peer, a missing last-seen time, or one at or below zero always needs backfill;
// otherwise the gap must exceed kBackfillAfterSeconds.
bool SyncCoordinator::needsBackfill(const std::optional<TrustedPeer> &peer) const
{
    if (!peer || !peer->lastSeenAt || *peer->lastSeenAt <= 0)
        return true;
    return now() - *peer->lastSeenAt > kBackfillAfterSeconds;
}

// The last field is the sum of both counters, computed in unsigned 64-bit arithmetic.
UsageReportPayload SyncCoordinator::localUsagePayload(std::uint64_t bytesDownloaded,
                                                      std::uint64_t bytesUploaded) const
{
    return UsageReportPayload {bytesDownloaded, bytesUploaded, ownId(), m_deviceName,
                               QString::fromLatin1(platformName), now(), bytesDownloaded + bytesUploaded};
}

// Converts the recent daily totals into backfill entries, one per day the usage tables return.
QList<HistoryBackfillEntry> SyncCoordinator::recentHistoryEntries()
{
    QList<HistoryBackfillEntry> entries;
    const QList<DailyTotal> days = m_usageTables.recentDailyTotals(kBackfillDays);
    for (const DailyTotal &day : days)
        entries.append(HistoryBackfillEntry {day.download, day.upload, day.date});
    return entries;
}

// The signature covers the canonical bytes of the payload only; the sequence number and device id
// sit beside it in the envelope. Each call takes the next outgoing number for the peer, so every
// envelope built uses up one number.
template<typename Payload>
QByteArray SyncCoordinator::signedEnvelope(const Payload &payload, const QString &peerId)
{
    SyncEnvelope<Payload> envelope;
    envelope.signature = SyncCrypto::base64(m_identity.signingKey.signature(SyncCrypto::canonicalBytes(payload)));
    envelope.seq = m_database.nextOutgoingSeq(peerId);
    envelope.deviceId = ownId();
    envelope.payload = payload;
    return SyncMessageCodec::encode(envelope);
}

// Without history the payload still goes out, with an empty entry list, so the other side's
// receive finds a frame.
QByteArray SyncCoordinator::backfillEnvelope(const QString &peerId, bool withHistory)
{
    HistoryBackfillPayload payload {ownId(), withHistory ? recentHistoryEntries() : QList<HistoryBackfillEntry> {}};
    return signedEnvelope(payload, peerId);
}

// Builds one report for all peers and sends it to each in turn, skipping those whose platform is
// "ios"; each peer's failure is swallowed so the rest are still tried.
QCoro::Task<> SyncCoordinator::syncWithAllPeers(std::uint64_t bytesDownloaded, std::uint64_t bytesUploaded)
{
    const std::weak_ptr<int> alive = m_lifetime;
    const UsageReportPayload report = localUsagePayload(bytesDownloaded, bytesUploaded);
    const QList<TrustedPeer> peers = m_database.allPeers();
    for (const TrustedPeer &peer : peers) {
        if (alive.expired())
            co_return;
        if (peer.platform == QLatin1String("ios"))
            continue;
        try {
            co_await sendUsageReport(report, peer.deviceId);
        } catch (...) {
        }
    }
}

// Returns true when sendUsageReport finished without throwing and false otherwise, logging the
// error only while the coordinator lives.
QCoro::Task<bool> SyncCoordinator::syncNow(QString deviceId, std::uint64_t bytesDownloaded,
                                           std::uint64_t bytesUploaded)
{
    const std::weak_ptr<int> alive = m_lifetime;
    std::exception_ptr error;
    try {
        co_await sendUsageReport(localUsagePayload(bytesDownloaded, bytesUploaded), deviceId);
        co_return true;
    } catch (...) {
        error = std::current_exception();
    }
    if (!alive.expired())
        log(QStringLiteral("syncNow(%1) failed: %2").arg(deviceId, describe(error)));
    co_return false;
}

QCoro::Task<> SyncCoordinator::sendUsageReport(UsageReportPayload report, QString id,
                                               std::optional<QString> hostOverride)
{
    // A second exchange with the same peer returns without error, so syncNow counts it as done.
    if (m_syncInFlightPeers.contains(id)) {
        log(QStringLiteral("sendUsageReport to %1: already in flight, skipping").arg(id));
        co_return;
    }
    const std::weak_ptr<int> alive = m_lifetime;
    // The mark lasts the whole exchange and is removed on every exit, thrown errors included.
    const InFlightMark mark(alive, m_syncInFlightPeers, id);
    // Called after each suspension: once the coordinator is gone, it ends the exchange by throwing
    // before any member is used.
    auto gone = [&alive] {
        if (alive.expired())
            throw SyncTransportError(SyncTransportError::Kind::connectionClosed);
    };

    const std::optional<TrustedPeer> peer = m_database.peer(id);
    // An explicit host wins over the stored one.
    const std::optional<QString> host = hostOverride ? hostOverride : (peer ? peer->lastKnownHost : std::nullopt);
    // Fails with connectionFailed when the peer is unknown or no host is available.
    if (!peer || !host) {
        log(QStringLiteral("sendUsageReport to %1: no lastKnownHost, skipping").arg(id));
        throw SyncTransportError(SyncTransportError::Kind::connectionFailed);
    }
    // Decided before last seen is updated below, so it reflects the gap before this exchange.
    const bool backfill = needsBackfill(peer);
    const quint16 port = m_options.syncPort;
    log(QStringLiteral("sendUsageReport to %1 at %2:%3").arg(id, *host).arg(port));

    // The handshake is pinned to exactly the stored key of this peer.
    std::unique_ptr<SyncConnection> connection =
        co_await SyncConnection::connect(*host, port, m_tlsIdentity, TLSPinning::exact(peer->tlsPublicKeyRawRepresentation),
                                         seconds(m_options.connectTimeout), m_options.bindAddress);
    gone();
    if (hostOverride) {
        // The pinned handshake proved the peer is there: only now does the address count.
        m_database.updatePeerHost(id, *host);
        refreshPeers();
    }
    // Copied so replies and backfills are checked against the key the handshake pinned.
    const QByteArray senderKey = peer->tlsPublicKeyRawRepresentation;
    const auto io = seconds(m_options.ioTimeout);

    // A send failure closes the connection and passes the error on.
    try {
        co_await connection->send(signedEnvelope(report, id), io);
    } catch (...) {
        connection->cancel();
        throw;
    }
    gone();
    log(QStringLiteral("sent report to %1, reading reply").arg(id));

    // Any receive failure is reported as connectionClosed, and the peer is not marked as seen.
    QByteArray reply;
    try {
        reply = co_await connection->receiveFrame(io);
    } catch (...) {
        if (!alive.expired())
            log(QStringLiteral("no reply frame from %1 — not marking as seen").arg(id));
        connection->cancel();
        throw SyncTransportError(SyncTransportError::Kind::connectionClosed);
    }
    gone();
    try {
        // Rejects a reply that does not verify against the peer's key; on failure the peer is not
        // marked as seen.
        UsageReportExchange::verifyAndStore(reply, m_database, senderKey);
    } catch (...) {
        log(QStringLiteral("bad reply from %1: %2").arg(id, describe(std::current_exception())));
        connection->cancel();
        throw;
    }
    // The peer counts as seen only after a valid reply.
    m_database.updatePeerLastSeen(id, *host, now());

    // The initiator reads the peer's backfill first and only then sends its own, matching the
    // answering side, which sends its report and backfill together and then reads; reversing
    // either side would leave both waiting until the time-out.
    try {
        const QByteArray theirs = co_await connection->receiveFrame(io);
        gone();
        SyncMessageHandler::applyHistoryBackfill(theirs, m_database, senderKey);
    } catch (...) {
        // A missing or rejected backfill does not undo the exchange.
    }
    gone();
    try {
        co_await connection->send(backfillEnvelope(id, backfill), io);
    } catch (...) {
    }
    gone();
    // The peer list is reloaded so the new last-seen time and usage show.
    refreshPeers();
    connection->cancel();
}

QCoro::Task<> SyncCoordinator::handleIncomingSyncConnection(std::unique_ptr<SyncConnection> connection)
{
    // Answers an exchange begun by a peer: waits for the pinned handshake, applies the received
    // message, then for usage reports replies with its own report and backfill.
    const std::weak_ptr<int> alive = m_lifetime;
    const auto io = seconds(m_options.ioTimeout);
    QByteArray senderKey;
    ReceivedSyncMessage message;
    try {
        // The sender must be the device whose TLS key the handshake pinned, so the key is
        // read only once the handshake is done.
        co_await connection->waitForHandshake(io);
        senderKey = connection->peerPublicKeyRawRepresentation();
        if (alive.expired())
            co_return;
        message = co_await SyncMessageHandler::receiveAndApply(*connection, m_database, senderKey);
    } catch (...) {
        // Rejected connections are logged only while the coordinator lives, then closed.
        if (!alive.expired())
            log(QStringLiteral("incoming connection REJECTED: %1").arg(describe(std::current_exception())));
        connection->cancel();
        co_return;
    }
    if (alive.expired())
        co_return;
    const QString id = message.deviceId;
    const std::optional<QString> host = connection->remoteHost();
    log(QStringLiteral("incoming %1 from %2 host=%3 stored ok")
            .arg(syncMessageTypeCaseName(message.type), id, host.value_or(QStringLiteral("nil"))));
    // Decided before last seen is updated below, as on the initiating side.
    const bool backfill = needsBackfill(m_database.peer(id));
    // Without a remote host the peer's last seen is left unchanged.
    if (host)
        m_database.updatePeerLastSeen(id, *host, now());

    // Only a usage report gets a reply, and only when a usage snapshot source is set; other
    // messages go straight to refresh and close.
    if (message.type == SyncMessageType::usageReport && localUsageSnapshot) {
        const auto [down, up] = localUsageSnapshot();
        // When this device is already in an exchange with the same peer, it sends no reply, and
        // the peer's exchange then fails on its reply read.
        if (m_syncInFlightPeers.contains(id)) {
            log(QStringLiteral("handleIncomingSyncConnection: %1 already in flight, skipping reply").arg(id));
        } else {
            const InFlightMark mark(alive, m_syncInFlightPeers, id);
            log(QStringLiteral("replying own usage to %1").arg(id));
            // The report and the backfill in one write: the initiator reads them together.
            QList<QByteArray> reply;
            reply.append(signedEnvelope(localUsagePayload(down, up), id));
            reply.append(backfillEnvelope(id, backfill));
            try {
                co_await connection->send(std::move(reply), io);
            } catch (...) {
            }
            if (alive.expired())
                co_return;
            // Reads the initiator's backfill, which it sends only after reading this reply.
            try {
                const QByteArray theirs = co_await connection->receiveFrame(io);
                if (alive.expired())
                    co_return;
                SyncMessageHandler::applyHistoryBackfill(theirs, m_database, senderKey);
            } catch (...) {
            }
            if (alive.expired())
                co_return;
            try {
                // Normally ends when the initiator closes the connection.
                co_await connection->receiveFrame(io);
            } catch (...) {
            }
            if (alive.expired())
                co_return;
        }
    }
    // Every path that reaches here reloads the peers and closes the connection.
    log(QStringLiteral("reply exchange done with %1").arg(id));
    refreshPeers();
    connection->cancel();
}

// Peers and presence.

void SyncCoordinator::renamePeer(const QString &deviceId, const QString &name)
{
    // Surrounding whitespace is dropped, and an empty name leaves the peer unchanged.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return;
    m_database.renamePeer(deviceId, trimmed);
    refreshPeers();
}

QCoro::Task<> SyncCoordinator::removeTrust(QString deviceId)
{
    const std::optional<TrustedPeer> peer = m_database.peer(deviceId);
    // Signed before the record goes, so the notice carries a number from this peer's counter.
    QByteArray notice;
    // A notice is built only when a host is known; a failed signing leaves it empty, and then
    // nothing is sent.
    if (peer && peer->lastKnownHost) {
        try {
            notice = signedEnvelope(UnpairPayload {ownId()}, deviceId);
        } catch (...) {
            notice.clear();
        }
    }
    m_database.deletePeer(deviceId);
    refreshPeers();
    // The notice task is started, not awaited, so removeTrust finishes once the record is gone.
    if (!notice.isEmpty())
        sendUnpairNotice(*peer->lastKnownHost, peer->tlsPublicKeyRawRepresentation, notice);
    co_return;
}

// Everything it needs after its first suspension is copied into locals first, so only the frame is
// used after that.
QCoro::Task<> SyncCoordinator::sendUnpairNotice(QString host, QByteArray tlsPublicKey, QByteArray envelope)
{
    // Best effort: any failure ends it silently.
    const auto io = seconds(m_options.ioTimeout);
    const TLSIdentity identity = m_tlsIdentity;
    const quint16 port = m_options.syncPort;
    const QHostAddress bindAddress = m_options.bindAddress;
    try {
        auto connection = co_await SyncConnection::connect(host, port, identity, TLSPinning::exact(tlsPublicKey),
                                                           std::min<SyncConnection::Seconds>(seconds(m_options.connectTimeout),
                                                                                             kUnpairConnectTimeout),
                                                           bindAddress);
        co_await connection->send(envelope, io);
        connection->cancel();
    } catch (...) {
    }
}

// The beacon advertises the sync port. Each of the advertiser and listener is created only once;
// when start fails, the object is kept, so a later call does not retry.
void SyncCoordinator::startPresenceService()
{
    const DiscoveryBeaconPayload beacon {ownId(), m_deviceName, QString::fromLatin1(platformName), m_options.syncPort};
    if (!m_presenceAdvertiser) {
        m_presenceAdvertiser = std::make_unique<DiscoveryAdvertiser>(m_options.presencePort);
        try {
            m_presenceAdvertiser->start(beacon, m_options.presenceInterval);
        } catch (const DiscoveryError &error) {
            qCWarning(lcSync) << "presence beacon not sent:" << error.description();
        }
    }
    if (!m_presenceListener) {
        m_presenceListener = std::make_unique<DiscoveryListener>(m_options.presencePort);
        m_presenceListener->onBeaconReceived = [this](const DiscoveryBeaconPayload &payload, const QString &host) {
            onPresenceBeacon(payload, host);
        };
        try {
            m_presenceListener->start();
        } catch (const DiscoveryError &error) {
            qCWarning(lcSync) << "presence beacons not received:" << error.description();
        }
    }
}

// Reacts only to beacons from a paired device id whose host differs from the stored one.
void SyncCoordinator::onPresenceBeacon(const DiscoveryBeaconPayload &beacon, const QString &host)
{
    const auto peer = std::find_if(m_peers.cbegin(), m_peers.cend(),
                                   [&](const TrustedPeer &p) { return p.deviceId == beacon.deviceId; });
    if (peer == m_peers.cend() || peer->lastKnownHost == host)
        return;
    // Beacons are unauthenticated: one claiming a paired id only earns a pinned attempt at
    // the new address, and not more often than the spacing allows.
    const QString id = peer->deviceId;
    const std::int64_t current = now();
    const auto last = m_presenceAttempts.constFind(id);
    // Spacing is in milliseconds and the clock in seconds. With a spacing of 30000 ms, a previous
    // attempt 20 seconds ago gives 20000, which is too soon; one 40 seconds ago gives 40000, so a
    // new attempt goes ahead.
    if (last != m_presenceAttempts.cend()
        && (current - *last) * 1000 < static_cast<std::int64_t>(m_options.presenceExchangeSpacing.count()))
        return;
    // Recorded before the attempt, so failed attempts also count against the spacing.
    m_presenceAttempts.insert(id, current);
    log(QStringLiteral("presence: %1 moved %2 -> %3").arg(id, peer->lastKnownHost.value_or(QStringLiteral("nil")), host));
    // With a usage snapshot, a full exchange at the new host confirms the address; otherwise a
    // handshake alone does.
    if (localUsageSnapshot) {
        const auto [down, up] = localUsageSnapshot();
        // The lambda captures nothing and takes its values as parameters, which are copied into
        // the coroutine frame; captures would live in the temporary lambda, which is gone once the
        // first suspension returns here.
        [](SyncCoordinator *self, UsageReportPayload report, QString id, QString host) -> QCoro::Task<> {
            try {
                co_await self->sendUsageReport(std::move(report), std::move(id), std::move(host));
            } catch (...) {
            }
        }(this, localUsagePayload(down, up), id, host);
    } else {
        confirmPresenceHost(id, host);
    }
}

// The address is stored only after a handshake pinned to the peer's stored key succeeds, and only
// while the coordinator lives.
QCoro::Task<> SyncCoordinator::confirmPresenceHost(QString deviceId, QString host)
{
    // Without a report to send, a pinned handshake alone confirms the address.
    const std::weak_ptr<int> alive = m_lifetime;
    const std::optional<TrustedPeer> peer = m_database.peer(deviceId);
    // A peer removed in the meantime ends the attempt.
    if (!peer)
        co_return;
    try {
        auto connection = co_await SyncConnection::connect(host, m_options.syncPort, m_tlsIdentity,
                                                           TLSPinning::exact(peer->tlsPublicKeyRawRepresentation),
                                                           seconds(m_options.connectTimeout), m_options.bindAddress);
        connection->cancel();
    } catch (...) {
        co_return;
    }
    if (alive.expired())
        co_return;
    m_database.updatePeerHost(deviceId, host);
    refreshPeers();
}

} // namespace brimly

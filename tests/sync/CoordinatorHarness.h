#pragma once

#include "SyncTestSupport.h"

#include "platform/linux/FileSecureStore.h"
#include "support/TempDir.h"
#include "sync/SyncCoordinator.h"
#include "support/TestDatabase.h"

#include <QHostAddress>
#include <QTemporaryDir>

#include <atomic>
#include <ctime>
#include <memory>

namespace brimly::test {

// A clock the test can move; starts at the real time so day keys are today's.
struct TestClock {
    std::shared_ptr<std::atomic<std::int64_t>> seconds =
        std::make_shared<std::atomic<std::int64_t>>(static_cast<std::int64_t>(std::time(nullptr)));
    std::function<std::int64_t()> function() const
    {
        return [s = seconds] { return s->load(); };
    }
    std::int64_t now() const { return seconds->load(); }
    void advance(std::int64_t by) { *seconds += by; }
};

// One device: its own database file, secure store and coordinator, bound to one address.
struct Node {
    Node(const QString &name, const QString &address, SyncCoordinator::Options options)
    {
        options.bindAddress = QHostAddress(address);
        host = address;
        coordinator = SyncCoordinator::create(database, database, name, store, std::move(options));
    }

    QString id() const { return coordinator->deviceIdString(); }
    QByteArray signingKey() const { return coordinator->identity().signingKey.publicKeyRawRepresentation(); }
    std::optional<TrustedPeer> record(const QString &deviceId) { return database.peer(deviceId); }
    // Today's local totals the coordinator reports.
    void reportUsage(std::uint64_t down, std::uint64_t up)
    {
        coordinator->localUsageSnapshot = [down, up] { return std::pair<std::uint64_t, std::uint64_t> {down, up}; };
    }

    QTemporaryDir dir;
    TestDatabase database {dir.filePath(QStringLiteral("usage.sqlite3"))};
    FileSecureStore store {dir.filePath(QStringLiteral("secure"))};
    QString host;
    std::unique_ptr<SyncCoordinator> coordinator;
};

// Options with short waits and the given sync port, on the test's clock.
inline SyncCoordinator::Options testOptions(quint16 syncPort, const TestClock &clock)
{
    SyncCoordinator::Options options;
    options.syncPort = syncPort;
    options.connectTimeout = std::chrono::milliseconds(3000);
    options.ioTimeout = std::chrono::milliseconds(3000);
    options.now = clock.function();
    return options;
}

// What pairing would have stored about other on self's side.
inline TrustedPeer recordOf(Node &other, std::optional<QString> host, std::optional<std::int64_t> lastSeenAt,
                            std::int64_t pairedAt)
{
    return TrustedPeer {other.id(),
                        other.signingKey(),
                        other.coordinator->tlsPublicKey(),
                        other.coordinator->deviceName(),
                        QString::fromLatin1(SyncCoordinator::platformName),
                        pairedAt,
                        std::move(host),
                        lastSeenAt};
}

// Pairs two nodes by storing each one's record of the other, as a completed pairing leaves them
// (each reachable at its bound address, never seen).
inline void storePairing(Node &a, Node &b, std::int64_t pairedAt)
{
    a.database.savePeer(recordOf(b, b.host, std::nullopt, pairedAt));
    b.database.savePeer(recordOf(a, a.host, std::nullopt, pairedAt));
    a.coordinator->refreshPeers();
    b.coordinator->refreshPeers();
}

inline int countOccurrences(const QString &text, const QString &needle)
{
    return static_cast<int>(text.count(needle));
}

} // namespace brimly::test

#pragma once

#include "apps/AppUsageTables.h"
#include "router/RouterTables.h"
#include "storage/SqliteConnection.h"
#include "sync/PeerTables.h"
#include "usage/UsageTables.h"

namespace brimly::test {

struct TestConnection {
    explicit TestConnection(const QString &path)
        : connection(path)
    {
    }
    SqliteConnection connection;
};

// A usage database with every owner's tables, defined in the order the application defines
// them. It stands wherever one owner's tables are expected, so a test fills and reads them all
// through one object. Test binaries that use it link the usage, apps, router and sync libraries.
class TestDatabase : public TestConnection,
                     public UsageTables,
                     public AppUsageTables,
                     public RouterTables,
                     public PeerTables {
public:
    explicit TestDatabase(const QString &path)
        : TestConnection(path)
        , UsageTables(connection)
        , AppUsageTables(connection)
        , RouterTables(connection)
        , PeerTables(connection)
    {
    }
    QString path() const { return connection.path(); }
};

// A paired device with made-up keys.
inline TrustedPeer makePeer(const QString &id, const QString &name, std::int64_t pairedAt)
{
    TrustedPeer p;
    p.deviceId = id;
    p.publicKeyRawRepresentation = QByteArray(64, 'k');
    p.tlsPublicKeyRawRepresentation = QByteArray(64, 't');
    p.deviceName = name;
    p.platform = QStringLiteral("linux");
    p.pairedAt = pairedAt;
    return p;
}

} // namespace brimly::test

/*
 * Tests that NetworkIdentity names the current network through NetworkManager when its bus name is
 * present, and through the default gateway's link-layer address when it is not. The first test
 * exports fake NetworkManager objects on a private D-Bus inside a network-namespace sandbox,
 * changes the device's properties with PropertiesChanged signals and briefly drops the service
 * name. The second runs with no NetworkManager, drives links and routes with the ip command and
 * expects keys made of "gw:" and the router's MAC. Both record every currentChanged emission and
 * check the whole sequence at the end. Each skips when no namespace can be made.
 */
#include "networks/NetworkIdentity.h"
#include "platform/linux/NetlinkRouteWatcher.h"
#include "platform/linux/NetworkManagerConnections.h"
#include "support/NetworkSandbox.h"
#include "support/PrivateBus.h"
#include "NetworksTestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace brimly;
using brimly::test::NetworkSandbox;
using brimly::test::PrivateBus;
using brimly::test::runCommand;

namespace {

// Records of NetworkManager connections are keyed "nm:" plus the connection uuid.
const QString kHomeUuid = QStringLiteral("0b9a5c1e-7f00-4c6e-9a43-000000000001");
const QString kHotspotUuid = QStringLiteral("0b9a5c1e-7f00-4c6e-9a43-000000000002");
// Shared by the object registrations and by the PropertiesChanged signals sent from kDevicePath.
const QString kDevicePath = QStringLiteral("/org/freedesktop/NetworkManager/Devices/3");
const QString kHomePath = QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/1");
const QString kHotspotPath = QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/2");

// NetworkManager's objects as far as they are read: the manager's device list, a device, its
// active connections and their access points. Properties are read through the standard
// Properties interface Qt exports for them.
class FakeManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
public:
    // The single device path, set by FakeNetworkManager.
    QList<QDBusObjectPath> devices;
public Q_SLOTS:
    // Q_SCRIPTABLE combined with ExportScriptableSlots makes this callable over D-Bus.
    Q_SCRIPTABLE QList<QDBusObjectPath> GetDevices() { return devices; }
};

class FakeDevice : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager.Device")
    Q_PROPERTY(QString Interface MEMBER interfaceName)
    Q_PROPERTY(QString IpInterface MEMBER interfaceName)
    Q_PROPERTY(uint State MEMBER state)
    Q_PROPERTY(uint Metered MEMBER metered)
    Q_PROPERTY(QDBusObjectPath ActiveConnection MEMBER activeConnection)
public:
    QString interfaceName;
    uint state = 100; // activated
    // Values follow NetworkManager's metered enum; the tests expect 4 and 2 to read as
    // MeteredState::no and 3 as yes.
    uint metered = 0;
    QDBusObjectPath activeConnection;
};

class FakeActiveConnection : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager.Connection.Active")
    Q_PROPERTY(QString Id MEMBER id)
    Q_PROPERTY(QString Uuid MEMBER uuid)
    Q_PROPERTY(QString Type MEMBER type)
    Q_PROPERTY(uint StateFlags MEMBER stateFlags)
    Q_PROPERTY(QDBusObjectPath SpecificObject MEMBER specificObject)
public:
    QString id;
    QString uuid;
    // The wireless connection type, expected to come out as NetworkType::wifi.
    QString type = QStringLiteral("802-11-wireless");
    uint stateFlags = 0;
    // Path of the access point whose Ssid is read.
    QDBusObjectPath specificObject;
};

class FakeAccessPoint : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager.AccessPoint")
    Q_PROPERTY(QByteArray Ssid MEMBER ssid)
public:
    QByteArray ssid;
};

// Owns every fake object as a member and registers each at a fixed path on the given connection.
class FakeNetworkManager {
public:
    explicit FakeNetworkManager(QDBusConnection bus)
        : m_bus(bus)
    {
        device.interfaceName = QStringLiteral("wlan0");
        device.metered = 4; // guessed unmetered
        device.activeConnection = QDBusObjectPath(kHomePath);
        manager.devices = {QDBusObjectPath(kDevicePath)};
        home.id = QStringLiteral("Home");
        home.uuid = kHomeUuid;
        home.specificObject = QDBusObjectPath(QStringLiteral("/org/freedesktop/NetworkManager/AccessPoint/7"));
        homeAp.ssid = "Home";
        hotspot.id = QStringLiteral("Phone");
        hotspot.uuid = kHotspotUuid;
        hotspot.specificObject = QDBusObjectPath(QStringLiteral("/org/freedesktop/NetworkManager/AccessPoint/9"));
        hotspotAp.ssid = "Phone";
        const auto exports = QDBusConnection::ExportAllProperties | QDBusConnection::ExportScriptableSlots;
        // The && chain stops at the first failed registration, which isRegistered then reports.
        // The service name is claimed last, so a client that sees it appear finds every object
        // already answering.
        m_registered = m_bus.registerObject(QStringLiteral("/org/freedesktop/NetworkManager"), &manager, exports)
            && m_bus.registerObject(kDevicePath, &device, exports) && m_bus.registerObject(kHomePath, &home, exports)
            && m_bus.registerObject(kHotspotPath, &hotspot, exports)
            && m_bus.registerObject(home.specificObject.path(), &homeAp, exports)
            && m_bus.registerObject(hotspot.specificObject.path(), &hotspotAp, exports)
            && m_bus.registerService(QStringLiteral("org.freedesktop.NetworkManager"));
    }
    bool isRegistered() const { return m_registered; }
    // Only the bus name goes away; the objects stay registered, so the same state is found when
    // the name returns.
    void restart(const std::function<void()> &whileGone)
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.NetworkManager"));
        whileGone();
        m_bus.registerService(QStringLiteral("org.freedesktop.NetworkManager"));
    }

    // Only ActiveConnection and Metered are applied. Fields are updated before the signal so reads
    // that follow it see the new values.
    void changeDevice(const QVariantMap &changed)
    {
        if (changed.contains(QStringLiteral("ActiveConnection")))
            device.activeConnection = qvariant_cast<QDBusObjectPath>(changed.value(QStringLiteral("ActiveConnection")));
        if (changed.contains(QStringLiteral("Metered")))
            device.metered = changed.value(QStringLiteral("Metered")).toUInt();
        QDBusMessage signal = QDBusMessage::createSignal(kDevicePath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        // PropertiesChanged arguments: interface name, changed properties, and an empty list of
        // invalidated ones.
        signal << QStringLiteral("org.freedesktop.NetworkManager.Device") << changed << QStringList();
        m_bus.send(signal);
    }

    FakeManager manager;
    FakeDevice device;
    FakeActiveConnection home;
    FakeActiveConnection hotspot;
    FakeAccessPoint homeAp;
    FakeAccessPoint hotspotAp;

private:
    QDBusConnection m_bus;
    bool m_registered = false;
};

bool waitFor(const std::function<bool()> &condition)
{
    // A 10 s cap on a condition that normally holds much sooner.
    return QTest::qWaitFor(condition, 10000);
}

// The key of the NetworkRecord in each recorded emission, in emission order.
QStringList keysOf(const QSignalSpy &spy)
{
    QStringList keys;
    for (const QList<QVariant> &arguments : spy)
        keys << arguments.at(0).value<NetworkRecord>().key;
    return keys;
}

// A failed command is a non-fatal failure, so the test goes on; the output is returned either way.
QString ip(const QStringList &arguments)
{
    QString output;
    if (!runCommand(QStringList {QStringLiteral("ip")} + arguments, &output))
        ADD_FAILURE() << "ip " << arguments.join(QLatin1Char(' ')).toStdString() << ": " << output.toStdString();
    return output;
}

QString linkAddressIn(const QString &netns, const QString &interface)
{
    const QString line = ip({QStringLiteral("-n"), netns, QStringLiteral("-o"), QStringLiteral("link"),
                             QStringLiteral("show"), interface});
    // -o prints the link on one line; the capture is the 17-character MAC, or empty when none
    // appears.
    return QRegularExpression(QStringLiteral("link/ether ([0-9a-f:]{17})")).match(line).captured(1);
}

// Sending anything to the gateway makes the kernel resolve its link-layer address; sent again
// while waiting, as a link just up may not carry the first one.
bool reachGatewayUntil(const std::function<bool()> &condition)
{
    // One socket reused for every attempt while waiting.
    QUdpSocket socket;
    return waitFor([&] {
        // Port 9 is the discard port; only the address lookup the send triggers matters.
        socket.writeDatagram("x", QHostAddress(NetworkSandbox::farAddress()), 9);
        return condition();
    });
}

// A far side of the test's own, deleted with the test.
struct ExtraNamespace {
    QString name;
    // Runs even when an ASSERT leaves the test early.
    ~ExtraNamespace() { runCommand({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("del"), name}); }
};

} // namespace

TEST(NetworkIdentity, FollowsNetworkManagersActiveConnectionMeteredStateAndRestart)
{
    QString whyNot;
    auto sandbox = NetworkSandbox::create(&whyNot, QStringLiteral("wlan0"));
    if (!sandbox)
        GTEST_SKIP() << "network namespace unavailable: " << whyNot.toStdString();
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    // The fake runs on its own connection, so NetworkManagerConnections on the other one talks to
    // it over the bus.
    FakeNetworkManager networkManager(bus.connect(QStringLiteral("network-manager")));
    ASSERT_TRUE(networkManager.isRegistered());

    // Needed for QSignalSpy to store NetworkRecord arguments.
    qRegisterMetaType<NetworkRecord>();
    NetlinkRouteWatcher routes;
    NetworkManagerConnections manager(bus.connect(QStringLiteral("brimly")));
    NetworkIdentity identity(routes, &manager);
    QSignalSpy changes(&identity, &NetworkIdentity::currentChanged);
    // The first answer arrives asynchronously over D-Bus.
    ASSERT_TRUE(waitFor([&] { return identity.current().isKnown(); }));
    const auto wlan0 = QStringLiteral("wlan0");
    // Metered 4, set in the FakeNetworkManager constructor, comes out as MeteredState::no; the
    // SSID comes from the access point.
    EXPECT_EQ(identity.current(), (NetworkRecord {QStringLiteral("nm:") + kHomeUuid, QStringLiteral("Home"),
                                                  NetworkType::wifi, MeteredState::no, QStringLiteral("Home"), wlan0}));

    // The computer joins the phone's hotspot, which NetworkManager guesses to be metered.
    networkManager.changeDevice({{QStringLiteral("ActiveConnection"), QVariant::fromValue(QDBusObjectPath(kHotspotPath))},
                                 {QStringLiteral("Metered"), 3u}});
    ASSERT_TRUE(waitFor([&] { return identity.current().key == QStringLiteral("nm:") + kHotspotUuid; }));
    EXPECT_EQ(identity.current(), (NetworkRecord {QStringLiteral("nm:") + kHotspotUuid, QStringLiteral("Phone"),
                                                  NetworkType::wifi, MeteredState::yes, QStringLiteral("Phone"), wlan0}));

    // The user tells NetworkManager the hotspot is not metered after all.
    networkManager.changeDevice({{QStringLiteral("Metered"), 2u}});
    ASSERT_TRUE(waitFor([&] { return identity.current().metered == MeteredState::no; }));
    EXPECT_EQ(identity.current().key, QStringLiteral("nm:") + kHotspotUuid);

    // A restart of NetworkManager is waited out: the links it runs are not taken for unmanaged ones.
    networkManager.restart([&] { ASSERT_TRUE(waitFor([&] { return !manager.isSettled(); })); });
    ASSERT_TRUE(waitFor([&] { return manager.isSettled() && manager.isRunning(); }));
    EXPECT_EQ(identity.current().key, QStringLiteral("nm:") + kHotspotUuid);

    // Each step was told once, and no other network showed up on the way.
    ASSERT_EQ(changes.count(), 3);
    EXPECT_EQ(keysOf(changes), (QStringList {QStringLiteral("nm:") + kHomeUuid, QStringLiteral("nm:") + kHotspotUuid,
                                             QStringLiteral("nm:") + kHotspotUuid}));
    EXPECT_EQ(changes.at(1).at(0).value<NetworkRecord>().metered, MeteredState::yes);
    EXPECT_EQ(changes.at(2).at(0).value<NetworkRecord>().metered, MeteredState::no);
}

TEST(NetworkIdentity, WithoutNetworkManagerAnotherGatewayIsAnotherNetworkAndALinkBackUpKeepsItsKey)
{
    QString whyNot;
    auto sandbox = NetworkSandbox::create(&whyNot, QStringLiteral("eth0"));
    if (!sandbox)
        GTEST_SKIP() << "network namespace unavailable: " << whyNot.toStdString();
    const QString gateway = NetworkSandbox::farAddress();
    const QStringList defaultRoute {QStringLiteral("route"), QStringLiteral("replace"), QStringLiteral("default"),
                                    QStringLiteral("via"), gateway, QStringLiteral("dev"), QStringLiteral("eth0")};
    // The default route exists before any watcher starts.
    ip(defaultRoute);
    // No fake is registered, so the gateway path is the only source of identity.
    PrivateBus bus; // nobody owns NetworkManager's name on it
    ASSERT_TRUE(bus.isRunning());

    qRegisterMetaType<NetworkRecord>();
    NetlinkRouteWatcher routes;
    // Without a working netlink watch no change would ever be seen.
    ASSERT_TRUE(routes.isWatching());
    NetworkManagerConnections manager(bus.connect(QStringLiteral("brimly")));
    NetworkIdentity identity(routes, &manager);
    QSignalSpy changes(&identity, &NetworkIdentity::currentChanged);
    // The key is expected to be the MAC of the far end of the sandbox's veth pair.
    const QString first = QStringLiteral("gw:") + linkAddressIn(sandbox->farNamespace(), QStringLiteral("veth1"));
    auto isFirst = [&] { return identity.current().key == first; };
    ASSERT_TRUE(reachGatewayUntil(isFirst)) << identity.current().key.toStdString();
    EXPECT_EQ(identity.current().name, QStringLiteral("eth0 via ") + gateway);
    EXPECT_EQ(identity.current().type, NetworkType::wired);
    // Without NetworkManager nothing reports metering.
    EXPECT_EQ(identity.current().metered, MeteredState::unknown);

    // Down: no network. Up again, with its default route back, as a DHCP client would put it.
    ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("eth0"), QStringLiteral("down")});
    ASSERT_TRUE(waitFor([&] { return !identity.current().isKnown(); }));
    // Bringing the link down dropped its routes, so the default route is added again by hand.
    ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("eth0"), QStringLiteral("up")});
    ip(defaultRoute);
    ASSERT_TRUE(reachGatewayUntil(isFirst)) << identity.current().key.toStdString();

    // Unplugged: the link loses its carrier but keeps its routes, which no traffic takes.
    const QStringList farLink {QStringLiteral("-n"), sandbox->farNamespace(), QStringLiteral("link"),
                               QStringLiteral("set"), QStringLiteral("veth1")};
    // Only the far end goes down; eth0 keeps its address and routes but loses its carrier.
    ip(farLink + QStringList {QStringLiteral("down")});
    ASSERT_TRUE(waitFor([&] { return !identity.current().isKnown(); }));
    ip(farLink + QStringList {QStringLiteral("up")});
    ASSERT_TRUE(reachGatewayUntil(isFirst)) << identity.current().key.toStdString();

    // The cable moves to another network whose router has the same address.
    ExtraNamespace other {QStringLiteral("brimly-networks-%1").arg(::getpid())};
    ip({QStringLiteral("netns"), QStringLiteral("add"), other.name});
    // Deleting one end of a veth pair deletes its peer too, which detaches the sandbox's far end.
    ip({QStringLiteral("link"), QStringLiteral("del"), QStringLiteral("eth0")});
    ip({QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("eth0"), QStringLiteral("type"), QStringLiteral("veth"),
        QStringLiteral("peer"), QStringLiteral("name"), QStringLiteral("veth1"), QStringLiteral("netns"), other.name});
    // The new router has the same address, so only its MAC can tell the two networks apart.
    ip({QStringLiteral("-n"), other.name, QStringLiteral("addr"), QStringLiteral("add"), gateway + QStringLiteral("/24"),
        QStringLiteral("dev"), QStringLiteral("veth1")});
    ip({QStringLiteral("-n"), other.name, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("veth1"),
        QStringLiteral("up")});
    // The new eth0 is a fresh link, so it needs the local address again.
    ip({QStringLiteral("addr"), QStringLiteral("add"), NetworkSandbox::localAddress() + QStringLiteral("/24"),
        QStringLiteral("dev"), QStringLiteral("eth0")});
    ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("eth0"), QStringLiteral("up")});
    ip(defaultRoute);
    const QString second = QStringLiteral("gw:") + linkAddressIn(other.name, QStringLiteral("veth1"));
    // Each veth end gets its own random MAC, so the two keys are expected to differ.
    ASSERT_NE(second, first);
    ASSERT_TRUE(reachGatewayUntil([&] { return identity.current().key == second; }))
        << identity.current().key.toStdString();

    // No network but these two ever showed, not even for a moment.
    QStringList known = keysOf(changes);
    // Empty keys are the unknown states while links were down.
    known.removeAll(QString());
    // The start, the two reconnections and the new network; no other key in between.
    EXPECT_EQ(known, (QStringList {first, first, first, second}));
}

#include "NetworkIdentityTest.moc"

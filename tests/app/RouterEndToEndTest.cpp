#include "BrimlyProcess.h"
#include "FarHostTraffic.h"
#include "router/RouterTestSupport.h"
#include "support/NetworkSandbox.h"

#include <QDate>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

constexpr quint16 kRouterPort = 8080;
constexpr quint16 kDataPort = 8081;

// The fake router on the far side of the link, with a data port behind it.
class FarRouter {
public:
    explicit FarRouter(const NetworkSandbox &box)
    {
        const QStringList command = box.farCommand(
            {qEnvironmentVariable("BRIMLY_BINARY_DIR") + QStringLiteral("/tests/support/fake_router_host"),
             QStringLiteral("--listen"), NetworkSandbox::farAddress(), QStringLiteral("--port"),
             QString::number(kRouterPort), QStringLiteral("--data-port"), QString::number(kDataPort),
             QStringLiteral("--password"), QStringLiteral("router admin pw")});
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(command.first(), command.mid(1));
    }
    ~FarRouter()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    // Waits for a line the host prints ("ready", "polled 3").
    bool waitFor(const QByteArray &line, int milliseconds)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < milliseconds) {
            while (m_process.canReadLine()) {
                const QByteArray got = m_process.readLine().trimmed();
                m_seen.append(got);
                if (got == line)
                    return true;
            }
            if (m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(100);
        }
        return false;
    }
    QString seen() const { return QString::fromUtf8(m_seen.join(' ')); }

private:
    QProcess m_process;
    QList<QByteArray> m_seen;
};

} // namespace

// The headless run logs in to the router across the link, and today's stored comparison holds
// exactly what the router forwarded, against what this computer counted on eth0 itself.
TEST(RouterEndToEnd, TodaysComparisonHoldsTheRoutersCountAgainstTheComputersOwn)
{
    QString why;
    auto box = NetworkSandbox::create(&why, QStringLiteral("eth0"));
    if (!box)
        GTEST_SKIP() << "network namespace unavailable: " << why.toStdString();

    TempHome home;
    const QString address = NetworkSandbox::farAddress() + QStringLiteral(":") + QString::number(kRouterPort);
    writeFile(home.path() + QStringLiteral("/.config/Brimly/settings.json"),
              QStringLiteral(R"({"routerLanAddress":"%1","routerReconciliationEnabled":true})").arg(address).toUtf8());
    QProcessEnvironment env = environmentFor(home);
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")); // no keyring: the private file store keeps it

    QProcess setPassword;
    setPassword.setProcessEnvironment(env);
    setPassword.start(brimlyBinary(), {QStringLiteral("--set-router-password")});
    ASSERT_TRUE(setPassword.waitForStarted(5000));
    setPassword.write("router admin pw\n");
    setPassword.closeWriteChannel();
    ASSERT_TRUE(setPassword.waitForFinished(15000));
    ASSERT_EQ(setPassword.exitCode(), 0) << setPassword.readAllStandardError().toStdString();

    FarRouter router(*box);
    ASSERT_TRUE(router.waitFor("ready", 10000)) << router.seen().toStdString();

    QProcess brimly;
    brimly.setProcessEnvironment(env);
    brimly.setProcessChannelMode(QProcess::ForwardedChannels);
    brimly.start(brimlyBinary(), {QStringLiteral("--headless")});
    ASSERT_TRUE(brimly.waitForStarted(5000));
    // The first reading only sets the router's baseline; traffic after it is counted.
    ASSERT_TRUE(router.waitFor("polled 1", 20000)) << router.seen().toStdString();

    const qint64 mine = 8 * qint64(kMiB);
    const qint64 otherDevice = 4 * qint64(kMiB);
    ASSERT_EQ(fetchFromFarHost(kDataPort, mine, otherDevice), mine);
    // One reading sees the transfer; the one after it compares with the usage sampled since.
    ASSERT_TRUE(router.waitFor("polled 3", 20000)) << router.seen().toStdString();
    terminate(brimly);
    ASSERT_TRUE(brimly.waitForFinished(10000));

    const QList<StoredReconciliation> rows = StoredRouterTables(home.dataDir() + QStringLiteral("/usage.sqlite3")).reconciliations();
    ASSERT_EQ(rows.size(), 1);
    const StoredReconciliation &today = rows.first();
    EXPECT_EQ(today.date, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    EXPECT_EQ(today.routerTotal, std::uint64_t(mine + otherDevice));
    // This computer counted the payload plus its TCP/IP framing and the router's own requests.
    EXPECT_GE(today.attributed, std::uint64_t(mine));
    EXPECT_LE(today.attributed, std::uint64_t(mine * 1.1));
    EXPECT_EQ(today.unattributed, today.routerTotal - today.attributed);
    ASSERT_TRUE(today.coverage);
    EXPECT_DOUBLE_EQ(*today.coverage, double(today.attributed) / double(today.routerTotal));
    EXPECT_GT(*today.coverage, 8.0 / 12.0);
    EXPECT_LT(*today.coverage, 8.8 / 12.0);
}

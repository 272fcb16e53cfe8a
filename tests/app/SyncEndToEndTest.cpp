#include "BrimlyProcess.h"
#include "FarHostTraffic.h"
#include "support/NetworkSandbox.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

constexpr quint16 kDataPort = 8091;

// A Brimly with sync on (tests turn it off everywhere else), its output collected line by line.
class Instance {
public:
    Instance(const TempHome &home, const QStringList &arguments, const NetworkSandbox *farSide = nullptr)
    {
        QProcessEnvironment env = environmentFor(home);
        env.remove(QStringLiteral("BRIMLY_NO_SYNC"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_process.setProcessEnvironment(env);
        const QStringList command = farSide ? farSide->farCommand(QStringList {brimlyBinary()} + arguments)
                                            : QStringList {brimlyBinary()} + arguments;
        m_process.start(command.first(), command.mid(1));
    }
    ~Instance()
    {
        if (m_process.state() != QProcess::NotRunning) {
            terminate(m_process);
            if (!m_process.waitForFinished(10000))
                m_process.kill();
        }
    }
    QProcess &process() { return m_process; }

    // The first output line starting with prefix, within the time.
    std::optional<QString> waitForLine(const QString &prefix, int milliseconds)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < milliseconds) {
            m_err += m_process.readAllStandardError();
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                m_out << line;
                if (line.startsWith(prefix))
                    return line;
            }
            if (m_process.state() == QProcess::NotRunning && !m_process.bytesAvailable())
                return std::nullopt;
            m_process.waitForReadyRead(100);
        }
        return std::nullopt;
    }
    std::string said() const { return (m_out.join(QLatin1Char('\n')) + QStringLiteral("\n--\n") + QString::fromUtf8(m_err)).toStdString(); }

    void stop()
    {
        terminate(m_process);
        m_process.waitForFinished(10000);
    }

private:
    QProcess m_process;
    QStringList m_out;
    QByteArray m_err;
};

QJsonObject devicesOf(const TempHome &home)
{
    QProcess p;
    p.setProcessEnvironment(environmentFor(home));
    p.start(brimlyBinary(), {QStringLiteral("--devices"), QStringLiteral("--json")});
    p.waitForFinished(10000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// What this home's Brimly reported about its one peer for today; nothing before a report.
std::optional<std::pair<qint64, qint64>> peerToday(const TempHome &home)
{
    const QJsonArray devices = devicesOf(home).value(QStringLiteral("devices")).toArray();
    if (devices.size() != 1 || !devices.first().toObject().value(QStringLiteral("today")).isObject())
        return std::nullopt;
    const QJsonObject today = devices.first().toObject().value(QStringLiteral("today")).toObject();
    return std::pair {qint64(today.value(QStringLiteral("downloadBytes")).toDouble()),
                      qint64(today.value(QStringLiteral("uploadBytes")).toDouble())};
}

bool logContains(const TempHome &home, const QString &text)
{
    QFile log(home.dataDir() + QStringLiteral("/sync.log"));
    return log.open(QIODevice::ReadOnly) && QString::fromUtf8(log.readAll()).contains(text);
}

std::string diagnosticsOf(const TempHome &home)
{
    QFile log(home.dataDir() + QStringLiteral("/sync.log"));
    log.open(QIODevice::ReadOnly);
    return (QString::fromUtf8(QJsonDocument(devicesOf(home)).toJson()) + QString::fromUtf8(log.readAll())).toStdString();
}

bool waitUntil(const std::function<bool()> &done, int milliseconds)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < milliseconds) {
        if (done())
            return true;
        QThread::msleep(100);
    }
    return done();
}

// Two computers, A here and B on the far side of the link, each counting its own eth0.
class SyncEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        box = NetworkSandbox::create(&why, QStringLiteral("eth0"), QStringLiteral("eth0"));
        if (!box)
            GTEST_SKIP() << "network namespace unavailable: " << why.toStdString();
    }

    std::unique_ptr<NetworkSandbox> box;
    TempHome homeA;
    TempHome homeB;
};

} // namespace

// Two computers on one link pair from their terminals, then each shows what the other counted
// today: the figure the other side stored itself, give or take the exchange's own packets,
// which are counted after the report is made.
TEST_F(SyncEndToEnd, TwoHeadlessComputersPairAndShareTodaysTotals)
{

    {
        Instance showing(homeA, {QStringLiteral("--headless"), QStringLiteral("--pair-show-code")});
        showing.process().write("y\n");
        showing.process().closeWriteChannel();
        const std::optional<QString> textLine = showing.waitForLine(QStringLiteral("Pairing text: "), 15000);
        ASSERT_TRUE(textLine) << showing.said();
        const QString payload = textLine->mid(QStringLiteral("Pairing text: ").size());
        // The address is this computer's own on its Ethernet-class link.
        EXPECT_TRUE(payload.contains(QStringLiteral("@") + NetworkSandbox::localAddress() + QStringLiteral(":")))
            << payload.toStdString();

        Instance joining(homeB, {QStringLiteral("--headless"), QStringLiteral("--pair-join"), payload}, box.get());
        ASSERT_TRUE(joining.waitForLine(QStringLiteral("Paired with"), 20000)) << joining.said();
        ASSERT_TRUE(showing.waitForLine(QStringLiteral("Paired with"), 20000)) << showing.said();

        QProcess server;
        const QStringList command = box->farCommand(
            {qEnvironmentVariable("BRIMLY_BINARY_DIR") + QStringLiteral("/tests/support/fake_router_host"),
             QStringLiteral("--listen"), NetworkSandbox::farAddress(), QStringLiteral("--port"), QStringLiteral("8090"),
             QStringLiteral("--data-port"), QString::number(kDataPort), QStringLiteral("--password"), QStringLiteral("x")});
        server.start(command.first(), command.mid(1));
        ASSERT_TRUE(server.waitForReadyRead(10000));
        ASSERT_EQ(fetchFromFarHost(kDataPort, 3 << 20), 3 << 20);
        server.kill();
        server.waitForFinished(5000);

        // Stopping writes each side's last counts.
        joining.stop();
        showing.stop();
    }

    // Started again, each exchanges at once with what it has stored. Should both connect at the
    // same moment, each still stores the other's report.
    QFile::remove(homeA.dataDir() + QStringLiteral("/sync.log"));
    Instance a(homeA, {QStringLiteral("--headless")});
    ASSERT_TRUE(waitUntil([&] { return logContains(homeA, QStringLiteral("always-on listener up on port 58392")); }, 15000));
    Instance b(homeB, {QStringLiteral("--headless")}, box.get());
    const auto reported = [](const TempHome &home) {
        return waitUntil([&] {
            const auto today = peerToday(home);
            // One side downloaded the bytes the other served.
            return today && today->first + today->second >= (3 << 20);
        }, 20000);
    };
    ASSERT_TRUE(reported(homeA)) << a.said() << diagnosticsOf(homeA) << diagnosticsOf(homeB);
    ASSERT_TRUE(reported(homeB)) << b.said() << diagnosticsOf(homeB) << diagnosticsOf(homeA);

    const qint64 slack = 256 << 10;
    for (const auto &[viewer, owner] : {std::pair {&homeA, &homeB}, std::pair {&homeB, &homeA}}) {
        const auto seen = peerToday(*viewer);
        ASSERT_TRUE(seen);
        const StoredSamples stored = storedSamples(owner->dataDir() + QStringLiteral("/usage.sqlite3"));
        EXPECT_NEAR(double(seen->first), double(stored.download), double(slack));
        EXPECT_NEAR(double(seen->second), double(stored.upload), double(slack));
    }

    // The terminal listing names the other computer and its figures.
    QProcess list;
    list.setProcessEnvironment(environmentFor(homeA));
    list.start(brimlyBinary(), {QStringLiteral("--devices")});
    ASSERT_TRUE(list.waitForFinished(10000));
    const QString text = QString::fromUtf8(list.readAllStandardOutput());
    EXPECT_EQ(list.exitCode(), 0);
    EXPECT_TRUE(text.contains(QStringLiteral("(linux)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("address:    ") + NetworkSandbox::farAddress())) << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("today: +download .* upload ")))) << text.toStdString();
}

// The code alone finds the one computer showing it; that computer's user declines (end of
// input counts as no), so the joining run fails with the reason and exits 1, while the
// showing run keeps its code up for another try.
TEST_F(SyncEndToEnd, CodeAloneFindsTheShowingComputerAndEndOfInputDeclines)
{

    Instance showing(homeA, {QStringLiteral("--headless"), QStringLiteral("--pair-show-code")});
    showing.process().closeWriteChannel();
    const std::optional<QString> codeLine = showing.waitForLine(QStringLiteral("Pairing code: "), 15000);
    ASSERT_TRUE(codeLine) << showing.said();
    const QString code = codeLine->mid(QStringLiteral("Pairing code: ").size()).toLower();

    Instance joining(homeB, {QStringLiteral("--headless"), QStringLiteral("--pair-join"), code}, box.get());
    ASSERT_TRUE(joining.waitForLine(QStringLiteral("Joining \""), 15000)) << joining.said();
    ASSERT_TRUE(showing.waitForLine(QStringLiteral("Declined \""), 15000)) << showing.said();
    ASSERT_TRUE(joining.process().waitForFinished(20000));
    EXPECT_EQ(joining.process().exitCode(), 1) << joining.said();
    EXPECT_EQ(showing.process().state(), QProcess::Running);

    // Nothing was paired on either side.
    for (const TempHome *home : {&homeA, &homeB})
        EXPECT_TRUE(devicesOf(*home).value(QStringLiteral("devices")).toArray().isEmpty());

    // While the showing computer runs, a second instance there says so and exits 1.
    Instance second(homeA, {QStringLiteral("--headless"), QStringLiteral("--pair-join"), code});
    ASSERT_TRUE(second.process().waitForFinished(15000));
    EXPECT_EQ(second.process().exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(second.process().readAllStandardError()).contains(QStringLiteral("already running")));
}

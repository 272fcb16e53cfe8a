// The service as it runs: eBPF programs attached to a private cgroup, answering on a private
// socket, with traffic between two network namespaces.
#include "support/NetworkSandbox.h"
#include "trafficd/CgroupHierarchy.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// The uid used to ask and to run as an unprivileged user.
constexpr int kNobody = 65534;

// What a workload reports on its "pid= rx= tx=" output line.
struct Moved {
    long long pid = 0;
    unsigned long long rx = 0;
    unsigned long long tx = 0;
};

// Returns -1 when nothing accepts on the path. The address starts zeroed and the copy stops one
// byte short, so sun_path stays NUL-terminated.
int connectTo(const std::string &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof(a.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof(a)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads one byte at a time so nothing past the newline is consumed, leaving later answers on the
// socket for the next call. It returns what it has at end of stream or on error.
std::string readLine(int fd)
{
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

class TrafficdServiceTest : public ::testing::Test {
protected:
    // The test is skipped unless it runs as root with a cgroup v2 mount and a network sandbox. The
    // cgroup name carries the pid so concurrent runs do not share it.
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root";
        const auto mount = brimly::trafficd::CgroupHierarchy::findMount();
        if (!mount)
            GTEST_SKIP() << "no cgroup v2 hierarchy";
        QString why;
        m_sandbox = brimly::test::NetworkSandbox::create(&why);
        if (!m_sandbox)
            GTEST_SKIP() << "network namespace unavailable: " << why.toStdString();
        m_cgroup = *mount + "/brimly-trafficd-test-" + std::to_string(::getpid());
        ASSERT_EQ(::mkdir(m_cgroup.c_str(), 0755), 0) << m_cgroup;
        ASSERT_TRUE(m_dir.isValid());
        // Other uids reach the socket through this directory.
        ::chmod(m_dir.path().toLocal8Bit().constData(), 0755);
        m_socket = m_dir.filePath(QStringLiteral("trafficd.sock")).toStdString();
    }

    // Workloads are killed and the service stopped before rmdir, because a cgroup that still holds
    // processes cannot be removed.
    void TearDown() override
    {
        for (auto &p : m_workloads) {
            p->kill();
            p->waitForFinished();
        }
        stopService();
        if (!m_cgroup.empty())
            ::rmdir(m_cgroup.c_str());
    }

    // Starts the service; false where this machine cannot load its programs (the test is then
    // skipped). Any other failure to start fails the test.
    bool startService(const QStringList &extra = {})
    {
        m_service.setProgram(QStringLiteral(BRIMLY_TRAFFICD_BINARY));
        m_service.setArguments(QStringList {QStringLiteral("--cgroup"), QString::fromStdString(m_cgroup),
                                            QStringLiteral("--socket"), QString::fromStdString(m_socket)}
                               + extra);
        // Readiness is judged by the socket accepting a connection. Up to 200 tries, each waiting
        // 50 ms for an exit, give about ten seconds; an early exit ends the wait.
        m_service.start();
        for (int i = 0; i < 200; ++i) {
            if (const int fd = connectTo(m_socket); fd >= 0) {
                ::close(fd);
                return true;
            }
            if (m_service.waitForFinished(50))
                break;
        }
        m_startError = m_service.readAllStandardError().toStdString();
        // Only these messages mean the kernel lacks support and lead to a skip; any other start
        // failure also records a failed expectation.
        const bool unsupported = m_startError.find("cannot load the eBPF programs") != std::string::npos
            || m_startError.find("cannot attach") != std::string::npos || m_startError.find("BTF") != std::string::npos;
        EXPECT_TRUE(unsupported) << "the service did not start: " << m_startError;
        return false;
    }

    void stopService()
    {
        if (m_service.state() == QProcess::NotRunning)
            return;
        // terminate sends SIGTERM. The service must then exit normally with code 0 and remove its
        // socket file.
        m_service.terminate();
        m_service.waitForFinished(10000);
        EXPECT_EQ(m_service.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_service.exitCode(), 0) << m_service.readAllStandardError().toStdString();
        EXPECT_NE(::access(m_socket.c_str(), F_OK), 0) << "the socket file stays behind";
    }

    json ask(const std::string &request)
    {
        const int fd = connectTo(m_socket);
        EXPECT_GE(fd, 0);
        // The service is line-based, so the request must end in a newline before it is answered.
        const std::string line = request + "\n";
        EXPECT_EQ(::write(fd, line.data(), line.size()), ssize_t(line.size()));
        const std::string answer = readLine(fd);
        ::close(fd);
        // Parsing with exceptions off turns a malformed or empty answer into a discarded value
        // instead of throwing.
        return json::parse(answer, nullptr, false);
    }

    // Asks as another user, from a process of that uid.
    json askAs(int uid, const std::string &request)
    {
        QProcess p;
        // The workload helper's "ask" mode sends the request and prints the answer on standard
        // output.
        p.start(QStringLiteral(BRIMLY_TRAFFIC_WORKLOAD),
                {QStringLiteral("--uid"), QString::number(uid), QStringLiteral("ask"), QString::fromStdString(m_socket),
                 QString::fromStdString(request)});
        EXPECT_TRUE(p.waitForFinished(10000));
        return json::parse(p.readAllStandardOutput().trimmed().toStdString(), nullptr, false);
    }

    // Runs a workload in the private cgroup; on the far host when far is set.
    QProcess *start(const QStringList &args, bool far = false)
    {
        // Workloads run in the private cgroup, where the service's programs count them. far adds
        // the sandbox's far network namespace.
        QStringList all {QStringLiteral("--cgroup"), QString::fromStdString(m_cgroup)};
        if (far)
            all << QStringLiteral("--netns") << m_sandbox->farNamespace();
        // The fixture owns the process, so TearDown kills anything still running.
        m_workloads.push_back(std::make_unique<QProcess>());
        QProcess *p = m_workloads.back().get();
        p->start(QStringLiteral(BRIMLY_TRAFFIC_WORKLOAD), all + args);
        EXPECT_TRUE(p->waitForStarted());
        return p;
    }

    // A workload on the far host that answers one on this side, both to the end: what each moved.
    struct Exchange {
        Moved far;
        Moved local;
    };
    Exchange exchange(const QStringList &farArgs, const QStringList &localArgs)
    {
        // The far side must print "ready" before the local side starts, so nothing is sent before
        // the far end listens.
        QProcess *far = start(farArgs, true);
        EXPECT_TRUE(far->waitForReadyRead(10000));
        EXPECT_EQ(far->readLine().trimmed(), QByteArray("ready"));
        QProcess *local = start(localArgs);
        // The local side is awaited first; the far side is expected to end once its partner is
        // done.
        Exchange done;
        done.local = finish(local);
        done.far = finish(far);
        return done;
    }

    Moved finish(QProcess *p)
    {
        // A transfer may take up to two minutes. A non-zero exit prints the workload's standard
        // error.
        EXPECT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        Moved moved;
        const QByteArray out = p->readAllStandardOutput();
        // Only the line starting with "pid=" is parsed, and fields not found in the output stay 0.
        for (const QByteArray &line : out.split('\n')) {
            if (line.startsWith("pid="))
                std::sscanf(line.constData(), "pid=%lld rx=%llu tx=%llu", &moved.pid, &moved.rx, &moved.tx);
        }
        return moved;
    }

    static std::optional<json> processIn(const json &answer, long long pid)
    {
        // An answer without "processes" is treated as an empty list.
        for (const json &p : answer.value("processes", json::array())) {
            if (p.value("pid", 0ll) == pid)
                return p;
        }
        return std::nullopt;
    }

    // The counted bytes against what the process moved plus the IP and UDP headers of its
    // datagrams: equal at 99 % or better.
    static void expectDatagrams(const json &process, const char *field, unsigned long long payload, int size)
    {
        // 28 bytes per datagram is a 20-byte IPv4 header plus an 8-byte UDP header, and the
        // datagram count is rounded up. For example, 52428800 bytes in 1280-byte datagrams is
        // 40960 datagrams, so 52428800 + 1146880 = 53575680 is expected.
        const double expected = double(payload) + 28.0 * double((payload + size - 1) / size);
        const double counted = process.value(field, 0.0);
        EXPECT_GE(counted, 0.99 * expected) << field << " " << process.dump();
        EXPECT_LE(counted, 1.01 * expected) << field << " " << process.dump();
    }

    void expectNobodySeesNone()
    {
        // Nobody read a baseline before the exchange. The workloads run as root, so nobody's
        // growth must be empty.
        const json answer = askAs(kNobody, R"({"op":"read","client":"test"})");
        ASSERT_TRUE(answer.value("ok", false)) << answer.dump();
        EXPECT_TRUE(answer["processes"].empty()) << answer.dump();
    }

    std::unique_ptr<brimly::test::NetworkSandbox> m_sandbox;
    std::string m_cgroup;
    QTemporaryDir m_dir;
    std::string m_socket;
    std::string m_startError;
    QProcess m_service;
    std::vector<std::unique_ptr<QProcess>> m_workloads;
};

// The if is left unbraced so the GTEST_SKIP return takes effect in the test body where the macro
// is used.
#define START_SERVICE(...)                                                                                   \
    if (!startService(__VA_ARGS__))                                                                          \
    GTEST_SKIP() << "service cannot run here: " << m_startError

const QString kFar = brimly::test::NetworkSandbox::farAddress();

TEST_F(TrafficdServiceTest, FiftyMegabyteUdpTransferGoesToSenderAndReceiver)
{
    START_SERVICE();
    // Both root and nobody take their baseline before traffic, so their next reads answer only the
    // exchange.
    ASSERT_TRUE(ask(R"({"op":"read","client":"test"})").value("baseline", false));
    askAs(kNobody, R"({"op":"read","client":"test"})");

    const auto [received, sent] = exchange({QStringLiteral("udp-sink"), kFar, QStringLiteral("7001")},
                                           {QStringLiteral("udp-send"), kFar, QStringLiteral("7001"),
                                            QStringLiteral("52428800"), QStringLiteral("1280")});
    // 52428800 is 50 MiB, which the sender must have sent in full.
    ASSERT_EQ(sent.tx, 52428800u);
    // Below 95 % received, the sink's count is too small to judge the receiver's row.
    ASSERT_GE(received.rx, 0.95 * sent.tx) << "the far host lost too much to judge";

    const json answer = ask(R"({"op":"read","client":"test"})");
    ASSERT_TRUE(answer.value("ok", false)) << answer.dump();
    const auto senderRow = processIn(answer, sent.pid);
    const auto sinkRow = processIn(answer, received.pid);
    ASSERT_TRUE(senderRow && sinkRow) << answer.dump();
    expectDatagrams(*senderRow, "tx", sent.tx, 1280);
    expectDatagrams(*sinkRow, "rx", received.rx, 1280);
    // The sender received nothing, so its rx must be 0. The default of 1 makes a missing field
    // fail.
    EXPECT_EQ(senderRow->value("rx", 1), 0);
    expectNobodySeesNone();
}

TEST_F(TrafficdServiceTest, QuicShapedExchangeGoesToBothEnds)
{
    START_SERVICE();
    ask(R"({"op":"read","client":"test"})");
    askAs(kNobody, R"({"op":"read","client":"test"})");

    const auto [s, c] = exchange({QStringLiteral("udp-echo"), kFar, QStringLiteral("4433"), QStringLiteral("10")},
                                 {QStringLiteral("quic-client"), kFar, QStringLiteral("4433"), QStringLiteral("400"),
                                  QStringLiteral("10")});
    // The client sends 400 datagrams of 1200 bytes, 480000 bytes in all.
    ASSERT_EQ(c.tx, 400u * 1200u);

    const json answer = ask(R"({"op":"read","client":"test"})");
    const auto clientRow = processIn(answer, c.pid);
    const auto serverRow = processIn(answer, s.pid);
    ASSERT_TRUE(clientRow && serverRow) << answer.dump();
    expectDatagrams(*clientRow, "tx", c.tx, 1200);
    expectDatagrams(*clientRow, "rx", c.rx, 1200);
    expectDatagrams(*serverRow, "rx", s.rx, 1200);
    expectDatagrams(*serverRow, "tx", s.tx, 1200);
    expectNobodySeesNone();
}

TEST_F(TrafficdServiceTest, HundredShortTcpConnectionsGoToClientAndServer)
{
    START_SERVICE();
    ask(R"({"op":"read","client":"test"})");
    askAs(kNobody, R"({"op":"read","client":"test"})");

    const auto [s, c] = exchange({QStringLiteral("tcp-server"), kFar, QStringLiteral("5001"), QStringLiteral("100"),
                                  QStringLiteral("1.0")},
                                 {QStringLiteral("tcp-clients"), kFar, QStringLiteral("5001"), QStringLiteral("100"),
                                  QStringLiteral("10")});
    ASSERT_GT(c.rx, 0u);
    // TCP loses nothing, so what the client received equals what the server sent.
    ASSERT_EQ(c.rx, s.tx);

    const json answer = ask(R"({"op":"read","client":"test"})");
    const auto clientRow = processIn(answer, c.pid);
    const auto serverRow = processIn(answer, s.pid);
    ASSERT_TRUE(clientRow && serverRow) << answer.dump();
    // IP packets carry the payload plus headers and acknowledgements: at least all of it, and
    // not much more.
    const double payload = double(c.rx);
    EXPECT_GE(clientRow->value("rx", 0.0), 0.99 * payload);
    EXPECT_LE(clientRow->value("rx", 0.0), 1.10 * payload);
    EXPECT_GE(serverRow->value("tx", 0.0), 0.99 * payload);
    EXPECT_LE(serverRow->value("tx", 0.0), 1.10 * payload);
    expectNobodySeesNone();
}

TEST_F(TrafficdServiceTest, EachReadAnswersGrowthSinceThatClientsPrevious)
{
    START_SERVICE();
    const json baseline = ask(R"({"op":"read","client":"a"})");
    EXPECT_TRUE(baseline.value("baseline", false));
    EXPECT_TRUE(baseline["processes"].empty());

    const Moved sent = exchange({QStringLiteral("udp-sink"), kFar, QStringLiteral("7002")},
                                {QStringLiteral("udp-send"), kFar, QStringLiteral("7002"), QStringLiteral("1000000"),
                                 QStringLiteral("1000")})
                           .local;

    const json first = ask(R"({"op":"read","client":"a"})");
    EXPECT_FALSE(first.value("baseline", true));
    const auto row = processIn(first, sent.pid);
    ASSERT_TRUE(row) << first.dump();
    // The process and its socket are gone: its bytes were folded in when the socket closed,
    // and it is listed as it was.
    expectDatagrams(*row, "tx", sent.tx, 1000);
    // The process name is cut to 15 characters by the kernel, so the full workload name appears
    // only in exe.
    EXPECT_EQ(row->value("comm", ""), "trafficd_worklo");
    EXPECT_NE(row->value("exe", "").find("trafficd_workload"), std::string::npos) << row->dump();
    // The cgroup is shown relative to the mount: the last component of m_cgroup with its leading
    // slash.
    EXPECT_EQ(row->value("cgroup", ""), m_cgroup.substr(m_cgroup.rfind('/')));
    // The workloads run as root, so their rows carry uid 0.
    EXPECT_EQ(row->value("uid", -1), 0);
    EXPECT_GT(row->value("start", 0ull), 0u);

    EXPECT_FALSE(processIn(ask(R"({"op":"read","client":"a"})"), sent.pid)) << "growth answered twice";
    // A new client name gets its own baseline and sees none of what client a was told.
    const json other = ask(R"({"op":"read","client":"b"})");
    EXPECT_TRUE(other.value("baseline", false));
    EXPECT_TRUE(other["processes"].empty());
    const json status = ask(R"({"op":"status"})");
    // Every socket is closed, and nothing overflowed.
    EXPECT_EQ(status.value("sockets", -1), 0) << status.dump();
    EXPECT_EQ(status.value("overflow", -1), 0);
}

TEST_F(TrafficdServiceTest, LoopbackIsNotCounted)
{
    START_SERVICE();
    ask(R"({"op":"read","client":"test"})");
    const QString loopback = QStringLiteral("127.0.0.1");
    QProcess *sink = start({QStringLiteral("udp-sink"), loopback, QStringLiteral("7004")});
    ASSERT_TRUE(sink->waitForReadyRead(10000));
    const Moved sent = finish(start({QStringLiteral("udp-send"), loopback, QStringLiteral("7004"),
                                     QStringLiteral("1000000"), QStringLiteral("1000")}));
    const Moved received = finish(sink);
    ASSERT_GT(received.rx, 0u);
    const json answer = ask(R"({"op":"read","client":"test"})");
    // Loopback traffic is not counted, so neither process has a row.
    EXPECT_FALSE(processIn(answer, sent.pid)) << answer.dump();
    EXPECT_FALSE(processIn(answer, received.pid)) << answer.dump();
}

TEST_F(TrafficdServiceTest, AllIsOnlyForRoot)
{
    START_SERVICE();
    // all is refused for a non-root caller with this exact error, while root may use it.
    const json refused = askAs(kNobody, R"({"op":"read","client":"test","all":true})");
    EXPECT_FALSE(refused.value("ok", true));
    EXPECT_EQ(refused.value("error", ""), "all is only for root");
    EXPECT_TRUE(ask(R"({"op":"read","client":"test","all":true})").value("ok", false));
}

TEST_F(TrafficdServiceTest, ProcessesBeyondTheBoundAreCountedAsOverflow)
{
    // With room for one process and two workloads moving traffic, at least one is counted as
    // overflow, both in status and in reads.
    START_SERVICE({QStringLiteral("--max-processes"), QStringLiteral("1")});
    exchange({QStringLiteral("udp-sink"), kFar, QStringLiteral("7003")},
             {QStringLiteral("udp-send"), kFar, QStringLiteral("7003"), QStringLiteral("10000"), QStringLiteral("1000")});
    const json status = ask(R"({"op":"status"})");
    EXPECT_GE(status.value("overflow", 0), 1) << status.dump();
    EXPECT_GE(ask(R"({"op":"read","client":"test"})").value("overflow", 0), 1);
}

TEST_F(TrafficdServiceTest, MegabyteWithoutNewlineIsCutOffAndOthersAreAnswered)
{
    START_SERVICE();
    const int flood = connectTo(m_socket);
    ASSERT_GE(flood, 0);
    ::fcntl(flood, F_SETFL, O_NONBLOCK);
    const std::string chunk(64 * 1024, 'x');
    std::size_t sent = 0;
    // Sends until the megabyte is out or the service answers.
    while (sent < (1u << 20)) {
        pollfd p {flood, POLLIN | POLLOUT, 0};
        ASSERT_GT(::poll(&p, 1, 10000), 0) << "the service neither reads nor answers";
        if (p.revents & (POLLIN | POLLHUP | POLLERR))
            break;
        // MSG_NOSIGNAL keeps a closed connection from raising SIGPIPE in the test.
        const ssize_t n = ::send(flood, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += std::size_t(n);
    }
    EXPECT_LT(sent, 1u << 20) << "the service kept reading a line past its limit";
    // While the flooding connection is cut off, a separate connection still gets answers.
    EXPECT_TRUE(ask(R"({"op":"status"})").value("ok", false));
    ::fcntl(flood, F_SETFL, 0);
    // Blocking again so the pending error line can be read whole.
    const json answer = json::parse(readLine(flood), nullptr, false);
    EXPECT_EQ(answer.value("error", ""), "request line too long");
    // Closed, with the rest of the megabyte unread.
    char c;
    // After the error the service closes the connection. The read sees end of stream, or a reset
    // because unread data was dropped.
    const ssize_t end = ::read(flood, &c, 1);
    EXPECT_TRUE(end == 0 || (end < 0 && errno == ECONNRESET)) << "the connection stays open";
    ::close(flood);
}

TEST_F(TrafficdServiceTest, HundredIdleConnectionsDoNotStopAnswers)
{
    START_SERVICE();
    std::vector<int> idle;
    // A hundred connections that never finish a request must not keep other connections from being
    // answered.
    for (int i = 0; i < 100; ++i) {
        const int fd = connectTo(m_socket);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    // One of them with half a request.
    ASSERT_EQ(::write(idle.front(), "{\"op\":", 6), 6);
    EXPECT_TRUE(ask(R"({"op":"status"})").value("ok", false));
    EXPECT_TRUE(ask(R"({"op":"read","client":"test"})").value("ok", false));
    // Closing them all at once must leave the service answering.
    for (const int fd : idle)
        ::close(fd);
    EXPECT_TRUE(ask(R"({"op":"status"})").value("ok", false));
}

TEST_F(TrafficdServiceTest, ManyRequestsOnOneConnectionAreAnsweredInOrder)
{
    START_SERVICE();
    const int fd = connectTo(m_socket);
    // Three requests in one write must be answered one line each, in order. The invalid line gets
    // its error and the connection carries on.
    const std::string requests = "{\"op\":\"status\"}\nnot json\n{\"op\":\"read\",\"client\":\"c\"}\n";
    ASSERT_EQ(::write(fd, requests.data(), requests.size()), ssize_t(requests.size()));
    EXPECT_EQ(json::parse(readLine(fd)).value("version", 0), 1);
    EXPECT_EQ(json::parse(readLine(fd)).value("error", ""), "invalid JSON");
    EXPECT_TRUE(json::parse(readLine(fd)).value("baseline", false));
    ::close(fd);
}

TEST_F(TrafficdServiceTest, SecondServiceOnTheSameSocketIsRefused)
{
    START_SERVICE();
    // A second instance on a socket that is already served exits with code 1 and must leave the
    // first one answering.
    QProcess second;
    second.start(QStringLiteral(BRIMLY_TRAFFICD_BINARY),
                 {QStringLiteral("--cgroup"), QString::fromStdString(m_cgroup), QStringLiteral("--socket"),
                  QString::fromStdString(m_socket)});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_NE(second.readAllStandardError().indexOf("socket path is in use"), -1);
    EXPECT_TRUE(ask(R"({"op":"status"})").value("ok", false));
}

TEST_F(TrafficdServiceTest, FailuresToStartAreExplained)
{
    struct Case {
        QStringList args;
        bool asNobody;
        int exitCode;
        const char *message;
    } cases[] = {
        {{QStringLiteral("--bogus")}, false, 2, "unknown option --bogus"},
        {{QStringLiteral("--max-sockets"), QStringLiteral("0")}, false, 2, "--max-sockets must be a number"},
        {{QStringLiteral("--cgroup"), m_dir.path()}, false, 1, "is not a directory of a cgroup v2 hierarchy"},
        {{QStringLiteral("--cgroup"), QString::fromStdString(m_cgroup)}, true, 1, "permission denied"},
    };
    for (const Case &c : cases) {
        QProcess p;
        if (c.asNobody) {
            // The group is dropped before the user, because after setuid the process could no
            // longer change its group. Exit code 99 marks a child that failed to drop privileges.
            p.setChildProcessModifier([] {
                if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                    ::_exit(99);
            });
        }
        p.start(QStringLiteral(BRIMLY_TRAFFICD_BINARY),
                c.args + QStringList {QStringLiteral("--socket"), QString::fromStdString(m_socket)});
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), c.exitCode) << c.message;
        const QByteArray error = p.readAllStandardError();
        EXPECT_NE(error.indexOf(c.message), -1) << error.toStdString();
    }
    // None of the failed starts may leave a socket file behind.
    EXPECT_NE(::access(m_socket.c_str(), F_OK), 0) << "a service that did not start left its socket";
}

} // namespace

/*
 * Integration tests for SockDiagTrafficSource inside a network sandbox. Forked client processes
 * named kClientName talk to Python servers run in the sandbox's far namespace. The tests check
 * that measure attributes each connection's bytes to the client's pid and name, leaves loopback
 * traffic out, and still counts connections that close between runs. They also check that measure
 * returns nothing on a stop request or with an unreadable process root. Clients are steered
 * through pipe pairs carrying one-byte messages, so every step on the test side happens at a known
 * point of the transfer. The last tests cover an overrun of the destroy-notification buffer and
 * the totals AppUsageStore keeps from a series of readings.
 */
#include "apps/AppUsageStore.h"
#include "platform/linux/JsonFileKeyValueStore.h"
#include "platform/linux/SockDiagTrafficSource.h"

#include "support/FakeClock.h"
#include "support/NetworkSandbox.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

using namespace brimly;
using namespace brimly::test;

namespace {

constexpr int kPort = 47311;
// The far server reads kSent bytes from each client and answers with kReceived, so these are the
// payload sizes expected on the measured connection.
constexpr std::size_t kSent = 300'000;
constexpr std::size_t kReceived = 200'000;
// Pushed through the client's own loopback pair, which must add nothing to its sample.
constexpr std::size_t kLoopbackBytes = 256 * 1024;
// Set as the child's name with PR_SET_NAME, which keeps at most 15 characters. These 13 fit whole,
// so comparing a sample's process name with this string is exact.
const char kClientName[] = "brimly-client";

// The far host reads what a client sends, answers with a fixed number of bytes and closes
// when the client does.
const char kServer[] = R"(
import socket, sys, threading
want, answer = int(sys.argv[1]), int(sys.argv[2])
s = socket.socket(socket.AF_INET6)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
s.bind(("::", int(sys.argv[3])))
s.listen(64)
print("ready", flush=True)
def serve(c):
    got = 0
    while got < want:
        b = c.recv(65536)
        if not b:
            break
        got += len(b)
    c.sendall(b"x" * answer)
    while c.recv(65536):
        pass
    c.close()
while True:
    c, _ = s.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)";

// Sends the requested number of zero bytes in 8192-byte pieces, shortening the last one: 300,000
// is 36 full pieces (294,912) plus 5,088. MSG_NOSIGNAL turns a send to a closed peer into an error
// instead of SIGPIPE, and any result of zero or less returns false.
bool sendAll(int fd, std::size_t bytes)
{
    char chunk[8192] = {};
    while (bytes > 0) {
        const ssize_t n = ::send(fd, chunk, std::min(bytes, sizeof chunk), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        bytes -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads exactly the requested count and never more, so no byte meant for a later read is consumed.
// A return of 0 means the peer closed early and counts as failure.
bool recvAll(int fd, std::size_t bytes)
{
    char chunk[8192];
    while (bytes > 0) {
        const ssize_t n = ::recv(fd, chunk, std::min(bytes, sizeof chunk), 0);
        if (n <= 0)
            return false;
        bytes -= static_cast<std::size_t>(n);
    }
    return true;
}

// A client process on our side. It connects to the far host and opens a loopback pair, then
// waits for "go": sends kSent bytes, reads kReceived, pushes kLoopbackBytes through the
// loopback pair, reports "d", and then either closes and exits or waits for a second "go".
struct Client {
    // control and status are the parent's ends of two pipes. A pid or descriptor of -1 means there
    // is nothing to release.
    pid_t pid = -1;
    int control = -1; // we write
    int status = -1;  // we read

    // Blocks until the child writes a byte. Returns 0 once the child has exited and the pipe's
    // write end is closed, so an ASSERT_EQ against 'c' or 'd' fails instead of hanging.
    char next() const
    {
        char c = 0;
        return ::read(status, &c, 1) == 1 ? c : 0;
    }
    void go() const { (void)::write(control, "g", 1); }
    // Kills and reaps the child so no zombie is left, then resets every field, so the destructor
    // after an explicit reap does nothing twice.
    void reap()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        pid = -1;
        for (int *fd : {&control, &status}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }
    ~Client() { reap(); }
};

// pid stays -1 when a pipe or the fork fails, which the callers' ASSERT_GT catches.
Client spawnClient(const sockaddr_storage &far, socklen_t farLen, bool exitAfterTransfer)
{
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_NAME, kClientName);
        // In the child every failure ends with _exit(1), which skips the exit handlers inherited
        // from the test process through fork. The parent then sees EOF from next().
        auto fail = [] { ::_exit(1); };
        const int fd = ::socket(far.ss_family, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&far), farLen) != 0)
            fail();
        // lo starts zeroed, so bind takes a free loopback port, and getsockname reads it back into
        // lo for the connect below.
        sockaddr_in lo {};
        lo.sin_family = AF_INET;
        lo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t loLen = sizeof lo;
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::bind(listener, reinterpret_cast<sockaddr *>(&lo), loLen) != 0 || ::listen(listener, 1) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr *>(&lo), &loLen) != 0)
            fail();
        const int out = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(out, reinterpret_cast<sockaddr *>(&lo), loLen) != 0)
            fail();
        // Both ends of this pair belong to the child, so their traffic is loopback traffic of the
        // very process that owns the far connection.
        const int in = ::accept(listener, nullptr, nullptr);
        char c;
        // "c" tells the parent that both connections exist. The child then waits for go, so the
        // source's baseline can be taken before any payload moves.
        if (::write(fromChild[1], "c", 1) != 1 || ::read(toChild[0], &c, 1) != 1)
            fail();
        if (!sendAll(fd, kSent) || !recvAll(fd, kReceived))
            fail();
        // Each 8192-byte piece is sent and read back before the next, so the pair's socket buffers
        // never fill; 256 KiB takes 32 rounds.
        for (std::size_t done = 0; done < kLoopbackBytes; done += 8192) {
            if (!sendAll(out, 8192) || !recvAll(in, 8192))
                fail();
        }
        if (::write(fromChild[1], "d", 1) != 1)
            fail();
        // When the connection must stay open, the child blocks on the control pipe until a byte
        // arrives or the pipe closes. In these tests reap kills it while it waits.
        if (!exitAfterTransfer)
            (void)::read(toChild[0], &c, 1);
        ::close(fd);
        ::_exit(0);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    return Client {pid, toChild[1], fromChild[0]};
}

class FarServer {
public:
    // Runs kServer in the far namespace through farCommand with kSent, kReceived and kPort as
    // arguments. Its AF_INET6 listener has IPV6_V6ONLY switched off, so one script serves IPv4 and
    // IPv6 clients. start succeeds only when the first line within 15 s is "ready", which the
    // script prints after listen, so clients may connect at once.
    bool start(const NetworkSandbox &box)
    {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            return false;
        const QStringList command = box.farCommand({python, QStringLiteral("-c"), QString::fromLatin1(kServer),
                                                    QString::number(kSent), QString::number(kReceived),
                                                    QString::number(kPort)});
        m_process.start(command.first(), command.mid(1));
        return m_process.waitForReadyRead(15000) && m_process.readLine().trimmed() == "ready";
    }
    // Kills the server and waits for it, so no server process outlives the test.
    ~FarServer()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};

// sockaddr_storage fits either family. A colon in the text selects IPv6, and the returned length
// matches the family, so connect reads the right structure.
std::pair<sockaddr_storage, socklen_t> address(const char *text)
{
    sockaddr_storage storage {};
    if (std::strchr(text, ':')) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(kPort);
        ::inet_pton(AF_INET6, text, &a->sin6_addr);
        return {storage, sizeof(sockaddr_in6)};
    }
    auto *a = reinterpret_cast<sockaddr_in *>(&storage);
    a->sin_family = AF_INET;
    a->sin_port = htons(kPort);
    ::inet_pton(AF_INET, text, &a->sin_addr);
    return {storage, sizeof(sockaddr_in)};
}

// Counts the non-local TCP sockets a fresh SockDiagReader reports, or returns -1 when the dump
// fails. The wait loops stop on -1 as well as on 0.
int nonLocalSockets()
{
    SockDiagReader reader;
    const auto sockets = reader.dump();
    return sockets ? static_cast<int>(std::count_if(sockets->begin(), sockets->end(),
                                                    [](const TcpSocketCounters &s) { return !s.local; }))
                   : -1;
}

// Only the sample carrying the client's pid is checked; other samples in the list are ignored.
void expectAttributed(const QList<ProcessNetworkSample> &samples, pid_t pid)
{
    const auto it = std::find_if(samples.begin(), samples.end(), [&](const auto &s) { return s.pid == pid; });
    ASSERT_NE(it, samples.end()) << "no sample for the client";
    EXPECT_EQ(it->processName, QLatin1String(kClientName));
    // Payload only, and nothing of the loopback pair: within 1% of what went over the veth.
    EXPECT_NEAR(static_cast<double>(it->uploadBytes), kSent, kSent * 0.01);
    EXPECT_NEAR(static_cast<double>(it->downloadBytes), kReceived, kReceived * 0.01);
}

struct TrafficCase {
    const char *name;
    const char *farAddress;
    bool closesBetweenReadings;
};

// Lets gtest print a parameter by its name in failure messages.
void PrintTo(const TrafficCase &c, std::ostream *os)
{
    *os << c.name;
}

class SockDiagTraffic : public testing::TestWithParam<TrafficCase> {};

TEST_P(SockDiagTraffic, AttributesBytesToTheClientProcessAndLeavesLoopbackOut)
{
    BRIMLY_REQUIRE_NETWORK_SANDBOX(box);
    const TrafficCase c = GetParam();
    if (std::strchr(c.farAddress, ':')) {
        // The IPv6 cases need addresses on both veth ends. nodad makes them usable at once instead
        // of after duplicate address detection.
        const bool v6 = runCommand({QStringLiteral("ip"), QStringLiteral("-6"), QStringLiteral("addr"), QStringLiteral("add"),
                                    QStringLiteral("fd00:213::1/64"), QStringLiteral("dev"), QStringLiteral("veth0"),
                                    QStringLiteral("nodad")})
            && runCommand({QStringLiteral("ip"), QStringLiteral("-n"), box->farNamespace(), QStringLiteral("-6"),
                           QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("fd00:213::2/64"),
                           QStringLiteral("dev"), QStringLiteral("veth1"), QStringLiteral("nodad")});
        if (!v6)
            GTEST_SKIP() << "IPv6 addresses cannot be added in the sandbox";
    }
    FarServer server;
    ASSERT_TRUE(server.start(*box)) << "far-side server did not start";

    const auto [far, farLen] = address(c.farAddress);
    Client client = spawnClient(far, farLen, c.closesBetweenReadings);
    ASSERT_GT(client.pid, 0);
    // "c" arrives only after the far connection and the loopback pair exist, so both are already
    // open when the source takes its baseline.
    ASSERT_EQ(client.next(), 'c');

    SockDiagTrafficSource source;
    EXPECT_TRUE(source.measure({}).samples.isEmpty()); // the first run only takes the baseline
    client.go();
    ASSERT_EQ(client.next(), 'd');
    // In the closing cases the child has already exited after "d". It is reaped here and pid is
    // set to -1, so the later reap neither kills nor waits on that pid.
    if (c.closesBetweenReadings) {
        ASSERT_EQ(::waitpid(client.pid, nullptr, 0), client.pid);
        client.pid = -1;
        // Let the connection finish closing, so only its destroy notification tells.
        QDeadlineTimer cap(10000);
        while (nonLocalSockets() > 0 && !cap.hasExpired())
            QThread::msleep(10);
    }
    const ProcessTrafficReading reading = source.measure({});
    EXPECT_GT(reading.seconds, 0);
    QList<ProcessNetworkSample> samples = reading.samples;
    // A notification the kernel has not sent yet is taken by a later run.
    QDeadlineTimer grace(10000);
    // The source is run again until it tracks no socket or 10 s pass, and every sample it returns
    // is added, so the closed connection's bytes count whichever run takes them.
    while (c.closesBetweenReadings && source.trackedSockets() > 0 && !grace.hasExpired()) {
        QThread::msleep(20);
        samples += source.measure({}).samples;
    }
    // The pid is copied first because reap resets client.pid to -1.
    const pid_t pid = client.pid;
    client.reap();
    if (c.closesBetweenReadings) {
        // Exactly one sample across all runs: the closed connection is reported once with its
        // whole payload, neither split nor repeated. Only its name and byte counts are checked.
        ASSERT_EQ(samples.size(), 1);
        EXPECT_EQ(samples[0].processName, QLatin1String(kClientName));
        EXPECT_NEAR(static_cast<double>(samples[0].uploadBytes), kSent, kSent * 0.01);
        EXPECT_NEAR(static_cast<double>(samples[0].downloadBytes), kReceived, kReceived * 0.01);
    } else {
        expectAttributed(samples, pid);
    }
}

// Each address family runs twice, with the connection left open or closed between the two
// readings, and the lambda names every instance after its case.
INSTANTIATE_TEST_SUITE_P(Cases, SockDiagTraffic,
                         testing::Values(TrafficCase {"ipv4_open", "10.213.0.2", false},
                                         TrafficCase {"ipv4_closed", "10.213.0.2", true},
                                         TrafficCase {"ipv6_open", "fd00:213::2", false},
                                         TrafficCase {"ipv6_closed", "fd00:213::2", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// With no transfer between the two readings, the open connection still appears as a zero-byte
// sample for the client's pid, and it is the only sample in the list.
TEST(SockDiagTrafficSource, IdleConnectionIsListedWithZeroBytes)
{
    BRIMLY_REQUIRE_NETWORK_SANDBOX(box);
    FarServer server;
    ASSERT_TRUE(server.start(*box)) << "far-side server did not start";
    const auto [far, farLen] = address("10.213.0.2");
    Client client = spawnClient(far, farLen, false);
    ASSERT_EQ(client.next(), 'c');

    SockDiagTrafficSource source;
    EXPECT_TRUE(source.measure({}).samples.isEmpty());
    const QList<ProcessNetworkSample> samples = source.measure({}).samples;
    const pid_t pid = client.pid;
    EXPECT_EQ(samples, (QList<ProcessNetworkSample> {{QLatin1String(kClientName), pid, 0, 0}}));
}

// Needs no sandbox. With the stop already requested, measure returns no samples and leaves no
// socket tracked.
TEST(SockDiagTrafficSource, StopRequestEndsARunWithNothing)
{
    SockDiagTrafficSource source;
    std::stop_source stop;
    stop.request_stop();
    EXPECT_TRUE(source.measure(stop.get_token()).samples.isEmpty());
    EXPECT_EQ(source.trackedSockets(), 0u);
}

TEST(SockDiagTrafficSource, UnreadableProcRootAttributesNothing)
{
    BRIMLY_REQUIRE_NETWORK_SANDBOX(box);
    FarServer server;
    ASSERT_TRUE(server.start(*box));
    const auto [far, farLen] = address("10.213.0.2");
    Client client = spawnClient(far, farLen, false);
    ASSERT_EQ(client.next(), 'c');
    // The process root does not exist, so no socket can be tied to a pid, and nothing is reported
    // before or after the transfer.
    SockDiagTrafficSource source(QStringLiteral("/nonexistent-proc"), std::chrono::milliseconds(10));
    EXPECT_TRUE(source.measure({}).samples.isEmpty());
    client.go();
    ASSERT_EQ(client.next(), 'd');
    EXPECT_TRUE(source.measure({}).samples.isEmpty());
}

// The far host echoes every byte back on as many connections as the client opens.
const char kEchoServer[] = R"(
import socket, sys, threading
s = socket.socket(socket.AF_INET)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("0.0.0.0", int(sys.argv[1])))
s.listen(64)
print("ready", flush=True)
def serve(c):
    while True:
        b = c.recv(65536)
        if not b:
            break
        c.sendall(b)
    c.close()
while True:
    c, _ = s.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)";

// A client process that opens, uses and closes connections to the echo server on command.
class EchoClient {
public:
    enum Op : char { Open = 'o', Transfer = 't', Close = 'c', Exit = 'x' };
    // A Command goes through the pipe as raw bytes. After fork the child shares the struct's
    // layout, so it reads back exactly what was written.
    struct Command {
        Op op;
        int connection;
        std::size_t bytes;
    };

    // The child closes the parent's pipe ends and never returns from run. When a pipe cannot be
    // made, pid() stays -1.
    EchoClient(const sockaddr_in &far)
    {
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_NAME, kClientName);
            ::close(toChild[1]);
            ::close(fromChild[0]);
            run(far, toChild[0], fromChild[1]);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        m_control = toChild[1];
        m_status = fromChild[0];
    }
    ~EchoClient()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_control);
        ::close(m_status);
    }
    pid_t pid() const { return m_pid; }

    // Runs one command and waits until the client has done it.
    bool operator()(Command command)
    {
        char done = 0;
        // Only a reply of 'k' counts as success; 'f', or EOF from a dead child, gives false.
        return ::write(m_control, &command, sizeof command) == sizeof command && ::read(m_status, &done, 1) == 1
            && done == 'k';
    }
    bool exitAndWait()
    {
        // The child answers Exit with 'k' before exiting, so the command gets its reply and
        // waitpid then reaps the child. Setting m_pid to -1 keeps the destructor from killing
        // again.
        const bool told = (*this)({Exit, 0, 0});
        const bool reaped = ::waitpid(m_pid, nullptr, 0) == m_pid;
        m_pid = -1;
        return told && reaped;
    }

private:
    [[noreturn]] static void run(const sockaddr_in &far, int control, int status)
    {
        // Holds connection slots 0 to 7; at() throws for any other index.
        std::vector<int> connections(8, -1);
        Command command;
        // The loop ends when the parent closes the control pipe or a read comes up short, and the
        // child then exits with status 1.
        while (::read(control, &command, sizeof command) == sizeof command) {
            int &fd = connections.at(static_cast<std::size_t>(command.connection));
            bool ok = true;
            switch (command.op) {
            case Open:
                fd = ::socket(AF_INET, SOCK_STREAM, 0);
                ok = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&far), sizeof far) == 0;
                break;
            case Transfer:
                // In steps the echo can always keep up with, so neither side blocks the other.
                for (std::size_t done = 0; ok && done < command.bytes; done += 16384) {
                    // The last step is shorter: 250,000 bytes are 15 steps of 16,384 (245,760) and
                    // one of 4,240.
                    const std::size_t step = std::min<std::size_t>(16384, command.bytes - done);
                    ok = sendAll(fd, step) && recvAll(fd, step);
                }
                break;
            case Close:
                ok = ::close(fd) == 0;
                fd = -1;
                break;
            case Exit:
                (void)::write(status, "k", 1);
                ::_exit(0); // the open connections close with the process
            }
            // Every command other than Exit gets one reply byte, 'k' or 'f'. If the reply cannot
            // be written, the loop ends.
            if (::write(status, ok ? "k" : "f", 1) != 1)
                break;
        }
        ::_exit(1);
    }

    pid_t m_pid = -1;
    int m_control = -1;
    int m_status = -1;
};

// Opens and closes loopback connections: each one a destroy notification nobody wants.
void churnLoopback(int connections)
{
    // lo starts zeroed, so bind takes a free loopback port, and getsockname reads it back for the
    // connects.
    sockaddr_in lo {};
    lo.sin_family = AF_INET;
    lo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t loLen = sizeof lo;
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&lo), loLen), 0);
    ASSERT_EQ(::listen(listener, 64), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&lo), &loLen), 0);
    for (int i = 0; i < connections; ++i) {
        const int out = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(::connect(out, reinterpret_cast<sockaddr *>(&lo), loLen), 0);
        const int in = ::accept(listener, nullptr, nullptr);
        ::close(out);
        ::close(in);
    }
    ::close(listener);
}

// Global because a Qt message handler is a plain function pointer and cannot carry state. Only
// warnings are kept.
QStringList g_warnings;

void recordWarning(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        g_warnings.append(message);
}

// The buffer is shrunk before the first run, which takes the baseline. Each round churns 300
// loopback connections. The test expects exactly one warning mentioning "overran" across both
// rounds, plus a reading with positive seconds each time, so a second overrun is not logged again
// and runs go on.
TEST(SockDiagTrafficSource, NotificationOverrunIsLoggedOnceAndRunsGoOn)
{
    BRIMLY_REQUIRE_NETWORK_SANDBOX(box);
    SockDiagTrafficSource source;
    ASSERT_TRUE(source.reader().subscribeDestroyed(1)); // the smallest buffer the kernel allows
    source.measure({});
    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordWarning);
    for (int round = 0; round < 2; ++round) {
        churnLoopback(300);
        QThread::msleep(100); // notifications are sent from a kernel work queue
        const ProcessTrafficReading reading = source.measure({});
        EXPECT_GT(reading.seconds, 0) << "round " << round;
    }
    // The previous handler is restored before asserting, so later output goes through it again.
    qInstallMessageHandler(previous);
    EXPECT_EQ(g_warnings.filter(QStringLiteral("overran")).size(), 1) << qPrintable(g_warnings.join(u'\n'));
}

// Reports no running applications, URLs or icons. The name the test expects in the store is
// therefore the process name itself.
class FakeWorkspace final : public Workspace {
public:
    QList<RunningApplication> runningApplications(const QList<std::int32_t> &) override { return {}; }
    QString urlForApplication(const QString &) override { return {}; }
    QString iconForFile(const QString &) override { return {}; }
};

// The echo server returns every byte, so each transfer moves the same count each way, and both
// stored download and upload are compared with moved.
TEST(SockDiagTrafficSource, StoredTotalsCountConnectionsThatCloseBetweenRuns)
{
    BRIMLY_REQUIRE_NETWORK_SANDBOX(box);
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    ASSERT_FALSE(python.isEmpty());
    const QStringList command =
        box->farCommand({python, QStringLiteral("-c"), QString::fromLatin1(kEchoServer), QString::number(kPort)});
    QProcess server;
    server.start(command.first(), command.mid(1));
    ASSERT_TRUE(server.waitForReadyRead(15000) && server.readLine().trimmed() == "ready");

    sockaddr_in far {};
    far.sin_family = AF_INET;
    far.sin_port = htons(kPort);
    ::inet_pton(AF_INET, "10.213.0.2", &far.sin_addr);
    EchoClient client(far);
    ASSERT_GT(client.pid(), 0);

    test::TempHome home;
    // The clock is set to one local time and never advanced in this test.
    test::FakeClock clock {test::localTime(2024, 3, 7, 12)};
    TestDatabase database {home.file(QStringLiteral("usage.sqlite3"))};
    JsonFileKeyValueStore defaults {home.file(QStringLiteral("settings.json"))};
    FakeWorkspace workspace;
    AppIconResolver resolver {workspace};
    auto source = std::make_shared<SockDiagTrafficSource>();
    AppUsageStore store {database, defaults, clock, source, resolver, 20, 90, 30};
    // Only non-empty readings are handed to the store, each with an empty list of resolved apps.
    auto run = [&] {
        const ProcessTrafficReading reading = source->measure({});
        if (!reading.samples.isEmpty())
            store.handleSnapshot({reading.samples, reading.seconds, {}});
    };

    using E = EchoClient;
    // Connection 0 is open, and busy, before the first run: only what follows it counts.
    ASSERT_TRUE(client({E::Open, 0, 0}));
    ASSERT_TRUE(client({E::Transfer, 0, 500'000}));
    run();
    std::size_t moved = 0; // each way: the echo returns every byte
    auto transfer = [&](int connection, std::size_t bytes) {
        moved += bytes;
        return client({E::Transfer, connection, bytes});
    };

    ASSERT_TRUE(transfer(0, 400'000));
    ASSERT_TRUE(client({E::Open, 1, 0}));
    ASSERT_TRUE(transfer(1, 300'000));
    run();
    // Connection 1 carries more and closes before the next run; 2 opens and stays.
    ASSERT_TRUE(transfer(1, 200'000));
    // Connection 1 moved its last 200,000 bytes after the previous run and is closed before the
    // next. The totals include them only if the closed connection is still accounted.
    ASSERT_TRUE(client({E::Close, 1, 0}));
    ASSERT_TRUE(client({E::Open, 2, 0}));
    ASSERT_TRUE(transfer(2, 250'000));
    run();
    ASSERT_TRUE(transfer(0, 100'000));
    ASSERT_TRUE(transfer(2, 100'000));
    run();
    // The process exits: its remaining connections close with it and it is still credited.
    ASSERT_TRUE(transfer(2, 150'000));
    ASSERT_TRUE(client.exitAndWait());
    // One 10 s cap covers both the wait for the sockets to close and the runs that follow.
    QDeadlineTimer cap(10000);
    while (nonLocalSockets() > 0 && !cap.hasExpired())
        QThread::msleep(10);
    // Runs until the closed connections' notifications have all been taken, as later runs would.
    run();
    while (source->trackedSockets() > 0 && !cap.hasExpired()) {
        QThread::msleep(20);
        run();
    }
    store.flush();

    const QList<AppUsageTotal> stored = store.topAppsToday(10);
    // One app only: every connection, including those that closed with the process, is credited to
    // the same client.
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].appName, QLatin1String(kClientName));
    // moved is 400,000 + 300,000 + 200,000 + 250,000 + 100,000 + 100,000 + 150,000 = 1,500,000, so
    // each total must lie between 1,425,000 and 1,515,000. Counting the 500,000 moved before the
    // first run would push it far past the upper bound.
    EXPECT_GE(static_cast<double>(stored[0].download), moved * 0.95);
    EXPECT_GE(static_cast<double>(stored[0].upload), moved * 0.95);
    // Nothing of the traffic before the first run, nothing twice.
    EXPECT_LE(static_cast<double>(stored[0].download), moved * 1.01);
    EXPECT_LE(static_cast<double>(stored[0].upload), moved * 1.01);
    // After the final runs the source holds no socket of the exited process.
    EXPECT_EQ(source->trackedSockets(), 0u);
    server.kill();
    server.waitForFinished();
}

} // namespace

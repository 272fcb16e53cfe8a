// CPU cost of the Linux process-traffic source with 2,000 open TCP sockets across 200
// processes, inside a network namespace (loopback sockets are not measured, so the
// connections go over a veth pair to a server in a second namespace). One per-app run is
// one reading (BM_SourceRunWarm) plus the application look-up of the processes with
// traffic (BM_ResolveSnapshotApps), both on the monitor's worker thread.
#include "apps/AppIconResolver.h"
#include "platform/linux/SockDiagTrafficSource.h"
#include "platform/linux/XdgWorkspace.h"

#include "support/NetworkSandbox.h"

#include <QProcess>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

using namespace brimly;

namespace {

constexpr int kProcesses = 200;
constexpr int kSocketsPerProcess = 10;
constexpr int kPort = 47411;

const char kServer[] = R"(
import asyncio, resource, sys
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 16384), hard))
async def drain(reader, writer):
    writer.write(b"y" * 500)
    while await reader.read(65536):
        pass
    writer.close()
async def main():
    server = await asyncio.start_server(drain, "10.213.0.2", int(sys.argv[1]), backlog=4096)
    print("ready", flush=True)
    await server.serve_forever()
asyncio.run(main())
)";

std::vector<pid_t> g_children;

// Each child opens its connections, sends a little so the counters are not zero, reports
// and waits to be killed.
bool spawnClients()
{
    int ready[2];
    if (::pipe(ready) != 0)
        return false;
    sockaddr_in far {};
    far.sin_family = AF_INET;
    far.sin_port = htons(kPort);
    ::inet_pton(AF_INET, "10.213.0.2", &far.sin_addr);
    for (int i = 0; i < kProcesses; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            char payload[1000] = {};
            for (int s = 0; s < kSocketsPerProcess; ++s) {
                const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&far), sizeof far) != 0
                    || ::send(fd, payload, sizeof payload, MSG_NOSIGNAL) != sizeof payload)
                    ::_exit(1);
            }
            (void)::write(ready[1], "r", 1);
            for (;;)
                ::pause();
        }
        if (pid < 0)
            return false;
        g_children.push_back(pid);
    }
    ::close(ready[1]);
    char c;
    int count = 0;
    while (count < kProcesses && ::read(ready[0], &c, 1) == 1)
        ++count;
    ::close(ready[0]);
    return count == kProcesses;
}

void killClients()
{
    for (const pid_t pid : g_children)
        ::kill(pid, SIGKILL);
    for (const pid_t pid : g_children)
        ::waitpid(pid, nullptr, 0);
    g_children.clear();
}

std::vector<std::uint32_t> currentInodes()
{
    SockDiagReader reader;
    std::vector<std::uint32_t> inodes;
    for (const TcpSocketCounters &s : reader.dump().value_or(std::vector<TcpSocketCounters> {})) {
        if (!s.local && s.inode != 0)
            inodes.push_back(s.inode);
    }
    return inodes;
}

const auto kNoDeadline = std::chrono::steady_clock::time_point::max();

void BM_NetlinkReading(benchmark::State &state)
{
    SockDiagReader reader;
    std::size_t sockets = 0;
    for (auto _ : state)
        sockets = reader.dump().value_or(std::vector<TcpSocketCounters> {}).size();
    state.counters["sockets"] = static_cast<double>(sockets);
}
BENCHMARK(BM_NetlinkReading)->Unit(benchmark::kMicrosecond);

void BM_ProcMappingCold(benchmark::State &state)
{
    const auto inodes = currentInodes();
    std::size_t found = 0;
    for (auto _ : state) {
        ProcSocketOwners owners;
        owners.resolve(inodes, {}, kNoDeadline);
        found = owners.size();
    }
    state.counters["inodes"] = static_cast<double>(found);
}
BENCHMARK(BM_ProcMappingCold)->Unit(benchmark::kMicrosecond);

void BM_ProcMappingWarm(benchmark::State &state)
{
    const auto inodes = currentInodes();
    ProcSocketOwners owners;
    owners.resolve(inodes, {}, kNoDeadline);
    std::size_t attributed = 0;
    for (auto _ : state) {
        owners.resolve(inodes, {}, kNoDeadline);
        attributed = 0;
        for (const std::uint32_t inode : inodes)
            attributed += owners.owner(inode) != nullptr;
    }
    state.counters["attributed"] = static_cast<double>(attributed);
    state.counters["scans"] = owners.scans();
}
BENCHMARK(BM_ProcMappingWarm)->Unit(benchmark::kMicrosecond);

// A run with one socket not seen before, opened by a process that already has connections:
// at worst the one that found a socket longest ago (argument 0), usually one that opened
// sockets lately (argument 1).
void BM_ProcMappingOneNewSocket(benchmark::State &state)
{
    auto inodes = currentInodes();
    ProcSocketOwners probe;
    probe.resolve(inodes, {}, kNoDeadline);
    const std::uint32_t newest = inodes.back();
    inodes.pop_back();
    const SocketOwner *owner = probe.owner(newest);
    std::vector<std::uint32_t> siblings, rest;
    for (const std::uint32_t inode : inodes) {
        const SocketOwner *other = probe.owner(inode);
        (owner && other && other->pid == owner->pid ? siblings : rest).push_back(inode);
    }
    ProcSocketOwners known;
    const bool recent = state.range(0) == 1;
    known.resolve(recent ? rest : siblings, {}, kNoDeadline);
    known.resolve(recent ? siblings : rest, {}, kNoDeadline);
    std::uint64_t read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ProcSocketOwners owners = known;
        state.ResumeTiming();
        owners.resolve({newest}, {}, kNoDeadline);
        read = owners.processesRead() - known.processesRead();
    }
    state.counters["processesRead"] = static_cast<double>(read);
}
BENCHMARK(BM_ProcMappingOneNewSocket)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The first run of a source: the reading, the subscription and the owner scan of every
// socket.
void BM_SourceRunCold(benchmark::State &state)
{
    for (auto _ : state) {
        SockDiagTrafficSource source;
        benchmark::DoNotOptimize(source.measure({}));
    }
}
BENCHMARK(BM_SourceRunCold)->Unit(benchmark::kMicrosecond);

// Every later run: one reading, the growth per socket, the drained destroy notifications.
void BM_SourceRunWarm(benchmark::State &state)
{
    SockDiagTrafficSource source;
    source.measure({});
    qsizetype processes = 0;
    for (auto _ : state)
        processes = source.measure({}).samples.size();
    state.counters["processes"] = static_cast<double>(processes);
    state.counters["sockets"] = static_cast<double>(source.trackedSockets());
}
BENCHMARK(BM_SourceRunWarm)->Unit(benchmark::kMicrosecond);

// The applications of a snapshot in which every one of the 200 processes had traffic.
void BM_ResolveSnapshotApps(benchmark::State &state)
{
    QList<ProcessNetworkSample> samples;
    for (const pid_t pid : g_children)
        samples.append({QStringLiteral("client"), pid, 1000, 1000});
    XdgWorkspace workspace;
    AppIconResolver resolver(workspace);
    resolver.resolveAll(samples);
    for (auto _ : state)
        benchmark::DoNotOptimize(resolver.resolveAll(samples));
    state.counters["processes"] = static_cast<double>(samples.size());
}
BENCHMARK(BM_ResolveSnapshotApps)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    QString whyNot;
    auto box = test::NetworkSandbox::create(&whyNot);
    if (!box) {
        std::fprintf(stderr, "network namespace unavailable: %s\n", qPrintable(whyNot));
        return 0;
    }
    QProcess server;
    const QStringList command = box->farCommand(
        {QStandardPaths::findExecutable(QStringLiteral("python3")), QStringLiteral("-c"),
         QString::fromLatin1(kServer), QString::number(kPort)});
    server.start(command.first(), command.mid(1));
    if (!server.waitForReadyRead(15000)) {
        std::fprintf(stderr, "far-side server did not start\n");
        return 1;
    }
    const bool ready = spawnClients();
    if (ready)
        benchmark::RunSpecifiedBenchmarks();
    else
        std::fprintf(stderr, "could not open the client connections\n");
    killClients();
    server.kill();
    server.waitForFinished();
    benchmark::Shutdown();
    return ready ? 0 : 1;
}

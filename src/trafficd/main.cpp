// brimly-trafficd: counts each process's network traffic in the kernel and tells each user
// about their own processes on a Unix socket.
#include "trafficd/CgroupHierarchy.h"
#include "trafficd/KernelCounters.h"
#include "trafficd/ProcessInspector.h"
#include "trafficd/ProcessTable.h"
#include "trafficd/Request.h"
#include "trafficd/SocketServer.h"
#include "trafficd/TrafficService.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#ifndef BRIMLY_VERSION
#define BRIMLY_VERSION "0"
#endif

namespace {

using namespace brimly::trafficd;

constexpr const char *kDefaultSocket = "/run/brimly/trafficd.sock";
constexpr std::uint32_t kDefaultMaxProcesses = 16384;
constexpr std::uint32_t kDefaultMaxSockets = 65536;
// The longest gap between two collect passes; the loop below can run one sooner.
constexpr auto kCollectEvery = std::chrono::seconds(60);

void printHelp()
{
    std::printf(
        "Usage: brimly-trafficd [OPTION]...\n"
        "Counts the bytes every process sends and receives, in the kernel (eBPF programs on the\n"
        "cgroup v2 hierarchy), and answers each user about their own processes on a Unix socket.\n"
        "Loopback traffic is not counted. Needs root, or CAP_BPF, CAP_PERFMON, CAP_NET_ADMIN and\n"
        "CAP_SYS_RESOURCE; the programs are removed when the service exits.\n"
        "\n"
        "Options:\n"
        "  --socket PATH          answer on this socket (default %s)\n"
        "  --cgroup PATH          count only processes in this cgroup v2 directory and below\n"
        "                         (default: the whole hierarchy, /sys/fs/cgroup or\n"
        "                         /sys/fs/cgroup/unified)\n"
        "  --max-processes N      processes tracked at once (default %u); more are counted as\n"
        "                         overflow\n"
        "  --max-sockets N        open sockets tracked at once (default %u); more are counted\n"
        "                         as overflow\n"
        "  -h, --help             show this help and exit\n"
        "  --version              show the version and exit\n"
        "\n"
        "Requests are one JSON object a line: {\"op\":\"status\"} or\n"
        "{\"op\":\"read\",\"client\":\"NAME\"}; each read answers the growth since that user's\n"
        "previous read with the same client name.\n",
        kDefaultSocket, unsigned(kDefaultMaxProcesses), unsigned(kDefaultMaxSockets));
}

// Exit status 2 for bad command lines, against 1 for failures while starting.
int usageError(const std::string &message)
{
    std::fprintf(stderr, "brimly-trafficd: %s\nTry 'brimly-trafficd --help'.\n", message.c_str());
    return 2;
}

int failure(const std::string &message)
{
    std::fprintf(stderr, "brimly-trafficd: %s\n", message.c_str());
    return 1;
}

// Tells systemd the socket answers, when it started the service with Type=notify.
void notifyReady()
{
    // Only an absolute path or an abstract name, written with a leading @, is used; anything else,
    // and any failure below, is ignored, since the notice is best effort.
    const char *path = std::getenv("NOTIFY_SOCKET");
    if (!path || (path[0] != '/' && path[0] != '@'))
        return;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(path);
    if (length >= sizeof(address.sun_path))
        return;
    std::memcpy(address.sun_path, path, length);
    // An abstract address starts with a NUL byte, and the length passed to sendto counts only the
    // name's bytes, so no trailing NUL becomes part of the name.
    if (address.sun_path[0] == '@')
        address.sun_path[0] = '\0';
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    // sizeof counts the string's NUL, which the length below leaves out.
    const char ready[] = "READY=1";
    ::sendto(fd, ready, sizeof(ready) - 1, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&address),
             socklen_t(offsetof(sockaddr_un, sun_path) + length));
    ::close(fd);
}

// Whole seconds of the steady clock, the monotonic seconds TrafficService::Clock expects.
std::uint64_t steadySeconds()
{
    return std::uint64_t(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

} // namespace

int main(int argc, char **argv)
{
    std::string socketPath = kDefaultSocket;
    std::string cgroupPath;
    std::uint32_t maxProcesses = kDefaultMaxProcesses;
    std::uint32_t maxSockets = kDefaultMaxSockets;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as this option's value and advances i past it, so the loop does
        // not read it again as an option.
        auto value = [&](std::string *out) {
            if (i + 1 >= argc)
                return false;
            *out = argv[++i];
            return true;
        };
        if (arg == "-h" || arg == "--help") {
            printHelp();
            return 0;
        } else if (arg == "--version") {
            std::printf("brimly-trafficd %s\n", BRIMLY_VERSION);
            return 0;
        } else if (arg == "--socket") {
            if (!value(&socketPath) || socketPath.empty())
                return usageError("--socket needs a path");
        } else if (arg == "--cgroup") {
            if (!value(&cgroupPath) || cgroupPath.empty())
                return usageError("--cgroup needs a path");
        } else if (arg == "--max-processes" || arg == "--max-sockets") {
            std::string number;
            if (!value(&number))
                return usageError(arg + " needs a number");
            char *end = nullptr;
            const unsigned long n = std::strtoul(number.c_str(), &end, 10);
            // The end check rejects trailing text; a negative number wraps to a huge value under
            // strtoul and fails the upper bound, and "0" fails the lower one.
            if (number.empty() || *end != '\0' || n < 1 || n > 1u << 20)
                return usageError(arg + " must be a number from 1 to 1048576");
            (arg == "--max-sockets" ? maxSockets : maxProcesses) = std::uint32_t(n);
        } else {
            return usageError("unknown option " + arg);
        }
    }

    // Looked up even when --cgroup is given, since the hierarchy below is rooted at the mount when
    // there is one.
    const auto mount = CgroupHierarchy::findMount();
    if (cgroupPath.empty()) {
        if (!mount)
            return failure("no cgroup v2 hierarchy is mounted (looked at /sys/fs/cgroup and /sys/fs/cgroup/unified)");
        cgroupPath = *mount;
    } else if (!CgroupHierarchy::isCgroup2(cgroupPath)) {
        return failure(cgroupPath + " is not a directory of a cgroup v2 hierarchy");
    }

    // SIGTERM and SIGINT arrive through a descriptor, between two turns of the loop.
    sigset_t signals;
    // Blocked before the kernel programs are attached, so a SIGTERM that arrives during startup
    // waits in signalFd and ends the loop on its first turn.
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    ::signal(SIGPIPE, SIG_IGN);

    std::string error;
    auto counters = KernelCounters::attach(cgroupPath, maxProcesses, maxSockets, &error);
    if (!counters)
        return failure(error);

    // Only the default socket's directory is created; an error here is left for listen to run
    // into.
    if (socketPath == kDefaultSocket) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(socketPath).parent_path(), ec);
    }

    CgroupHierarchy hierarchy(mount.value_or(cgroupPath));
    ProcessInspector inspector;
    ProcessTable table(inspector, &hierarchy);
    TrafficService service(*counters, table, steadySeconds);
    // Owner events since the last collect pass; the callback runs from counters->consume() on this
    // thread.
    std::size_t newOwners = 0;
    counters->setOwnerCallback([&](const OwnerSample &owner) {
        service.onNewOwner(owner);
        ++newOwners;
    });

    auto server = SocketServer::listen(
        socketPath,
        [&](const Peer &peer, std::string_view line) {
            // A string alternative holds a parse error message, which is answered as an error line
            // instead of a request.
            const auto request = parseRequest(line);
            if (const auto *message = std::get_if<std::string>(&request))
                return TrafficService::errorAnswer(*message);
            return service.answer(std::get<Request>(request), peer.uid);
        },
        [] { return TrafficService::errorAnswer("request line too long"); }, SocketServer::Limits {}, &error);
    if (!server)
        return failure(error);

    std::fprintf(stderr, "brimly-trafficd: counting traffic in %s, answering on %s\n", cgroupPath.c_str(),
                 socketPath.c_str());
    // Sent only after listen succeeded, so callers told the service is ready can connect.
    notifyReady();

    auto nextCollect = std::chrono::steady_clock::now() + kCollectEvery;
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        // Fixed slots: 0 is the signal descriptor, 1 the kernel event descriptor, and addPollFds
        // is relied on to put the listening socket at 2, ahead of the connections.
        fds.push_back({signalFd, POLLIN, 0});
        fds.push_back({counters->eventFd(), POLLIN, 0});
        server->addPollFds(fds);
        const auto untilCollect = std::chrono::duration_cast<std::chrono::milliseconds>(
            nextCollect - std::chrono::steady_clock::now());
        // duration_cast truncates, so 999.6 ms left becomes 999, and the +1 makes it 1000; poll
        // then wakes at or after nextCollect rather than just before it. An overdue collect clamps
        // to 0.
        int timeout = int(std::max<long long>(0, untilCollect.count() + 1));
        if (const int idle = server->nextTimeout(); idle >= 0)
            timeout = std::min(timeout, idle);
        // The vector is rebuilt each turn with revents at 0, so a poll interrupted by a signal
        // gives a turn in which nothing is handled.
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            return failure(std::string("poll: ") + std::strerror(errno));
        // Leaving the loop returns from main, so the server and counters are destroyed on the way
        // out.
        if (fds[0].revents & POLLIN)
            break;
        if (fds[1].revents & POLLIN)
            counters->consume();
        // Connections before the listening socket: a descriptor closed and reused by an accept in
        // this turn must not receive the old connection's events.
        for (std::size_t i = 3; i < fds.size(); ++i)
            server->handle(fds[i]);
        server->handle(fds[2]);
        server->expireIdle();
        // Ended processes are let go of regularly, and sooner when many new ones arrive.
        if (std::chrono::steady_clock::now() >= nextCollect || newOwners > maxProcesses / 4) {
            service.collect();
            newOwners = 0;
            nextCollect = std::chrono::steady_clock::now() + kCollectEvery;
        }
    }
    std::fprintf(stderr, "brimly-trafficd: stopping\n");
    return 0;
}

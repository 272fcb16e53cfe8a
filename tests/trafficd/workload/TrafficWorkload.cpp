// The processes whose traffic the service tests attribute. Each joins a cgroup first (so only its
// own sockets are counted), may drop to another uid, runs one kind of exchange and prints one
// line: its pid and the payload bytes it moved.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Running totals of payload bytes received and sent, printed by main once the mode returns. They
// are atomic because tcpServer and tcpClients add to them from several threads at once.
std::atomic<unsigned long long> g_rx {0};
std::atomic<unsigned long long> g_tx {0};

// Prints the failing step with the current errno text and exits with status 1, so the test never
// sees a pid line from a run that broke.
[[noreturn]] void die(const char *what)
{
    std::fprintf(stderr, "trafficd_workload: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

// The port is stored in network byte order, so 40123 (0x9CBB) is held as the bytes 0x9C then 0xBB.
// Text that is not a dotted IPv4 address ends the process.
sockaddr_in address(const char *host, int port)
{
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    if (::inet_pton(AF_INET, host, &a.sin_addr) != 1)
        die("address");
    return a;
}

// A null bindHost leaves the socket unbound, so the kernel picks an ephemeral local port on the
// first send.
int udpSocket(const char *bindHost, int port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        die("socket");
    // Requests an 8 MiB buffer (8 << 20 = 8388608 bytes) so bursts are not dropped before the sink
    // reads them. The FORCE variant needs CAP_NET_ADMIN, and the result is ignored, so without it
    // the socket keeps the default size.
    int size = 8 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size));
    if (bindHost) {
        const sockaddr_in a = address(bindHost, port);
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof(a)) != 0)
            die("bind");
    }
    return fd;
}

// Receives datagrams until none came for a second; with echo, answers each request with
// `replies` datagrams.
void udpSink(const char *host, int port, int replies)
{
    // "ready" is printed only after the bind, so senders started on that signal lose no early
    // datagrams. The flush is needed because stdout into a pipe is fully buffered.
    const int fd = udpSocket(host, port);
    std::printf("ready\n");
    std::fflush(stdout);
    char buffer[65536];
    for (;;) {
        pollfd p {fd, POLLIN, 0};
        // The timeout is 1500 ms, so a sender that pauses longer than that mid-run ends the sink
        // early. A poll error also ends it.
        if (::poll(&p, 1, 1500) <= 0)
            break;
        sockaddr_in from {};
        socklen_t length = sizeof(from);
        const ssize_t n = ::recvfrom(fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr *>(&from), &length);
        // Failed or empty reads are skipped without counting.
        if (n <= 0)
            continue;
        g_rx += std::size_t(n);
        // Each reply is the first 1200 bytes of the buffer, whatever the request's size. With
        // replies 0 (udp-sink) nothing is sent back.
        for (int i = 0; i < replies; ++i) {
            const ssize_t m = ::sendto(fd, buffer, 1200, 0, reinterpret_cast<sockaddr *>(&from), length);
            if (m > 0)
                g_tx += std::size_t(m);
        }
    }
    ::close(fd);
}

// Sends `total` bytes in datagrams of `size`, paced so the receiver keeps up.
void udpSend(const char *host, int port, unsigned long long total, int size)
{
    const int fd = udpSocket(nullptr, 0);
    const sockaddr_in to = address(host, port);
    std::vector<char> payload(std::size_t(size), 'x');
    unsigned long long sent = 0;
    int burst = 0;
    while (sent < total) {
        // The last datagram is trimmed to what remains: total 10000 with size 1200 gives eight
        // 1200-byte datagrams, then one of 400.
        const std::size_t length = std::min<unsigned long long>(payload.size(), total - sent);
        const ssize_t n = ::sendto(fd, payload.data(), length, 0, reinterpret_cast<const sockaddr *>(&to), sizeof(to));
        if (n < 0) {
            // When the buffer is full, the same datagram is retried and is not counted until it
            // goes out.
            if (errno == ENOBUFS || errno == EAGAIN)
                continue;
            die("sendto");
        }
        sent += std::size_t(n);
        // A 300 µs pause after every 64 datagrams; with size 1200 that is at most 76800 bytes per
        // pause, under about 256 MB/s.
        if (++burst == 64) {
            burst = 0;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    }
    // Stored once at the end, since only this thread sends.
    g_tx = sent;
    ::close(fd);
}

// A QUIC-shaped exchange: each round a 1200-byte request, answered by a burst of datagrams.
void quicClient(const char *host, int port, int rounds, int replies)
{
    const int fd = udpSocket(nullptr, 0);
    const sockaddr_in to = address(host, port);
    // Connecting the UDP socket lets send and recv omit the address, and makes the kernel deliver
    // only datagrams from that peer.
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof(to)) != 0)
        die("connect");
    char buffer[2048] = {};
    for (int round = 0; round < rounds; ++round) {
        // A short or failed send is not counted, but the round still waits for its replies.
        if (::send(fd, buffer, 1200, 0) == 1200)
            g_tx += 1200;
        for (int got = 0; got < replies;) {
            pollfd p {fd, POLLIN, 0};
            // A second without a reply abandons the rest of this round's burst, so a lost datagram
            // costs at most one second instead of hanging the client.
            if (::poll(&p, 1, 1000) <= 0)
                break;
            const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
            if (n > 0) {
                g_rx += std::size_t(n);
                ++got;
            }
        }
    }
    ::close(fd);
}

// Listens, then tells the test it may connect.
int tcpListen(const char *host, int port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    const sockaddr_in a = address(host, port);
    if (::bind(listener, reinterpret_cast<const sockaddr *>(&a), sizeof(a)) != 0 || ::listen(listener, 128) != 0)
        die("listen");
    // Printed after listen, so clients that connect before accept runs wait in the backlog of 128.
    std::printf("ready\n");
    std::fflush(stdout);
    return listener;
}

// Each accepted connection streams for `seconds`, then closes.
void tcpServer(const char *host, int port, int connections, double seconds)
{
    const int listener = tcpListen(host, port);
    std::vector<std::thread> threads;
    // Accepts exactly `connections` clients one after another, each served by its own thread. This
    // blocks until all of them have connected.
    for (int i = 0; i < connections; ++i) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            die("accept");
        threads.emplace_back([fd, seconds] {
            std::vector<char> chunk(64 * 1024, 'y');
            const auto end = Clock::now() + std::chrono::duration<double>(seconds);
            while (Clock::now() < end) {
                // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that
                // would kill the process, so the thread just stops.
                const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                g_tx += std::size_t(n);
                // The 5 ms pause per 64 KiB chunk caps each connection near 65536 / 0.005 ≈ 13
                // MB/s.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ::close(fd);
        });
    }
    for (auto &t : threads)
        t.join();
    ::close(listener);
}

// Makes `connections` connections in total, spread over `parallel` threads. Each thread claims a
// number from the shared counter, receives until the server closes, then claims another.
void tcpClients(const char *host, int port, int connections, int parallel)
{
    std::atomic<int> next {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < parallel; ++t) {
        threads.emplace_back([&] {
            // The post-increment hands out 0 to connections-1 exactly once each, so with
            // connections 3 only three claims succeed, however many threads ask.
            while (next++ < connections) {
                const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                const sockaddr_in to = address(host, port);
                if (::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof(to)) != 0)
                    die("connect");
                char buffer[65536];
                for (;;) {
                    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
                    if (n <= 0)
                        break;
                    g_rx += std::size_t(n);
                }
                ::close(fd);
            }
        });
    }
    for (auto &t : threads)
        t.join();
}

double cpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    // The microsecond parts are summed before dividing: 1 s 700000 µs user plus 500000 µs system
    // gives 1 + 1.2 = 2.2 s.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One bulk TCP stream, for throughput and CPU figures: prints seconds and CPU seconds used.
void tcpSink(const char *host, int port)
{
    const int listener = tcpListen(host, port);
    const int fd = ::accept(listener, nullptr, nullptr);
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            break;
        g_rx += std::size_t(n);
    }
    // Runs once the sender has half-closed. main then prints the pid line after this.
    std::printf("cpu=%.3f\n", cpuSeconds());
}

void tcpSource(const char *host, int port, unsigned long long total)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in to = address(host, port);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof(to)) != 0)
        die("connect");
    std::vector<char> chunk(1 << 20, 'z');
    const auto begin = Clock::now();
    // g_tx doubles as the loop counter, and each send is capped at the bytes still owed.
    while (g_tx < total) {
        const ssize_t n = ::send(fd, chunk.data(), std::min<unsigned long long>(chunk.size(), total - g_tx), MSG_NOSIGNAL);
        if (n <= 0)
            die("send");
        g_tx += std::size_t(n);
    }
    ::shutdown(fd, SHUT_WR);
    char c;
    while (::recv(fd, &c, 1, 0) > 0) {
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    std::printf("seconds=%.3f cpu=%.3f\n", seconds, cpuSeconds());
}

// Opens sockets that each send one datagram, and holds them open.
void holdSockets(const char *host, int port, int count, int seconds)
{
    // Allows count sockets plus 64 spare descriptors. A failure is ignored, so socket() may then
    // fail and die.
    rlimit files {rlim_t(count + 64), rlim_t(count + 64)};
    ::setrlimit(RLIMIT_NOFILE, &files);
    const sockaddr_in to = address(host, port);
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0)
            die("socket");
        ::sendto(fd, "hello", 5, 0, reinterpret_cast<const sockaddr *>(&to), sizeof(to));
        fds.push_back(fd);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    // The sockets stay open until the process exits after main prints its line.
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

// Asks the service one request and prints the answer line.
void ask(const char *path, const char *request)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    // A longer path is truncated; the last byte stays zero from the value-initialisation.
    std::strncpy(a.sun_path, path, sizeof(a.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof(a)) != 0)
        die("connect to the service");
    const std::string line = std::string(request) + "\n";
    if (::write(fd, line.data(), line.size()) != ssize_t(line.size()))
        die("write");
    std::string answer;
    char c;
    // Reads one byte at a time up to the newline or EOF, so nothing after the first line is
    // consumed.
    while (::read(fd, &c, 1) == 1 && c != '\n')
        answer += c;
    std::printf("%s\n", answer.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    int i = 1;
    // Options come in name/value pairs before the mode and are applied in the order given, so a
    // cgroup or namespace named after --uid is entered with the reduced uid. The loop stops at the
    // first argument not starting with "--". Unknown options are skipped together with their
    // value.
    for (; i + 1 < argc && argv[i][0] == '-' && argv[i][1] == '-'; i += 2) {
        const std::string option = argv[i];
        if (option == "--cgroup") {
            // Writing the pid moves this process into that cgroup, so every socket opened
            // afterwards is charged to it.
            std::ofstream procs(std::string(argv[i + 1]) + "/cgroup.procs");
            procs << ::getpid() << std::flush;
            if (!procs)
                die("join cgroup");
        } else if (option == "--netns") {
            // Not through `ip netns exec`: it mounts a new /sys, hiding the cgroup hierarchy.
            const int fd = ::open((std::string("/run/netns/") + argv[i + 1]).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0)
                die("enter network namespace");
            ::close(fd);
        } else if (option == "--uid") {
            const uid_t uid = uid_t(std::atoi(argv[i + 1]));
            // The gid is set first, because after setuid gives up root the gid could no longer be
            // changed. The same number is used for both.
            if (::setgid(uid) != 0 || ::setuid(uid) != 0)
                die("setuid");
        }
    }
    // A missing mode exits with status 2 and prints nothing.
    if (i >= argc)
        return 2;
    const std::string mode = argv[i];
    char **arg = argv + i + 1;
    if (mode == "udp-sink")
        udpSink(arg[0], std::atoi(arg[1]), 0);
    else if (mode == "udp-echo")
        udpSink(arg[0], std::atoi(arg[1]), std::atoi(arg[2]));
    else if (mode == "udp-send")
        udpSend(arg[0], std::atoi(arg[1]), std::strtoull(arg[2], nullptr, 10), std::atoi(arg[3]));
    else if (mode == "quic-client")
        quicClient(arg[0], std::atoi(arg[1]), std::atoi(arg[2]), std::atoi(arg[3]));
    else if (mode == "tcp-server")
        tcpServer(arg[0], std::atoi(arg[1]), std::atoi(arg[2]), std::atof(arg[3]));
    else if (mode == "tcp-clients")
        tcpClients(arg[0], std::atoi(arg[1]), std::atoi(arg[2]), std::atoi(arg[3]));
    else if (mode == "tcp-sink")
        tcpSink(arg[0], std::atoi(arg[1]));
    else if (mode == "tcp-source")
        tcpSource(arg[0], std::atoi(arg[1]), std::strtoull(arg[2], nullptr, 10));
    else if (mode == "hold-sockets")
        holdSockets(arg[0], std::atoi(arg[1]), std::atoi(arg[2]), std::atoi(arg[3]));
    else if (mode == "ask") {
        // Returns before the pid line, so the answer is this mode's only output.
        ask(arg[0], arg[1]);
        return 0;
    } else
        return 2;
    // The single result line the test parses.
    std::printf("pid=%d rx=%llu tx=%llu\n", int(::getpid()), g_rx.load(), g_tx.load());
    return 0;
}

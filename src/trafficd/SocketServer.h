#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct pollfd;

namespace brimly::trafficd {

struct Peer {
    std::uint32_t uid = 0;
    pid_t pid = 0;
};

// The Unix stream socket callers ask on: one request line at a time per connection, answered
// before the next is read. Nothing a caller does can hold up another: sockets never block, a
// line has a size limit, idle connections are closed, and when every place is taken the
// connection idle longest makes room for a new one.
class SocketServer {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        std::size_t maxConnections = 128;
        std::size_t maxLine = 4096; // with its newline
        std::chrono::milliseconds idle = std::chrono::seconds(120);
    };
    // The answer line to a request line, both without their newline.
    using Handler = std::function<std::string(const Peer &, std::string_view line)>;
    using TooLong = std::function<std::string()>;

    static std::unique_ptr<SocketServer> listen(const std::string &path, Handler handler, TooLong tooLong,
                                                Limits limits, std::string *error);
    ~SocketServer();

    void addPollFds(std::vector<pollfd> &fds) const;
    void handle(const pollfd &fd);
    // Milliseconds until the next idle connection expires, or -1 when there is none.
    int nextTimeout() const;
    void expireIdle();
    std::size_t connections() const { return m_connections.size(); }

private:
    struct Connection {
        int fd = -1;
        Peer peer;
        std::string in;
        std::string out;
        std::size_t written = 0;
        bool closeAfterAnswer = false;
        bool peerClosed = false;
        Clock::time_point lastActivity;
    };

    SocketServer() = default;
    void acceptAll();
    void onReadable(Connection &connection);
    void onWritable(Connection &connection);
    // Writes what is pending and answers the complete lines received, one at a time, until the
    // socket would block; false when the connection should close.
    bool pump(Connection &connection);
    void close(int fd);

    int m_listenFd = -1;
    std::string m_path;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    Handler m_handler;
    TooLong m_tooLong;
    Limits m_limits;
    std::map<int, Connection> m_connections;
};

} // namespace brimly::trafficd

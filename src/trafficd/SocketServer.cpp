/*
 * Serves newline-delimited requests over a Unix stream socket without blocking, driven by the
 * caller's poll loop. listen creates the socket, replacing a stale socket file but not a live
 * service, and records the file's device and inode so the destructor removes only its own file.
 * The caller fills a pollfd array with addPollFds, passes each entry to handle, and uses
 * nextTimeout and expireIdle to drop idle connections. Each connection reads until a full line,
 * answers it through the handler, and reads again only once that answer is fully written.
 */
#include "trafficd/SocketServer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace brimly::trafficd {

namespace {

bool fillAddress(const std::string &path, sockaddr_un *address)
{
    std::memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    // The memset leaves a terminating zero only if the path is shorter than sun_path, so a path of
    // exactly that size is refused.
    if (path.empty() || path.size() >= sizeof(address->sun_path))
        return false;
    std::memcpy(address->sun_path, path.data(), path.size());
    return true;
}

// A socket file left by a service that ended without removing it answers no one.
bool someoneAnswers(const sockaddr_un &address)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A refused connection means no listener, so the file may be replaced.
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return answers;
}

} // namespace

std::unique_ptr<SocketServer> SocketServer::listen(const std::string &path, Handler handler, TooLong tooLong,
                                                   Limits limits, std::string *error)
{
    auto fail = [&](const std::string &why) -> std::unique_ptr<SocketServer> {
        if (error)
            *error = why;
        return nullptr;
    };
    sockaddr_un address {};
    if (!fillAddress(path, &address))
        return fail("socket path is empty or longer than " + std::to_string(sizeof(address.sun_path) - 1)
                    + " bytes: " + path);
    struct stat st {};
    // lstat, so a symlink at the path counts as something that is not a socket.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            return fail("socket path is in use by something that is not a socket: " + path);
        if (someoneAnswers(address))
            return fail("socket path is in use: another service answers at " + path);
        ::unlink(path.c_str());
    }

    std::unique_ptr<SocketServer> server(new SocketServer);
    server->m_handler = std::move(handler);
    server->m_tooLong = std::move(tooLong);
    server->m_limits = limits;
    server->m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (server->m_listenFd < 0)
        return fail(std::string("cannot create the socket: ") + std::strerror(errno));
    if (::bind(server->m_listenFd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
        const int err = errno;
        return fail(err == EADDRINUSE ? "socket path is in use: " + path
                                      : "cannot bind the socket " + path + ": " + std::strerror(err));
    }
    server->m_path = path;
    // The identity of the file just bound, compared again in the destructor.
    if (::stat(path.c_str(), &st) == 0) {
        server->m_dev = st.st_dev;
        server->m_ino = st.st_ino;
    }
    // Everyone may connect; what a caller is told depends on its credentials.
    if (::chmod(path.c_str(), 0666) != 0)
        return fail("cannot make the socket " + path + " reachable: " + std::strerror(errno));
    if (::listen(server->m_listenFd, 64) != 0)
        return fail("cannot listen on " + path + ": " + std::strerror(errno));
    return server;
}

SocketServer::~SocketServer()
{
    // close erases from the map, so each pass takes the new first entry.
    while (!m_connections.empty())
        close(m_connections.begin()->first);
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    // Only the file this service made: a newer service may own the path by now.
    struct stat st {};
    if (!m_path.empty() && ::lstat(m_path.c_str(), &st) == 0 && st.st_dev == m_dev && st.st_ino == m_ino)
        ::unlink(m_path.c_str());
}

void SocketServer::addPollFds(std::vector<pollfd> &fds) const
{
    fds.push_back({m_listenFd, POLLIN, 0});
    for (const auto &[fd, connection] : m_connections) {
        short events = 0;
        // One direction at a time: while an answer is pending no input is read, so a caller cannot
        // queue answers faster than it takes them.
        if (!connection.out.empty())
            events |= POLLOUT;
        else if (!connection.closeAfterAnswer && !connection.peerClosed)
            events |= POLLIN;
        fds.push_back({fd, events, 0});
    }
}

void SocketServer::handle(const pollfd &fd)
{
    if (fd.revents == 0)
        return;
    if (fd.fd == m_listenFd) {
        acceptAll();
        return;
    }
    auto it = m_connections.find(fd.fd);
    if (it == m_connections.end())
        return;
    Connection &connection = it->second;
    // Errors close at once; POLLHUP alone goes through onReadable, so complete lines already
    // buffered are still answered.
    if (fd.revents & (POLLERR | POLLNVAL)) {
        close(fd.fd);
        return;
    }
    if (fd.revents & POLLOUT)
        onWritable(connection);
    else if (fd.revents & (POLLIN | POLLHUP))
        onReadable(connection);
}

void SocketServer::acceptAll()
{
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // These errors concern only this attempt, so accepting goes on.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // EAGAIN, or out of descriptors: the rest wait in the backlog
        }
        ucred credentials {};
        socklen_t length = sizeof(credentials);
        // Credentials are taken at accept time; a connection without them is closed and never
        // served.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
            ::close(fd);
            continue;
        }
        // When full, the connection with the oldest activity is closed to make room for the new
        // one.
        if (m_connections.size() >= m_limits.maxConnections) {
            const auto idlest = std::min_element(m_connections.begin(), m_connections.end(), [](const auto &a, const auto &b) {
                return a.second.lastActivity < b.second.lastActivity;
            });
            close(idlest->first);
        }
        Connection connection;
        connection.fd = fd;
        connection.peer = {std::uint32_t(credentials.uid), credentials.pid};
        connection.lastActivity = Clock::now();
        m_connections.emplace(fd, std::move(connection));
    }
}

void SocketServer::onReadable(Connection &connection)
{
    char buffer[4096];
    // Never hold more than one line's worth: a caller that streams without newlines is cut off
    // at the limit instead of filling memory.
    const std::size_t room = m_limits.maxLine + 1 > connection.in.size() ? m_limits.maxLine + 1 - connection.in.size() : 0;
    const ssize_t n = ::recv(connection.fd, buffer, std::min(room, sizeof(buffer)), 0);
    if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            close(connection.fd);
        return;
    }
    if (n == 0)
        connection.peerClosed = true;
    else {
        connection.in.append(buffer, std::size_t(n));
        connection.lastActivity = Clock::now();
    }
    // Also runs after end of file, so buffered lines are answered; pump returns false once nothing
    // is left and the peer has closed.
    if (!pump(connection))
        close(connection.fd);
}

void SocketServer::onWritable(Connection &connection)
{
    if (!pump(connection))
        close(connection.fd);
}

bool SocketServer::pump(Connection &connection)
{
    for (;;) {
        if (!connection.out.empty()) {
            const ssize_t n = ::send(connection.fd, connection.out.data() + connection.written,
                                     connection.out.size() - connection.written, MSG_NOSIGNAL | MSG_DONTWAIT);
            // A full send buffer is not an error; the next POLLOUT resumes the write.
            if (n < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            connection.written += std::size_t(n);
            connection.lastActivity = Clock::now();
            // Partial write: the rest waits for the next POLLOUT.
            if (connection.written < connection.out.size())
                return true;
            connection.out.clear();
            connection.written = 0;
            if (connection.closeAfterAnswer)
                return false;
        }
        const auto newline = connection.in.find('\n');
        // A newline at or beyond maxLine counts as too long, the same as a full buffer without
        // one.
        if (newline != std::string::npos && newline < m_limits.maxLine) {
            const std::string line = connection.in.substr(0, newline);
            connection.in.erase(0, newline + 1);
            connection.out = m_handler(connection.peer, line) + "\n";
        } else if (connection.in.size() >= m_limits.maxLine) {
            connection.out = m_tooLong() + "\n";
            // The error answer is sent, then the connection is closed.
            connection.closeAfterAnswer = true;
            connection.in.clear();
        } else {
            // Nothing complete to answer: the connection stays unless the peer has closed.
            return !connection.peerClosed;
        }
    }
}

int SocketServer::nextTimeout() const
{
    if (m_connections.empty())
        return -1;
    Clock::time_point oldest = Clock::time_point::max();
    for (const auto &[fd, connection] : m_connections)
        oldest = std::min(oldest, connection.lastActivity);
    // Time until the least recently active connection reaches the idle limit; one millisecond is
    // added so poll wakes after the deadline, not just before it, and the result is kept between 0
    // and one day.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(oldest + m_limits.idle - Clock::now());
    return int(std::clamp<long long>(left.count() + 1, 0, 24 * 3600 * 1000));
}

void SocketServer::expireIdle()
{
    const auto now = Clock::now();
    // Collected first because close erases from the map being walked.
    std::vector<int> idle;
    for (const auto &[fd, connection] : m_connections) {
        if (now - connection.lastActivity >= m_limits.idle)
            idle.push_back(fd);
    }
    for (const int fd : idle)
        close(fd);
}

void SocketServer::close(int fd)
{
    ::close(fd);
    m_connections.erase(fd);
}

} // namespace brimly::trafficd

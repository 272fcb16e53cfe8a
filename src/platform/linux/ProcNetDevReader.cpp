/*
 * Reads each interface's byte counters by re-reading the kernel's device table through one
 * descriptor kept open, then parsing each line into received and transmitted totals. Each
 * interface's index is filled in by an ioctl on a lazily opened datagram socket. A read error
 * closes the descriptor so that the next call opens the path again; a failed open or read yields
 * an empty list.
 */
#include "platform/linux/ProcNetDevReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brimly {

ProcNetDevReader::ProcNetDevReader(QByteArray path)
    : m_path(std::move(path))
{
}

QList<InterfaceCounters> ProcNetDevReader::parse(const QByteArray &text)
{
    QList<InterfaceCounters> result;
    // Lines look like "  eth0: 1234 5 0 0 0 0 0 0 5678 9 ..." after two header lines.
    for (const QByteArray &line : text.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // No colon, or one at position 0, skips the line, as the header lines have none before
        // their names.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        // simplified collapses runs of spaces so that split gives one entry per number; field 0 is
        // received bytes and field 8 transmitted bytes, so at least nine fields are needed.
        const QList<QByteArray> fields = line.mid(colon + 1).simplified().split(' ');
        if (name.isEmpty() || fields.size() < 9)
            continue;
        bool okRx = false;
        bool okTx = false;
        const quint64 rx = fields.at(0).toULongLong(&okRx);
        const quint64 tx = fields.at(8).toULongLong(&okTx);
        if (!okRx || !okTx)
            continue;
        result.append({QString::fromUtf8(name), rx, tx});
    }
    return result;
}

ProcNetDevReader::~ProcNetDevReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_indexSocket >= 0)
        ::close(m_indexSocket);
}

int ProcNetDevReader::indexOf(const QString &name)
{
    if (m_indexSocket < 0)
        m_indexSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const QByteArray raw = name.toUtf8();
    ifreq request {};
    // A name of IFNAMSIZ bytes or more leaves no room for its terminator; 0, an index no interface
    // has, marks an unknown index.
    if (m_indexSocket < 0 || raw.size() >= IFNAMSIZ)
        return 0;
    std::memcpy(request.ifr_name, raw.constData(), static_cast<std::size_t>(raw.size()));
    return ::ioctl(m_indexSocket, SIOCGIFINDEX, &request) == 0 ? request.ifr_ifindex : 0;
}

QList<InterfaceCounters> ProcNetDevReader::readCounters()
{
    // Plain syscalls on one descriptor: this runs every 2 seconds for the life of the process.
    if (m_fd < 0)
        m_fd = ::open(m_path.constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return {};
    QByteArray text;
    char buffer[8192];
    off_t offset = 0;
    for (;;) {
        // Reading from an advancing offset gets the whole table from the start on each call
        // without a seek; EINTR retries the same read.
        const ssize_t n = ::pread(m_fd, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(m_fd);
            m_fd = -1;
            return {};
        }
        if (n == 0)
            break;
        text.append(buffer, n);
        offset += n;
    }
    QList<InterfaceCounters> rows = parse(text);
    // The table has no index column; ask for it so a renamed or re-created link is told apart.
    for (InterfaceCounters &row : rows)
        row.index = indexOf(row.name);
    return rows;
}

} // namespace brimly

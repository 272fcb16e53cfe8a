#include "platform/linux/ProcNetDevReader.h"

#include <cerrno>
#include <fcntl.h>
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
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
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

QList<InterfaceCounters> ProcNetDevReader::readCounters()
{
    // Plain syscalls: this runs every 2 seconds for the life of the process.
    const int fd = ::open(m_path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, n);
    }
    ::close(fd);
    return parse(text);
}

} // namespace brimly

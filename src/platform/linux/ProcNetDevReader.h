#pragma once

#include "platform/InterfaceCounterReader.h"

#include <QByteArray>

namespace brimly {

// Every interface's 64-bit byte counters from the kernel's /proc/net/dev table, with the
// index looked up by name. NetlinkCounterReader gets the same in one round trip.
class ProcNetDevReader final : public InterfaceCounterReader {
public:
    explicit ProcNetDevReader(QByteArray path = QByteArrayLiteral("/proc/net/dev"));
    ~ProcNetDevReader() override;
    ProcNetDevReader(const ProcNetDevReader &) = delete;
    ProcNetDevReader &operator=(const ProcNetDevReader &) = delete;

    QList<InterfaceCounters> readCounters() override;

    // Parses the table's text; malformed lines are skipped.
    static QList<InterfaceCounters> parse(const QByteArray &text);

private:
    int indexOf(const QString &name);

    QByteArray m_path;
    int m_indexSocket = -1;
    // Kept open: re-reading from offset 0 regenerates the table without a path lookup.
    int m_fd = -1;
};

} // namespace brimly

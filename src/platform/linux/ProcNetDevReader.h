#pragma once

#include "platform/InterfaceCounterReader.h"

#include <QByteArray>

namespace brimly {

// Every interface's 64-bit byte counters from the kernel's /proc/net/dev table.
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
    QByteArray m_path;
    // Kept open: re-reading from offset 0 regenerates the table without a path lookup.
    int m_fd = -1;
};

} // namespace brimly

#pragma once

#include "platform/ProcessTrafficSource.h"

#include <QStringList>
#include <QStringView>

#include <chrono>
#include <optional>

namespace brimly {

// Per-process traffic from the system's statistics tool: it is run for two one-second
// snapshots and the rows of the last one are the result.
class NettopTrafficSource final : public ProcessTrafficSource {
public:
    explicit NettopTrafficSource(QString executable = QStringLiteral("/usr/bin/nettop"),
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Samples of the tool's one-second snapshot.
    ProcessTrafficReading measure(std::stop_token stop) override;

    QString executable() const { return m_executable; }
    static QStringList arguments();

    // The rows of the last snapshot; empty unless the text holds at least two snapshots.
    static QList<ProcessNetworkSample> parseLastSnapshot(QStringView text);
    // One "time,name.pid,bytes_in,bytes_out" row.
    static std::optional<ProcessNetworkSample> parseRow(QStringView line);

private:
    QString m_executable;
    std::chrono::milliseconds m_timeout;
};

} // namespace brimly

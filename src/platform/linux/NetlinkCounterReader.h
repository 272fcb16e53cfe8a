#pragma once

#include "platform/InterfaceCounterReader.h"

#include <net/if.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace brimly {

// Every interface's index, name and 64-bit byte counters from one rtnetlink link dump
// (RTM_GETLINK with IFLA_STATS64): one request and a few receives per reading, no text to
// parse, and the names are converted only when an interface is new or renamed.
class NetlinkCounterReader final : public InterfaceCounterReader {
public:
    NetlinkCounterReader();
    ~NetlinkCounterReader() override;
    NetlinkCounterReader(const NetlinkCounterReader &) = delete;
    NetlinkCounterReader &operator=(const NetlinkCounterReader &) = delete;

    QList<InterfaceCounters> readCounters() override;

private:
    bool dump();
    bool parse(const char *data, std::size_t length, bool *done);
    const QString &nameFor(int index, const char *raw, std::size_t length);
    void closeSocket();

    int m_fd = -1;
    std::uint32_t m_seq = 0;
    std::unique_ptr<char[]> m_buffer;
    // Reused each reading; the caller's copy shares it until the next reading.
    QList<InterfaceCounters> m_reading;
    struct CachedName {
        int index = 0;
        std::uint32_t seenInDump = 0;
        std::size_t length = 0;
        char raw[IFNAMSIZ] = {};
        QString name;
    };
    std::vector<CachedName> m_names;
};

} // namespace brimly

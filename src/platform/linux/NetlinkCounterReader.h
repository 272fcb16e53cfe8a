#pragma once

#include "platform/InterfaceCounterReader.h"

#include <net/if.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct nlmsghdr;

namespace brimly {

// Every interface's index, name and 64-bit byte counters over rtnetlink. A link dump
// (RTM_GETLINK with IFLA_STATS64) learns the names; while no link changes, as a
// subscription to link events tells, a reading is a much smaller statistics dump
// (RTM_GETSTATS) joined to the known names. No text is parsed and a name is converted only
// when an interface is new or renamed.
class NetlinkCounterReader final : public InterfaceCounterReader {
public:
    NetlinkCounterReader();
    ~NetlinkCounterReader() override;
    NetlinkCounterReader(const NetlinkCounterReader &) = delete;
    NetlinkCounterReader &operator=(const NetlinkCounterReader &) = delete;

    QList<InterfaceCounters> readCounters() override;

private:
    enum class Dump { Links, Statistics };
    struct CachedName {
        int index = 0;
        std::uint32_t seenInDump = 0;
        std::size_t length = 0;
        char raw[IFNAMSIZ] = {};
        QString name;
    };

    bool openSockets();
    void closeSockets();
    bool linksChanged();
    bool dump(Dump kind);
    void addLink(const nlmsghdr *header);
    void addStatistics(const nlmsghdr *header);
    const QString &nameFor(int index, const char *raw, std::size_t length);

    int m_fd = -1;
    int m_events = -1; // link events, non-blocking
    std::uint32_t m_seq = 0;
    bool m_namesKnown = false;
    bool m_statisticsDumps = true; // off when the kernel refuses RTM_GETSTATS
    bool m_unknownIndex = false;   // a statistics dump named an index without a known name
    bool m_refused = false;        // the kernel answered the last dump with an error
    std::unique_ptr<char[]> m_buffer;
    // Reused each reading; the caller's copy shares it until the next reading.
    QList<InterfaceCounters> m_reading;
    std::vector<CachedName> m_names;
};

} // namespace brimly

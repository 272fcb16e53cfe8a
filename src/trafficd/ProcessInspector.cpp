#include "trafficd/ProcessInspector.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include <time.h>
#include <unistd.h>

namespace brimly::trafficd {

namespace {

std::uint64_t clockNs(clockid_t clock)
{
    timespec ts {};
    ::clock_gettime(clock, &ts);
    return std::uint64_t(ts.tv_sec) * 1000000000ull + std::uint64_t(ts.tv_nsec);
}

} // namespace

ProcessInspector::ProcessInspector(std::string procRoot)
    : m_procRoot(std::move(procRoot))
{
}

bool ProcessInspector::isRunning(const OwnerKey &key) const
{
    std::ifstream in(m_procRoot + "/" + std::to_string(key.pid) + "/stat");
    std::string stat;
    if (!in || !std::getline(in, stat))
        return false;
    // The command name may hold spaces and parentheses; the fields after it do not.
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // Field 22, start time in clock ticks, is the 20th after the name.
    for (int i = 0; i < 19 && fields >> field; ++i) {
    }
    unsigned long long ticks = 0;
    if (!(fields >> ticks))
        return false;
    // /proc counts from boot including suspend, the kernel programs without it: the process is
    // the same when its tick lies between the two, one tick either side.
    const long hz = ::sysconf(_SC_CLK_TCK);
    const std::uint64_t tickNs = 1000000000ull / std::uint64_t(hz > 0 ? hz : 100);
    const std::uint64_t procNs = std::uint64_t(ticks) * tickNs;
    const std::uint64_t suspended = clockNs(CLOCK_BOOTTIME) - clockNs(CLOCK_MONOTONIC);
    return procNs + tickNs >= key.start && procNs <= key.start + suspended + tickNs;
}

std::optional<std::string> ProcessInspector::executable(std::uint32_t pid) const
{
    const std::string link = m_procRoot + "/" + std::to_string(pid) + "/exe";
    char buffer[4096];
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof(buffer));
    if (n <= 0 || std::size_t(n) >= sizeof(buffer))
        return std::nullopt;
    return std::string(buffer, std::size_t(n));
}

std::string ProcessInspector::cgroupPath(std::uint32_t pid) const
{
    std::ifstream in(m_procRoot + "/" + std::to_string(pid) + "/cgroup");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("0::", 0) == 0)
            return line.substr(3);
    }
    return {};
}

} // namespace brimly::trafficd

/*
 * Turns the kernel's counters into answer lines. refresh pulls a snapshot into the process table
 * and records, for each socket cookie, when its byte counts last changed. collect then lets go of
 * sockets that stayed quiet and of ended processes. A read answer asks the read positions for each
 * record's growth since this caller's client last read. One clock, in seconds, drives the linger,
 * quiet-socket and ended-grace checks, and every answer is one compact JSON line with ok as its
 * first key.
 */
#include "trafficd/TrafficService.h"

#include <nlohmann/json.hpp>

namespace brimly::trafficd {

namespace {

constexpr int kProtocolVersion = 1;

} // namespace

TrafficService::TrafficService(CounterSource &source, ProcessTable &table, Clock clock)
    : m_source(source)
    , m_table(table)
    , m_clock(std::move(clock))
{
}

// Used for parse errors and refusals too; with the replace handler, bytes in the message that are
// not UTF-8 become replacement characters instead of making dump throw.
std::string TrafficService::errorAnswer(const std::string &message)
{
    nlohmann::ordered_json answer;
    answer["ok"] = false;
    answer["error"] = message;
    return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void TrafficService::refresh()
{
    const KernelSnapshot snapshot = m_source.snapshot();
    m_table.apply(snapshot);
    const std::uint64_t now = m_clock();
    // The map is rebuilt from this snapshot alone, so cookies missing from it are dropped at the
    // swap.
    std::unordered_map<std::uint64_t, Activity> activity;
    activity.reserve(snapshot.sockets.size());
    for (const SocketSample &socket : snapshot.sockets) {
        const auto it = m_socketActivity.find(socket.cookie);
        // A cookie keeps its old since only while its bytes are unchanged: rx=10 at the last
        // refresh and rx=10 now keeps since, but rx=12 now, or a cookie not seen before, gets now.
        const bool moved = it == m_socketActivity.end() || !(it->second.bytes == socket.bytes);
        activity.emplace(socket.cookie, Activity {socket.bytes, moved ? now : it->second.since});
    }
    m_socketActivity.swap(activity);
    // The table picks these keys from now and kLingerSeconds; each is removed on the kernel side
    // and marked ended with whatever last totals removeOwner returned.
    for (const OwnerKey &key : m_table.endedWithoutSockets(now, kLingerSeconds))
        m_table.markEnded(key, m_source.removeOwner(key), now);
}

void TrafficService::dropEnded()
{
    const std::uint64_t now = m_clock();
    std::vector<OwnerKey> gone;
    // An ended record goes once every reader has seen its total, or after kEndedGraceSeconds
    // regardless; keys are gathered first so that nothing is erased while records() is being
    // walked.
    for (const auto &[key, record] : m_table.records()) {
        if (record.ended
            && (m_positions.allHaveSeen(key, record.total) || now - record.endedAt >= kEndedGraceSeconds))
            gone.push_back(key);
    }
    for (const OwnerKey &key : gone) {
        m_table.erase(key);
        m_positions.forget(key);
    }
}

void TrafficService::dropQuietSockets()
{
    const std::uint64_t now = m_clock();
    for (auto it = m_socketActivity.begin(); it != m_socketActivity.end();) {
        if (now - it->second.since < kQuietSocketSeconds) {
            ++it;
            continue;
        }
        // The socket's last counts are handed to its owner as removed bytes, so letting go of its
        // counters loses none of them; if it moves again, the kernel starts from zero and the next
        // refresh treats it as new.
        if (const auto last = m_source.removeSocket(it->first))
            m_table.addRemoved(last->owner, last->bytes);
        it = m_socketActivity.erase(it);
    }
}

void TrafficService::collect()
{
    // Refresh first so both checks see the current snapshot; quiet sockets go before dropEnded so
    // their bytes are already added to their owners when ended owners are judged.
    refresh();
    dropQuietSockets();
    dropEnded();
}

std::string TrafficService::answer(const Request &request, std::uint32_t peerUid)
{
    // Status refreshes but reads no positions, so it moves no caller's read position.
    if (request.op == Request::Op::Status) {
        refresh();
        nlohmann::ordered_json answer;
        answer["ok"] = true;
        answer["version"] = kProtocolVersion;
        answer["sockets"] = m_table.sockets();
        answer["processes"] = m_table.records().size();
        answer["overflow"] = m_source.overflow();
        return answer.dump();
    }
    // Only uid 0 may read every user's processes; the check comes before refresh, so a refusal
    // does no kernel read.
    if (request.all && peerUid != 0)
        return errorAnswer("all is only for root");

    refresh();
    const ReadResult result = m_positions.read(peerUid, request.client, request.all, m_table.records());
    nlohmann::ordered_json answer;
    answer["ok"] = true;
    answer["baseline"] = result.baseline;
    answer["overflow"] = m_source.overflow();
    nlohmann::ordered_json processes = nlohmann::ordered_json::array();
    for (const Growth &growth : result.growth) {
        const ProcessRecord &record = m_table.records().at(growth.key);
        nlohmann::ordered_json process;
        process["pid"] = record.key.pid;
        process["start"] = record.key.start;
        process["uid"] = record.key.uid;
        process["comm"] = record.comm;
        if (record.exe)
            process["exe"] = *record.exe;
        process["cgroup"] = record.cgroup;
        process["rx"] = growth.bytes.rx;
        process["tx"] = growth.bytes.tx;
        processes.push_back(std::move(process));
    }
    answer["processes"] = std::move(processes);
    // Runs after the read so that an ended process this answer just reported can go at once if
    // every reader has now seen its total.
    dropEnded();
    // Names and paths come from processes: bytes that are not UTF-8 are replaced, never fatal.
    return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace brimly::trafficd

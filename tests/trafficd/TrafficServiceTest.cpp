/*
 * Tests TrafficService over a scripted CounterSource and ProcessInspector, through a real
 * ProcessTable, with a clock the test moves by hand. Each answer takes a snapshot of the kernel's
 * owners and sockets, records it in the table, and renders growth or status as JSON. collect lets
 * go of owners and sockets that the clock says are due.
 */
#include "trafficd/ProcessInspector.h"
#include "trafficd/ProcessTable.h"
#include "trafficd/TrafficService.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

namespace brimly::trafficd {
namespace {

using nlohmann::json;

// The kernel's maps as the test sets them.
class ScriptedCounters : public CounterSource {
public:
    // Owners are returned in the order the test pushed them, together with the current socket
    // list.
    KernelSnapshot snapshot() override
    {
        KernelSnapshot s;
        for (const auto &[key, owner] : owners)
            s.owners.push_back(owner);
        s.sockets = sockets;
        return s;
    }
    // Records each removed key so tests can see when the service let an owner go. It hands back
    // the owner's released bytes as the final count.
    std::optional<Bytes> removeOwner(const OwnerKey &key) override
    {
        for (auto it = owners.begin(); it != owners.end(); ++it) {
            if (it->first == key) {
                const Bytes last = it->second.released;
                owners.erase(it);
                removed.push_back(key);
                return last;
            }
        }
        return std::nullopt;
    }
    std::optional<SocketSample> removeSocket(std::uint64_t cookie) override
    {
        for (auto it = sockets.begin(); it != sockets.end(); ++it) {
            if (it->cookie == cookie) {
                const SocketSample last = *it;
                sockets.erase(it);
                return last;
            }
        }
        return std::nullopt;
    }
    // A fixed overflow lets the tests check that the value is passed through to answers unchanged.
    std::uint64_t overflow() const override { return 3; }

    std::vector<std::pair<OwnerKey, OwnerSample>> owners;
    std::vector<SocketSample> sockets;
    std::vector<OwnerKey> removed;
};

class ScriptedInspector : public ProcessInspector {
public:
    // Only the pid field is consulted, so clearing running makes every owner look ended.
    bool isRunning(const OwnerKey &key) const override { return running.count(key.pid) > 0; }
    std::optional<std::string> executable(std::uint32_t) const override { return "/usr/bin/fetch"; }
    std::string cgroupPath(std::uint32_t) const override { return "/app.slice/app-fetch-1.scope"; }
    std::set<std::uint32_t> running;
};

class TrafficServiceTest : public ::testing::Test {
protected:
    // Always reads as client "brimly", so successive reads share one position and answer growth
    // since the previous one.
    json read(std::uint32_t uid = 1000)
    {
        Request request;
        request.op = Request::Op::Read;
        request.client = "brimly";
        return json::parse(service.answer(request, uid));
    }

    const OwnerKey fetch {42, 1000, 77};
    ScriptedCounters counters;
    ScriptedInspector inspector;
    ProcessTable table {inspector, nullptr};
    std::uint64_t now = 1000;
    // The clock lambda reads the fixture's now, so advancing now moves the service's time.
    TrafficService service {counters, table, [this] { return now; }};
};

TEST_F(TrafficServiceTest, LiveAndReleasedBytesAddUpAcrossReads)
{
    inspector.running.insert(42);
    counters.owners.push_back({fetch, OwnerSample {fetch, {100, 10}, 5, "fetch", std::nullopt}});
    counters.sockets.push_back({1, fetch, {1000, 20}});
    // Baseline total: released {100, 10} plus the live socket's {1000, 20}, that is {1100, 30}.
    EXPECT_TRUE(read()["baseline"].get<bool>());

    // The socket closes: its bytes move into the owner's totals, and the owner grows on.
    counters.sockets.clear();
    // The closed socket's 1000 moved into released along with 500 new bytes, giving {1600, 30}.
    // Growth is therefore rx 500 and tx 0, with no double count.
    counters.owners.front().second.released = {1100 + 500, 30};
    const json answer = read();
    ASSERT_EQ(answer["processes"].size(), 1u);
    const json &row = answer["processes"][0];
    EXPECT_EQ(row["rx"], 500);
    EXPECT_EQ(row["tx"], 0);
    EXPECT_EQ(row["pid"], 42);
    EXPECT_EQ(row["start"], 77);
    EXPECT_EQ(row["comm"], "fetch");
    EXPECT_EQ(row["exe"], "/usr/bin/fetch");
    EXPECT_EQ(row["cgroup"], "/app.slice/app-fetch-1.scope");
    EXPECT_EQ(answer["overflow"], 3);
}

TEST_F(TrafficServiceTest, EndedProcessIsToldOnceThenForgotten)
{
    inspector.running.insert(42);
    counters.owners.push_back({fetch, OwnerSample {fetch, {0, 0}, 5, "fetch", std::nullopt}});
    read();
    inspector.running.clear();
    counters.owners.front().second.released = {700, 70};
    EXPECT_EQ(read()["processes"][0]["rx"], 700);

    // It stays in the kernel's table a while for its closed sockets' last bytes.
    counters.owners.front().second.released = {750, 70};
    // One second short of kLingerSeconds, collect keeps the ended owner so late bytes can still
    // arrive.
    now += TrafficService::kLingerSeconds - 1;
    service.collect();
    EXPECT_TRUE(counters.removed.empty());
    now += 1;
    // At the linger limit the last 50 bytes are answered and the owner is removed. Since the only
    // reader has seen it, the table drops the record too.
    EXPECT_EQ(read()["processes"][0]["rx"], 50);
    EXPECT_EQ(counters.removed.size(), 1u);
    EXPECT_TRUE(table.records().empty()) << "every reader was told, yet it is kept";
    EXPECT_TRUE(read()["processes"].empty());
}

TEST_F(TrafficServiceTest, QuietSocketIsLetGoOfWithoutLosingItsBytes)
{
    inspector.running.insert(42);
    counters.owners.push_back({fetch, OwnerSample {fetch, {0, 0}, 5, "fetch", std::nullopt}});
    counters.sockets.push_back({9, fetch, {300, 3}});
    read();
    // A socket quiet for kQuietSocketSeconds is removed from the kernel side, but its 300 bytes
    // are kept.
    now += TrafficService::kQuietSocketSeconds;
    service.collect();
    EXPECT_TRUE(counters.sockets.empty());
    // It moves again: the kernel counts it from zero, added to what was let go of.
    counters.sockets.push_back({9, fetch, {40, 0}});
    // The kernel restarts the socket at {40, 0}. Kept 300 plus 40, less the 300 already seen, is
    // growth of 40.
    EXPECT_EQ(read()["processes"][0]["rx"], 40);
}

TEST_F(TrafficServiceTest, StatusCountsSocketsAndProcesses)
{
    inspector.running.insert(42);
    counters.owners.push_back({fetch, OwnerSample {fetch, {0, 0}, 5, "fetch", std::nullopt}});
    counters.sockets.push_back({1, fetch, {0, 0}});
    counters.sockets.push_back({2, fetch, {0, 0}});
    // A default Request is answered as status: two sockets, one process and the overflow.
    const json status = json::parse(service.answer(Request {}, 1000));
    EXPECT_EQ(status, json::parse(R"({"ok":true,"version":1,"sockets":2,"processes":1,"overflow":3})"));
}

} // namespace
} // namespace brimly::trafficd

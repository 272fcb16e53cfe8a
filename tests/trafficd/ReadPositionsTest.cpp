/*
 * Tests ReadPositions, which remembers for each reading client what process totals it last saw and
 * answers only the growth since then. read takes the caller's uid, a client name, whether all
 * users are wanted, and the current ProcessTable records. It returns a ReadResult whose baseline
 * flag marks a position's first read (answered without growth) and whose growth lists the owners
 * whose totals rose. The constructor's two numbers cap the positions kept overall and per uid,
 * dropping the least recently used. allHaveSeen and forget decide when an ended process's record
 * may be dropped.
 */
#include "trafficd/ReadPositions.h"

#include <gtest/gtest.h>

namespace brimly::trafficd {
namespace {

// The middle field is the owning uid: reads as uid 1000 without all see only rows whose key has
// 1000 there.
const OwnerKey kAlice {100, 1000, 5};
const OwnerKey kBob {200, 1001, 6};

// Builds ProcessTable records keyed by OwnerKey. With duplicate keys, emplace keeps the first row.
ProcessTable::Records table(std::initializer_list<std::pair<OwnerKey, Bytes>> rows)
{
    ProcessTable::Records records;
    for (const auto &[key, total] : rows) {
        ProcessRecord record;
        record.key = key;
        record.total = total;
        records.emplace(key, record);
    }
    return records;
}

// Returns a default-constructed Bytes when the owner has no growth entry.
Bytes growthOf(const ReadResult &result, const OwnerKey &key)
{
    for (const Growth &g : result.growth) {
        if (g.key == key)
            return g.bytes;
    }
    return {};
}

TEST(ReadPositionsTest, FirstReadSetsThePositionThenEachReadAnswersGrowth)
{
    ReadPositions positions;
    const ReadResult first = positions.read(1000, "brimly", false, table({{kAlice, {500, 50}}}));
    EXPECT_TRUE(first.baseline);
    EXPECT_TRUE(first.growth.empty());

    const ReadResult second = positions.read(1000, "brimly", false, table({{kAlice, {800, 50}}}));
    EXPECT_FALSE(second.baseline);
    ASSERT_EQ(second.growth.size(), 1u);
    // Growth is taken per component: {800, 50} minus {500, 50} gives {300, 0}.
    EXPECT_EQ(growthOf(second, kAlice), (Bytes {300, 0}));

    // Unchanged totals produce no growth entry at all, not a zero row.
    EXPECT_TRUE(positions.read(1000, "brimly", false, table({{kAlice, {800, 50}}})).growth.empty());
    // Another client name of the same user keeps its own position.
    EXPECT_TRUE(positions.read(1000, "other", false, table({{kAlice, {800, 50}}})).baseline);
}

TEST(ReadPositionsTest, ProcessFirstSeenAfterTheBaselineCountsFromZero)
{
    ReadPositions positions;
    positions.read(1000, "b", false, table({}));
    const OwnerKey later {101, 1000, 9};
    // A process missing from the baseline is counted from zero, so its whole total {70, 7} is
    // growth.
    EXPECT_EQ(growthOf(positions.read(1000, "b", false, table({{later, {70, 7}}})), later), (Bytes {70, 7}));
}

TEST(ReadPositionsTest, CallerSeesOnlyItsOwnUidUnlessAll)
{
    ReadPositions positions;
    const auto before = table({{kAlice, {0, 0}}, {kBob, {0, 0}}});
    const auto after = table({{kAlice, {10, 1}}, {kBob, {20, 2}}});
    // Both callers take their baseline first, so the next reads answer growth: alice gets one row
    // and root, with all, gets both.
    positions.read(1000, "b", false, before);
    positions.read(0, "b", true, before);
    const ReadResult alice = positions.read(1000, "b", false, after);
    ASSERT_EQ(alice.growth.size(), 1u);
    EXPECT_EQ(alice.growth.front().key, kAlice);
    EXPECT_EQ(positions.read(0, "b", true, after).growth.size(), 2u);
}

TEST(ReadPositionsTest, ChangingBetweenAllAndOwnStartsAgain)
{
    ReadPositions positions;
    positions.read(0, "b", false, table({{kAlice, {10, 0}}}));
    // Without a new baseline, every other user's whole total would count as growth.
    EXPECT_TRUE(positions.read(0, "b", true, table({{kAlice, {10, 0}}})).baseline);
    EXPECT_TRUE(positions.read(0, "b", true, table({{kAlice, {15, 0}}})).growth.size() == 1);
}

// Limits of 3 and 3: a, b and c fill the table, rereading a makes it the most recent, and adding d
// drops b.
TEST(ReadPositionsTest, LeastRecentlyUsedPositionIsDroppedBeyondTheLimit)
{
    ReadPositions positions(3, 3);
    const auto rows = table({});
    for (const char *client : {"a", "b", "c"})
        positions.read(1000, client, false, rows);
    positions.read(1000, "a", false, rows); // a is now the most recent
    positions.read(1000, "d", false, rows); // drops b
    EXPECT_EQ(positions.size(), 3u);
    EXPECT_FALSE(positions.read(1000, "a", false, rows).baseline);
    EXPECT_TRUE(positions.read(1000, "b", false, rows).baseline);
}

// A per-uid limit of 8 keeps only x92 to x99 of uid 1001's hundred clients. uid 1000's single
// position survives, giving 9 in all. x91 was dropped, so reading it starts anew.
TEST(ReadPositionsTest, OneUserCannotPushAnothersPositionOut)
{
    ReadPositions positions(64, 8);
    const auto rows = table({});
    positions.read(1000, "brimly", false, rows);
    for (int i = 0; i < 100; ++i)
        positions.read(1001, "x" + std::to_string(i), false, rows);
    EXPECT_EQ(positions.size(), 9u);
    EXPECT_FALSE(positions.read(1000, "brimly", false, rows).baseline);
    EXPECT_FALSE(positions.read(1001, "x99", false, rows).baseline);
    EXPECT_TRUE(positions.read(1001, "x91", false, rows).baseline);
}

TEST(ReadPositionsTest, EndedProcessIsKeptUntilEveryPositionThatSeesItWasTold)
{
    ReadPositions positions;
    positions.read(1000, "a", false, table({}));
    positions.read(1000, "b", false, table({}));
    positions.read(1001, "c", false, table({}));
    const auto ended = table({{kAlice, {40, 4}}});
    // allHaveSeen is true only once every position of the owner's uid has read that total. c
    // belongs to uid 1001 and is not waited for.
    EXPECT_FALSE(positions.allHaveSeen(kAlice, {40, 4}));
    positions.read(1000, "a", false, ended);
    EXPECT_FALSE(positions.allHaveSeen(kAlice, {40, 4}));
    positions.read(1000, "b", false, ended);
    EXPECT_TRUE(positions.allHaveSeen(kAlice, {40, 4})); // c is another user's
    positions.forget(kAlice);
    // After forget, the process is new to position a again and its whole total counts as growth.
    EXPECT_EQ(growthOf(positions.read(1000, "a", false, ended), kAlice), (Bytes {40, 4}));
}

} // namespace
} // namespace brimly::trafficd

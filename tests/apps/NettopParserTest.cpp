/*
 * Table-driven tests for the static helpers of NettopTrafficSource. parseRow turns one CSV line
 * into a sample or nothing. parseLastSnapshot splits the tool's whole output at header lines and
 * keeps the parsed rows of the last block. arguments fixes the command line the tool is started
 * with. Each case carries a name that is streamed into the failure message, so a failing row of a
 * table can be found.
 */
#include "apps/NettopTrafficSource.h"

#include <gtest/gtest.h>

using brimly::NettopTrafficSource;
using brimly::ProcessNetworkSample;

namespace {

struct RowCase {
    const char *name;
    QString line;
    std::optional<ProcessNetworkSample> expected;
};

TEST(NettopParser, ParseRowTable)
{
    // The second field is split at its last dot: "com.apple.WebKit.Networking.987" gives the name
    // "com.apple.WebKit.Networking" and pid 987, and "kernel_task", with no dot, is rejected. Byte
    // counts must be plain unsigned 64-bit digits, so 18446744073709551615 (2^64 − 1) passes and
    // one more fails. The pid is a signed 32-bit value, so -5 passes and 2147483648 (2^31) fails.
    // A space inside a byte field also fails, though spaces around the name are trimmed.
    const RowCase cases[] = {
        {"helper with trailing empty field", QStringLiteral("12:00:01.123456,Google Chrome He.1234,100,200,"),
         ProcessNetworkSample {QStringLiteral("Google Chrome He"), 1234, 100, 200}},
        {"dotted name keeps its dots", QStringLiteral("12:00:01.1,com.apple.WebKit.Networking.987,5,6"),
         ProcessNetworkSample {QStringLiteral("com.apple.WebKit.Networking"), 987, 5, 6}},
        {"name is trimmed", QStringLiteral("t,  curl  .42,1,0"), ProcessNetworkSample {QStringLiteral("curl"), 42, 1, 0}},
        {"fields after the fourth ignored", QStringLiteral("t,a.1,7,8,x,y"), ProcessNetworkSample {QStringLiteral("a"), 1, 7, 8}},
        {"time column ignored", QStringLiteral(",a.1,0,0"), ProcessNetworkSample {QStringLiteral("a"), 1, 0, 0}},
        {"largest byte count", QStringLiteral("t,a.1,18446744073709551615,0"),
         ProcessNetworkSample {QStringLiteral("a"), 1, 18446744073709551615ULL, 0}},
        {"negative pid is a signed number", QStringLiteral("t,a.-5,1,1"), ProcessNetworkSample {QStringLiteral("a"), -5, 1, 1}},
        {"empty download field", QStringLiteral("t,a.1,,200"), std::nullopt},
        {"empty upload field", QStringLiteral("t,a.1,100,"), std::nullopt},
        {"non-numeric bytes", QStringLiteral("t,a.1,1k,2"), std::nullopt},
        {"negative bytes", QStringLiteral("t,a.1,-1,2"), std::nullopt},
        {"byte count overflows 64 bits", QStringLiteral("t,a.1,18446744073709551616,0"), std::nullopt},
        {"non-numeric pid", QStringLiteral("t,a.x1,1,2"), std::nullopt},
        {"empty pid", QStringLiteral("t,a.,1,2"), std::nullopt},
        {"pid overflows 32 bits", QStringLiteral("t,a.2147483648,1,2"), std::nullopt},
        {"no dot", QStringLiteral("t,kernel_task,1,2"), std::nullopt},
        {"empty name", QStringLiteral("t, .12,1,2"), std::nullopt},
        {"three fields", QStringLiteral("t,a.1,100"), std::nullopt},
        {"empty line", QString(), std::nullopt},
        {"bytes with spaces", QStringLiteral("t,a.1, 1,2"), std::nullopt},
    };
    for (const RowCase &c : cases) {
        EXPECT_EQ(NettopTrafficSource::parseRow(c.line), c.expected) << c.name;
    }
}

struct SnapshotCase {
    const char *name;
    QString text;
    QList<ProcessNetworkSample> expected;
};

TEST(NettopParser, ParseLastSnapshotTable)
{
    // A line that starts with "time," at the very beginning begins a snapshot; the case with
    // leading spaces shows that an indented one does not count.
    const QString header = QStringLiteral("time,,bytes_in,bytes_out,\n");
    // Fewer than two header lines yield nothing, even when rows follow the only header. Rows that
    // fail parseRow are dropped without changing the order of the rest, and empty lines anywhere
    // are ignored.
    const SnapshotCase cases[] = {
        {"one snapshot is not enough", header + QStringLiteral("t,a.1,5,5,\n"), {}},
        {"two snapshots: rows after the second header",
         header + QStringLiteral("t,a.1,500,500,\nt,b.2,9,9,\n") + header + QStringLiteral("t,a.1,5,6,\nt,c.3,7,8,\n"),
         {{QStringLiteral("a"), 1, 5, 6}, {QStringLiteral("c"), 3, 7, 8}}},
        {"three snapshots: only the last",
         header + QStringLiteral("t,a.1,1,1\n") + header + QStringLiteral("t,a.1,2,2\n") + header
             + QStringLiteral("t,a.1,3,3\n"),
         {{QStringLiteral("a"), 1, 3, 3}}},
        {"text before the first header is its own block",
         QStringLiteral("garbage\nt,z.9,1,1\n") + header + QStringLiteral("t,a.1,1,1\n"), {}},
        {"empty lines dropped",
         QStringLiteral("\n\n") + header + QStringLiteral("\n") + header + QStringLiteral("\n\nt,a.1,4,2\n\n"),
         {{QStringLiteral("a"), 1, 4, 2}}},
        {"bad rows skipped, good rows kept in order",
         header + header + QStringLiteral("t,a.1,,2\nt,b.x,1,1\nt,c.3,1\nt,d.4,10,20\nt,e.5,0,0\n"),
         {{QStringLiteral("d"), 4, 10, 20}, {QStringLiteral("e"), 5, 0, 0}}},
        {"last snapshot without rows", header + QStringLiteral("t,a.1,1,1\n") + header, {}},
        {"empty text", QString(), {}},
        {"header must start the line", QStringLiteral(" time,\n time,\nt,a.1,1,1\n"), {}},
    };
    for (const SnapshotCase &c : cases) {
        EXPECT_EQ(NettopTrafficSource::parseLastSnapshot(c.text), c.expected) << c.name;
    }
}

TEST(NettopParser, ArgumentsAskForTwoPerProcessSnapshots)
{
    // The arguments are joined with single spaces, so this string fixes both the order and the
    // spelling of every flag.
    EXPECT_EQ(NettopTrafficSource::arguments().join(QLatin1Char(' ')),
              QStringLiteral("-P -d -x -t external -J bytes_in,bytes_out -s 1 -L 2"));
}

} // namespace

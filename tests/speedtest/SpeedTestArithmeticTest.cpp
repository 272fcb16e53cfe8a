#include "speedtest/SpeedTestModels.h"
#include "speedtest/TransferProbe.h"

#include <gtest/gtest.h>

using namespace brimly;

TEST(SpeedTestArithmetic, MedianIsTheElementAtHalfTheCountOfTheSortedSamples)
{
    struct Case {
        QList<double> samples;
        double median;
    };
    const Case cases[] = {
        {{12, 30, 18, 25, 15}, 18},
        {{10, 20, 30, 40}, 30}, // the upper of the two middle values
        {{7}, 7},
        {{40, 10}, 40},
        {{}, 0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(LatencyResult::median(c.samples), c.median) << c.samples.size();
}

TEST(SpeedTestArithmetic, FirstSecondIsLeftOutOfTransfersLongerThanTwoSeconds)
{
    struct Case {
        qint64 totalBytes;
        qint64 bytesInFirstSecond;
        double elapsed;
        double lastByte;
        double mbps;
    };
    const Case cases[] = {
        // Short transfers count whole.
        {10'000'000, 4'000'000, 1.5, 1.4, 10'000'000 * 8 / 1e6 / 1.5},
        {10'000'000, 5'000'000, 2.0, 2.0, 40.0},
        // Longer ones drop the first second's bytes together with its time.
        {10'000'000, 1'000'000, 3.0, 3.0, 9'000'000 * 8 / 1e6 / 2},
        // 25 MiB over a 100 Mbps link in 2.1 s: 100 Mbps, not the 190 the bytes of the
        // ramp-up second would suggest.
        {26'214'400, 26'214'400 - 13'750'000, 2.1, 2.1, 100.0},
        // Cut at 8 s after 50,000,000 bytes, 6,000,000 of them in the first second.
        {50'000'000, 6'000'000, 8.0, 8.0, 44'000'000 * 8 / 1e6 / 7},
        // An upload whose last byte went to the network stack 0.2 s before the peer's answer:
        // the span runs to that byte.
        {20'000'000, 4'000'000, 3.2, 3.0, 16'000'000 * 8 / 1e6 / 2},
        // Every byte in the first second of a long transfer: counted whole.
        {5'000'000, 5'000'000, 2.5, 0.9, 5'000'000 * 8 / 1e6 / 2.5},
        // The time is at least a millisecond.
        {1'000, 1'000, 0.0, 0.0, 1'000 * 8 / 1e6 / 0.001},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(TransferProbe::averageMbps(c.totalBytes, c.bytesInFirstSecond, c.elapsed, c.lastByte), c.mbps, 1e-9)
            << c.totalBytes << " bytes in " << c.elapsed << " s";
}

TEST(SpeedTestArithmetic, ReportsOnlyAtChunksAtLeastOneIntervalAfterThePreviousReport)
{
    QList<ThroughputSample> reports;
    TransferProbe probe(150, 8, [&](const ThroughputSample &sample) { reports.append(sample); });
    for (int chunk = 1; chunk <= 6; ++chunk)
        probe.recordProgress(100'000, chunk * 0.1);

    // The second, fourth and sixth chunks report; the others only add to the total.
    ASSERT_EQ(reports.size(), 3);
    const double times[] = {0.2, 0.4, 0.6};
    const qint64 totals[] = {200'000, 400'000, 600'000};
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(reports[i].elapsedSeconds, times[i]);
        EXPECT_EQ(reports[i].bytesTransferred, totals[i]);
        EXPECT_NEAR(reports[i].instantaneousMbps, 200'000 * 8 / 1e6 / 0.2, 1e-6);
    }
    EXPECT_EQ(probe.totalBytes(), 600'000);
}

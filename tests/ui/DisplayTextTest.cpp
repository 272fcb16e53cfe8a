/*
 * Checks the pure text and scaling helpers shown on screen. These are stat cards that format
 * download, upload and their sum as totals or rates, the menu bar's rate text and activity level,
 * and the chart axis that rounds a largest value up and labels three ticks. Each test is
 * table-driven, with cases at unit and rounding boundaries and for negative, NaN and infinite
 * input.
 */
#include "ui/ChartScale.h"
#include "ui/MenuBarLabel.h"
#include "ui/StatCardModel.h"

#include <gtest/gtest.h>

#include <limits>

using namespace brimly;

TEST(StatCardModelTest, ValuesClampedFormattedAndMarkedAsRates)
{
    struct Case {
        const char *what;
        double download, upload;
        bool isRate;
        const char *combined, *down, *up;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Negative and NaN inputs read as 0 before summing, so -500 plus 2048 gives 2.00 KB/s.
    // Fractions of a byte are dropped, so 1023.9 shows as 1023 B/s while the sum 1024.89 reaches
    // 1.00 KB/s. 10235 bytes is 9.995 KB, which takes two decimals and then rounds to 10.00 KB.
    const Case cases[] = {
        {"new installation, rates", 0, 0, true, "0 B/s", "0 B/s", "0 B/s"},
        {"new installation, totals", 0, 0, false, "0 B", "0 B", "0 B"},
        {"1536 bytes per second", 1536, 0, true, "1.50 KB/s", "1.50 KB/s", "0 B/s"},
        {"fractions dropped", 1023.9, 0.99, true, "1.00 KB/s", "1023 B/s", "0 B/s"},
        {"negative clamps to 0 and does not reduce the sum", -500, 2048, true, "2.00 KB/s", "0 B/s", "2.00 KB/s"},
        {"not a number reads 0", nan, 10, false, "10 B", "0 B", "10 B"},
        {"totals in GB", 5.0 * 1073741824, 123.0 * 1073741824, false, "128.0 GB", "5.00 GB", "123.0 GB"},
        {"decimals chosen before rounding", 10235, 0, false, "10.00 KB", "10.00 KB", "0 B"},
    };
    for (const Case &c : cases) {
        const auto card = StatCardModel::make(QStringLiteral("Today"), c.download, c.upload, c.isRate);
        EXPECT_EQ(card.title, QStringLiteral("Today")) << c.what;
        EXPECT_EQ(card.combinedText, QString::fromUtf8(c.combined)) << c.what;
        EXPECT_EQ(card.downloadText, QString::fromUtf8(c.down)) << c.what;
        EXPECT_EQ(card.uploadText, QString::fromUtf8(c.up)) << c.what;
    }
}

TEST(MenuBarLabelTest, RateTextsAndActivityLevels)
{
    // The tooltip carries the figures; the icon only how busy each direction is.
    struct Case {
        double rate;
        const char *full;
        int level;
    };
    // Below 10 of a unit two decimals show, from 10 one, and plain bytes none; 2000 TB/s stays in
    // TB. Infinity reads like 0 at level 0.
    const Case cases[] = {
        {0, "0 B/s", 0},
        {-42, "0 B/s", 0},
        {512.7, "512 B/s", 0},
        {1023, "1023 B/s", 0},
        {1536, "1.50 KB/s", 1},
        {10 * 1024, "10.0 KB/s", 2},
        {999.4 * 1024, "999.4 KB/s", 3},
        {1.5 * 1048576, "1.50 MB/s", 4},
        {125.0 * 1048576, "125.0 MB/s", 4},
        {2000.0 * 1099511627776.0, "2000.0 TB/s", 4},
        {std::numeric_limits<double>::infinity(), "0 B/s", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MenuBarLabel::rateText(c.rate), QString::fromLatin1(c.full)) << c.rate;
        EXPECT_EQ(MenuBarLabel::activityLevel(c.rate), c.level) << c.rate;
    }
}

TEST(ChartScaleTest, RoundMaximumAndByteLabels)
{
    struct Case {
        const char *what;
        double largest; // MiB
        double maximum;
        QStringList labels;
    };
    // One unit per axis, chosen from its maximum, with the same decimals on every tick.
    const Case cases[] = {
        {"empty chart", 0, 1, {"0.0 MB", "0.5 MB", "1.0 MB"}},
        {"negative reads as empty", -3, 1, {"0.0 MB", "0.5 MB", "1.0 MB"}},
        {"exactly a round value", 2, 2, {"0 MB", "1 MB", "2 MB"}},
        {"just above a round value", 2.01, 4, {"0 MB", "2 MB", "4 MB"}},
        {"2.5 steps", 4.2, 5, {"0.0 MB", "2.5 MB", "5.0 MB"}},
        {"5 steps", 7.3, 10, {"0 MB", "5 MB", "10 MB"}},
        {"hundreds", 730, 1000, {"0 MB", "500 MB", "1000 MB"}},
        {"gigabytes, rounded in GB", 3100, 4096, {"0 GB", "2 GB", "4 GB"}},
        {"a step of 1000 MB becomes 1 GB", 1100, 2048, {"0 GB", "1 GB", "2 GB"}},
        {"a step of 2.5 GB", 4608, 5120, {"0.0 GB", "2.5 GB", "5.0 GB"}},
        {"kilobytes", 0.03, 0.0390625, {"0 KB", "20 KB", "40 KB"}},
        {"never below one byte a step", 1.0 / 1048576, 2.0 / 1048576, {"0 B", "1 B", "2 B"}},
    };
    // The maximum is twice a step of 1, 2, 2.5 or 5 times a power of ten in the axis unit. For
    // example, 7.3 MiB gives step 5 and maximum 10, and 1100 MiB gives a 1000 MB step that becomes
    // 1 GB, so the maximum is 2048 MiB. Likewise, 0.03 MiB is 30.72 KB, which gives a step of 20
    // KB and a maximum of 40 KB, or 0.0390625 MiB.
    for (const Case &c : cases) {
        const auto scale = ChartScale::forMaximum(c.largest);
        EXPECT_NEAR(scale.maximum, c.maximum, 1e-9) << c.what;
        ASSERT_EQ(scale.ticks.size(), 3) << c.what;
        QStringList labels;
        for (const auto &tick : scale.ticks)
            labels.append(tick.label);
        EXPECT_EQ(labels, c.labels) << c.what;
        // Every case must give exactly three ticks running from fraction 0 to 1, with the maximum
        // never below the input.
        EXPECT_DOUBLE_EQ(scale.ticks.first().fraction, 0);
        EXPECT_DOUBLE_EQ(scale.ticks.last().fraction, 1);
        EXPECT_GE(scale.maximum, c.largest) << c.what;
    }
}

TEST(ChartScaleTest, FractionsStayWithinTheAxis)
{
    // 7.3 rounds up to a maximum of 10, so fraction divides by 10 and clamps to the axis: 5 gives
    // 0.5, 7.3 gives 0.73, and -1 and 50 stop at 0 and 1.
    const auto scale = ChartScale::forMaximum(7.3);
    EXPECT_DOUBLE_EQ(scale.fraction(0), 0);
    EXPECT_DOUBLE_EQ(scale.fraction(-1), 0);
    EXPECT_DOUBLE_EQ(scale.fraction(5), 0.5);
    EXPECT_DOUBLE_EQ(scale.fraction(7.3), 0.73);
    EXPECT_DOUBLE_EQ(scale.fraction(50), 1);
}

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

TEST(MenuBarLabelTest, RateTexts)
{
    struct Case {
        double rate;
        const char *full;
        const char *compact;
    };
    const Case cases[] = {
        {0, "0 B/s", "0B"},
        {1536, "1.50 KB/s", "1.5K"},
        {-42, "0 B/s", "0B"},
        {512.7, "512 B/s", "512B"},
        {999, "999 B/s", "999B"},
        {1000, "1000 B/s", "1.0K"},
        {1023, "1023 B/s", "1.0K"},
        {10 * 1024, "10.0 KB/s", "10K"},
        {10235, "10.00 KB/s", "10.0K"},
        {999.4 * 1024, "999.4 KB/s", "999K"},
        {1048575, "1024.0 KB/s", "1.0M"},
        {1.5 * 1048576, "1.50 MB/s", "1.5M"},
        {125.0 * 1048576, "125.0 MB/s", "125M"},
        {2000.0 * 1099511627776.0, "2000.0 TB/s", "2000T"},
        {3.0 * 1099511627776.0, "3.00 TB/s", "3.0T"},
        {std::numeric_limits<double>::infinity(), "0 B/s", "0B"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MenuBarLabel::rateText(c.rate), QString::fromLatin1(c.full)) << c.rate;
        EXPECT_EQ(MenuBarLabel::compactRate(c.rate), QString::fromLatin1(c.compact)) << c.rate;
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
    const Case cases[] = {
        {"empty chart", 0, 1, {"0 B", "512.0 KB", "1.00 MB"}},
        {"negative reads as empty", -3, 1, {"0 B", "512.0 KB", "1.00 MB"}},
        {"exactly a round value", 2, 2, {"0 B", "1.00 MB", "2.00 MB"}},
        {"just above a round value", 2.01, 4, {"0 B", "2.00 MB", "4.00 MB"}},
        {"2.5 steps", 4.2, 5, {"0 B", "2.50 MB", "5.00 MB"}},
        {"5 steps", 7.3, 10, {"0 B", "5.00 MB", "10.0 MB"}},
        {"hundreds", 730, 1000, {"0 B", "500.0 MB", "1000.0 MB"}},
        {"gigabytes, rounded in GB", 3100, 4096, {"0 B", "2.00 GB", "4.00 GB"}},
        {"a step of 1000 MB becomes 1 GB", 1100, 2048, {"0 B", "1.00 GB", "2.00 GB"}},
        {"kilobytes", 0.03, 0.0390625, {"0 B", "20.0 KB", "40.0 KB"}},
        {"never below one byte a step", 1.0 / 1048576, 2.0 / 1048576, {"0 B", "1 B", "2 B"}},
    };
    for (const Case &c : cases) {
        const auto scale = ChartScale::forMaximum(c.largest);
        EXPECT_NEAR(scale.maximum, c.maximum, 1e-9) << c.what;
        ASSERT_EQ(scale.ticks.size(), 3) << c.what;
        QStringList labels;
        for (const auto &tick : scale.ticks)
            labels.append(tick.label);
        EXPECT_EQ(labels, c.labels) << c.what;
        EXPECT_DOUBLE_EQ(scale.ticks.first().fraction, 0);
        EXPECT_DOUBLE_EQ(scale.ticks.last().fraction, 1);
        EXPECT_GE(scale.maximum, c.largest) << c.what;
    }
}

TEST(ChartScaleTest, FractionsStayWithinTheAxis)
{
    const auto scale = ChartScale::forMaximum(7.3);
    EXPECT_DOUBLE_EQ(scale.fraction(0), 0);
    EXPECT_DOUBLE_EQ(scale.fraction(-1), 0);
    EXPECT_DOUBLE_EQ(scale.fraction(5), 0.5);
    EXPECT_DOUBLE_EQ(scale.fraction(7.3), 0.73);
    EXPECT_DOUBLE_EQ(scale.fraction(50), 1);
}

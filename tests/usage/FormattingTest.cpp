/*
 * Table-driven checks that byte counts, transfer rates and date keys turn into exact display
 * strings, so any change to unit choice, rounding or locale output fails here.
 */
#include "usage/ByteFormatter.h"
#include "usage/DateDisplay.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace brimly;

TEST(ByteFormatter, Examples)
{
    struct Case {
        std::uint64_t bytes;
        const char *text;
    };
    // Units step by 1024 and TB is the last: UINT64_MAX is about 2^64 / 2^40 = 16777216 TB. The
    // unit is picked before rounding, so 1048575 bytes (1023.999 KB) shows as 1024.0 KB.
    const Case cases[] = {
        {0, "0 B"},
        {512, "512 B"},
        {1023, "1023 B"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {10 * 1024, "10.0 KB"},
        {10236, "10.00 KB"}, // 9.996 KB: two decimals chosen before rounding
        {1048575, "1024.0 KB"},
        {5ull << 30, "5.00 GB"},
        {123ull << 30, "123.0 GB"},
        {5000ull << 40, "5000.0 TB"},
        {UINT64_MAX, "16777216.0 TB"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ByteFormatter::string(c.bytes), QLatin1String(c.text)) << c.bytes;
}

TEST(ByteFormatter, RatesClampAndDropFractions)
{
    EXPECT_EQ(ByteFormatter::rate(0), QStringLiteral("0 B/s"));
    EXPECT_EQ(ByteFormatter::rate(1536), QStringLiteral("1.50 KB/s"));
    // Negative and NaN rates both show as zero, and 1023.9 B/s is truncated, not rounded.
    EXPECT_EQ(ByteFormatter::rate(-5), QStringLiteral("0 B/s"));
    EXPECT_EQ(ByteFormatter::rate(1023.9), QStringLiteral("1023 B/s"));
    EXPECT_EQ(ByteFormatter::rate(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("0 B/s"));
}

TEST(DateDisplay, LongDatesAndUnparseableKeys)
{
    // The default locale is process-wide, so the British month names hold whatever the machine's
    // own locale is.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    struct Case {
        const char *key;
        const char *shown;
    };
    const Case cases[] = {
        {"2024-03-07", "7 March 2024"},
        {"2024-12-31", "31 December 2024"},
        {"2024-13-40", "2024-13-40"},
        {"2023-02-29", "2023-02-29"},
        {"total", "total"},
        {"", ""},
        {"2024-3-7", "2024-3-7"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DateDisplay::longDate(QString::fromLatin1(c.key)), QLatin1String(c.shown)) << c.key;
    EXPECT_EQ(DateDisplay::shortDate(QDate(2024, 3, 7)), QStringLiteral("7 Mar 2024"));
}

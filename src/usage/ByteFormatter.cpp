/*
 * Formats byte counts in powers of 1024 with units up to TB, and formats rates as those counts
 * followed by "/s".
 */
#include "usage/ByteFormatter.h"

#include <cmath>
#include <cstdio>

namespace brimly::ByteFormatter {

QString string(std::uint64_t bytes)
{
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
    double v = static_cast<double>(bytes);
    int unit = 0;
    if (v < 1024) {
        char text[48];
        std::snprintf(text, sizeof text, "%.0f B", v);
        return QString::fromLatin1(text);
    }
    // Division stops at TB, so larger values print as a TB figure above 1024.
    while (v >= 1024 && unit < 4) {
        v /= 1024;
        ++unit;
    }
    // Decimals are chosen before rounding, so 9.996 KB reads "10.00 KB".
    const int decimals = v < 10 ? 2 : 1;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f %s", decimals, v, units[unit]);
    return QString::fromLatin1(text);
}

QString rate(double bytesPerSecond)
{
    const double clamped = std::isfinite(bytesPerSecond) && bytesPerSecond > 0 ? bytesPerSecond : 0;
    // The cap sits just below 2^64, which keeps the cast to uint64 in range; NaN and infinities
    // already became 0 above.
    const double capped = clamped >= 1.8e19 ? 1.8e19 : clamped;
    return string(static_cast<std::uint64_t>(capped)) + QStringLiteral("/s");
}

} // namespace brimly::ByteFormatter

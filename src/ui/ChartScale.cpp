/*
 * Turns the largest charted value, in mebibytes, into a value axis. forMaximum picks a byte step
 * of 1, 2, 2.5 or 5 times a power of ten in the step's own unit, then chooses one display unit and
 * one decimal count for every label and fills the ticks. fraction and ticksAsVariantList only read
 * that result.
 */
#include "ui/ChartScale.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace brimly {

namespace {

constexpr double kBytesPerMebibyte = 1048576.0;

// Rounds raw up to 1, 2, 2.5, 5 or 10 times its power of ten: 3.7 gives 5 and 972.8 gives 1000.
// raw must be positive for log10.
double niceStep(double raw)
{
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / magnitude;
    double nice = 10;
    if (f <= 1)
        nice = 1;
    else if (f <= 2)
        nice = 2;
    else if (f <= 2.5)
        nice = 2.5;
    else if (f <= 5)
        nice = 5;
    return nice * magnitude;
}

// The unit of an axis: the largest whose one is not above the axis maximum.
int unitIndexFor(double maximumBytes)
{
    int index = 0;
    while (index < 4 && maximumBytes >= std::pow(1024.0, index + 1))
        ++index;
    return index;
}

// The fewest decimals (at most 2) that show every value exactly.
int decimalsFor(const QList<double> &values)
{
    for (int decimals = 0; decimals < 2; ++decimals) {
        const double scale = std::pow(10.0, decimals);
        const bool exact = std::all_of(values.cbegin(), values.cend(), [scale](double v) {
            // The tolerance grows with the value, so large scaled numbers can still count as
            // exact. For 0, 2.5 and 5 the check fails at 0 decimals and passes at 1.
            return std::abs(std::round(v * scale) - v * scale) < 1e-6 * std::max(1.0, v * scale);
        });
        if (exact)
            return decimals;
    }
    return 2;
}

} // namespace

ChartScale ChartScale::forMaximum(double largestValue, int intervals)
{
    intervals = std::max(1, intervals);
    // This fallback covers a zero, negative, NaN or infinite maximum. It splits 1 MiB across the
    // intervals, so 2 intervals give 0.0, 0.5 and 1.0 MB.
    double stepBytes = kBytesPerMebibyte / intervals;
    if (std::isfinite(largestValue) && largestValue > 0) {
        // Round in the unit the labels are shown in, so gridlines read 2.00 GB, not 1.95 GB.
        const double raw = largestValue * kBytesPerMebibyte / intervals;
        double unit = 1;
        for (int i = 0; i < 4 && raw >= unit * 1024; ++i)
            unit *= 1024;
        double step = niceStep(raw / unit);
        // Example: 1.9 MiB over 2 intervals gives raw 996147.2 bytes, unit 1024 and raw / unit
        // 972.8. That rounds to a step of 1000 KB, which becomes 1024 KB, so the maximum is 2 MiB
        // and the labels read 0, 1 and 2 MB.
        if (step >= 1000)
            step = 1024; // one of the next unit
        stepBytes = std::max(1.0, step * unit);
    }

    static const char *const unitNames[] = {"B", "KB", "MB", "GB", "TB"};
    const int unit = unitIndexFor(stepBytes * intervals);
    const double unitBytes = std::pow(1024.0, unit);
    QList<double> inUnit;
    for (int i = 0; i <= intervals; ++i)
        inUnit.append(std::max(1.0, std::round(stepBytes)) * i / unitBytes);
    const int decimals = unit == 0 ? 0 : decimalsFor(inUnit);

    ChartScale scale;
    scale.maximum = stepBytes * intervals / kBytesPerMebibyte;
    for (int i = 0; i <= intervals; ++i) {
        scale.ticks.append({stepBytes * i / kBytesPerMebibyte, double(i) / intervals,
                            QString::number(inUnit[i], 'f', decimals) + QLatin1Char(' ')
                                + QLatin1String(unitNames[unit])});
    }
    return scale;
}

double ChartScale::fraction(double value) const
{
    // The negated test sends NaN and negative values to 0.
    if (!(value > 0) || maximum <= 0)
        return 0;
    return std::min(1.0, value / maximum);
}

QVariantList ChartScale::ticksAsVariantList() const
{
    QVariantList list;
    for (const Tick &tick : ticks)
        list.append(QVariantMap {{QStringLiteral("fraction"), tick.fraction},
                                 {QStringLiteral("label"), tick.label}});
    return list;
}

} // namespace brimly

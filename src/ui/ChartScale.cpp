#include "ui/ChartScale.h"

#include "usage/ByteFormatter.h"

#include <QVariantMap>

#include <cmath>

namespace brimly {

namespace {

constexpr double kBytesPerMebibyte = 1048576.0;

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

} // namespace

ChartScale ChartScale::forMaximum(double largestValue, int intervals)
{
    intervals = std::max(1, intervals);
    double stepBytes = kBytesPerMebibyte / intervals;
    if (std::isfinite(largestValue) && largestValue > 0) {
        // Round in the unit the labels are shown in, so gridlines read 2.00 GB, not 1.95 GB.
        const double raw = largestValue * kBytesPerMebibyte / intervals;
        double unit = 1;
        for (int i = 0; i < 4 && raw >= unit * 1024; ++i)
            unit *= 1024;
        double step = niceStep(raw / unit);
        if (step >= 1000)
            step = 1024; // one of the next unit
        stepBytes = std::max(1.0, step * unit);
    }

    ChartScale scale;
    scale.maximum = stepBytes * intervals / kBytesPerMebibyte;
    for (int i = 0; i <= intervals; ++i) {
        const double bytes = stepBytes * i;
        scale.ticks.append({bytes / kBytesPerMebibyte, double(i) / intervals,
                            ByteFormatter::string(std::uint64_t(std::llround(bytes)))});
    }
    return scale;
}

double ChartScale::fraction(double value) const
{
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

#pragma once

#include <QList>
#include <QString>
#include <QVariantList>

namespace brimly {

// The value axis of a small chart: a round maximum at or above the largest value and evenly
// spaced gridlines labelled as byte amounts, all in one unit chosen from the maximum and with
// the same decimals ("0 GB", "2 GB", "4 GB"; "0.0 MB", "2.5 MB", "5.0 MB"). Values are in
// mebibytes.
struct ChartScale {
    struct Tick {
        double value = 0;      // mebibytes
        double fraction = 0;   // 0 at the baseline, 1 at the top
        QString label;         // "2.5 MB"
        bool operator==(const Tick &) const = default;
    };

    double maximum = 1;
    QList<Tick> ticks;

    // intervals >= 1 gridline steps from 0 to the maximum; the step is 1, 2, 2.5 or 5 times a
    // power of ten of its own unit (B, KB, MB, GB, TB), at least 1 byte. An empty or all-zero
    // chart gets a 1 MB axis.
    static ChartScale forMaximum(double largestValue, int intervals = 2);
    // Height of a value as a fraction of the axis, in [0, 1].
    double fraction(double value) const;

    QVariantList ticksAsVariantList() const;
};

} // namespace brimly

#pragma once

#include <QList>
#include <QPointF>

namespace brimly {

// A smooth line through chart points that never overshoots them: a monotone cubic
// (Fritsch-Carlson) as one Bézier segment per pair of neighbouring points. Each segment stays
// between the values of its two ends, so the line never dips below the data.
struct CurveSegment {
    QPointF control1;
    QPointF control2;
    QPointF end;
    bool operator==(const CurveSegment &) const = default;
};

namespace MonotoneCurve {

// Points in increasing x; one segment per point after the first.
QList<CurveSegment> segments(const QList<QPointF> &points);

} // namespace MonotoneCurve

} // namespace brimly

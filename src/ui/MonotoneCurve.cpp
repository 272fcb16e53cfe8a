/*
 * Turns chart points into Bézier segments that never overshoot. It computes the slope of each
 * interval, then a tangent at each point, then limits those tangents. Control points are placed
 * one third of the way along each interval, following the tangents. Fewer than two points give no
 * segments.
 */
#include "ui/MonotoneCurve.h"

#include <algorithm>
#include <cmath>

namespace brimly::MonotoneCurve {

QList<CurveSegment> segments(const QList<QPointF> &points)
{
    const qsizetype n = points.size();
    QList<CurveSegment> result;
    if (n < 2)
        return result;
    QList<double> secant(n - 1);
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const double dx = points[i + 1].x() - points[i].x();
        // An x step of zero or less counts as flat, which avoids dividing by zero.
        secant[i] = dx > 0 ? (points[i + 1].y() - points[i].y()) / dx : 0;
    }
    // Tangents: flat at the ends and at every peak or trough, else the mean of the secants,
    // limited so that no segment overshoots.
    QList<double> tangent(n, 0.0);
    for (qsizetype i = 1; i + 1 < n; ++i) {
        if (secant[i - 1] * secant[i] > 0)
            tangent[i] = (secant[i - 1] + secant[i]) / 2;
    }
    for (qsizetype i = 0; i + 1 < n; ++i) {
        if (secant[i] == 0) {
            tangent[i] = tangent[i + 1] = 0;
            continue;
        }
        const double a = tangent[i] / secant[i];
        const double b = tangent[i + 1] / secant[i];
        const double length = std::hypot(a, b);
        // When (a, b) falls outside radius 3, it is scaled onto that radius. For example, a = 4
        // and b = 0 give a tangent of 3 × the secant.
        if (length > 3) {
            tangent[i] = 3 / length * a * secant[i];
            tangent[i + 1] = 3 / length * b * secant[i];
        }
    }
    result.reserve(n - 1);
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const double third = (points[i + 1].x() - points[i].x()) / 3;
        // The control points' y values are clamped between the y values of the two ends.
        const auto clampY = [&](double y) {
            return std::clamp(y, std::min(points[i].y(), points[i + 1].y()), std::max(points[i].y(), points[i + 1].y()));
        };
        result.append({QPointF(points[i].x() + third, clampY(points[i].y() + tangent[i] * third)),
                       QPointF(points[i + 1].x() - third, clampY(points[i + 1].y() - tangent[i + 1] * third)),
                       points[i + 1]});
    }
    return result;
}

} // namespace brimly::MonotoneCurve

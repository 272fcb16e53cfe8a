/*
 * Checks that MonotoneCurve turns a list of points into one cubic segment per gap, for rising,
 * spiky, gapped, flat and zigzag data. Each segment must end on the next point, stay within the
 * vertical range of its own two points and never run backwards in x. Fewer than two points give no
 * segments at all.
 */
#include "ui/MonotoneCurve.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace brimly;

namespace {

// Evaluates the cubic Bézier from start through the segment's two control points to its end at t
// in [0, 1]: t = 0 gives start and t = 1 gives the end.
QPointF bezier(const QPointF &start, const CurveSegment &s, double t)
{
    const double u = 1 - t;
    return u * u * u * start + 3 * u * u * t * s.control1 + 3 * u * t * t * s.control2 + t * t * t * s.end;
}

} // namespace

TEST(MonotoneCurveTest, TheLineNeverLeavesTheRangeOfItsTwoPoints)
{
    struct Case {
        const char *what;
        QList<QPointF> points;
    };
    const Case cases[] = {
        {"rising", {{0, 0.1}, {1, 0.3}, {2, 0.9}, {3, 1.0}}},
        {"a spike between quiet days", {{0, 0.02}, {1, 0.02}, {2, 1.0}, {3, 0.02}, {4, 0.03}}},
        {"a gap of several days", {{0, 0.5}, {4, 0.1}, {5, 0.8}, {9, 0.8}}},
        {"a plateau", {{0, 0.4}, {1, 0.4}, {2, 0.4}}},
        {"zigzag", {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}}},
        {"steep after flat", {{0, 0}, {1, 0.01}, {2, 0.02}, {3, 1}}},
    };
    for (const Case &c : cases) {
        const QList<CurveSegment> segments = MonotoneCurve::segments(c.points);
        // One segment per gap: five points give four segments, and each segment holds only its
        // end, because it starts at the previous point.
        ASSERT_EQ(segments.size(), c.points.size() - 1) << c.what;
        for (qsizetype i = 0; i < segments.size(); ++i) {
            const QPointF &a = c.points[i];
            const QPointF &b = c.points[i + 1];
            EXPECT_EQ(segments[i].end, b) << c.what;
            const double low = std::min(a.y(), b.y());
            const double high = std::max(a.y(), b.y());
            double lastX = a.x();
            // Samples 41 points, t = 0, 0.025 … 1, and allows 1e-12 for rounding in both the range
            // check and the x order.
            for (int step = 0; step <= 40; ++step) {
                const QPointF p = bezier(a, segments[i], step / 40.0);
                EXPECT_GE(p.y(), low - 1e-12) << c.what << " segment " << i;
                EXPECT_LE(p.y(), high + 1e-12) << c.what << " segment " << i;
                EXPECT_GE(p.x(), lastX - 1e-12) << c.what << " segment " << i;
                lastX = p.x();
            }
        }
    }
}

TEST(MonotoneCurveTest, FewerThanTwoPointsHaveNoLine)
{
    EXPECT_TRUE(MonotoneCurve::segments({}).isEmpty());
    EXPECT_TRUE(MonotoneCurve::segments({{0, 1}}).isEmpty());
}

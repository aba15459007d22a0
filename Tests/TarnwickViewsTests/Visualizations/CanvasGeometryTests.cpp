// The geometry converter: rectangles as they are, and arcs turning the way
// the engine records them on the y-down screen, as curves and as polygons
// whose chords stay close to the circle and meet where neighbours meet.
#include "Tarnwick/Views/Visualizations/CanvasGeometry.h"

#include <gtest/gtest.h>

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnwick {
namespace {

TEST(CanvasGeometryTest, RectanglesKeepTheirFields) {
    EXPECT_EQ(toQRectF(Rect{1.5, 2, 30.25, 4}), QRectF(1.5, 2, 30.25, 4));
}

TEST(CanvasGeometryTest, AWedgeGrowingClockwiseCoversTheLowerRightQuarter) {
    // From the +x axis to the +y axis with growing angles: on the y-down
    // screen that is the lower right quarter.
    Path wedge;
    wedge.moveTo({100, 100});
    wedge.addArc({100, 100}, 50, 0, std::numbers::pi / 2, false);
    wedge.closeSubpath();
    const QPainterPath path = toQPainterPath(wedge);
    EXPECT_TRUE(path.contains(QPointF(120, 120)));
    EXPECT_FALSE(path.contains(QPointF(120, 80)));
    EXPECT_FALSE(path.contains(QPointF(80, 120)));
}

TEST(CanvasGeometryTest, AnArcRunningBackwardsClosesARing) {
    // Outer arc forwards, inner arc backwards: the ring segment between them.
    Path ring;
    ring.addArc({0, 0}, 40, -std::numbers::pi / 2, 0, false);
    ring.addArc({0, 0}, 20, 0, -std::numbers::pi / 2, true);
    ring.closeSubpath();
    const QPainterPath path = toQPainterPath(ring);
    EXPECT_TRUE(path.contains(QPointF(21, -21)));   // upper right, between the radii
    EXPECT_FALSE(path.contains(QPointF(5, -5)));    // in the hole
    EXPECT_FALSE(path.contains(QPointF(-21, -21))); // upper left
}

constexpr double kPi = std::numbers::pi;

// A ring segment as the sunburst records it: outer arc forwards, a line in,
// inner arc back.
Path ringSegment(Point centre, double inner, double outer, double start, double end) {
    Path path;
    path.addArc(centre, outer, start, end, false);
    path.lineTo(Path::pointOnCircle(centre, inner, end));
    path.addArc(centre, inner, end, start, true);
    path.closeSubpath();
    return path;
}

TEST(CanvasGeometryTest, PolygonsOfRingSegmentsFollowTheirCurves) {
    const Point centre{200, 150};
    const struct {
        double inner, outer, start, end;
    } cases[] = {
        {20, 40, -kPi / 2, 0},                  // a quarter
        {80, 140, -kPi / 2, -kPi / 2 + 0.007},  // a sliver of 0.4 degrees
        {100, 430, 1.0, 1.0 + 2 * kPi},         // a full turn
        {0.05, 3, 0, kPi},                      // smaller than the tolerance
        {5, 9, 2 * kPi - 0.3, 2 * kPi + 0.3},   // across the angle's wrap
    };
    for (const auto& c : cases) {
        const Path path = ringSegment(centre, c.inner, c.outer, c.start, c.end);
        const QPolygonF polygon = toQPolygonF(path);
        ASSERT_GE(polygon.size(), 4) << c.outer;
        for (int i = 0; i < polygon.size(); ++i) {
            // Every point lies on one of the two circles...
            const QPointF a = polygon[i];
            const double r = std::hypot(a.x() - centre.x, a.y() - centre.y);
            EXPECT_TRUE(std::abs(r - c.inner) < 1e-9 || std::abs(r - c.outer) < 1e-9) << c.outer << " " << i;
            // ...and a chord along a circle bows in by the tolerance at most.
            const QPointF b = polygon[(i + 1) % polygon.size()];
            const double rb = std::hypot(b.x() - centre.x, b.y() - centre.y);
            if (std::abs(r - rb) > 1e-9) continue;  // a radial edge
            const QPointF middle = (a + b) / 2;
            EXPECT_LE(r - std::hypot(middle.x() - centre.x, middle.y() - centre.y), kArcTolerance + 1e-9)
                << c.outer << " " << i;
        }
        // The polygon covers what the curves cover.
        const QPainterPath curves = toQPainterPath(path);
        const double middleAngle = (c.start + c.end) / 2;
        const double middleRadius = (c.inner + c.outer) / 2;
        const QPointF inside = toQPointF(Path::pointOnCircle(centre, middleRadius, middleAngle));
        const QPointF outside = toQPointF(Path::pointOnCircle(centre, c.outer + 1, middleAngle));
        EXPECT_TRUE(polygon.containsPoint(inside, Qt::WindingFill)) << c.outer;
        EXPECT_TRUE(curves.contains(inside)) << c.outer;
        EXPECT_FALSE(polygon.containsPoint(outside, Qt::WindingFill)) << c.outer;
    }
}

TEST(CanvasGeometryTest, NeighbouringArcsShareTheirChords) {
    // An arc flattened whole has the points of its two parts flattened
    // apart, either way round, but for the point where they meet: the
    // chords of neighbours and of the run they make coincide.
    const Point centre{0, 0};
    const double a = -kPi / 2, b = 0.123, c = 2.5;
    for (const double radius : {2.0, 90.0, 438.0}) {
        for (const bool forwards : {true, false}) {
            const double from = forwards ? a : c, to = forwards ? c : a;
            QPolygonF whole, first, second;
            appendArcPoints(whole, centre, radius, from, to - from);
            appendArcPoints(first, centre, radius, from, b - from);
            appendArcPoints(second, centre, radius, b, to - b);
            QPolygonF joined = first;
            joined.pop_back();  // where the parts meet
            joined << second.mid(1);
            ASSERT_EQ(joined.size(), whole.size()) << radius << " " << forwards;
            for (int i = 0; i < whole.size(); ++i) {
                EXPECT_LT(QLineF(joined[i], whole[i]).length(), 1e-9) << radius << " " << forwards << " " << i;
            }
        }
    }
}

}  // namespace
}  // namespace tarnwick

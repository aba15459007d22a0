// The geometry converter: rectangles as they are, and arcs turning the way
// the engine records them on the y-down screen.
#include "Tarnwick/Views/Visualizations/CanvasGeometry.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tarnwick

/*
 * Walks the engine's recorded paths step by step and rebuilds them in Qt's types, either as
 * polygons of chords or as painter paths with real curves. Both routes take an arc's signed sweep
 * from the same helper, so they turn the same way. The polygon route then samples the arc in the
 * engine's own angles, while the curve route converts to Qt's degrees. No state is kept between
 * calls.
 */
#include "Tarnwick/Views/Visualizations/CanvasGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnwick {

namespace {

constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

// The sweep of an arc step as the engine records it: growing angles unless
// the step turns back (`clockwise` on the y-down screen's mirror).
double sweepOf(const PathElement& e) {
    double delta = e.endAngle - e.startAngle;
    // At most one turn is added: from 270° to 90° gives -180°, which becomes +180°. Equal angles
    // stay a zero sweep, not a full circle.
    if (!e.clockwise && delta < 0) delta += 2 * std::numbers::pi;
    if (e.clockwise && delta > 0) delta -= 2 * std::numbers::pi;
    return delta;
}

// The angle between grid points on a circle of `radius`: the chord's middle
// lies `tolerance` inside the circle; at least eight chords a turn.
double gridStep(double radius, double tolerance) {
    constexpr double widest = std::numbers::pi / 4;
    // Also keeps a zero radius out of the division below.
    if (!(radius > tolerance)) return widest;
    // Radius 100 with tolerance 0.1 gives about 0.089 radians, some 70 chords a turn.
    return std::min(widest, 2 * std::acos(1 - tolerance / radius));
}

}  // namespace

void appendArcPoints(QPolygonF& polygon, Point center, double radius, double startAngle, double sweep,
                     double tolerance) {
    const auto at = [&](double angle) {
        return QPointF(center.x + radius * std::cos(angle), center.y + radius * std::sin(angle));
    };
    const double endAngle = startAngle + sweep;
    polygon << at(startAngle);
    // The floor on the tolerance keeps the step above zero, since the loops divide by it.
    const double step = gridStep(radius, std::max(tolerance, 1e-6));
    // Grid points closer than this to an end would only add a sliver chord.
    const double margin = step * 1e-3;
    if (sweep > 0) {
        // Grid angles are multiples of the step counted from angle zero, not from the arc's start.
        // With a step of 0.785, an arc from 0.1 to 1.1 gets the points 0.1, 0.785 and 1.1.
        for (double k = std::floor(startAngle / step) + 1; k * step < endAngle - margin; ++k) {
            if (k * step > startAngle + margin) polygon << at(k * step);
        }
    } else if (sweep < 0) {
        for (double k = std::ceil(startAngle / step) - 1; k * step > endAngle + margin; --k) {
            if (k * step < startAngle - margin) polygon << at(k * step);
        }
    }
    polygon << at(endAngle);
}

QPolygonF toQPolygonF(const Path& path, double tolerance) {
    QPolygonF polygon;
    for (const PathElement& e : path.elements()) {
        switch (e.kind) {
            case PathElement::Kind::moveTo:
            case PathElement::Kind::lineTo: polygon << toQPointF(e.point); break;
            case PathElement::Kind::arc:
                appendArcPoints(polygon, e.center, e.radius, e.startAngle, sweepOf(e), tolerance);
                break;
            case PathElement::Kind::closeSubpath: break;
        }
    }
    return polygon;
}

void appendPath(QPainterPath& target, const Path& path) {
    // Local to this call, so a leading arc is not joined to what the target already holds.
    bool open = false;
    for (const PathElement& e : path.elements()) {
        switch (e.kind) {
            case PathElement::Kind::moveTo:
                target.moveTo(toQPointF(e.point));
                open = true;
                break;
            case PathElement::Kind::lineTo:
                target.lineTo(toQPointF(e.point));
                break;
            case PathElement::Kind::arc: {
                const double delta = sweepOf(e);
                const QRectF box(e.center.x - e.radius, e.center.y - e.radius, 2 * e.radius,
                                 2 * e.radius);
                // An engine angle of 90° points down the screen, which is -90° for Qt.
                const double start = -e.startAngle * kDegreesPerRadian;
                if (!open) {
                    // Without this move, arcTo would draw a line from the target's current
                    // position to the arc's start.
                    target.arcMoveTo(box, start);
                    open = true;
                }
                target.arcTo(box, start, -delta * kDegreesPerRadian);
                break;
            }
            case PathElement::Kind::closeSubpath:
                target.closeSubpath();
                open = false;
                break;
        }
    }
}

QPainterPath toQPainterPath(const Path& path) {
    QPainterPath result;
    appendPath(result, path);
    return result;
}

}  // namespace tarnwick

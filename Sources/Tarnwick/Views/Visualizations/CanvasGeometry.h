// CanvasGeometry: the one conversion of the layout engines' geometry (points,
// rectangles and recorded paths, y growing downwards) into Qt's drawing types:
// curves for outlines drawn once, and polygons with arcs flattened into chords
// for outlines drawn by the thousand.
#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>

#include "TarnwickCore/Layout/Geometry.h"

namespace tarnwick {

inline QRectF toQRectF(const Rect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }
inline QPointF toQPointF(const Point& point) { return {point.x, point.y}; }
inline Point toPoint(const QPointF& point) { return {point.x(), point.y()}; }

// A cell's outline: `rect` with corners of `radius` points.
inline QPainterPath roundedCellPath(const QRectF& rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// The engine's path as a QPainterPath. The engine's angles grow clockwise on
// the screen, Qt's arc angles counter-clockwise, so every angle and sweep
// changes sign; an arc joins the open subpath with a straight line, as the
// engine records it.
QPainterPath toQPainterPath(const Path& path);

// Appends `path` to `target` (one subpath per recorded subpath).
void appendPath(QPainterPath& target, const Path& path);

// How far, in points, a flattened arc's chords may stray from the circle.
inline constexpr double kArcTolerance = 0.1;

// Appends the points of the arc about `center` of `radius` from `startAngle`
// turning by `sweep` (radians, the engine's sense; negative turns back): its
// two ends and, between them, the angles of a fixed grid for that radius,
// whose chords stray at most `tolerance` from the circle. Arcs of one circle
// share the points of the grid, so neighbours' chords coincide.
void appendArcPoints(QPolygonF& polygon, Point center, double radius, double startAngle, double sweep,
                     double tolerance = kArcTolerance);

// The engine's path of one subpath as a polygon (closed when drawn), arcs
// flattened as `appendArcPoints` does.
QPolygonF toQPolygonF(const Path& path, double tolerance = kArcTolerance);

}  // namespace tarnwick

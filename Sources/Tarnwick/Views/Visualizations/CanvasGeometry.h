// CanvasGeometry: the one conversion of the layout engines' geometry (points,
// rectangles and recorded paths, y growing downwards) into Qt's drawing types.
#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include "TarnwickCore/Layout/Geometry.h"

namespace tarnwick {

inline QRectF toQRectF(const Rect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }
inline QPointF toQPointF(const Point& point) { return {point.x, point.y}; }
inline Point toPoint(const QPointF& point) { return {point.x(), point.y()}; }

// The engine's path as a QPainterPath. The engine's angles grow clockwise on
// the screen, Qt's arc angles counter-clockwise, so every angle and sweep
// changes sign; an arc joins the open subpath with a straight line, as the
// engine records it.
QPainterPath toQPainterPath(const Path& path);

// Appends `path` to `target` (one subpath per recorded subpath).
void appendPath(QPainterPath& target, const Path& path);

}  // namespace tarnwick

#include "Tarnwick/Views/Visualizations/CanvasGeometry.h"

#include <numbers>

namespace tarnwick {

namespace {

constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

}  // namespace

void appendPath(QPainterPath& target, const Path& path) {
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
                double delta = e.endAngle - e.startAngle;
                if (!e.clockwise && delta < 0) delta += 2 * std::numbers::pi;
                if (e.clockwise && delta > 0) delta -= 2 * std::numbers::pi;
                const QRectF box(e.center.x - e.radius, e.center.y - e.radius, 2 * e.radius,
                                 2 * e.radius);
                const double start = -e.startAngle * kDegreesPerRadian;
                if (!open) {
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

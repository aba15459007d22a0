/*
 * Draws one or more series of values as smooth curves on a shared scale. setSeries stores the
 * values and fixes the top of the scale, then asks for a repaint; paintEvent maps each value to a
 * point in the widget and has catmullRomPath join the points. The scale is worked out just in
 * setSeries, so resizing the widget only spreads the same data differently.
 */
#include "Tarnwick/Views/SystemMonitor/Sparkline.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tarnwick {
namespace {

double distanceAlpha(const QPointF& a, const QPointF& b) {
    // |b − a| ^ 0.5: the centripetal parameterisation.
    return std::sqrt(std::hypot(b.x() - a.x(), b.y() - a.y()));
}

}  // namespace

QPainterPath catmullRomPath(const std::vector<QPointF>& points) {
    QPainterPath path;
    if (points.size() < 2) return path;
    path.moveTo(points.front());
    const std::size_t last = points.size() - 1;
    for (std::size_t i = 0; i < last; ++i) {
        const QPointF& p0 = points[i == 0 ? 0 : i - 1];
        const QPointF& p1 = points[i];
        const QPointF& p2 = points[i + 1];
        const QPointF& p3 = points[std::min(i + 2, last)];
        const double d1 = distanceAlpha(p0, p1);
        const double d2 = distanceAlpha(p1, p2);
        const double d3 = distanceAlpha(p2, p3);
        // The Bezier control points of the segment p1 → p2; a doubled end
        // point (a distance of 0) puts its control point on the curve's end.
        QPointF c1 = p1;
        QPointF c2 = p2;
        if (d1 > 0 && d2 > 0) {
            // With evenly spaced points (d1 = d2 = 1) this comes to p1 + (p2 − p0) / 6, the
            // ordinary Catmull-Rom tangent. Unequal distances shift the weights, which keeps the
            // curve from looping between close points.
            c1 = (d1 * d1 * p2 - d2 * d2 * p0 + (2 * d1 * d1 + 3 * d1 * d2 + d2 * d2) * p1) / (3 * d1 * (d1 + d2));
        }
        if (d3 > 0 && d2 > 0) {
            c2 = (d3 * d3 * p1 - d2 * d2 * p3 + (2 * d3 * d3 + 3 * d3 * d2 + d2 * d2) * p2) / (3 * d3 * (d3 + d2));
        }
        path.cubicTo(c1, c2, p2);
    }
    return path;
}

Sparkline::Sparkline(int height, QWidget* parent) : QWidget(parent), height_(height) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize Sparkline::sizeHint() const { return {120, height_}; }

void Sparkline::setSeries(std::vector<Series> series, double minimumTop) {
    series_ = std::move(series);
    top_ = minimumTop;
    for (const Series& line : series_) {
        for (const double value : line.values) {
            // One infinite value would otherwise become the top and flatten every other point to
            // the base line.
            if (std::isfinite(value)) top_ = std::max(top_, value);
        }
    }
    update();
}

bool Sparkline::drawsAnything() const {
    return std::any_of(series_.begin(), series_.end(), [](const Series& line) { return line.values.size() >= 2; });
}

void Sparkline::paintEvent(QPaintEvent*) {
    // The test on top_ also guards the division by it below.
    if (!drawsAnything() || top_ <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A line's half width inside the frame, so the top and bottom are not cut.
    const QRectF frame = QRectF(rect()).adjusted(1, 1.5, -1, -1.5);
    for (const Series& line : series_) {
        if (line.values.size() < 2) continue;
        std::vector<QPointF> points;
        points.reserve(line.values.size());
        const double step = frame.width() / double(line.values.size() - 1);
        for (std::size_t i = 0; i < line.values.size(); ++i) {
            const double value = std::isfinite(line.values[i]) ? std::clamp(line.values[i], 0.0, top_) : 0.0;
            // y grows downward, so values are taken off the bottom. In a widget 48 pixels high the
            // frame runs from 1.5 to 46.5, and 50 on a scale of 100 lands at 46.5 − 22.5 = 24.
            points.emplace_back(frame.left() + step * double(i), frame.bottom() - value / top_ * frame.height());
        }
        const QPainterPath curve = catmullRomPath(points);
        if (line.filled) {
            // The area is a copy, so the edges that close it are filled but never stroked.
            QPainterPath area = curve;
            area.lineTo(points.back().x(), frame.bottom());
            area.lineTo(points.front().x(), frame.bottom());
            area.closeSubpath();
            QColor fill = line.color;
            fill.setAlphaF(0.2f);
            painter.fillPath(area, fill);
        }
        painter.setPen(QPen(line.color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(curve);
    }
}

}  // namespace tarnwick

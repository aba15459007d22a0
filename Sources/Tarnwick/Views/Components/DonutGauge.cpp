/*
 * Paints a ring gauge and animates its arc when the fraction changes. setFraction keeps the raw
 * value in fraction_ and runs the animation towards the clamped one; each animation step writes
 * shown_ and asks for a repaint, and paintEvent hands shown_ to paintDonut. A colour change
 * repaints at once, without animation.
 */
#include "Tarnwick/Views/Components/DonutGauge.h"

#include <QEasingCurve>
#include <QGridLayout>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "Tarnwick/Views/Components/Theme.h"

namespace tarnwick {

namespace {

// The ease-in-out timing curve: the cubic Bézier through (0.42, 0) and
// (0.58, 1).
QEasingCurve easeInOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The last point ends the segment at (1, 1), so the eased progress finishes exactly on the
    // target.
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

}  // namespace

void paintDonut(QPainter& painter, const QRectF& rect, double fraction, qreal lineWidth, const QColor& color) {
    // The pen straddles the circle, half its width on each side: a 64 px square with an 8 px line
    // gives a 56 px circle whose stroke just reaches the edges.
    const qreal edge = std::min(rect.width(), rect.height()) - lineWidth;
    if (edge <= 0) return;
    const QRectF circle(rect.center().x() - edge / 2, rect.center().y() - edge / 2, edge, edge);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(color, 0.15), lineWidth, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(circle);
    const double f = clampedFraction(fraction);
    if (f > 0) {
        painter.setPen(QPen(color, lineWidth, Qt::SolidLine, Qt::RoundCap));
        if (f >= 1) {
            painter.drawEllipse(circle);
        } else {
            // From 12 o'clock, clockwise: Qt counts 1/16 degrees
            // counter-clockwise from 3 o'clock.
            painter.drawArc(circle, 90 * 16, -static_cast<int>(std::lround(f * 360 * 16)));
        }
    }
    painter.restore();
}

DonutGauge::DonutGauge(double fraction, qreal lineWidth, const QColor& color, QWidget* center, QWidget* parent)
    : QWidget(parent),
      fraction_(fraction),
      shown_(clampedFraction(fraction)),
      lineWidth_(lineWidth),
      color_(color),
      center_(center),
      arc_(new QVariantAnimation(this)) {
    arc_->setDuration(400);
    arc_->setEasingCurve(easeInOut());
    connect(arc_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shown_ = value.toDouble();
        update();
    });
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    if (center_) grid->addWidget(center_, 0, 0, Qt::AlignCenter);
}

// Each bound belongs to the higher band: exactly 0.5 is already warning.
QColor DonutGauge::storageColor(double usedFraction) {
    if (usedFraction < 0.5) return Theme::safe();
    if (usedFraction < 0.7) return Theme::warning();
    return Theme::danger();  // from 0.7, and NaN, which compares false above
}

void DonutGauge::setFraction(double fraction) {
    if (fraction == fraction_) return;
    fraction_ = fraction;
    const double target = clampedFraction(fraction);
    // Stopping leaves shown_ at the last painted value, so a change in mid-animation continues
    // from there without a jump. Going from 1.2 to 1.5 animates nothing, as both clamp to 1.
    arc_->stop();
    if (target == shown_) return;
    arc_->setStartValue(shown_);
    arc_->setEndValue(target);
    arc_->start();
}

void DonutGauge::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

QSize DonutGauge::sizeHint() const { return QSize(64, 64); }

QSize DonutGauge::minimumSizeHint() const {
    // Four line widths leave a hole two wide: 8 px gives a 32 px edge.
    const int edge = static_cast<int>(std::ceil(lineWidth_ * 4));
    return QSize(edge, edge);
}

void DonutGauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintDonut(painter, QRectF(rect()), shown_, lineWidth_, color_);
}

}  // namespace tarnwick

#include "Tarnwick/Views/Components/MiniBar.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Theme.h"

namespace tarnwick {

namespace {

constexpr qreal kMinimumFill = 2;

void fillCapsule(QPainter& painter, const QRectF& rect, const QColor& color) {
    if (rect.width() <= 0 || rect.height() <= 0) return;
    const qreal radius = std::min(rect.width(), rect.height()) / 2;
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, color);
}

}  // namespace

qreal miniBarFillWidth(qreal width, double fraction) {
    if (width <= 0) return 0;
    const double f = clampedFraction(fraction);
    // The 2-point sliver keeps a zero share visible, but on a track narrower
    // than the sliver it would spill past the track's end.
    return std::min(width, std::max(kMinimumFill, width * f));
}

QRectF miniBarFillRect(const QRectF& track, double fraction) {
    return QRectF(track.left(), track.top(), miniBarFillWidth(track.width(), fraction), track.height());
}

void paintMiniBar(QPainter& painter, const QRectF& track, double fraction, const QColor& color,
                  const QPalette& palette) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    fillCapsule(painter, track, withOpacity(style::primary(palette), 0.08));
    fillCapsule(painter, miniBarFillRect(track, fraction), color);
    painter.restore();
}

MiniBar::MiniBar(double fraction, const QColor& color, qreal barHeight, QWidget* parent)
    : QWidget(parent), fraction_(fraction), color_(color), barHeight_(barHeight) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(static_cast<int>(std::ceil(barHeight_)));
}

void MiniBar::setFraction(double fraction) {
    if (fraction == fraction_ || (std::isnan(fraction) && std::isnan(fraction_))) return;
    fraction_ = fraction;
    update();
}

void MiniBar::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

QSize MiniBar::sizeHint() const { return QSize(60, static_cast<int>(std::ceil(barHeight_))); }

QSize MiniBar::minimumSizeHint() const { return QSize(0, static_cast<int>(std::ceil(barHeight_))); }

void MiniBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintMiniBar(painter, QRectF(0, 0, width(), barHeight_), fraction_, color_, palette());
}

}  // namespace tarnwick

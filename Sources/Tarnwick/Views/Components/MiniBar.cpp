/*
 * Turns a track rectangle and a fraction into two capsule outlines and fills them, the faint track
 * first and the coloured share over it. The widget holds only the fraction, colour and height and
 * passes them to paintMiniBar on each paint. A caller that paints the same bar repeatedly can hand
 * in a MiniBarShapes, which then carries the outlines from one call to the next.
 */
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

// The capsule filling `rect` (empty for an empty rectangle).
QPainterPath capsule(const QRectF& rect) {
    QPainterPath path;
    if (rect.width() <= 0 || rect.height() <= 0) return path;
    const qreal radius = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void fillCapsule(QPainter& painter, const QPainterPath& path, const QColor& color) {
    if (!path.isEmpty()) painter.fillPath(path, color);
}

// NaN never equals itself, so a plain comparison would rebuild the outlines on every paint of a
// NaN bar.
bool sameFraction(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

// In a track 60 wide, 0.5 gives 30 and 0.01 gives 2 instead of 0.6; a track 1 wide gives 1 for any
// fraction.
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
                  const QPalette& palette, MiniBarShapes* kept) {
    MiniBarShapes made;
    MiniBarShapes& shapes = kept != nullptr ? *kept : made;
    // Colour and palette are not part of the test because the outlines hold geometry only; both
    // are applied afresh in the fills below. Without `kept` the local shapes start unmade, so the
    // outlines are always built.
    if (!shapes.made || shapes.track != track || !sameFraction(shapes.fraction, fraction)) {
        shapes.track = track;
        shapes.fraction = fraction;
        shapes.trackPath = capsule(track);
        shapes.fillPath = capsule(miniBarFillRect(track, fraction));
        shapes.made = true;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    fillCapsule(painter, shapes.trackPath, withOpacity(style::primary(palette), 0.08));
    fillCapsule(painter, shapes.fillPath, color);
    painter.restore();
}

MiniBar::MiniBar(double fraction, const QColor& color, qreal barHeight, QWidget* parent)
    : QWidget(parent), fraction_(fraction), color_(color), barHeight_(barHeight) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A widget's height is whole pixels, so a bar 4.5 high gets a widget 5 high and is painted in
    // its top 4.5.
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

/*
 * Draws a ring gauge and a text capsule for the sidebar, and picks a storage colour from a used
 * fraction. The setters store a value and ask for a repaint, and the paint handlers work from what
 * is stored, so several changes before the next paint can share one drawing. The capsule resolves
 * its colours when asked, so a colour that is not fixed comes from the current palette.
 */
#include "Tarnwick/Views/Shell/SidebarStandIns.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Tarnwick/Views/Components/Theme.h"

namespace tarnwick {

QColor storageColorStandIn(double usedFraction) {
    // Each limit belongs to the next band: 0.5 is already warning and 0.7 danger. NaN fails both
    // comparisons and so falls through to danger.
    if (usedFraction < 0.5) return Theme::safe();
    if (usedFraction < 0.7) return Theme::warning();
    return Theme::danger();
}

DonutGaugeStandIn::DonutGaugeStandIn(double fraction, qreal lineWidth, const QColor& color, QWidget* center,
                                     QWidget* parent)
    : QWidget(parent), fraction_(fraction), lineWidth_(lineWidth), color_(color) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the centre widget to the layout makes it a child of the gauge, which then deletes it.
    // Null leaves the ring empty.
    if (center) layout->addWidget(center, 0, Qt::AlignCenter);
}

void DonutGaugeStandIn::setFraction(double fraction) {
    fraction_ = fraction;
    update();
}

void DonutGaugeStandIn::setColor(const QColor& color) {
    color_ = color;
    update();
}

void DonutGaugeStandIn::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen straddles its path, so the circle is inset by half a line width on each side. At 72 by
    // 72 with a line of 8, side is 64 and the stroke just reaches the edges.
    const qreal side = std::min(width(), height()) - lineWidth_;
    const QRectF circle((width() - side) / 2, (height() - side) / 2, side, side);
    painter.setPen(QPen(withOpacity(color_, 0.15), lineWidth_, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(circle);
    // The clamp would let NaN through, so it is turned into 0 first.
    const double f = std::isnan(fraction_) ? 0.0 : std::clamp(fraction_, 0.0, 1.0);
    // Leaves before the round-capped pen is used, so an empty gauge shows the bare track.
    if (f <= 0) return;
    painter.setPen(QPen(color_, lineWidth_, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles in sixteenths of a degree, anticlockwise from 3 o'clock. The start is thus
    // 12 o'clock and the negative span runs clockwise: 0.25 gives -1440, ending at 3 o'clock.
    painter.drawArc(circle, 90 * 16, -static_cast<int>(std::lround(f * 360 * 16)));
}

PillStandIn::PillStandIn(const QString& text, const QFont& font, const QMarginsF& padding, QWidget* parent)
    : QWidget(parent), text_(text), padding_(padding) {
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PillStandIn::setText(const QString& text) {
    text_ = text;
    // The size hint depends on the text and the size policy is fixed, so the layout must be told
    // to ask again.
    updateGeometry();
    update();
}

void PillStandIn::setTextColor(std::optional<QColor> color, style::Tone tone) {
    text_color_ = color;
    tone_ = tone;
    update();
}

void PillStandIn::setFillColor(std::optional<QColor> color, qreal opacity) {
    fill_ = color;
    fillOpacity_ = opacity;
    update();
}

QColor PillStandIn::textColor() const { return text_color_ ? *text_color_ : style::toneColor(palette(), tone_); }

QColor PillStandIn::fillColor() const {
    return fill_ ? *fill_ : withOpacity(style::primary(palette()), fillOpacity_);
}

QSize PillStandIn::sizeHint() const {
    const QFontMetricsF metrics(font());
    const qreal w = metrics.horizontalAdvance(text_) + padding_.left() + padding_.right();
    const qreal h = metrics.height() + padding_.top() + padding_.bottom();
    // Width never falls below height, so a one-letter text gives a circle and not a narrow upright
    // shape. Rounding up keeps fractional text widths from being cut.
    return QSize(static_cast<int>(std::ceil(std::max(w, h))), static_cast<int>(std::ceil(h)));
}

void PillStandIn::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColor());
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setPen(textColor());
    painter.drawText(box, Qt::AlignCenter, text_);
}

}  // namespace tarnwick

/*
 * Draws a turning arc from a phase between 0 and 1 and supplies the animation that moves it. The
 * animation only schedules repaints; the widget's paint reads the phase it holds at that moment,
 * so merged repaints do not slow the turn. The widget ties the animation's start and stop to being
 * shown and hidden.
 */
#include "Tarnwick/Views/Components/Spinner.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Theme.h"

namespace tarnwick {

void paintSpinner(QPainter& painter, const QRectF& rect, qreal phase, const QColor& color) {
    const qreal edge = std::min(rect.width(), rect.height());
    if (edge <= 0) return;
    // The pen straddles the outline, so the circle is inset by half the line to keep the stroke
    // inside the square: a 16 px edge gives a 2 px line and a circle 14 px across. Below 12 px the
    // line stays at 1.5 px.
    const qreal line = std::max<qreal>(1.5, edge / 8);
    const QRectF circle(rect.center().x() - edge / 2 + line / 2, rect.center().y() - edge / 2 + line / 2,
                        edge - line, edge - line);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(withOpacity(color, 0.2), line));
    painter.drawEllipse(circle);
    painter.setPen(QPen(color, line, Qt::SolidLine, Qt::RoundCap));
    // Qt's angles are in 1/16 degree, counter-clockwise from 3 o'clock; the
    // arc turns clockwise.
    const int start = static_cast<int>((90 - phase * 360) * 16);
    // Phase 0 starts at 12 o'clock, phase 0.25 at 3 o'clock; the negative span runs 100 degrees
    // clockwise from there.
    painter.drawArc(circle, start, -100 * 16);
    painter.restore();
}

QVariantAnimation* makeSpinnerTurn(QWidget* widget) {
    auto* turn = new QVariantAnimation(widget);
    turn->setStartValue(0.0);
    turn->setEndValue(1.0);
    turn->setDuration(900);
    turn->setLoopCount(-1);
    QObject::connect(turn, &QVariantAnimation::valueChanged, widget, [widget] { widget->update(); });
    return turn;
}

Spinner::Spinner(int size, QWidget* parent) : QWidget(parent), size_(size), turn_(makeSpinnerTurn(this)) {
    setFixedSize(size, size);
}

void Spinner::setColor(const QColor& color) {
    color_ = color;
    update();
}

bool Spinner::isSpinning() const { return turn_->state() == QAbstractAnimation::Running; }

QSize Spinner::sizeHint() const { return QSize(size_, size_); }

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor color = color_.isValid() ? color_ : style::secondary(palette());
    paintSpinner(painter, QRectF(rect()), turn_->currentValue().toReal(), color);
}

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    turn_->start();
}

void Spinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    turn_->stop();
}

}  // namespace tarnwick

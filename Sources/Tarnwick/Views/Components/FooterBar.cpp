/*
 * Fills the whole widget with the material first, then draws the optional hairline over its top
 * row, so the fill cannot cover the line.
 */
#include "Tarnwick/Views/Components/FooterBar.h"

#include <QPainter>

#include "Tarnwick/Views/Components/Style.h"

namespace tarnwick {

FooterBar::FooterBar(QWidget* parent, bool topHairline) : QWidget(parent), topHairline_(topHairline) {}

void FooterBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), style::material(palette()));
    if (!topHairline_) return;
    painter.setPen(style::quaternary(palette()));
    painter.drawLine(rect().topLeft(), rect().topRight());
}

}  // namespace tarnwick

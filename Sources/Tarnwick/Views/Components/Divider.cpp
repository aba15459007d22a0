/*
 * Paints a one-pixel line with the palette read at each paint, so a palette change needs no stored
 * colour updated.
 */
#include "Tarnwick/Views/Components/Divider.h"

#include <QPainter>

#include "Tarnwick/Views/Components/Style.h"

namespace tarnwick {

Divider::Divider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), style::quaternary(palette()));
}

}  // namespace tarnwick

/*
 * Draws a filled circle in a file category's colour; the widget paints through the same helper
 * that rows can call directly.
 */
#include "Tarnwick/Views/Components/CategoryDot.h"

#include <QPainter>

#include "Tarnwick/Views/Components/Theme.h"

namespace tarnwick {

void paintCategoryDot(QPainter& painter, const QRectF& rect, FileCategory category, qreal diameter) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(categoryColor(category));
    const QPointF c = rect.center();
    // With diameter 8 in a 20 × 12 rectangle at the origin, the centre is (10, 6) and the circle
    // starts at (6, 2). A diameter larger than the rectangle runs past it.
    painter.drawEllipse(QRectF(c.x() - diameter / 2, c.y() - diameter / 2, diameter, diameter));
    painter.restore();
}

CategoryDot::CategoryDot(FileCategory category, int size, QWidget* parent)
    : QWidget(parent), category_(category) {
    setFixedSize(size, size);
}

void CategoryDot::setCategory(FileCategory category) {
    if (category == category_) return;
    category_ = category;
    update();
}

void CategoryDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCategoryDot(painter, QRectF(rect()), category_, std::min(width(), height()));
}

}  // namespace tarnwick

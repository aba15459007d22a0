#include "Tarnwick/Views/Explore/ExploreParts.h"

#include <QLayout>
#include <QPainter>
#include <QPainterPath>

#include <string>

#include "Tarnwick/Views/Components/Symbols.h"

namespace tarnwick {

// ---------------------------------------------------------------------------
// RowButton

RowButton::RowButton(QWidget* parent) : QAbstractButton(parent) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
}

QSize RowButton::sizeHint() const {
    return layout() ? layout()->sizeHint() : QAbstractButton::sizeHint();
}

void RowButton::paintEvent(QPaintEvent*) {
    if (!underMouse() && !isDown() && !hasFocus()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(shape, style::toneColor(palette(), style::Tone::quaternary));
}

// ---------------------------------------------------------------------------
// Helpers

QPushButton* symbolButton(const QString& title, std::string_view symbol, QWidget* parent,
                          std::optional<QColor> tint) {
    auto* button = new QPushButton(title, parent);
    button->setFont(style::font(11));
    button->setAutoDefault(false);
    const std::string name(symbol);
    style::followPalette(button, [button, name, tint] {
        button->setIcon(Symbols::icon(name, tint.value_or(style::primary(button->palette()))));
    });
    return button;
}

}  // namespace tarnwick

#include "Tarnwick/Views/Explore/ExploreParts.h"

#include <QLayout>
#include <QPainter>
#include <QPainterPath>

#include <string>

#include "Tarnwick/Views/Components/Symbols.h"

namespace tarnwick {

// ---------------------------------------------------------------------------
// ElidedLabel

ElidedLabel::ElidedLabel(const QString& text, const QFont& font, style::Tone tone, QWidget* parent)
    : QWidget(parent), text_(text), tone_(tone) {
    setFont(font);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setToolTip(text_);
}

void ElidedLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

void ElidedLabel::setColor(std::optional<QColor> color) {
    color_ = std::move(color);
    update();
}

QString ElidedLabel::shownText() const {
    return fontMetrics().elidedText(text_, Qt::ElideMiddle, width());
}

QSize ElidedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text_) + 1, fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_.value_or(style::toneColor(palette(), tone_)));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    setToolTip(shownText() == text_ ? QString() : text_);
}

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

void retire(QWidget* widget) {
    if (widget == nullptr) return;
    widget->hide();
    widget->deleteLater();
}

}  // namespace tarnwick

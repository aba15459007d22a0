/*
 * Draws a flat row button and builds a push button with a symbol, both for the Explore views. The
 * row takes its size from the layout its caller installs, and the symbol button shortens its title
 * while painting when it gets less room than it asks for. Their colours are taken from the
 * palette.
 */
#include "Tarnwick/Views/Explore/ExploreParts.h"

#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleOptionButton>

#include <string>

#include "Tarnwick/Views/Components/Symbols.h"

namespace tarnwick {

// ---------------------------------------------------------------------------
// RowButton

RowButton::RowButton(QWidget* parent) : QAbstractButton(parent) {
    // Makes Qt repaint on enter and leave, which the hover fill in paintEvent relies on.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
}

QSize RowButton::sizeHint() const {
    // The base button does not measure child widgets, so the caller's layout decides the size once
    // there is one.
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

namespace {

// A push button whose title gives way, elided at its end, when the button
// is narrower than it would like; the whole title is then its tooltip.
class ElidingButton final : public QPushButton {
  public:
    using QPushButton::QPushButton;

  protected:
    void paintEvent(QPaintEvent*) override {
        QStyleOptionButton option;
        initStyleOption(&option);
        const int textWidth = fontMetrics().horizontalAdvance(text());
        // The hint minus the title is what the frame, icon and padding need. A hint of 120 with an
        // 80-pixel title needs 40 for them, so a width of 100 leaves 60 for the title.
        const int room = width() - (sizeHint().width() - textWidth);
        const QString shown = textWidth > room ? fontMetrics().elidedText(text(), Qt::ElideRight, room) : text();
        option.text = shown;
        const QString tip = shown == text() ? QString() : text();
        // Compared first because setToolTip sends a change event and this runs on every paint.
        if (toolTip() != tip) setToolTip(tip);
        QPainter painter(this);
        style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
    }
};

}  // namespace

QPushButton* symbolButton(const QString& title, std::string_view symbol, QWidget* parent,
                          std::optional<QColor> tint) {
    auto* button = new ElidingButton(title, parent);
    button->setFont(style::font(11));
    button->setAutoDefault(false);
    // The handler outlives this call, and the view's characters may not, so it captures a string
    // of its own.
    const std::string name(symbol);
    style::followPalette(button, [button, name, tint] {
        button->setIcon(Symbols::icon(name, tint.value_or(style::primary(button->palette()))));
    });
    return button;
}

}  // namespace tarnwick

/*
 * Keeps a label's pixmap in step with a symbol name, a fixed side length and a colour.
 * Constructors, setters and palette changes lead to render, which works out the colour anew and
 * asks Symbols::pixmap for the picture.
 */
#include "Tarnwick/Views/Components/SymbolView.h"

#include <QEvent>

#include "Tarnwick/Views/Components/Symbols.h"

namespace tarnwick {

SymbolView::SymbolView(std::string_view symbol, int size, style::Tone tone, QWidget* parent)
    : QLabel(parent), symbol_(symbol), size_(size), tone_(tone) {
    setFixedSize(size, size);
    render();
}

// The tone keeps its default, primary, which is what shows if setColor later gets std::nullopt.
SymbolView::SymbolView(std::string_view symbol, int size, const QColor& color, QWidget* parent)
    : QLabel(parent), symbol_(symbol), size_(size), color_(color) {
    setFixedSize(size, size);
    render();
}

void SymbolView::setSymbol(std::string_view symbol) {
    if (symbol == symbol_) return;
    symbol_ = symbol;
    render();
}

void SymbolView::setColor(std::optional<QColor> color) {
    color_ = std::move(color);
    render();
}

QColor SymbolView::symbolColor() const { return color_ ? *color_ : style::toneColor(palette(), tone_); }

void SymbolView::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) render();
}

void SymbolView::render() {
    setPixmap(Symbols::pixmap(symbol_, size_, symbolColor(), devicePixelRatioF()));
}

}  // namespace tarnwick

// SymbolView: one symbol from the Symbols table shown at a pixel size in a
// fixed colour or in a tone of the palette's text colour (redrawn when the
// palette changes between light and dark).
#pragma once

#include <QColor>
#include <QLabel>

#include <optional>
#include <string>
#include <string_view>

#include "Tarnwick/Views/Components/Style.h"

namespace tarnwick {

// A symbol, `size` pixels square. GUI thread.
class SymbolView : public QLabel {
    Q_OBJECT
  public:
    SymbolView(std::string_view symbol, int size, style::Tone tone, QWidget* parent = nullptr);
    SymbolView(std::string_view symbol, int size, const QColor& color, QWidget* parent = nullptr);

    const std::string& symbol() const { return symbol_; }
    void setSymbol(std::string_view symbol);
    // A fixed colour, or std::nullopt for the tone.
    void setColor(std::optional<QColor> color);
    // The colour the symbol is drawn in now.
    QColor symbolColor() const;

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void render();

    std::string symbol_;
    int size_;
    style::Tone tone_ = style::Tone::primary;
    std::optional<QColor> color_;
};

}  // namespace tarnwick

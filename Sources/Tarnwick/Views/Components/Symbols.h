// Symbols: the one table from the symbol names the screens use to icons of
// the desktop's icon theme (or a picture of our own where the theme has none
// that fits), drawn monochrome in a given colour and size.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

#include <span>
#include <string_view>

namespace tarnwick {

// One symbol: its name, the freedesktop icon name that stands in for it, and
// the resource path of our own picture when the theme lacks one (then the
// icon name is empty).
struct SymbolEntry {
    std::string_view symbol;
    std::string_view themeName;
    std::string_view resource;
};

// Looks symbols up and renders them. GUI thread only.
class Symbols {
  public:
    Symbols() = delete;

    // Every known symbol, in table order.
    static std::span<const SymbolEntry> table();
    // Whether `symbol` is in the table.
    static bool contains(std::string_view symbol);

    // `symbol` as a square pixmap of `size` device-independent pixels at
    // `devicePixelRatio`, every opaque pixel in `color` (its alpha kept as the
    // picture's coverage times the colour's alpha). An unknown name logs a
    // warning and draws the generic symbol; a name the theme cannot draw
    // falls back to the generic symbol too, so the result is never empty.
    // Rendered once per (name, size, colour, ratio) and kept in Qt's pixmap
    // cache. GUI thread only.
    static QPixmap pixmap(std::string_view symbol, int size, const QColor& color,
                          qreal devicePixelRatio = 1.0);

    // An icon of `symbol` in `color` at the usual small sizes (12 to 32; a
    // larger request gets 32), for buttons and menus. Each size and mode is
    // drawn when first asked for, through `pixmap` and its cache, not when
    // the icon is made. GUI thread only.
    static QIcon icon(std::string_view symbol, const QColor& color);
};

}  // namespace tarnwick

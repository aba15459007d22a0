// Theme: the application's named colours, corner radii, the folder palette,
// the colour helpers and the card look. The colours are fixed sRGB values that
// do not change with the appearance; only the card's background and border
// follow the palette.
#pragma once

#include <QColor>
#include <QFrame>
#include <QLinearGradient>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "TarnwickCore/Scan/FileCategory.h"

class QPainter;
class QPalette;
class QPixmap;
class QRectF;

namespace tarnwick {

// The named colours, radii and the folder palette. Every member is an
// immutable value made once and safe to read from any thread.
struct Theme {
    Theme() = delete;

    static QColor accentStart();  // #3B2AFF
    static QColor accentEnd();    // #8A2BE2
    static QColor safe();         // #34C759
    static QColor warning();      // #FF9500
    static QColor danger();       // #FF3B30
    static QColor info();         // #007AFF
    static QColor highlight();    // #FF9500, a member of its own

    static constexpr qreal cardRadius = 12;
    static constexpr qreal controlRadius = 8;

    // The 15 folder colours, in palette order.
    static const std::array<QColor, 15>& dirPalette();

    // The folder colour of a name: djb2 (h = 5381; h = h × 33 + byte, modulo
    // 2^64) over the name's bytes as given, then palette[h mod 15]. Takes the
    // raw bytes (FileNode::name()), so a name that is not valid UTF-8 still
    // gets a stable colour.
    static QColor dirColor(std::string_view nameBytes);

    // The accent gradient from the top-left to the bottom-right corner of
    // `rect`.
    static QLinearGradient accentGradient(const QRectF& rect);
};

// A colour from "#RRGGBB": white space trimmed, one leading '#' dropped, the
// rest read as an unsigned 32-bit hexadecimal number (an optional '+' first);
// anything unreadable or empty gives 0. Bits 24-31 are ignored. Always opaque.
QColor colorFromHexString(std::string_view text);

// A colour from 0xRRGGBB (bits 24-31 ignored) and an opacity from 0 to 1.
QColor colorFromHex(std::uint32_t hex, qreal alpha = 1.0);

// The colour with its HSB brightness raised by `amount` (may be negative),
// clamped to 0-1; hue, saturation and alpha are kept.
QColor brightened(const QColor& color, qreal amount);

// `color` with its alpha multiplied by `opacity`.
QColor withOpacity(QColor color, qreal opacity);

// `fraction` clamped to 0-1, NaN counting as 0: the share a gauge, bar or
// progress view draws.
double clampedFraction(double fraction);

// The display colour of a file category (its `hexColor`).
QColor categoryColor(FileCategory category);

// The category's symbol, `size` pixels square, in `color`.
QPixmap categoryImage(FileCategory category, int size, const QColor& color);

// Paints a panel into `rect`: a rounded rectangle of radius Theme::cardRadius
// filled with `fill` and, when `border` is given, edged in that colour by a
// 1-pixel line that lies inside the shape. The card and the banners share it.
void paintPanel(QPainter& painter, const QRectF& rect, const QColor& fill, std::optional<QColor> border);

// Paints the card look into `rect`: a rounded rectangle of radius
// Theme::cardRadius filled with the palette's control background at 60 %,
// and a 1-pixel border inside its edge in the quaternary label colour.
void paintCard(QPainter& painter, const QRectF& rect, const QPalette& palette);

// A frame drawn as a card, with `padding` pixels of inner margin on every
// edge. The padding is the frame's own contents margins, so a layout set on
// the card should have no margins of its own.
class Card : public QFrame {
    Q_OBJECT
  public:
    explicit Card(QWidget* parent = nullptr, int padding = 14);

    int padding() const { return padding_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    // A frame sets its contents margins to its frame width whenever the
    // style changes (a palette switch, a style sheet, the window's style),
    // which would drop the padding: it is applied again.
    void changeEvent(QEvent* event) override;

  private:
    int padding_;
};

}  // namespace tarnwick

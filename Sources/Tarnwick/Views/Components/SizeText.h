// SizeText: a byte count shown the same way everywhere, in one of three
// styles. The text comes from the engine's ByteFormatter; a paint helper draws
// it in item delegates.
#pragma once

#include <QFont>
#include <QLabel>

#include <cstdint>

class QPainter;
class QRectF;

namespace tarnwick {

// The three looks of a byte count.
enum class SizeTextStyle {
    regular,  // full text, 13 px regular
    compact,  // short text, 11 px regular
    large,    // full text, 22 px semibold
};

// The text: ByteFormatter::compact for `compact` ("0" for 0), else
// ByteFormatter::string with the zero text "0 bytes". Negative counts keep the
// formatter's leading "-".
QString sizeTextString(std::int64_t bytes, SizeTextStyle style);

// The font of a style. The application font's digits are all one width, so
// columns of sizes line up.
QFont sizeTextFont(SizeTextStyle style);

// Draws the text of `bytes` in `rect` with the style's font and the painter's
// current pen (a size takes the surrounding text colour).
void paintSizeText(QPainter& painter, const QRectF& rect, std::int64_t bytes, SizeTextStyle style,
                   Qt::Alignment alignment = Qt::AlignRight | Qt::AlignVCenter);

// A byte count as a label in the surrounding text colour.
class SizeText : public QLabel {
    Q_OBJECT
  public:
    using Style = SizeTextStyle;

    explicit SizeText(std::int64_t bytes, Style style = Style::regular, QWidget* parent = nullptr);

    std::int64_t bytes() const { return bytes_; }
    void setBytes(std::int64_t bytes);
    void setSizeStyle(Style style);

  private:
    void refresh();

    std::int64_t bytes_;
    Style style_;
};

}  // namespace tarnwick

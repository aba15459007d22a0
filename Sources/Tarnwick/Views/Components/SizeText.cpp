/*
 * Turns a byte count into the text and the font of its style. The label and the paint helper both
 * go through the same two functions, so a count painted by a delegate matches one shown by the
 * widget. The label keeps the count and the style, and rebuilds text and font together when either
 * changes.
 */
#include "Tarnwick/Views/Components/SizeText.h"

#include <QPainter>

#include "Tarnwick/Views/Components/Style.h"
#include "TarnwickCore/Support/ByteFormatter.h"

namespace tarnwick {

QString sizeTextString(std::int64_t bytes, SizeTextStyle style) {
    const std::string text = style == SizeTextStyle::compact ? ByteFormatter::compact(bytes)
                                                             : ByteFormatter::string(bytes, "0 bytes");
    return QString::fromStdString(text);
}

QFont sizeTextFont(SizeTextStyle style) {
    switch (style) {
        case SizeTextStyle::regular: return style::font(13);
        case SizeTextStyle::compact: return style::font(11);
        case SizeTextStyle::large: return style::font(22, QFont::DemiBold);
    }
    return style::font(13);
}

void paintSizeText(QPainter& painter, const QRectF& rect, std::int64_t bytes, SizeTextStyle style,
                   Qt::Alignment alignment) {
    // Saved because the style's font must not stay on the caller's painter, which goes on drawing
    // with its own.
    painter.save();
    painter.setFont(sizeTextFont(style));
    painter.drawText(rect, static_cast<int>(alignment), sizeTextString(bytes, style));
    painter.restore();
}

SizeText::SizeText(std::int64_t bytes, Style style, QWidget* parent)
    : QLabel(parent), bytes_(bytes), style_(style) {
    refresh();
}

void SizeText::setBytes(std::int64_t bytes) {
    if (bytes == bytes_) return;
    bytes_ = bytes;
    refresh();
}

void SizeText::setSizeStyle(Style style) {
    if (style == style_) return;
    style_ = style;
    refresh();
}

void SizeText::refresh() {
    setFont(sizeTextFont(style_));
    setText(sizeTextString(bytes_, style_));
}

}  // namespace tarnwick

/*
 * Supplies fixed colours, helpers that parse, brighten and fade colours, and the painting of
 * rounded panels. Colours given as numbers or text pass through colorFromHex, which splits the
 * channels. A Card paints through paintCard, which picks fill and border from the palette, and
 * then paintPanel, which draws the shape.
 */
#include "Tarnwick/Views/Components/Theme.h"

#include <QEvent>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Symbols.h"

namespace tarnwick {

QColor Theme::accentStart() { static const QColor c = colorFromHex(0x3B2AFF); return c; }
QColor Theme::accentEnd() { static const QColor c = colorFromHex(0x8A2BE2); return c; }
QColor Theme::safe() { static const QColor c = colorFromHex(0x34C759); return c; }
QColor Theme::warning() { static const QColor c = colorFromHex(0xFF9500); return c; }
QColor Theme::danger() { static const QColor c = colorFromHex(0xFF3B30); return c; }
QColor Theme::info() { static const QColor c = colorFromHex(0x007AFF); return c; }
QColor Theme::highlight() { static const QColor c = colorFromHex(0xFF9500); return c; }

const std::array<QColor, 15>& Theme::dirPalette() {
    static const std::array<QColor, 15> palette = [] {
        constexpr std::array<std::uint32_t, 15> kHex = {
            0x4A5568, 0x5A6678, 0x6B7280, 0x4B5563, 0x374151, 0x3D5A80, 0x4A7C59, 0x6B4E71,
            0x7C5A4A, 0x5B6B5A, 0x4A6B7C, 0x6B5A4A, 0x5A4A6B, 0x7C6B5A, 0x4A5B6B};
        std::array<QColor, 15> colors;
        std::transform(kHex.begin(), kHex.end(), colors.begin(),
                       [](std::uint32_t hex) { return colorFromHex(hex); });
        return colors;
    }();
    return palette;
}

QColor Theme::dirColor(std::string_view nameBytes) {
    std::uint64_t h = 5381;
    // The cast keeps bytes from 0x80 up positive where char is signed, so a name gets the same
    // colour on every platform. For "a" (97), h = 5381 * 33 + 97 = 177670, and 177670 mod 15 = 10
    // picks 0x4A6B7C. An empty name leaves 5381, which picks entry 11.
    for (const char c : nameBytes) h = h * 33 + static_cast<unsigned char>(c);
    return dirPalette()[h % dirPalette().size()];
}

QLinearGradient Theme::accentGradient(const QRectF& rect) {
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0, accentStart());
    gradient.setColorAt(1, accentEnd());
    return gradient;
}

QColor colorFromHexString(std::string_view text) {
    const auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    // Stays 0, which gives black, unless the whole remaining text parses: "12G" stops early and
    // nine significant digits overflow. Short forms are not expanded, so "#FFF" is 0x000FFF: red
    // 0, green 15, blue 255.
    std::uint32_t value = 0;
    if (!text.empty()) {
        std::string_view digits = text;
        if (digits.front() == '+') digits.remove_prefix(1);
        std::uint32_t parsed = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), parsed, 16);
        // from_chars accepts no sign, so a second '+' or '-' fails here too.
        if (!digits.empty() && error == std::errc() && end == digits.data() + digits.size())
            value = parsed;
    }
    return colorFromHex(value);
}

QColor colorFromHex(std::uint32_t hex, qreal alpha) {
    return QColor::fromRgbF(static_cast<float>(((hex >> 16) & 0xFF) / 255.0),
                            static_cast<float>(((hex >> 8) & 0xFF) / 255.0),
                            static_cast<float>((hex & 0xFF) / 255.0),
                            static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
}

QColor brightened(const QColor& color, qreal amount) {
    const QColor rgb = color.toRgb();
    // An invalid colour goes back untouched. A grey has no hue and getHsvF reports -1 for it,
    // which fromHsvF accepts, so greys brighten too.
    if (!rgb.isValid()) return color;
    float h = 0, s = 0, v = 0, a = 0;
    rgb.getHsvF(&h, &s, &v, &a);
    const float value = std::clamp(static_cast<float>(v + amount), 0.0f, 1.0f);
    return QColor::fromHsvF(h, s, value, a).toRgb();
}

QColor withOpacity(QColor color, qreal opacity) {
    color.setAlphaF(static_cast<float>(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return color;
}

double clampedFraction(double fraction) {
    // Tested first because NaN compares false with both bounds, so std::clamp would hand it back.
    if (std::isnan(fraction)) return 0;
    return std::clamp(fraction, 0.0, 1.0);
}

QColor categoryColor(FileCategory category) {
    // Called from paint events: the texts are parsed once, not on every call.
    static const std::array<QColor, kFileCategoryCount> colors = [] {
        std::array<QColor, kFileCategoryCount> table;
        // Each category's value serves as its index, so the values must stay below
        // kFileCategoryCount.
        for (const FileCategory c : allFileCategories())
            table[static_cast<std::size_t>(c)] = colorFromHexString(hexColor(c));
        return table;
    }();
    const auto index = static_cast<std::size_t>(category);
    // A value outside the enumeration takes whatever colour hexColor gives it.
    return index < colors.size() ? colors[index] : colorFromHexString(hexColor(category));
}

QPixmap categoryImage(FileCategory category, int size, const QColor& color) {
    // The pixel ratio is left at 1.0, so the picture has exactly `size` device pixels a side.
    return Symbols::pixmap(symbolName(category), size, color);
}

void paintPanel(QPainter& painter, const QRectF& rect, const QColor& fill, std::optional<QColor> border) {
    // Gives the caller back its own pen, brush and render hints after the panel is drawn.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, Theme::cardRadius, Theme::cardRadius);
    if (border) {
        // The border lies inside the shape: a 1-pixel pen on a rectangle inset by half.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(*border, 1));
        // With a left edge at 0 the line is centred on 0.5 and covers 0 to 1. The radius shrinks
        // by the same half pixel, 12 to 11.5, so both curves share a centre.
        const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(inner, Theme::cardRadius - 0.5, Theme::cardRadius - 0.5);
    }
    painter.restore();
}

void paintCard(QPainter& painter, const QRectF& rect, const QPalette& palette) {
    paintPanel(painter, rect, withOpacity(style::controlBackground(palette), 0.6), style::quaternary(palette));
}

Card::Card(QWidget* parent, int padding) : QFrame(parent), padding_(padding) {
    setFrameShape(QFrame::NoFrame);
    // Set after the frame shape, so the padding has the last word on the margins.
    setContentsMargins(padding_, padding_, padding_, padding_);
}

void Card::changeEvent(QEvent* event) {
    // The base class runs first, since its handling resets the margins that the next step
    // restores.
    QFrame::changeEvent(event);
    if (event->type() == QEvent::StyleChange) setContentsMargins(padding_, padding_, padding_, padding_);
}

void Card::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCard(painter, QRectF(rect()), palette());
}

}  // namespace tarnwick

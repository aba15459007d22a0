/*
 * Measures and paints a capsule holding an optional symbol followed by an optional text. pillSize
 * and paintPill both rely on contentSize, so the size a caller reserves matches what is drawn; a
 * change to the content's layout has to be made in both the measuring and the painting. The widget
 * adds button behaviour on top: its size hint, painting and hit area all follow from look_,
 * symbol_ and the inherited text.
 */
#include "Tarnwick/Views/Components/Pill.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "Tarnwick/Views/Components/Symbols.h"
#include "Tarnwick/Views/Components/Theme.h"

namespace tarnwick {

namespace {

// An explicit size wins, then the font's pixel size. A font set in points reports a pixel size of
// -1, and its rounded line height is used instead.
int symbolEdge(const PillLook& look) {
    if (look.symbolSize > 0) return look.symbolSize;
    const int px = look.font.pixelSize();
    return px > 0 ? px : static_cast<int>(std::round(QFontMetricsF(look.font).height()));
}

// The spacing counts only when symbol and text are both present. The height is at least one text
// line even without text, so pills of one font line up. A symbol of 10, a gap of 4 and a text of
// 30 make a width of 44; the default padding then brings the pill to 60.
QSizeF contentSize(const PillLook& look, const QString& text, std::string_view symbol) {
    const QFontMetricsF metrics(look.font);
    qreal width = text.isEmpty() ? 0 : metrics.horizontalAdvance(text);
    qreal height = metrics.height();
    if (!symbol.empty()) {
        const int edge = symbolEdge(look);
        width += edge + (text.isEmpty() ? 0 : look.spacing);
        height = std::max<qreal>(height, edge);
    }
    return {width, height};
}

}  // namespace

QSizeF pillSize(const PillLook& look, const QString& text, std::string_view symbol) {
    const QSizeF content = contentSize(look, text, symbol);
    return {content.width() + look.padding.left() + look.padding.right(),
            content.height() + look.padding.top() + look.padding.bottom()};
}

void paintPill(QPainter& painter, const QRectF& rect, const PillLook& look, const QString& text,
               std::string_view symbol, const QPalette& palette) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = look.cornerRadius ? std::min(*look.cornerRadius, rect.height() / 2)
                                           : std::min(rect.width(), rect.height()) / 2;
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    // The gradient takes precedence: `fill` and `fillOpacity` have no effect with it.
    if (look.gradientFill) {
        painter.fillPath(shape, Theme::accentGradient(rect));
    } else {
        const QColor base = look.fill ? *look.fill : style::primary(palette);
        painter.fillPath(shape, withOpacity(base, look.fillOpacity));
    }

    const QColor ink = look.color ? *look.color : style::toneColor(palette, look.tone);
    const QRectF inner = rect.marginsRemoved(look.padding);
    const QSizeF content = contentSize(look, text, symbol);
    // Capped at the inner width, so content that is too wide starts at the left padding edge under
    // every alignment. With 100 inside and 44 of content, centring moves it in by 28.
    const qreal width = std::min(content.width(), inner.width());
    qreal x = inner.left();
    if (look.alignment & Qt::AlignHCenter) x = inner.left() + (inner.width() - width) / 2;
    else if (look.alignment & Qt::AlignRight) x = inner.right() - width;
    if (!symbol.empty()) {
        const int edge = symbolEdge(look);
        // The symbol is made for the device's pixel ratio, then its whole pixmap is drawn into a
        // square of `edge` logical units, so it stays sharp on a scaled screen. Without a device
        // the ratio is 1.
        const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const QPixmap image = Symbols::pixmap(symbol, edge, ink, dpr);
        painter.drawPixmap(QRectF(x, rect.center().y() - edge / 2.0, edge, edge), image, image.rect());
        x += edge + look.spacing;
    }
    if (!text.isEmpty()) {
        painter.setFont(look.font);
        painter.setPen(ink);
        // A symbol may already have used up the width, which would make this negative; the floor
        // of 0 prevents that.
        const QRectF textRect(x, inner.top(), std::max<qreal>(0, inner.right() - x), inner.height());
        // The extra half pixel keeps rounding from eliding a text that just fits.
        const QString shown =
            QFontMetricsF(look.font).elidedText(text, Qt::ElideRight, textRect.width() + 0.5);
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
    painter.restore();
}

Pill::Pill(const QString& text, const PillLook& look, std::string_view symbol, QWidget* parent)
    : QAbstractButton(parent), look_(look), symbol_(symbol) {
    setText(text);
    setClickable(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Pill::setLook(const PillLook& look) {
    look_ = look;
    updateGeometry();
    update();
}

void Pill::setSymbol(std::string_view symbol) {
    if (symbol == symbol_) return;
    symbol_ = symbol;
    updateGeometry();
    update();
}

// When not clickable, the pill is transparent to the mouse, so presses reach the widget beneath
// it, and the Tab key skips it.
void Pill::setClickable(bool clickable) {
    setAttribute(Qt::WA_TransparentForMouseEvents, !clickable);
    setFocusPolicy(clickable ? Qt::TabFocus : Qt::NoFocus);
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// toSize rounds to the nearest pixel and may round down: 46.4 becomes 46, and the added pixel
// makes it 47, so the text is not elided at its natural size.
QSize Pill::sizeHint() const { return pillSize(look_, text(), symbol_).toSize().grownBy({0, 0, 1, 0}); }

QSize Pill::minimumSizeHint() const { return sizeHint(); }

void Pill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Set before paintPill saves the state, so the halved opacity applies to fill, symbol and text
    // alike.
    if (!isEnabled()) painter.setOpacity(0.5);
    paintPill(painter, QRectF(rect()), look_, text(), symbol_, palette());
}

// Presses in the corners outside the rounded shape do not count, although they lie inside the
// widget's rectangle.
bool Pill::hitButton(const QPoint& pos) const {
    const qreal r = std::min(width(), height()) / 2.0;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), look_.cornerRadius.value_or(r), look_.cornerRadius.value_or(r));
    return shape.contains(pos);
}

}  // namespace tarnwick

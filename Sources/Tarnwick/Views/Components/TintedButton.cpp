/*
 * Paints a push button by hand and sizes it to match, reading one shared state: busy_ and
 * busyText_. setBusy changes that state, starts or stops the turn_ animation and asks for a new
 * layout and paint. sizeHint and paintEvent then work out the content's width from the same
 * constants, so a change to one needs the same change in the other.
 */
#include "Tarnwick/Views/Components/TintedButton.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>

#include "Tarnwick/Views/Components/Spinner.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Theme.h"

namespace tarnwick {

namespace {

constexpr int kHorizontalPadding = 10;
constexpr int kHeight = 22;
constexpr int kSpinnerSize = 12;
constexpr int kSpinnerGap = 6;
constexpr qreal kRadius = 6;

}  // namespace

TintedButton::TintedButton(const QString& text, const QColor& tint, QWidget* parent)
    : QPushButton(text, parent), tint_(tint), turn_(makeSpinnerTurn(this)) {
    setFont(style::font(11, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TintedButton::setBusy(bool busy, const QString& busyText) {
    // A repeated call with the same state returns here and costs no layout pass or repaint. A new
    // text while busy still goes through.
    if (busy == busy_ && busyText == busyText_) return;
    busy_ = busy;
    busyText_ = busyText;
    if (busy_) turn_->start();
    else turn_->stop();
    updateGeometry();
    update();
}

QString TintedButton::faceText() const { return busy_ ? busyText_ : text(); }

QSize TintedButton::sizeHint() const {
    const QFontMetrics metrics(font());
    int content = metrics.horizontalAdvance(text());
    if (busy_) {
        // A spinner without text keeps at least the width of the normal text, so the button does
        // not shrink; a busy text sets the width alone. With a text of 80 the spinner alone gives
        // 80 + 20 = 100, and a busy text of 50 gives 12 + 6 + 50 + 20 = 88.
        const int busyWidth =
            kSpinnerSize + (busyText_.isEmpty() ? 0 : kSpinnerGap + metrics.horizontalAdvance(busyText_));
        content = std::max(busyText_.isEmpty() ? content : 0, busyWidth);
    }
    return QSize(content + 2 * kHorizontalPadding, std::max(kHeight, metrics.height() + 8));
}

QSize TintedButton::minimumSizeHint() const { return sizeHint(); }

void TintedButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.45);
    QColor face = tint_;
    if (isDown()) face = brightened(face, -0.12);
    else if (underMouse() && isEnabled()) face = brightened(face, 0.06);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    painter.fillPath(shape, face);
    painter.setPen(QPen(brightened(face, -0.15), 1));
    painter.drawPath(shape);
    if (hasFocus()) {
        // The ring lies on the edge, against the window; a white line inside
        // it sets it off from the tinted face, whatever the tint.
        painter.setPen(QPen(style::focusRing(palette()), 2));
        painter.drawPath(shape);
        QPainterPath inner;
        inner.addRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), kRadius - 2, kRadius - 2);
        painter.setPen(QPen(Qt::white, 1));
        painter.drawPath(inner);
    }

    painter.setPen(Qt::white);
    painter.setFont(font());
    if (!busy_) {
        painter.drawText(rect(), Qt::AlignCenter, text());
        return;
    }
    const QFontMetrics metrics(font());
    const int textWidth = busyText_.isEmpty() ? 0 : kSpinnerGap + metrics.horizontalAdvance(busyText_);
    // Spinner, gap and text are centred as one block: at width 88 with a busy text of 50, x is (88
    // - 12 - 56) / 2 = 10, the horizontal padding.
    const int x = (width() - kSpinnerSize - textWidth) / 2;
    paintSpinner(painter, QRectF(x, (height() - kSpinnerSize) / 2.0, kSpinnerSize, kSpinnerSize),
                 turn_->currentValue().toReal(), Qt::white);
    if (!busyText_.isEmpty()) {
        painter.setPen(Qt::white);
        painter.drawText(QRect(x + kSpinnerSize + kSpinnerGap, 0, textWidth, height()),
                         Qt::AlignLeft | Qt::AlignVCenter, busyText_);
    }
}

}  // namespace tarnwick

/*
 * Cuts a text to the lines that fit the widget's width, and both painting and the tooltip work
 * from that same cut. `lines` does the cutting; `shownText` joins its result, `heightForWidth`
 * counts it and `paintEvent` draws it. Setters that change the cut refresh the tooltip, those that
 * can change the size also tell the layout, and a resize refreshes the tooltip because the width
 * decides what is cut.
 */
#include "Tarnwick/Views/Components/ElidedLabel.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace tarnwick {

ElidedLabel::ElidedLabel(const QString& text, const QFont& font, style::Tone tone, QWidget* parent)
    : QWidget(parent), text_(text), tone_(tone) {
    setFont(font);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Until the first layout gives it a width, the whole text is the tooltip.
    setToolTip(text_);
}

void ElidedLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateToolTip();
    updateGeometry();
    update();
}

void ElidedLabel::setColor(std::optional<QColor> color) {
    color_ = std::move(color);
    update();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    updateToolTip();
    update();
}

// Edits a copy of the current policy, so a horizontal policy chosen by a caller survives. With
// several lines the height depends on the width, so the vertical policy gives up `Fixed`.
void ElidedLabel::setMaximumLineCount(int count) {
    count = std::max(count, 1);
    if (count == maximumLines_) return;
    maximumLines_ = count;
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(maximumLines_ > 1);
    policy.setVerticalPolicy(maximumLines_ > 1 ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    setSizePolicy(policy);
    updateToolTip();
    updateGeometry();
    update();
}

QStringList ElidedLabel::lines(int width) const {
    const QFontMetrics metrics = fontMetrics();
    if (maximumLines_ == 1) return {metrics.elidedText(text_, mode_, width)};
    QStringList result;
    QTextLayout layout(text_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int consumed = 0;
    // Wraps all but the last allowed line: with a maximum of 3, at most two are taken here and the
    // remainder becomes the third. Each piece keeps its trailing spaces, so joining uncut lines
    // gives back the whole text.
    while (result.size() < maximumLines_ - 1) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max(width, 1));
        result << text_.mid(line.textStart(), line.textLength());
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    // The last line holds the rest of the text, elided when it is too long.
    if (consumed < text_.size() || result.isEmpty()) {
        result << metrics.elidedText(text_.mid(consumed), mode_, width);
    }
    return result;
}

QString ElidedLabel::shownText() const {
    return lines(width()).join(QString());
}

QSize ElidedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text_) + 1, fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

bool ElidedLabel::hasHeightForWidth() const {
    return maximumLines_ > 1;
}

// Only the gaps between lines use the line spacing: three lines with height 16 and spacing 18 need
// 16 + 2 × 18 = 52. `lines` returns at least one line even for an empty text, so the gap count is
// never negative.
int ElidedLabel::heightForWidth(int width) const {
    const QFontMetrics metrics = fontMetrics();
    const auto count = static_cast<int>(lines(width).size());
    return metrics.height() + (count - 1) * metrics.lineSpacing();
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_.value_or(style::toneColor(palette(), tone_)));
    painter.setFont(font());
    if (maximumLines_ == 1) {
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
        return;
    }
    const QFontMetrics metrics = fontMetrics();
    int top = 0;
    for (const QString& line : lines(width())) {
        painter.drawText(QRect(0, top, width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
        top += metrics.lineSpacing();
    }
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateToolTip();
}

void ElidedLabel::updateToolTip() {
    // Equal only when nothing was cut; the empty string then removes the tooltip.
    setToolTip(shownText() == text_ ? QString() : text_);
}

}  // namespace tarnwick

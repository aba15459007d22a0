/*
 * Draws a date as text relative to the clock's present time. The text is not stored: sizeHint()
 * and each paint ask the clock again through text(), so the clock must not be null.
 */
#include "Tarnwick/Views/Components/RelativeDateText.h"

#include <QFontMetrics>
#include <QPainter>

#include "Tarnwick/Services/Clock.h"
#include "Tarnwick/Views/Components/Style.h"
#include "TarnwickCore/Support/DateFormatting.h"

namespace tarnwick {

QString relativeDateText(const std::optional<Date>& date, Date now) {
    // The formatter's own text for a missing date is "Unknown"; here a
    // missing date is a dash.
    if (!date) return QString(QChar(0x2014));
    return QString::fromStdString(DateFormatting::relativeString(date, now));
}

RelativeDateText::RelativeDateText(std::optional<Date> date, std::shared_ptr<const Clock> clock, QWidget* parent)
    : QWidget(parent), date_(date), clock_(std::move(clock)) {
    setFont(style::font(11));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString RelativeDateText::text() const { return relativeDateText(date_, clock_->now()); }

// Measures the text as it reads at this moment, with one pixel to spare.
QSize RelativeDateText::sizeHint() const {
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + 1, metrics.height());
}

void RelativeDateText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(style::secondary(palette()));
    // The text can have grown since the layout asked for its size, so it is shortened to the
    // present width instead of being cut off.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

}  // namespace tarnwick

/*
 * Shows a whole number as a worded label with two auto-repeating buttons around it. Clicks and
 * callers alike go through stepBy, which clamps, marks the stepper as touched and redraws; refresh
 * derives the label and the state of both buttons from the same few fields.
 */
#include "Tarnwick/Views/SpaceSavers/RuleStepper.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include <algorithm>

#include "Tarnwick/Views/Components/Style.h"

namespace tarnwick {

// A maximum of 100 with a stored 250 gives the range 0 to 250. A stored -3 starts at 0, with the
// maximum left at 100.
RuleStepper::RuleStepper(std::function<QString(qint64)> label, qint64 maximum, qint64 value, QWidget* parent)
    : QWidget(parent),
      label_(std::move(label)),
      maximum_(std::max(maximum, value)),
      value_(std::max<qint64>(value, 0)),
      text_(new QLabel(this)),
      down_(new QToolButton(this)),
      up_(new QToolButton(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    text_->setTextFormat(Qt::PlainText);
    text_->setFont(style::font(style::TextStyle::body));
    down_->setText(QStringLiteral("\u2212"));
    up_->setText(QStringLiteral("+"));
    down_->setAccessibleName(tr("Decrease"));
    up_->setAccessibleName(tr("Increase"));
    down_->setAutoRepeat(true);
    up_->setAutoRepeat(true);
    row->addWidget(text_, 1);
    row->addWidget(down_);
    row->addWidget(up_);
    connect(down_, &QToolButton::clicked, this, [this] { stepBy(-1); });
    connect(up_, &QToolButton::clicked, this, [this] { stepBy(1); });
    refresh();
}

void RuleStepper::setUntouchedText(std::optional<QString> text) {
    untouchedText_ = std::move(text);
    refresh();
}

void RuleStepper::stepBy(qint64 delta) {
    const qint64 next = std::clamp<qint64>(value_ + delta, 0, maximum_);
    // Set even when the clamp leaves the number alone: stepping down from 0 emits no valueChanged,
    // but the redraw swaps the untouched text for the label of 0 and disables the minus button.
    touched_ = true;
    if (next != value_) {
        value_ = next;
        refresh();
        emit valueChanged(value_);
    } else {
        refresh();
    }
}

QString RuleStepper::text() const { return text_->text(); }

void RuleStepper::refresh() {
    text_->setText(!touched_ && untouchedText_ ? *untouchedText_ : label_(value_));
    // Untouched, a stored value the steps cannot show can still be stepped down.
    down_->setEnabled(value_ > 0 || (!touched_ && untouchedText_.has_value()));
    up_->setEnabled(value_ < maximum_);
}

}  // namespace tarnwick

/*
 * Holds a number within a range and moves it with two buttons. Setting a value clears the stepped
 * mark and emits nothing; a button press goes through `stepBy`, which sets the mark and emits.
 * While an exact text is set, the held number is the step below the shown value, and only then may
 * it lie outside the range. Each change ends in `refresh`, which derives the label and the
 * buttons' states from the held number.
 */
#include "Tarnwick/Views/Components/StepperRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include <algorithm>
#include <limits>

namespace tarnwick {

namespace {

QToolButton* makeStepButton(const QString& text, const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setAccessibleName(name);
    button->setToolTip(name);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setMinimumSize(24, 22);
    return button;
}

// `a + b`, held in the 64-bit range.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    // The room left is compared before adding, because signed overflow is undefined: with `a` 5
    // below the highest value and `b` 10, the test holds and the highest is returned.
    if (b > 0 && a > highest - b) return highest;
    if (b < 0 && a < lowest - b) return lowest;
    return a + b;
}

}  // namespace

StepperRow::StepperRow(LabelText labelText, std::int64_t minimum, std::int64_t maximum, std::int64_t step,
                       QWidget* parent)
    : QWidget(parent),
      labelText_(std::move(labelText)),
      minimum_(minimum),
      maximum_(std::max(minimum, maximum)),
      step_(std::max<std::int64_t>(step, 1)),
      value_(minimum) {
    label_ = new QLabel(this);
    // U+2212 MINUS SIGN: as wide as the plus, unlike a hyphen.
    decrement_ = makeStepButton(QStringLiteral("\u2212"), tr("Decrease"), this);
    increment_ = makeStepButton(QStringLiteral("+"), tr("Increase"), this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(label_, 1);
    layout->addSpacing(8);
    layout->addWidget(decrement_);
    layout->addWidget(increment_);
    connect(decrement_, &QToolButton::clicked, this, [this] { stepBy(-1); });
    connect(increment_, &QToolButton::clicked, this, [this] { stepBy(1); });
    refresh();
}

void StepperRow::setValue(std::int64_t value) {
    value_ = std::clamp(value, minimum_, maximum_);
    exactText_.reset();
    stepped_ = false;
    refresh();
}

void StepperRow::setValueBetweenSteps(std::int64_t lower, const QString& exactText) {
    value_ = lower;
    exactText_ = exactText;
    stepped_ = false;
    refresh();
}

void StepperRow::stepBy(int direction) {
    if (direction == 0) return;
    const int steps = direction < 0 ? -1 : 1;
    if (exactText_) {
        // The shown value lies between `value_` and the step above it.
        if (steps > 0 && value_ >= maximum_) return;
        // With a held 3 and a step of 2, "−" gives 3 and "+" gives 5. The held number may thus
        // stay the same, yet the press is reported, because the shown value has changed.
        const std::int64_t next = steps < 0 ? value_ : saturatingAdd(value_, step_);
        value_ = std::clamp(next, minimum_, maximum_);
        exactText_.reset();
        stepped_ = true;
        refresh();
        emit valueStepped(value_);
        return;
    }
    // A press never moves the value against its own direction: from a value
    // beyond a bound, the button toward that bound is disabled.
    if (steps < 0 && value_ <= minimum_) return;
    if (steps > 0 && value_ >= maximum_) return;
    // `step_` is at least 1, so negating it cannot overflow. The clamp can leave the value off the
    // step grid: from 8 in 0 to 10 by 4, "+" gives 10, and "−" then gives 6.
    const std::int64_t moved = saturatingAdd(value_, steps < 0 ? -step_ : step_);
    const std::int64_t next = std::clamp(moved, minimum_, maximum_);
    if (next == value_) return;
    value_ = next;
    stepped_ = true;
    refresh();
    // Emitted last, so that a slot reads the new value and mark, and may set another value without
    // this method overwriting it.
    emit valueStepped(value_);
}

void StepperRow::refresh() {
    if (exactText_) {
        label_->setText(*exactText_);
    } else {
        label_->setText(labelText_ ? labelText_(value_) : QString::number(value_));
    }
    // Between steps "−" moves down to `value_` itself, even at the minimum.
    decrement_->setEnabled(value_ > minimum_ || (exactText_.has_value() && value_ >= minimum_));
    increment_->setEnabled(value_ < maximum_);
    const QString text = label_->text();
    decrement_->setAccessibleDescription(text);
    increment_->setAccessibleDescription(text);
}

}  // namespace tarnwick

// StepperRow: a label that carries a number, followed by "−" and "+" buttons
// that step it within a range. A value given outside the range is shown
// clamped into it (a stored value the steps cannot reach reads as the nearest
// bound, never as a number the row could not produce) but is not reported:
// whatever stored it keeps it until the user steps. A
// value the steps cannot show (1,500,000 bytes on a row of whole megabytes)
// can be shown by its exact text until the first step, which moves to the
// step below or above it; `wasStepped()` tells whether the user has stepped
// since the value was last set, so that an untouched value can be kept.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace tarnwick {

// A stepper row in the form layout. GUI thread.
class StepperRow : public QWidget {
    Q_OBJECT
  public:
    // The label's text for a value ("Treemap depth: 4").
    using LabelText = std::function<QString(std::int64_t value)>;

    // A row over `minimum` ... `maximum` (inclusive; `maximum` below
    // `minimum` is raised to it) moving by `step` (at least 1). Starts at
    // `minimum`.
    StepperRow(LabelText labelText, std::int64_t minimum, std::int64_t maximum, std::int64_t step = 1,
               QWidget* parent = nullptr);

    std::int64_t value() const { return value_; }
    // Shows `value` clamped into the range and sets the buttons' enabled
    // states; reports nothing, also when the value was clamped.
    void setValue(std::int64_t value);
    // Shows `exactText` for a value the steps cannot show, which lies
    // between `lower` and `lower` + one step. `value()` answers `lower` until
    // the first step; "−" then moves to `lower` and "+" to `lower` + one step
    // (each clamped into the range), and the label names the value again.
    // Reports nothing.
    void setValueBetweenSteps(std::int64_t lower, const QString& exactText);
    // Whether the row shows a value between steps (see above).
    bool isBetweenSteps() const { return exactText_.has_value(); }
    // Whether the user has stepped the value since it was last set.
    bool wasStepped() const { return stepped_; }

    std::int64_t minimum() const { return minimum_; }
    std::int64_t maximum() const { return maximum_; }
    std::int64_t step() const { return step_; }

    // What one press of "−" (`direction` < 0) or "+" (`direction` > 0)
    // does: the shown value moved by one step and clamped into the range.
    // When that differs from the shown value, it is shown and reported by
    // `valueStepped`; otherwise (or from beyond the bound in that direction,
    // where the button is disabled) nothing happens. From a value between
    // steps a press always moves to a step and reports it.
    void stepBy(int direction);

    QLabel* label() const { return label_; }
    QToolButton* decrementButton() const { return decrement_; }
    QToolButton* incrementButton() const { return increment_; }

  signals:
    // The user stepped the value to `value`.
    void valueStepped(std::int64_t value);

  private:
    void refresh();

    LabelText labelText_;
    std::int64_t minimum_;
    std::int64_t maximum_;
    std::int64_t step_;
    std::int64_t value_;
    std::optional<QString> exactText_;
    bool stepped_ = false;
    QLabel* label_;
    QToolButton* decrement_;
    QToolButton* increment_;
};

}  // namespace tarnwick

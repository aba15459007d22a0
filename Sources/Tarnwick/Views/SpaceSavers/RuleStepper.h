// RuleStepper: the rule editor's number stepper: a label that names the
// value, and buttons that step it by one. Unlike a spin box it never clamps
// the value it is given: a stored value above the usual range widens the
// range, so it shows and saves as stored. Kept private to the rule editor.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace tarnwick {

// A stepper over whole numbers from 0 to a maximum. GUI thread.
class RuleStepper final : public QWidget {
    Q_OBJECT
  public:
    // `label` names a value ("Minimum size: 5 MB"). The range is 0 to
    // `maximum`, or to `value` when that is larger.
    RuleStepper(std::function<QString(qint64)> label, qint64 maximum, qint64 value, QWidget* parent = nullptr);

    qint64 value() const { return value_; }
    qint64 maximum() const { return maximum_; }
    // Whether the user has stepped the value since it was made.
    bool isTouched() const { return touched_; }
    // The text shown until the first step, in place of the label of the
    // value (the exact stored value, which the steps cannot show).
    void setUntouchedText(std::optional<QString> text);
    // Steps by `delta`, within the range, as the buttons do.
    void stepBy(qint64 delta);

    QString text() const;
    QToolButton* decrementButton() const { return down_; }
    QToolButton* incrementButton() const { return up_; }

  signals:
    void valueChanged(qint64 value);

  private:
    void refresh();

    std::function<QString(qint64)> label_;
    qint64 maximum_;
    qint64 value_;
    bool touched_ = false;
    std::optional<QString> untouchedText_;
    QLabel* text_;
    QToolButton* down_;
    QToolButton* up_;
};

}  // namespace tarnwick

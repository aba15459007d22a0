// TrashProgressRow: a running Trash request's progress where the user made
// it: its text ("Moving 3,000 of 100,000 items to the Trash…"), a bar and a
// Cancel button. Hidden while the activity shows nothing.
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tarnwick {

class TrashActivity;

class TrashProgressRow : public QWidget {
    Q_OBJECT
  public:
    // Follows `activity`, which must outlive the row or be its ancestor's.
    explicit TrashProgressRow(TrashActivity& activity, QWidget* parent = nullptr);

    QLabel* label() const { return label_; }
    QProgressBar* bar() const { return bar_; }
    QPushButton* cancelButton() const { return cancel_; }

  private:
    void refresh();

    TrashActivity& activity_;
    QLabel* label_;
    QProgressBar* bar_;
    QPushButton* cancel_;
};

}  // namespace tarnwick

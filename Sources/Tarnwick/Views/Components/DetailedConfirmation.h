// DetailedConfirmation: the dialog of a confirmation that carries details (a
// Trash question of many items). The details are a list that lays out only
// the lines in view and is filled only when first shown, so that a question
// of 100,000 lines shows, answers and closes as quickly as one of ten.
#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

#include "Tarnwick/Services/Presenter.h"

class QAbstractButton;
class QListView;
class QPushButton;
class QStringListModel;

namespace tarnwick {

// A message box of our own: icon, title, message, a "Show Details…" toggle,
// the detail lines (selectable; Ctrl+C and the context menu copy the
// selected lines, Ctrl+A selects them all) and the confirmation's buttons.
// Return answers the default button, Escape or closing the cancel button.
// GUI thread only.
class DetailedConfirmation final : public QDialog {
    Q_OBJECT
  public:
    explicit DetailedConfirmation(const Confirmation& confirmation, QWidget* parent = nullptr);

    // The buttons, in the order of the confirmation's `buttons`.
    const QList<QPushButton*>& answerButtons() const { return buttons_; }
    // The button that shows and hides the details.
    QPushButton* detailsButton() const { return detailsButton_; }
    // The list of detail lines; hidden until the details are shown.
    QListView* detailsView() const { return view_; }
    // The index of the button that answered, or the cancel button's when the
    // dialog was closed otherwise.
    int answer() const { return answer_; }
    // The selected detail lines, in list order, one a line.
    QString selectedText() const;
    // Shows or hides the details (what the toggle does).
    void setDetailsShown(bool shown);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void copySelection() const;

    QStringList lines_;
    QStringListModel* model_ = nullptr;
    QListView* view_ = nullptr;
    QPushButton* detailsButton_ = nullptr;
    QList<QPushButton*> buttons_;
    int cancelIndex_ = -1;
    int answer_ = -1;
};

}  // namespace tarnwick

// DetailedConfirmation: the dialog of a confirmation that carries details (a
// Trash question of many items). The details are a list that lays out only
// the lines in view and is filled only when first shown, so that a question
// of 300,000 lines shows, answers and closes as quickly as one of ten.
#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Tarnwick/Services/Presenter.h"

class QAbstractItemView;
class QPushButton;
class QStringListModel;

namespace tarnwick {

// A message box of our own: icon, title, message, a "Show Details…" toggle,
// the detail lines (selectable; Ctrl+C and the context menu copy the paths of
// the selected lines, one a line, as Copy Path does; Ctrl+A selects them
// all) and the confirmation's buttons. The copied text is made on a worker
// and set on the clipboard when done.
// Return answers the default button, Escape or closing the cancel button.
// GUI thread only.
class DetailedConfirmation final : public QDialog {
    Q_OBJECT
  public:
    explicit DetailedConfirmation(const Confirmation& confirmation, QWidget* parent = nullptr);
    // The lines go on a worker: a large question's are hundreds of thousands
    // of strings, whose freeing would hold the frame that closes it.
    ~DetailedConfirmation() override;

    // The buttons, in the order of the confirmation's `buttons`.
    const QList<QPushButton*>& answerButtons() const { return buttons_; }
    // The button that shows and hides the details.
    QPushButton* detailsButton() const { return detailsButton_; }
    // The list of detail lines; hidden until the details are shown.
    QAbstractItemView* detailsView() const { return view_; }
    // The index of the button that answered, or the cancel button's when the
    // dialog was closed otherwise.
    int answer() const { return answer_; }
    // What copying the selection gives: the paths of the selected lines, in
    // list order, one a line (the lines themselves when the confirmation
    // carries no paths). Made here, on the GUI thread: Copy makes it on a
    // worker.
    QString selectedText() const;
    // Shows or hides the details (what the toggle does).
    void setDetailsShown(bool shown);

    // The rows [first, last] of a selection, in any order and overlapping.
    using RowRanges = std::vector<std::pair<int, int>>;
    // `texts` at the rows `ranges` cover, each once, in row order, one a
    // line. Pure; any thread.
    static QString joinedRows(const QStringList& texts, RowRanges ranges);

  signals:
    // The copied text is on the clipboard.
    void copied();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void copySelection();
    RowRanges selectedRanges() const;

    QStringList lines_;
    // What Copy gives for each line.
    QStringList copies_;
    // Counts the copies asked for: only the last one asked reaches the
    // clipboard, whichever worker ends first.
    std::shared_ptr<int> copyRequests_ = std::make_shared<int>(0);
    QStringListModel* model_ = nullptr;
    QAbstractItemView* view_ = nullptr;
    QPushButton* detailsButton_ = nullptr;
    QList<QPushButton*> buttons_;
    int cancelIndex_ = -1;
    int answer_ = -1;
};

}  // namespace tarnwick

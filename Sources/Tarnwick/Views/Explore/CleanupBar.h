// CleanupBar: the strip along the bottom of the Explore screen's result
// layout while the cleanup queue holds anything: how many items are queued and
// what moving them to the Trash frees, with "Review" (the review popover, a
// list of the queued items each of which can be taken out), "Clear" and
// "Move to Trash". Nothing is deleted here: the model confirms, moves and
// reports.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <string>
#include <vector>

#include "Tarnwick/Views/Components/Popover.h"
#include "Tarnwick/Views/Components/TrashProgressRow.h"
#include "TarnwickCore/Scan/ScanTypes.h"

class QPushButton;

namespace tarnwick {

class AppModel;
class FileIconRequests;
class IconCache;
class TintedButton;

namespace style {
class Label;
}

// The summary line of the bar: "<n> item(s) · <size> queued for reclaim".
QString cleanupSummaryText(std::size_t count, const std::string& sizeSummary);

// The review list's rows: the queued nodes in queue order, then the waiting
// paths in plain text order. Reset when the queue or the waiting paths
// change; a row's texts are made when it is drawn. GUI thread.
class ReviewQueueModel : public QAbstractListModel {
    Q_OBJECT
  public:
    // Extra roles of a row.
    enum Role {
        pathRole = Qt::UserRole + 1,  // QByteArray: the raw path
        sizeRole,                     // QString: the size text, empty for a waiting path
        isDirectoryRole,              // bool
    };

    explicit ReviewQueueModel(AppModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    // DisplayRole: the name; ToolTipRole: the path.
    QVariant data(const QModelIndex& index, int role) const override;

    // Takes the row's item out of the queue (`dequeue` for a node,
    // `dequeuePath` for a waiting path).
    void remove(int row);

  private:
    void reload();

    AppModel& model_;
    // The waiting paths in plain text order; the queued nodes are read from
    // the model, so a long queue costs only the rows that are drawn.
    std::vector<std::string> waiting_;
};

// Paints a review row (icon, name over path, size, remove button) and takes
// a click on the remove button. GUI thread.
class ReviewRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    static constexpr int kRowHeight = 36;

    ReviewRowDelegate(IconCache* icons, QObject* parent = nullptr);

    // The remove button's rectangle in a row's rectangle.
    static QRect removeButtonRect(const QRect& row);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  signals:
    // The remove button of `row` was clicked.
    void removeRequested(int row);

  private:
    IconCache* icons_;
    FileIconRequests* requests_ = nullptr;
};

// The review popover's content: a header with the size summary, the list and
// the caption. GUI thread.
class ReviewPopover : public QWidget {
    Q_OBJECT
  public:
    ReviewPopover(AppModel& model, IconCache* icons, QWidget* parent = nullptr);

    QListView* list() const { return list_; }
    ReviewQueueModel* rows() const { return rows_; }
    QString summaryText() const;

  private:
    void refresh();

    AppModel& model_;
    style::Label* summary_;
    QListView* list_;
    ReviewQueueModel* rows_;
};

// The bar. Both of its flags (the popover open, a move running) start false;
// the Explore screen makes a new bar each time it shows one. GUI thread.
class CleanupBar : public QWidget {
    Q_OBJECT
  public:
    CleanupBar(AppModel& model, IconCache* icons, QWidget* parent = nullptr);

    bool showsReview() const { return showReview_; }
    bool isWorking() const { return isWorking_; }
    QString summaryText() const;
    QPushButton* reviewButton() const { return review_; }
    QPushButton* clearButton() const { return clear_; }
    TintedButton* trashButton() const { return trash_; }
    // The open popover, or null.
    Popover* popover() const { return popover_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void refresh();
    void toggleReview();
    void moveToTrash();
    void setWorking(bool working);

    AppModel& model_;
    IconCache* icons_;
    bool showReview_ = false;
    bool isWorking_ = false;
    style::Label* summary_;
    QPushButton* review_;
    QPushButton* clear_;
    TintedButton* trash_;
    TrashProgressRow* progress_;
    QPointer<Popover> popover_;
};

}  // namespace tarnwick

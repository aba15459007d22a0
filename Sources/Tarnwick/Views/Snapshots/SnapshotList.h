// SnapshotList: the Snapshots screen's list of stored snapshots: a list
// model over the screen model's snapshots, and the delegate that draws each
// row (relative date with the BEFORE and AFTER marks, root path, total size,
// file count and the "Compare with current scan" link) and reports clicks.
#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QStyledItemDelegate>

#include <memory>

#include "Tarnwick/Models/SnapshotsModel.h"

namespace tarnwick {

class Clock;

// One row per snapshot of `SnapshotsModel::snapshots()`, in its order (newest
// first). Reset when the list changes; the marks' rows are repainted when the
// sides change. GUI thread.
class SnapshotListModel final : public QAbstractListModel {
    Q_OBJECT
  public:
    enum Role {
        isBeforeRole = Qt::UserRole + 1,
        isAfterRole,
        showCompareRole,
        totalRole,  // the snapshot's total in the screen's size mode (qint64)
    };

    explicit SnapshotListModel(SnapshotsModel* model, QObject* parent = nullptr);

    // The snapshot of `row`; null outside the list.
    const SnapshotSummary* snapshotAt(int row) const;
    // Whether rows offer "Compare with current scan" (a completed scan exists).
    void setShowCompareWithCurrent(bool show);
    bool showCompareWithCurrent() const { return showCompare_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    // Display: the root path; the marks and the link as booleans, the total
    // as a number.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  private:
    void repaintAll();

    QPointer<SnapshotsModel> model_;
    bool showCompare_ = false;
};

// Draws a snapshot row and turns clicks into `rowClicked` (anywhere on the
// row) or `compareClicked` (on the link, when the row shows it). GUI thread.
class SnapshotRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
  public:
    // The row's height: 4 px above and below three lines 6 px apart.
    static constexpr int kRowHeight = 62;
    // The row's inset from the list's edges.
    static constexpr int kInset = 8;

    SnapshotRowDelegate(const SnapshotListModel* rows, std::shared_ptr<const Clock> clock, QObject* parent = nullptr);

    // Where the "Compare with current scan" link of a row drawn in `rowRect` lies.
    static QRect compareLinkRect(const QRect& rowRect);
    static QString compareLinkText();

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  signals:
    void rowClicked(int row);
    void compareClicked(int row);

  protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

  private:
    const SnapshotListModel* rows_;
    std::shared_ptr<const Clock> clock_;
};

}  // namespace tarnwick

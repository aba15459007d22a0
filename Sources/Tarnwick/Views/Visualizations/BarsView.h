// BarsView: at most 50 items under the focused folder ranked by size, one row
// each with rank, icon, name, a proportional bar, size and share of the focus.
// A segmented control above the list chooses the scope: the folder's own
// children, the largest files below it or the largest folders below it.
//
// The ranking is the engine's and runs on a worker once per change of the
// row key (scan, focus, size mode, scope, removed set); the previous rows
// stay on screen until the new ones arrive. Selection, filters and the
// cleanup queue only repaint the rows.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

#include "Tarnwick/Models/ModelTypes.h"
#include "Tarnwick/Support/BackgroundTask.h"
#include "Tarnwick/Views/Visualizations/VisualizationParts.h"
#include "TarnwickCore/Layout/RankedLayout.h"

class QLabel;
class QMenu;
class QStackedLayout;

namespace tarnwick {

class NodeListView;
class SegmentedControl;
struct AppContext;

// The engine's ranking mode of a scope.
RankedLayout::Mode rankedMode(BarsScope scope);

class BarsRowsModel : public QAbstractListModel {
    Q_OBJECT
  public:
    using QAbstractListModel::QAbstractListModel;

    const std::vector<RankedLayout::Row>& rows() const { return rows_; }
    // Replaces the rows, in one reset.
    void setRows(std::vector<RankedLayout::Row> rows);
    // The first row showing `node` (identity), or -1.
    int rowOf(const FileNode* node) const;
    // The node of `row`; null for the named-files row (and out of range).
    NodeRef nodeAt(int row) const;
    // The folder of `row` when it is the named-files row; null otherwise.
    NodeRef namedFilesAt(int row) const;
    // Tells the views that every row needs drawing again (marks changed).
    void refreshRows();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    std::vector<RankedLayout::Row> rows_;
};

class BarsView : public QWidget {
    Q_OBJECT
  public:
    // The most rows ranked.
    static constexpr std::int64_t kLimit = 50;
    // The text shown without rows.
    static QString emptyText();

    BarsView(AppContext& context, const VisualizationParts& parts, NodeRef focus, QWidget* parent = nullptr);
    ~BarsView() override;

    const NodeRef& focusNode() const { return focus_; }
    // Shows another folder; its rows replace the current ones when ranked.
    void setFocusNode(NodeRef focus);

    // "<serial>:<focus>|<size mode>|<scope>|<removed-set changes>".
    QString key() const;
    // Ranks for the current key now, on this thread, and shows the rows.
    void rebuildRows();
    // The key of the rows shown (empty before the first ranking arrived).
    const QString& rowsKey() const { return rowsKey_; }
    // How many rankings were started.
    int rankings() const { return rankings_; }

    BarsRowsModel* rowsModel() const { return rows_; }
    NodeListView* list() const { return list_; }
    SegmentedControl* scopeControl() const { return scope_; }
    // Whether the empty text is shown instead of the list.
    bool showsEmptyText() const;

  private:
    void refreshKey();
    void applyRows(const QString& key, std::vector<RankedLayout::Row> rows);
    void selectModelSelection();
    void releaseTree();

    AppContext& context_;
    VisualizationParts parts_;
    NodeRef focus_;
    SegmentedControl* scope_;
    QStackedLayout* pages_;
    QWidget* blank_;
    QLabel* empty_;
    NodeListView* list_;
    BarsRowsModel* rows_;
    BackgroundTask task_;
    QString requestedKey_;
    QString rowsKey_;
    int rankings_ = 0;
    bool syncing_ = false;
};

}  // namespace tarnwick

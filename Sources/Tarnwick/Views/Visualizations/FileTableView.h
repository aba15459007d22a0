// FileTableView: the focused folder's children as a sortable table: icon and
// name, size, share, a share bar, item count, kind and modification date.
// Several rows may be selected; the model's selection is one of them (the
// current row when it is selected, else the topmost); a double click
// drills into a folder; every row has the item's context menu; Space
// previews the selection.
//
// `FileTableModel` holds the rows (node and numbers, built once per change of
// the focus, sort order, size mode, removed set or boot volume's name) and
// sorts them itself, on a worker for a large folder; the cells' texts are
// made when a visible row asks.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tarnwick/Support/BackgroundTask.h"
#include "Tarnwick/Views/Visualizations/VisualizationParts.h"
#include "TarnwickCore/Scan/ScanTypes.h"
#include "TarnwickCore/Support/Date.h"

class QMenu;
class QKeyEvent;

namespace tarnwick {

class FileIconRequests;
class FileTableDelegate;
struct AppContext;

// One row: a child of the focus and its numbers. The name's text is made
// when a cell shows it (`FileTableModel::nameText`), not for every row.
struct TableRowItem {
    NodeRef node;
    std::int64_t bytes = 0;
    double fraction = 0;
    std::int64_t items = 0;
    std::string_view kind;  // "Folder" or the category's name (static text)
    std::optional<Date> modified;
    // In the reclaimable mode: the focus's files whose names all lie in it
    // (`node` is the focus, `items` their number). It opens nothing.
    bool namedFiles = false;
};

class FileTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { name, size, percent, bar, items, kind, modified, columnCount_ };
    // One comparator of the sort order.
    struct SortKey {
        Column column;
        Qt::SortOrder order;
        bool operator==(const SortKey&) const = default;
    };

    // Folders with more children than this are listed and sorted on a
    // worker; smaller ones at once.
    static constexpr std::size_t kWorkerAbove = 4096;

    explicit FileTableModel(const VisualizationParts& parts, QObject* parent = nullptr);

    const NodeRef& focus() const { return focus_; }
    // A new focus (by identity) lists the rows again (`requestRows`); the
    // rows of the previous focus go at once.
    void setFocusNode(NodeRef focus);
    // Lists and sorts the rows again: at once for a folder of up to the
    // worker threshold's number of children (`setWorkerThreshold`), else on
    // a worker that holds the focus and a snapshot of the removed set, the
    // rows on screen staying until the new ones arrive in one model reset. A
    // newer request or `rebuildRows` replaces a pending one. GUI thread.
    void requestRows();
    // Builds and sorts the rows again now, in one model reset (whatever the
    // folder's size; a pending worker's rows are dropped).
    void rebuildRows();
    // Whether rows listed on a worker have not arrived yet.
    bool rowsPending() const { return task_.isRunning(); }
    void setWorkerThreshold(std::size_t children) { workerAbove_ = children; }
    // Lets go of the rows and the focus (the tree is being replaced).
    void release();

    const std::vector<TableRowItem>& rows() const { return rows_; }
    const std::vector<SortKey>& sortOrder() const { return sortOrder_; }
    // A header click: the column's comparator moves to the front; clicking the
    // first one again reverses it. The bar column does not sort. The rows
    // follow through `requestRows`.
    void clickColumn(int column);
    // The row showing `node` (identity), or -1.
    int rowOf(const FileNode* node) const;
    // The row whose node has the path `path` (raw bytes), or -1; only rows
    // `first` to `last` (inclusive; -1: the last row) are looked at.
    int rowOfPath(std::string_view path, int first = 0, int last = -1) const;
    // Tells the views that the name cells' marks need drawing again.
    void refreshMarks();
    // The name people see of `row`'s node (UTF-8).
    std::string nameText(const TableRowItem& row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  private:
    void applyRows(std::vector<TableRowItem> rows);

    VisualizationParts parts_;
    NodeRef focus_;
    std::vector<TableRowItem> rows_;
    std::vector<SortKey> sortOrder_{{size, Qt::DescendingOrder}};
    const FileNode* rowsFocus_ = nullptr;  // the folder `rows_` list
    // The tree whose link index the rows wait for (listed without their
    // named-files row); compared by address only.
    const FileTree* linksAwaited_ = nullptr;
    BackgroundTask task_{this};
    std::size_t workerAbove_ = kWorkerAbove;
};

class FileTableView : public QTableView {
    Q_OBJECT
  public:
    FileTableView(AppContext& context, const VisualizationParts& parts, NodeRef focus, QWidget* parent = nullptr);
    ~FileTableView() override;

    FileTableModel* tableModel() const { return model_; }
    void setFocusNode(NodeRef focus);
    // The menu of the row at `viewportPoint` (no item on empty space).
    std::unique_ptr<QMenu> makeMenu(QPoint viewportPoint);
    FileIconRequests* iconRequests() const { return icons_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

    // The row whose node the model keeps of the selected rows: the current
    // row when it is selected, else the topmost selected row; -1 for none.
    int keptSelectionRow() const;

  private:
    // Shows the model's selection: its row alone, unless it is already the
    // kept row of the table's selection.
    void selectModelSelection();
    // Each column at its ideal width while they all fit the viewport, else
    // shrunk towards its minimum (ColumnFit).
    void fitColumnsToViewport();

    AppContext& context_;
    VisualizationParts parts_;
    FileTableModel* model_;
    FileIconRequests* icons_ = nullptr;
    FileTableDelegate* delegate_ = nullptr;
    bool syncing_ = false;
};

}  // namespace tarnwick

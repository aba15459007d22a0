// FileTableView: the focused folder's children as a sortable table: icon and
// name, size, share, a share bar, item count, kind and modification date.
// The table's one selected row is the model's selection; a double click
// drills into a folder; every row has the item's context menu; Space
// previews the selection.
//
// `FileTableModel` holds the rows (node and numbers, built once per change of
// the focus, sort order, size mode, removed set or boot volume's name) and
// sorts them itself; the cells' texts are made when a visible row asks.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TarnwickCore/Scan/ScanTypes.h"
#include "TarnwickCore/Support/Date.h"

class QMenu;
class QKeyEvent;

namespace tarnwick {

class AppModel;
class FileIconRequests;
class TextSortKeys;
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

    explicit FileTableModel(AppModel& model, QObject* parent = nullptr);

    const NodeRef& focus() const { return focus_; }
    // A new focus (by identity) rebuilds the rows.
    void setFocusNode(NodeRef focus);
    // Builds and sorts the rows again, in one model reset.
    void rebuildRows();
    // Lets go of the rows and the focus (the tree is being replaced).
    void release();

    const std::vector<TableRowItem>& rows() const { return rows_; }
    const std::vector<SortKey>& sortOrder() const { return sortOrder_; }
    // A header click: the column's comparator moves to the front; clicking the
    // first one again reverses it. The bar column does not sort.
    void clickColumn(int column);
    // The row showing `node` (identity), or -1.
    int rowOf(const FileNode* node) const;
    // The row whose node has the path `path` (raw bytes), or -1.
    int rowOfPath(std::string_view path) const;
    // Tells the views that the name cells' marks need drawing again.
    void refreshMarks();
    // The name people see of `row`'s node (UTF-8).
    std::string nameText(const TableRowItem& row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  private:
    bool sortsBy(Column column) const;
    // Sorts the rows by the sort order; `names` holds the rows' name keys
    // when the order has the name column.
    void sortRows(const TextSortKeys* names);

    AppModel& model_;
    NodeRef focus_;
    std::vector<TableRowItem> rows_;
    std::vector<SortKey> sortOrder_{{size, Qt::DescendingOrder}};
};

class FileTableView : public QTableView {
    Q_OBJECT
  public:
    FileTableView(AppContext& context, NodeRef focus, QWidget* parent = nullptr);
    ~FileTableView() override;

    FileTableModel* tableModel() const { return model_; }
    void setFocusNode(NodeRef focus);
    // The menu of the row at `viewportPoint` (no item on empty space).
    std::unique_ptr<QMenu> makeMenu(QPoint viewportPoint);
    FileIconRequests* iconRequests() const { return icons_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    void selectModelSelection();
    // Each column at its ideal width while they all fit the viewport, else
    // shrunk towards its minimum (ColumnFit).
    void fitColumnsToViewport();

    AppContext& context_;
    AppModel& app_;
    FileTableModel* model_;
    FileIconRequests* icons_ = nullptr;
    bool syncing_ = false;
};

}  // namespace tarnwick

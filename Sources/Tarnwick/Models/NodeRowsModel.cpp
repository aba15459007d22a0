/*
 * Serves a list of nodes to Qt views as a flat table, leaving what a cell shows to the function of
 * its column. Rows are only replaced as a whole, through one reset, and a change of scan state
 * empties them the same way, which releases their node references. Changes that leave the rows in
 * place are announced for the full table at once.
 */
#include "Tarnwick/Models/NodeRowsModel.h"

#include "Tarnwick/Models/AppModel.h"

namespace tarnwick {

NodeRowsModel::NodeRowsModel(AppModel* app, std::vector<Column> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)) {
    if (app != nullptr) {
        connect(&app->scanRoad(), &ScanRoad::scanStateChanged, this, [this] { setRows({}); });
    }
}

void NodeRowsModel::setRows(std::vector<NodeRef> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

NodeRef NodeRowsModel::node(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return {};
    return rows_[static_cast<std::size_t>(row)];
}

// Searches from the top by pointer, so the cost grows with the list and the first match wins if a
// node is listed twice.
int NodeRowsModel::row(const FileNode* node) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].get() == node) return static_cast<int>(i);
    }
    return -1;
}

void NodeRowsModel::refreshAll() {
    // Without rows or columns the last cell would be at -1, which makes no valid index.
    if (rows_.empty() || columns_.empty()) return;
    emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, static_cast<int>(columns_.size()) - 1));
}

int NodeRowsModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int NodeRowsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant NodeRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.column() >= static_cast<int>(columns_.size())) return {};
    const NodeRef& node = rows_.at(static_cast<std::size_t>(index.row()));
    const Column& column = columns_[static_cast<std::size_t>(index.column())];
    // Answered before the node is looked at, so even a row with a null node keeps its column's
    // alignment.
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(column.alignment);
    if (!node || !column.data) return {};
    return column.data(*node, role);
}

QVariant NodeRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(columns_.size())) return {};
    if (role == Qt::DisplayRole) return columns_[static_cast<std::size_t>(section)].title;
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(columns_[static_cast<std::size_t>(section)].alignment);
    return {};
}

}  // namespace tarnwick

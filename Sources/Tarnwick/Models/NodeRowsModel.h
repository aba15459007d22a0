// NodeRowsModel: a table model over rows of nodes of the shown tree, the base
// of every long list of nodes (the file table, duplicate files, search hits).
// Each row holds its node's `NodeRef`, so a row never outlives its tree; the
// rows are dropped (a model reset) whenever the application model's scan
// state changes, so no list keeps a replaced tree alive or shows it.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Scan/ScanTypes.h"

namespace tarnwick {

class AppModel;

// GUI thread only.
class NodeRowsModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    // One column: its header and what it shows of a node for a role (an
    // invalid QVariant for roles it does not answer).
    struct Column {
        QString title;
        std::function<QVariant(const FileNode& node, int role)> data;
        Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    };

    // Follows `app`'s scan state (may be null: the rows then stay until
    // replaced).
    NodeRowsModel(AppModel* app, std::vector<Column> columns, QObject* parent = nullptr);

    // Replaces every row (one model reset).
    void setRows(std::vector<NodeRef> rows);
    const std::vector<NodeRef>& rows() const { return rows_; }
    // The node of `row`; null outside the rows.
    NodeRef node(int row) const;
    // The row of `node` (by identity), or -1.
    int row(const FileNode* node) const;
    // Asks every row to be drawn again (a size mode or the removed set moved).
    void refreshAll();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    std::vector<Column> columns_;
    std::vector<NodeRef> rows_;
};

}  // namespace tarnwick

// FoldersView: a column browser of the focused folder. The first column
// lists the focus's children, largest first; a click on a folder with
// children opens its column to the right, a click elsewhere closes the
// columns after the clicked one; a double click on a folder drills into it.
//
// A column keeps its rows while its folder keeps a column: it lists them
// again only when the size mode changes or a change of the removed set
// makes its folder read differently (`RemovedNodes::figuresDiffer`: the
// folder or an ancestor left or came back, or a figure of it moved, which
// covers its rows).
#pragma once

#include <QAbstractListModel>
#include <QScrollArea>
#include <QWidget>

#include <unordered_map>
#include <vector>

#include "Tarnwick/Support/BackgroundTask.h"
#include "Tarnwick/Views/Visualizations/VisualizationParts.h"
#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Scan/RemovedNodes.h"
#include "TarnwickCore/Scan/ScanTypes.h"

class QHBoxLayout;
class QStackedLayout;

namespace tarnwick {

class NodeListView;
struct AppContext;

namespace style {
class Label;
}

class FolderRowsModel : public QAbstractListModel {
    Q_OBJECT
  public:
    using QAbstractListModel::QAbstractListModel;

    // The rows of `folder`'s children, held through the folder. A row
    // holding `folder` itself is its named-files entry (`namedFiles`).
    void setRows(NodeRef folder, std::vector<const FileNode*> children,
                 FileTree::NamedFilesHere namedFiles = {});
    const std::vector<const FileNode*>& children() const { return children_; }
    // The node of `row`; null for the named-files row (and out of range).
    NodeRef nodeAt(int row) const;
    // Whether `row` is the folder's entry of files with all their names in it.
    bool isNamedFiles(int row) const;
    // What that entry stands for.
    const FileTree::NamedFilesHere& namedFiles() const { return namedFiles_; }
    int rowOf(const FileNode* node) const;
    void refreshRows();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    NodeRef folder_;
    std::vector<const FileNode*> children_;
    FileTree::NamedFilesHere namedFiles_;
};

class FolderColumn : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 280;
    static constexpr std::int64_t kLimit = 500;
    // Folders with more children than this are ranked on a worker when the
    // stored order cannot be taken (another size mode, or removals).
    static constexpr std::size_t kWorkerAbove = 4096;

    FolderColumn(AppContext& context, const VisualizationParts& parts, NodeRef folder, QWidget* parent = nullptr);
    ~FolderColumn() override;

    const NodeRef& folder() const { return folder_; }
    // The next folder of the chain (marked), null for the last column.
    const NodeRef& chosen() const { return chosen_; }
    void setChosen(NodeRef next);

    // Lists the children again under the model's size mode and removed set:
    // the stored order (by logical size) when it serves, else the largest
    // children ranked, on a worker for a folder of more than the worker
    // threshold's number of children (`setWorkerThreshold`; the rows on
    // screen stay until the new ones arrive; a newer listing replaces a
    // pending one).
    void rebuildChildren();
    // Whether a listing on a worker has not arrived yet.
    bool rowsPending() const { return task_.isRunning(); }
    void setWorkerThreshold(std::size_t children) { workerAbove_ = children; }
    // How many times the rows were listed.
    int rebuilds() const { return rebuilds_; }
    FolderRowsModel* rowsModel() const { return rows_; }
    NodeListView* list() const { return list_; }
    bool showsEmptyText() const;
    QString headerSizeText() const;
    // Whether the row of `node` is drawn as selected.
    bool isMarked(const FileNode* node) const;

  signals:
    void rowClicked(NodeRef node);
    void rowDoubleClicked(NodeRef node);

  private:
    void applyChildren(std::vector<const FileNode*> children);
    void refreshHeader();

    AppContext& context_;
    VisualizationParts parts_;
    NodeRef folder_;
    NodeRef chosen_;
    style::Label* headerName_;
    style::Label* headerSize_;
    QWidget* headerIcon_;
    QStackedLayout* pages_;
    QWidget* empty_;
    NodeListView* list_;
    FolderRowsModel* rows_;
    int rebuilds_ = 0;
    // The tree whose link index the rows wait for (listed without their
    // named-files row); compared by address only.
    const FileTree* linksAwaited_ = nullptr;
    BackgroundTask task_{this};
    std::size_t workerAbove_ = kWorkerAbove;
};

class FoldersView : public QScrollArea {
    Q_OBJECT
  public:
    FoldersView(AppContext& context, const VisualizationParts& parts, NodeRef focus, QWidget* parent = nullptr);
    ~FoldersView() override;

    // A new focus resets the chain to it alone.
    void setFocusNode(NodeRef focus);
    // The folders that have a column, left to right.
    const std::vector<NodeRef>& chain() const { return chain_; }
    std::vector<FolderColumn*> columns() const;
    FolderColumn* columnAt(std::size_t index) const;
    // What a click on `node` in column `index` does.
    void selectInColumn(std::size_t index, const NodeRef& node);

  private:
    void setChain(std::vector<NodeRef> chain);
    void revealLastColumn();
    void removedNodesChanged();
    void releaseTree();

    AppContext& context_;
    VisualizationParts parts_;
    QWidget* strip_;
    QHBoxLayout* row_;
    std::vector<NodeRef> chain_;
    std::unordered_map<const FileNode*, FolderColumn*> columns_;
    std::vector<QWidget*> dividers_;
    // The removed set as the columns last heard of it, to tell which
    // folders a change made read differently.
    RemovedNodes::Snapshot removedBefore_;
};

}  // namespace tarnwick

#include "Tarnwick/Views/Visualizations/FoldersView.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "Tarnwick/Models/AppContext.h"
#include "Tarnwick/Models/CleanupQueue.h"
#include "Tarnwick/Models/HighlightFilter.h"
#include "Tarnwick/Models/NavigationModel.h"
#include "Tarnwick/Models/ScanRoad.h"
#include "Tarnwick/Models/SettingsMirrors.h"
#include "Tarnwick/Support/LinkIndexBuilds.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Components/Divider.h"
#include "Tarnwick/Views/Components/FileIconView.h"
#include "Tarnwick/Views/Components/MiniBar.h"
#include "Tarnwick/Views/Components/SizeText.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Symbols.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Visualizations/NodeColor.h"
#include "Tarnwick/Views/Visualizations/NodeListView.h"
#include "Tarnwick/Views/Visualizations/NodeRows.h"
#include "TarnwickCore/Layout/RankedLayout.h"
#include "TarnwickCore/Layout/TreemapLayout.h"
#include "TarnwickCore/Support/ByteFormatter.h"

namespace tarnwick {

// ---------------------------------------------------------------------------
// The rows

void FolderRowsModel::setRows(NodeRef folder, std::vector<const FileNode*> children,
                              FileTree::NamedFilesHere namedFiles) {
    beginResetModel();
    folder_ = std::move(folder);
    children_ = std::move(children);
    namedFiles_ = namedFiles;
    endResetModel();
}

NodeRef FolderRowsModel::nodeAt(int row) const {
    if (!folder_ || row < 0 || static_cast<std::size_t>(row) >= children_.size()) return nullptr;
    if (isNamedFiles(row)) return nullptr;
    return NodeRef(folder_, children_[static_cast<std::size_t>(row)]);
}

bool FolderRowsModel::isNamedFiles(int row) const {
    return folder_ && row >= 0 && static_cast<std::size_t>(row) < children_.size() &&
           children_[static_cast<std::size_t>(row)] == folder_.get();
}

int FolderRowsModel::rowOf(const FileNode* node) const {
    const FileNode* folder = folder_.get();
    return rowOfNode(children_, node,
                     [folder](const FileNode* child) { return child == folder ? nullptr : child; });
}

void FolderRowsModel::refreshRows() {
    if (!children_.empty()) emit dataChanged(index(0), index(static_cast<int>(children_.size()) - 1));
}

int FolderRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(children_.size());
}

QVariant FolderRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= children_.size()) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        if (isNamedFiles(index.row())) return utf8Text(namedFilesTitle(namedFiles_.fileCount));
        return utf8Text(children_[static_cast<std::size_t>(index.row())]->name());
    }
    // The named-files entry has no file of its own to take an icon from: it
    // shows the symbol the table shows for it, in its title's colour. A
    // node's icon is the file's, drawn by the row.
    if (role == Qt::DecorationRole && isNamedFiles(index.row()))
        return Symbols::icon(kNamedFilesSymbol, style::secondary(QApplication::palette()));
    return {};
}

Qt::ItemFlags FolderRowsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
}

namespace {

constexpr int kFolderRowHeight = 5 + 15 + 3 + 4 + 5;
constexpr double kFolderIconSize = 15;

// One row: icon, name over its bar, size, and a chevron for a folder with
// children; the selected tint behind and the filter bar on the leading edge.
class FolderRowDelegate final : public QStyledItemDelegate {
  public:
    FolderRowDelegate(FolderColumn& column, const VisualizationParts& parts, NodeListView& list)
        : QStyledItemDelegate(&list), column_(column), parts_(parts), list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), kFolderRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (column_.rowsModel()->isNamedFiles(index.row())) return paintNamedFiles(painter, option);
        const NodeRef node = column_.rowsModel()->nodeAt(index.row());
        if (!node) return;
        const QPalette& palette = option.palette;
        const QRectF rect(option.rect);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (column_.isMarked(node.get())) painter->fillRect(rect, withOpacity(Theme::accentEnd(), 0.18));
        if (!parts_.navigation.enabledFilters().empty() && parts_.navigation.highlightIndex().isHighlighted(node)) {
            painter->fillRect(QRectF(rect.left(), rect.top(), 2, rect.height()), Theme::highlight());
        }
        const QRectF cell = rect.adjusted(10, 5, -10, -5);
        qreal x = cell.left();
        paintNodeIcon(*painter, QRectF(x, cell.top(), kFolderIconSize, cell.height()), *node, kFolderIconSize, list_.icons(),
                      list_.iconRequests());
        x += kFolderIconSize + 8;

        qreal right = cell.right();
        if (node->isDirectory() && node->childCount() > 0) {
            painter->drawPixmap(QPointF(right - 8, cell.center().y() - 4),
                                Symbols::pixmap("chevron.right", 8, style::tertiary(palette),
                                                painter->device()->devicePixelRatioF()));
            right -= 8 + 8;
        }
        const double total = static_cast<double>(std::max<std::int64_t>(1, parts_.measure.size(*column_.folder())));
        paintRowText(*painter, cell, x, right, parts_.measure.size(*node), utf8Text(parts_.measure.displayName(*node)),
                     Qt::ElideMiddle, style::primary(palette), total, NodeColor::categoryColor(*node), palette);
        painter->restore();
    }

  private:
    // The folder's entry of files with all their names in it: the symbol of
    // files held by several names, its title over its bar and what the
    // folder frees through them; no chevron (it opens nothing).
    void paintNamedFiles(QPainter* painter, const QStyleOptionViewItem& option) const {
        const FolderRowsModel& rows = *column_.rowsModel();
        const QPalette& palette = option.palette;
        const QRectF rect(option.rect);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (parts_.navigation.namedFilesSelection().get() == column_.folder().get())
            painter->fillRect(rect, withOpacity(Theme::accentEnd(), 0.18));
        const QRectF cell = rect.adjusted(10, 5, -10, -5);
        paintFileIcon(*painter, QRectF(cell.left(), cell.top(), kFolderIconSize, cell.height()),
                      Symbols::pixmap(kNamedFilesSymbol, static_cast<int>(kFolderIconSize), style::secondary(palette),
                                      painter->device()->devicePixelRatioF()),
                      kFolderIconSize);
        const double total =
            static_cast<double>(std::max<std::int64_t>(1, parts_.measure.size(*column_.folder())));
        paintRowText(*painter, cell, cell.left() + kFolderIconSize + 8, cell.right(), rows.namedFiles().reclaimable,
                     utf8Text(namedFilesTitle(rows.namedFiles().fileCount)), Qt::ElideRight,
                     style::secondary(palette), total, style::tertiary(palette), palette);
        painter->restore();
    }

    // A row's texts from `x` to `right`: its size at the right, its name
    // (elided as `elide` says) over a mini bar of `size` out of `total`.
    static void paintRowText(QPainter& painter, const QRectF& cell, qreal x, qreal right, std::int64_t size,
                             const QString& name, Qt::TextElideMode elide, const QColor& namePen, double total,
                             const QColor& barColor, const QPalette& palette) {
        const QFont sizeFont = style::font(10);
        const QString sizeText = utf8Text(ByteFormatter::compact(size));
        const qreal sizeWidth = QFontMetricsF(sizeFont).horizontalAdvance(sizeText);
        painter.setFont(sizeFont);
        painter.setPen(style::secondary(palette));
        painter.drawText(QRectF(right - sizeWidth - 1, cell.top(), sizeWidth + 1, cell.height()),
                         Qt::AlignRight | Qt::AlignVCenter, sizeText);
        right -= sizeWidth + 8;
        const qreal width = std::max<qreal>(0, right - x);
        const QFont nameFont = style::font(11.5);
        painter.setFont(nameFont);
        painter.setPen(namePen);
        painter.drawText(QRectF(x, cell.top(), width, 15), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetricsF(nameFont).elidedText(name, elide, width));
        paintMiniBar(painter, QRectF(x, cell.top() + 15 + 3, width, 4), static_cast<double>(size) / total, barColor,
                     palette);
    }

    FolderColumn& column_;
    VisualizationParts parts_;
    NodeListView& list_;
};

// The column's header strip: the primary label colour at 4 % behind it.
class ColumnHeader final : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), withOpacity(style::primary(palette()), 0.04));
    }
};

// The line after each column.
class ColumnDivider final : public QWidget {
  public:
    explicit ColumnDivider(QWidget* parent = nullptr) : QWidget(parent) {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), style::quaternary(palette()));
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// FolderColumn

FolderColumn::FolderColumn(AppContext& context, const VisualizationParts& parts, NodeRef folder, QWidget* parent)
    : QWidget(parent), context_(context), parts_(parts), folder_(std::move(folder)) {
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new ColumnHeader(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(10, 7, 10, 7);
    headerRow->setSpacing(6);
    auto* icon = new QLabel(header);
    icon->setFixedSize(10, 10);
    icon->setPixmap(Symbols::pixmap("folder.fill", 10, Theme::dirColor(folder_->name()), devicePixelRatioF()));
    headerIcon_ = icon;
    headerName_ = new style::Label(QString(), style::font(11, QFont::DemiBold), style::Tone::primary, header);
    headerName_->setTextFormat(Qt::PlainText);
    headerName_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    headerSize_ = new style::Label(QString(), style::font(10), style::Tone::secondary, header);
    headerRow->addWidget(icon);
    headerRow->addWidget(headerName_, 1);
    headerRow->addWidget(headerSize_);
    column->addWidget(header);
    column->addWidget(new Divider(this));

    pages_ = new QStackedLayout;
    empty_ = new style::Label(QStringLiteral("Empty folder"), style::font(style::TextStyle::caption),
                              style::Tone::tertiary, this);
    static_cast<QLabel*>(empty_)->setAlignment(Qt::AlignCenter);
    rows_ = new FolderRowsModel(this);
    list_ = new NodeListView(context_, parts_, [this](int row) { return rows_->nodeAt(row); }, this);
    list_->setModel(rows_);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setItemDelegate(new FolderRowDelegate(*this, parts_, *list_));
    list_->setAutoFillBackground(false);
    list_->viewport()->setAutoFillBackground(false);
    pages_->addWidget(empty_);
    pages_->addWidget(list_);
    column->addLayout(pages_, 1);

    connect(list_, &QAbstractItemView::pressed, this, [this](const QModelIndex& index) {
        // The drag starts from the pressed row.
        list_->setCurrentIndex(index);
    });
    connect(list_, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (rows_->isNamedFiles(index.row()))
            return parts_.navigation.setNamedFilesSelection(folder_);
        if (const NodeRef node = rows_->nodeAt(index.row())) emit rowClicked(node);
    });
    connect(list_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        const NodeRef node = rows_->nodeAt(index.row());
        if (node && node->isDirectory()) emit rowDoubleClicked(node);
    });
    connect(&parts_.navigation, &NavigationModel::selectionChanged, list_->viewport(), qOverload<>(&QWidget::update));
    connect(&parts_.navigation, &NavigationModel::enabledFiltersChanged, rows_, &FolderRowsModel::refreshRows);
    // Rows listed without the named-files row while the link index was
    // being built are listed again once it is.
    connect(&parts_.linkIndexBuilds, &LinkIndexBuilds::built, this, [this](const FileTree* tree) {
        if (tree == nullptr || tree != linksAwaited_) return;
        linksAwaited_ = nullptr;
        rebuildChildren();
    });

    rebuildChildren();
}

FolderColumn::~FolderColumn() = default;

void FolderColumn::setChosen(NodeRef next) {
    if (next.get() == chosen_.get()) return;
    chosen_ = std::move(next);
    list_->viewport()->update();
}

bool FolderColumn::isMarked(const FileNode* node) const {
    return node != nullptr && (node == chosen_.get() || node == parts_.navigation.selection().get());
}

namespace {

// The rows of `folder`'s column: its children in the stored order (by logical
// size) when that is the order asked for, else the largest under `sizeMode`
// and `removed`. Reads only the tree and `removed`: any thread.
std::vector<const FileNode*> listColumn(const FileNode& folder, SizeMode sizeMode, const RemovedNodes& removed) {
    const std::span<const FileNode* const> stored = folder.children();
    const bool someRemoved =
        removed.count() > 0 &&
        std::any_of(stored.begin(), stored.end(), [&](const FileNode* child) { return removed.contains(*child); });
    // The stored order is by logical size, which is what the folder counts
    // for each child unless a hard-link duplicate (counted as 0) is among them.
    if (someRemoved || sizeMode != SizeMode::apparent || folder.containsHardlinkDuplicates()) {
        return RankedLayout::boundedTopK(stored, FolderColumn::kLimit, [&](const FileNode* child) {
            return removed.remainingSize(*child, sizeMode);
        });
    }
    // The stored order is already by size: take it as it is.
    const std::size_t count = std::min<std::size_t>(stored.size(), static_cast<std::size_t>(FolderColumn::kLimit));
    return {stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(count)};
}

}  // namespace

void FolderColumn::rebuildChildren() {
    ++rebuilds_;
    const SizeMode sizeMode = parts_.mirrors.sizeMode();
    const RemovedNodes& removed = parts_.cleanup.removedNodes();
    const bool storedOrderServes = sizeMode == SizeMode::apparent && removed.count() == 0;
    if (storedOrderServes || folder_->children().size() <= workerAbove_) {
        task_.stop();
        applyChildren(listColumn(*folder_, sizeMode, removed));
        return;
    }
    // Ranking a large folder reads every child, which takes more than a
    // frame: rank on a worker that holds the folder and a snapshot of the
    // removed set. A new column shows its (blank) list meanwhile, not the
    // empty folder's text.
    if (pages_->currentWidget() == empty_ && rows_->children().empty()) pages_->setCurrentWidget(list_);
    task_.start(
        [folder = folder_, sizeMode, removed = parts_.cleanup.removedNodesSnapshot()](std::stop_token) {
            return listColumn(*folder, sizeMode, RemovedNodes::orNone(removed));
        },
        [this](std::vector<const FileNode*> children) { applyChildren(std::move(children)); });
}

void FolderColumn::applyChildren(std::vector<const FileNode*> children) {
    // In the reclaimable mode the files whose names all lie in this folder,
    // in no one child, take one more row at their place by size, so that
    // the rows add up to the folder. The row holds the folder itself. It
    // needs the tree's link index, which this thread never waits for: until
    // the index is built the row is left out, and the build's report lists
    // the rows again.
    FileTree::NamedFilesHere here;
    const SizeMode sizeMode = parts_.mirrors.sizeMode();
    linksAwaited_ = nullptr;
    if (sizeMode == SizeMode::reclaimable && !parts_.linkIndexBuilds.ensureBuilt(folder_->tree())) {
        linksAwaited_ = folder_->tree();
    } else if (sizeMode == SizeMode::reclaimable) {
        const RemovedNodes& removed = parts_.cleanup.removedNodes();
        here = namedFilesShown(*folder_, removed);
        if (here.reclaimable > 0) {
            const auto at =
                std::find_if(children.begin(), children.end(), [&](const FileNode* child) {
                    return removed.remainingSize(*child, sizeMode) <
                           here.reclaimable;
                });
            children.insert(at, folder_.get());
        }
    }
    rows_->setRows(folder_, std::move(children), here);
    pages_->setCurrentWidget(rows_->children().empty() ? empty_ : static_cast<QWidget*>(list_));
    refreshHeader();
}

void FolderColumn::refreshHeader() {
    headerName_->setText(utf8Text(parts_.measure.displayName(*folder_)));
    headerName_->setToolTip(headerName_->text());
    headerSize_->setText(utf8Text(ByteFormatter::compact(parts_.measure.size(*folder_))));
}

bool FolderColumn::showsEmptyText() const { return pages_->currentWidget() == empty_; }

QString FolderColumn::headerSizeText() const { return headerSize_->text(); }

// ---------------------------------------------------------------------------
// FoldersView

FoldersView::FoldersView(AppContext& context, const VisualizationParts& parts, NodeRef focus, QWidget* parent)
    : QScrollArea(parent), context_(context), parts_(parts) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    strip_ = new QWidget;
    row_ = new QHBoxLayout(strip_);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    row_->addStretch(1);
    setWidget(strip_);

    connect(&parts_.mirrors, &SettingsMirrors::sizeModeChanged, this, [this] {
        for (const NodeRef& folder : chain_) columns_.at(folder.get())->rebuildChildren();
    });
    removedBefore_ = parts_.cleanup.removedNodesSnapshot();
    connect(&parts_.cleanup, &CleanupQueue::removedNodesChanged, this, &FoldersView::removedNodesChanged);
    connect(&parts_.scanRoad, &ScanRoad::scanStateChanged, this, [this] {
        if (parts_.scanRoad.scanState().kind() != ScanState::Kind::complete) releaseTree();
    });

    if (focus) setChain({std::move(focus)});
}

FoldersView::~FoldersView() = default;

void FoldersView::setFocusNode(NodeRef focus) {
    if (!focus) return;
    if (chain_.size() == 1 && chain_.front().get() == focus.get()) return;
    setChain({std::move(focus)});
}

std::vector<FolderColumn*> FoldersView::columns() const {
    std::vector<FolderColumn*> result;
    for (const NodeRef& folder : chain_) result.push_back(columns_.at(folder.get()));
    return result;
}

FolderColumn* FoldersView::columnAt(std::size_t index) const {
    return index < chain_.size() ? columns_.at(chain_[index].get()) : nullptr;
}

void FoldersView::selectInColumn(std::size_t index, const NodeRef& node) {
    if (index >= chain_.size() || !node) return;
    parts_.navigation.setSelection(node);
    std::vector<NodeRef> chain(chain_.begin(), chain_.begin() + static_cast<std::ptrdiff_t>(index) + 1);
    if (node->isDirectory() && node->childCount() > 0) chain.push_back(node);
    setChain(std::move(chain));
}

void FoldersView::setChain(std::vector<NodeRef> chain) {
    // Take every column and divider out of the row; keep the columns of the
    // folders that stay, so their rows stay too.
    while (row_->count() > 0) delete row_->takeAt(0);
    for (QWidget* divider : dividers_) delete divider;
    dividers_.clear();
    std::unordered_map<const FileNode*, FolderColumn*> kept;
    for (const NodeRef& folder : chain) {
        auto found = columns_.find(folder.get());
        if (found != columns_.end()) {
            kept.emplace(found->first, found->second);
            columns_.erase(found);
        }
    }
    // A column may be the sender of the click that got us here (a double
    // click drills and resets the chain): let it go once the event is done.
    for (auto& [folder, column] : columns_) {
        column->hide();
        column->deleteLater();
    }
    columns_ = std::move(kept);
    chain_ = std::move(chain);

    for (std::size_t i = 0; i < chain_.size(); ++i) {
        const NodeRef& folder = chain_[i];
        FolderColumn*& column = columns_[folder.get()];
        if (column == nullptr) {
            column = new FolderColumn(context_, parts_, folder, strip_);
            FolderColumn* made = column;
            connect(made, &FolderColumn::rowClicked, this, [this, made](const NodeRef& node) {
                for (std::size_t at = 0; at < chain_.size(); ++at) {
                    if (columns_.at(chain_[at].get()) == made) {
                        selectInColumn(at, node);
                        return;
                    }
                }
            });
            connect(made, &FolderColumn::rowDoubleClicked, this, [this](const NodeRef& node) { parts_.navigation.drill(node); });
        }
        column->setChosen(i + 1 < chain_.size() ? chain_[i + 1] : nullptr);
        row_->addWidget(column);
        column->show();
        auto* divider = new ColumnDivider(strip_);
        dividers_.push_back(divider);
        row_->addWidget(divider);
    }
    row_->addStretch(1);
    // Once the new row is laid out, bring its last column into view.
    QTimer::singleShot(0, this, &FoldersView::revealLastColumn);
}

void FoldersView::revealLastColumn() {
    if (chain_.empty()) return;
    FolderColumn* last = columns_.at(chain_.back().get());
    strip_->adjustSize();
    ensureWidgetVisible(last, 0, 0);
}

void FoldersView::removedNodesChanged() {
    // A column lists again where its folder reads differently than before
    // the change: it or an ancestor left or came back (put back from the
    // Trash), or one of its figures moved. Every change below the folder is
    // added to the folder's own figures (a move, a name taking over a file's
    // bytes, an emptying that leaves a name freeing its file), so its rows
    // cannot change while its figures stay. One lookup per ancestor level
    // for each column, whatever the size of the set.
    const RemovedNodes& removed = parts_.cleanup.removedNodes();
    const RemovedNodes& before = RemovedNodes::orNone(removedBefore_);
    for (const NodeRef& folder : chain_) {
        if (RemovedNodes::figuresDiffer(before, removed, *folder)) columns_.at(folder.get())->rebuildChildren();
    }
    removedBefore_ = parts_.cleanup.removedNodesSnapshot();
}

void FoldersView::releaseTree() {
    setChain({});
    removedBefore_.reset();
}

}  // namespace tarnwick

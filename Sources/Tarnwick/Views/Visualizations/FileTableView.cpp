#include "Tarnwick/Views/Visualizations/FileTableView.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>

#include <algorithm>
#include <array>
#include <bit>
#include <deque>
#include <numeric>
#include <optional>

#include "Tarnwick/Models/AppContext.h"
#include "Tarnwick/Models/CleanupQueue.h"
#include "Tarnwick/Models/EnvironmentModel.h"
#include "Tarnwick/Models/IconCache.h"
#include "Tarnwick/Models/NavigationModel.h"
#include "Tarnwick/Models/ScanRoad.h"
#include "Tarnwick/Models/SettingsMirrors.h"
#include "Tarnwick/Services/Clock.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Support/LinkIndexBuilds.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Components/FileIconView.h"
#include "Tarnwick/Views/Components/RelativeDateText.h"
#include "Tarnwick/Views/Components/SizeText.h"
#include "Tarnwick/Views/Visualizations/ColumnFit.h"
#include "Tarnwick/Views/Visualizations/FileTableDelegate.h"
#include "Tarnwick/Views/Visualizations/NodeContextMenu.h"
#include "Tarnwick/Views/Visualizations/NodeRows.h"
#include "TarnwickCore/Layout/TreemapLayout.h"
#include "TarnwickCore/Scan/FileCategory.h"
#include "TarnwickCore/Support/ByteFormatter.h"
#include "TarnwickCore/Support/PlainText.h"

namespace tarnwick {

namespace {

constexpr int kTableRowHeight = 24;
constexpr std::size_t kPrefetchDistance = 8;

QString dash() { return QStringLiteral("—"); }

auto threeWay(auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); }

// Numbers as unsigned words in the same order.
std::uint64_t orderedWord(std::int64_t value) { return static_cast<std::uint64_t>(value) ^ (1ull << 63); }
std::uint64_t orderedWord(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    return (bits >> 63) != 0 ? ~bits : bits | (1ull << 63);
}

// One row in the sort: the first sort key's value folded into two words
// that order as the value does, inverted for a descending order (equal
// words may still hide different values: a long text's tail), and the
// row's number.
struct SortEntry {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::uint32_t row = 0;
};

}  // namespace

// A text column's sort keys, one per row, made once per sort: the plain
// order of two texts is the byte order of their keys (an ASCII text is its
// own key; others are normalized once instead of at every comparison). The
// first sixteen bytes of each key are kept as two numbers that order as they
// do, so most comparisons read no text.
class TextSortKeys {
  public:
    explicit TextSortKeys(std::size_t count) { keys_.reserve(count); }
    // The next row's text; it must outlive the keys.
    void add(std::string_view text) {
        const std::string_view key = isAscii(text) ? text : std::string_view(owned_.emplace_back(nfcKey(text)));
        keys_.push_back(Key{key, word(key, 0), word(key, 8)});
    }
    int compare(std::size_t a, std::size_t b) const { return threeWay(keys_[a].text.compare(keys_[b].text), 0); }
    std::uint64_t high(std::size_t row) const { return keys_[row].high; }
    std::uint64_t low(std::size_t row) const { return keys_[row].low; }

  private:
    struct Key {
        std::string_view text;
        std::uint64_t high;
        std::uint64_t low;
    };
    // Bytes `offset` to `offset + 7` of `key` as a number that orders as
    // they do (missing bytes read as zero).
    static std::uint64_t word(std::string_view key, std::size_t offset) {
        std::uint64_t word = 0;
        for (std::size_t i = 0; i < 8; ++i) {
            const std::size_t at = offset + i;
            word = (word << 8) | (at < key.size() ? static_cast<unsigned char>(key[at]) : 0u);
        }
        return word;
    }

    std::vector<Key> keys_;
    std::deque<std::string> owned_;  // stays in place as it grows
};

// ---------------------------------------------------------------------------
// FileTableModel

namespace {

bool sortsBy(const std::vector<FileTableModel::SortKey>& order, FileTableModel::Column column) {
    return std::any_of(order.begin(), order.end(),
                       [column](const FileTableModel::SortKey& key) { return key.column == column; });
}

// Sorts `rows` by `order`; `names` holds the rows' name keys when the order
// has the name column.
void sortRows(std::vector<TableRowItem>& rows, const std::vector<FileTableModel::SortKey>& order,
              const TextSortKeys* names) {
    const std::size_t count = rows.size();
    std::optional<TextSortKeys> kinds;
    if (sortsBy(order, FileTableModel::kind)) {
        kinds.emplace(count);
        for (const TableRowItem& row : rows) kinds->add(row.kind);
    }

    const auto compareColumn = [&](std::uint32_t a, std::uint32_t b, FileTableModel::Column column) {
        const TableRowItem& x = rows[a];
        const TableRowItem& y = rows[b];
        switch (column) {
            case FileTableModel::name: return names->compare(a, b);
            case FileTableModel::size: return threeWay(x.bytes, y.bytes);
            case FileTableModel::percent: return threeWay(x.fraction, y.fraction);
            case FileTableModel::items: return threeWay(x.items, y.items);
            case FileTableModel::kind: return kinds->compare(a, b);
            case FileTableModel::modified:
                // No date sorts as the oldest.
                if (!x.modified || !y.modified) return threeWay(x.modified.has_value(), y.modified.has_value());
                return threeWay(*x.modified, *y.modified);
            default: return 0;
        }
    };
    // Sorts small entries, not rows: the first key's value sits in the
    // entry, so most comparisons read nothing else; equal words fall back to
    // every key in turn, then to tree order (so the result is that of a
    // stable sort). The rows then move once.
    std::vector<SortEntry> entries(count);
    const FileTableModel::SortKey first =
        order.empty() ? FileTableModel::SortKey{FileTableModel::size, Qt::DescendingOrder} : order.front();
    for (std::uint32_t i = 0; i < count; ++i) {
        SortEntry& entry = entries[i];
        entry.row = i;
        const TableRowItem& row = rows[i];
        switch (first.column) {
            case FileTableModel::name:
            case FileTableModel::kind: {
                const TextSortKeys& keys = first.column == FileTableModel::name ? *names : *kinds;
                entry.high = keys.high(i);
                entry.low = keys.low(i);
                break;
            }
            case FileTableModel::size: entry.high = orderedWord(row.bytes); break;
            case FileTableModel::percent: entry.high = orderedWord(row.fraction); break;
            case FileTableModel::items: entry.high = orderedWord(row.items); break;
            case FileTableModel::modified:
                // No date sorts as the oldest.
                if (row.modified) {
                    const std::int64_t ticks = row.modified->time_since_epoch().count();
                    entry.high = std::max<std::uint64_t>(orderedWord(ticks), 1);
                }
                break;
            default: break;
        }
        if (first.order == Qt::DescendingOrder) {
            entry.high = ~entry.high;
            entry.low = ~entry.low;
        }
    }
    std::sort(entries.begin(), entries.end(), [&](const SortEntry& a, const SortEntry& b) {
        if (a.high != b.high) return a.high < b.high;
        if (a.low != b.low) return a.low < b.low;
        for (const FileTableModel::SortKey& key : order) {
            int c = compareColumn(a.row, b.row, key.column);
            if (key.order == Qt::DescendingOrder) c = -c;
            if (c != 0) return c < 0;
        }
        return a.row < b.row;
    });
    std::vector<TableRowItem> sorted;
    sorted.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kPrefetchDistance < count) __builtin_prefetch(&rows[entries[i + kPrefetchDistance].row]);
        sorted.push_back(std::move(rows[entries[i].row]));
    }
    rows = std::move(sorted);
}

// The kind shown for the named-files row.
constexpr std::string_view kNamedFilesKind = "Hard links";

// The rows of `focus`'s children under `sizeMode` and `removed`, sorted by
// `order`. Reads only the tree and `removed`: any thread. Without `links`
// the named-files row is left out: reading it needs the tree's link index,
// which the GUI thread never waits for.
std::vector<TableRowItem> listRows(const NodeRef& focus, SizeMode sizeMode, const RemovedNodes& removed,
                                   const std::vector<FileTableModel::SortKey>& order, bool links = true) {
    std::vector<TableRowItem> rows;
    if (!focus) return rows;
    const auto sizeOf = [&](const FileNode& node) { return removed.remainingSize(node, sizeMode); };
    const double divisor = static_cast<double>(std::max<std::int64_t>(sizeOf(*focus), 1));
    const auto children = focus->children();
    rows.reserve(children.size());
    // The names' sort keys are made here, while each node is at hand.
    // Rows are children of the focus, whose display name is their own
    // name read as UTF-8 (invalid bytes replaced): the keys read the raw
    // name, which orders the same.
    std::optional<TextSortKeys> names;
    if (sortsBy(order, FileTableModel::name)) names.emplace(children.size());
    static constexpr std::string_view folder = "Folder";
    for (std::size_t i = 0; i < children.size(); ++i) {
        // The children lie anywhere in the tree's memory: ask for the
        // node (and the name stored after it) a few rows ahead.
        if (i + kPrefetchDistance < children.size()) {
            const auto* ahead = reinterpret_cast<const char*>(children[i + kPrefetchDistance]);
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + 64);
        }
        const FileNode* child = children[i];
        TableRowItem& row = rows.emplace_back();
        row.node = NodeRef(focus, child);  // shares the tree's owner
        row.bytes = sizeOf(*child);
        row.fraction = static_cast<double>(row.bytes) / divisor;
        // What is left below it: an emptied folder reads 0.
        row.items = removed.remainingFileCount(*child) + removed.remainingDirectoryCount(*child);
        row.kind = child->isDirectory() && !child->isPackage() ? folder : displayName(child->category());
        row.modified = child->modificationDate();
        if (names) names->add(child->name());
    }
    // Files whose names all lie in the focus but in no one child: no child
    // row shows their bytes, so one more row does, and the rows add up. Its
    // title is its name's sort key, so it lives until the rows are sorted.
    std::string entryTitle;
    if (sizeMode == SizeMode::reclaimable && links) {
        const FileTree::NamedFilesHere here = namedFilesShown(*focus, removed);
        if (here.reclaimable > 0) {
            TableRowItem& row = rows.emplace_back();
            row.node = focus;
            row.bytes = here.reclaimable;
            row.fraction = static_cast<double>(row.bytes) / divisor;
            row.items = here.fileCount;
            row.kind = kNamedFilesKind;
            row.namedFiles = true;
            entryTitle = namedFilesTitle(here.fileCount);
            if (names) names->add(entryTitle);
        }
    }
    sortRows(rows, order, names ? &*names : nullptr);
    return rows;
}

}  // namespace

FileTableModel::FileTableModel(const VisualizationParts& parts, QObject* parent)
    : QAbstractTableModel(parent), parts_(parts) {
    // Rows listed without the named-files row while the link index was
    // being built are listed again once it is.
    connect(&parts_.linkIndexBuilds, &LinkIndexBuilds::built, this, [this](const FileTree* tree) {
        if (tree == nullptr || tree != linksAwaited_) return;
        linksAwaited_ = nullptr;
        requestRows();
    });
}

void FileTableModel::setFocusNode(NodeRef focus) {
    if (focus.get() == focus_.get()) return;
    focus_ = std::move(focus);
    // The previous folder's rows never stand for the new one's.
    if (!rows_.empty() && focus_ && focus_->children().size() > workerAbove_) applyRows({});
    requestRows();
}

void FileTableModel::requestRows() {
    if (!focus_ || focus_->children().size() <= workerAbove_) {
        rebuildRows();
        return;
    }
    // A sort of a large folder takes longer than a frame: list and sort on
    // a worker, and keep the rows on screen until the new ones arrive. The
    // worker may wait for the link index.
    linksAwaited_ = nullptr;
    task_.start(
        [focus = focus_, sizeMode = parts_.mirrors.sizeMode(), removed = parts_.cleanup.removedNodesSnapshot(),
         order = sortOrder_](std::stop_token) {
            return listRows(focus, sizeMode, RemovedNodes::orNone(removed), order);
        },
        [this](std::vector<TableRowItem> rows) { applyRows(std::move(rows)); });
}

void FileTableModel::rebuildRows() {
    task_.stop();
    const SizeMode sizeMode = parts_.mirrors.sizeMode();
    // On this thread the named-files row is listed only once the link index
    // is built; until then the build's report lists the rows again.
    const bool links = sizeMode != SizeMode::reclaimable || !focus_ ||
                       parts_.linkIndexBuilds.ensureBuilt(focus_->tree());
    linksAwaited_ = links ? nullptr : focus_->tree();
    applyRows(listRows(focus_, sizeMode, parts_.cleanup.removedNodes(), sortOrder_, links));
}

void FileTableModel::applyRows(std::vector<TableRowItem> rows) {
    // The same folder's children in a new order (a sort, a size mode, a
    // removal): a layout change, which keeps the view's rows, selection and
    // current row instead of building them all again as a reset does.
    if (rowsFocus_ == focus_.get() && !rows_.empty() && rows.size() == rows_.size()) {
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList before = persistentIndexList();
        std::vector<const FileNode*> nodes;
        nodes.reserve(static_cast<std::size_t>(before.size()));
        for (const QModelIndex& index : before) nodes.push_back(rows_[static_cast<std::size_t>(index.row())].node.get());
        rows_ = std::move(rows);
        QModelIndexList after;
        after.reserve(before.size());
        for (qsizetype i = 0; i < before.size(); ++i) {
            const int row = rowOf(nodes[static_cast<std::size_t>(i)]);
            after.push_back(row < 0 ? QModelIndex() : index(row, before[i].column()));
        }
        changePersistentIndexList(before, after);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        // The numbers may have changed with the order.
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount_ - 1));
        return;
    }
    beginResetModel();
    rows_ = std::move(rows);
    rowsFocus_ = focus_.get();
    endResetModel();
}

void FileTableModel::release() {
    task_.stop();
    beginResetModel();
    rows_.clear();
    focus_.reset();
    rowsFocus_ = nullptr;
    linksAwaited_ = nullptr;
    endResetModel();
}

std::string FileTableModel::nameText(const TableRowItem& row) const {
    if (row.namedFiles) return namedFilesTitle(row.items);
    return parts_.measure.displayName(*row.node);
}

void FileTableModel::clickColumn(int column) {
    if (column < 0 || column >= columnCount_ || column == bar) return;
    const auto col = static_cast<Column>(column);
    if (!sortOrder_.empty() && sortOrder_.front().column == col) {
        sortOrder_.front().order =
            sortOrder_.front().order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    } else {
        std::erase_if(sortOrder_, [col](const SortKey& key) { return key.column == col; });
        sortOrder_.insert(sortOrder_.begin(), SortKey{col, Qt::AscendingOrder});
    }
    requestRows();
}

int FileTableModel::rowOf(const FileNode* node) const { return rowOfNode(rows_, node); }

int FileTableModel::rowOfPath(std::string_view path, int first, int last) const {
    if (!focus_) return -1;
    // Every row is a child of the focus: compare the folder once, then names.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return -1;
    std::string_view folder = path.substr(0, slash);
    if (folder.empty()) folder = "/";
    std::string focusPath = focus_->path();
    while (focusPath.size() > 1 && focusPath.back() == '/') focusPath.pop_back();
    if (folder != focusPath) return -1;
    const std::string_view name = path.substr(slash + 1);
    const std::size_t end = last < 0 ? rows_.size() : std::min(rows_.size(), static_cast<std::size_t>(last) + 1);
    for (std::size_t i = static_cast<std::size_t>(std::max(first, 0)); i < end; ++i) {
        if (rows_[i].node->name() == name) return static_cast<int>(i);
    }
    return -1;
}

void FileTableModel::refreshMarks() {
    if (rows_.empty()) return;
    emit dataChanged(index(0, name), index(rowCount() - 1, name));
}

int FileTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FileTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

QVariant FileTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const TableRowItem& row = rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::ToolTipRole && index.column() == name) return utf8Text(nameText(row));
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
        case name: return utf8Text(nameText(row));
        case size: return sizeTextString(row.bytes, SizeTextStyle::regular);
        case percent: return utf8Text(ByteFormatter::percent(row.fraction, 1));
        case bar: return {};
        case items: return row.node->isDirectory() ? QString::number(row.items) : dash();
        case kind: return utf8Text(row.kind);
        case modified: return relativeDateText(row.modified, parts_.clock->now());
        default: return {};
    }
}

QVariant FileTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::TextAlignmentRole) {
        if (section == size || section == percent || section == items)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole) return {};
    switch (section) {
        case name: return QStringLiteral("Name");
        case size: return QStringLiteral("Size");
        case percent: return QStringLiteral("%");
        case bar: return QString();
        case items: return QStringLiteral("Items");
        case kind: return QStringLiteral("Kind");
        case modified: return QStringLiteral("Modified");
        default: return {};
    }
}

// ---------------------------------------------------------------------------
// FileTableView

FileTableView::FileTableView(AppContext& context, const VisualizationParts& parts, NodeRef focus, QWidget* parent)
    : QTableView(parent), context_(context), parts_(parts) {
    model_ = new FileTableModel(parts_, this);
    setModel(model_);
    if (context.icons != nullptr) {
        icons_ = new FileIconRequests(*context.icons, this);
        connect(icons_, &FileIconRequests::iconResolved, this, [this](const QByteArray& path, double) {
            // Only a row on screen shows an icon: look among those, not
            // through every row of a large folder (a memory read per row).
            const int first = rowAt(0);
            if (first < 0) return;
            const int last = rowAt(viewport()->height() - 1);
            const int row = model_->rowOfPath(std::string_view(path.constData(), static_cast<std::size_t>(path.size())),
                                              first, last);
            if (row >= 0) viewport()->update(visualRect(model_->index(row, FileTableModel::name)));
        });
    }
    delegate_ = new FileTableDelegate(*model_, parts_, context.icons, icons_, this);
    // Rows showing a placeholder look for their icon again (before the
    // repaint above, which is queued).
    if (icons_ != nullptr) connect(icons_, &FileIconRequests::iconResolved, delegate_, &FileTableDelegate::iconsResolved);
    setItemDelegate(delegate_);

    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows may be selected (Ctrl and Shift with a click or the
    // arrows); the model keeps one of them (`keptSelection`).
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(false);
    setAlternatingRowColors(true);
    setWordWrap(false);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kTableRowHeight);

    QHeaderView* header = horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(FileTableModel::size, Qt::DescendingOrder);
    header->setHighlightSections(false);
    header->setStretchLastSection(true);
    header->setMinimumSectionSize(40);
    header->setSectionResizeMode(QHeaderView::Interactive);
    fitColumnsToViewport();
    header->setSectionResizeMode(FileTableModel::size, QHeaderView::Fixed);
    header->setSectionResizeMode(FileTableModel::percent, QHeaderView::Fixed);
    header->setSectionResizeMode(FileTableModel::items, QHeaderView::Fixed);
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
        if (column == FileTableModel::bar) {
            const auto& first = model_->sortOrder().front();
            horizontalHeader()->setSortIndicator(first.column, first.order);
            return;
        }
        model_->clickColumn(column);
        const auto& first = model_->sortOrder().front();
        horizontalHeader()->setSortIndicator(first.column, first.order);
    });

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](QPoint point) {
        QMenu* menu = makeMenu(point).release();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(viewport()->mapToGlobal(point));
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (!index.isValid()) return;
        // A copy: drilling refocuses the table, which rebuilds its rows.
        const TableRowItem& row = model_->rows()[static_cast<std::size_t>(index.row())];
        if (row.namedFiles || !row.node->isDirectory()) return;
        NodeRef node = row.node;
        parts_.navigation.drill(std::move(node));
    });

    connect(model_, &QAbstractItemModel::modelReset, this, &FileTableView::selectModelSelection);
    // The current row moves within a selection with Ctrl and the arrows:
    // the kept node follows it.
    const auto keepSelection = [this] {
        if (syncing_) return;
        const int row = keptSelectionRow();
        syncing_ = true;
        if (row >= 0 && model_->rows()[static_cast<std::size_t>(row)].namedFiles)
            parts_.navigation.setNamedFilesSelection(
                model_->rows()[static_cast<std::size_t>(row)].node);
        else
            parts_.navigation.setSelection(
                row >= 0 ? model_->rows()[static_cast<std::size_t>(row)].node : nullptr);
        syncing_ = false;
    };
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, keepSelection);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, keepSelection);
    connect(&parts_.navigation, &NavigationModel::selectionChanged, this, &FileTableView::selectModelSelection);
    connect(&parts_.cleanup, &CleanupQueue::removedNodesChanged, model_, &FileTableModel::requestRows);
    connect(&parts_.environment, &EnvironmentModel::bootVolumeChanged, model_, &FileTableModel::requestRows);
    connect(&parts_.mirrors, &SettingsMirrors::sizeModeChanged, model_, &FileTableModel::requestRows);
    connect(&parts_.navigation, &NavigationModel::enabledFiltersChanged, model_, &FileTableModel::refreshMarks);
    connect(&parts_.scanRoad, &ScanRoad::scanStateChanged, this, [this] {
        if (parts_.scanRoad.scanState().kind() != ScanState::Kind::complete) model_->release();
    });

    model_->setFocusNode(std::move(focus));
}

FileTableView::~FileTableView() = default;

namespace {

// Name, Size, %, the bar, Items, Kind, Modified.
constexpr std::array<ColumnWidth, FileTableModel::columnCount_> kColumnWidths{{
    {180, 280}, {90, 90}, {56, 56}, {60, 110}, {60, 60}, {80, 110}, {90, 130}}};

}  // namespace

void FileTableView::fitColumnsToViewport() {
    const std::vector<int> widths = fitColumns(kColumnWidths, viewport()->width());
    for (int c = 0; c < FileTableModel::columnCount_; ++c) {
        horizontalHeader()->resizeSection(c, widths[static_cast<std::size_t>(c)]);
    }
}

void FileTableView::changeEvent(QEvent* event) {
    // The cells keep texts cut and icons drawn for the fonts, palette and
    // style they were painted with.
    switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::ApplicationFontChange:
        case QEvent::PaletteChange:
        case QEvent::ApplicationPaletteChange:
        case QEvent::StyleChange: delegate_->forgetRows(); break;
        default: break;
    }
    QTableView::changeEvent(event);
}

bool FileTableView::viewportEvent(QEvent* event) {
    // The columns give way before a horizontal scroll bar appears.
    if (event->type() == QEvent::Resize) fitColumnsToViewport();
    return QTableView::viewportEvent(event);
}

void FileTableView::setFocusNode(NodeRef focus) { model_->setFocusNode(std::move(focus)); }

int FileTableView::keptSelectionRow() const {
    const QItemSelectionModel* selection = selectionModel();
    const QModelIndex current = selection->currentIndex();
    if (current.isValid() && selection->isRowSelected(current.row())) return current.row();
    // Ranges, not rows: a select-all of a large folder is one range.
    int top = -1;
    for (const QItemSelectionRange& range : selection->selection()) {
        if (range.isValid() && (top < 0 || range.top() < top)) top = range.top();
    }
    return top;
}

void FileTableView::selectModelSelection() {
    if (syncing_) return;
    syncing_ = true;
    const NodeRef& named = parts_.navigation.namedFilesSelection();
    const int row = named ? rowOfNamedFiles(model_->rows(), named.get())
                          : model_->rowOf(parts_.navigation.selection().get());
    if (row >= 0 && row == keptSelectionRow()) {
        // Already so: the other selected rows stay.
    } else if (row < 0) {
        selectionModel()->clearSelection();
    } else {
        selectionModel()->select(model_->index(row, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    syncing_ = false;
}

std::unique_ptr<QMenu> FileTableView::makeMenu(QPoint viewportPoint) {
    const QModelIndex index = indexAt(viewportPoint);
    NodeRef node;
    if (index.isValid()) {
        const TableRowItem& row = model_->rows()[static_cast<std::size_t>(index.row())];
        // The named-files row is no item: its menu names it, with no moves.
        if (row.namedFiles) return makeNamedFilesMenu(row.items, this);
        node = row.node;
    }
    return makeNodeContextMenu(parts_, *context_.fileActions, node, false, this);
}

void FileTableView::keyPressEvent(QKeyEvent* event) {
    // Space is the table's own key: it previews the selection, and with
    // nothing selected it does nothing (the item view would select the
    // current row).
    if (event->key() == Qt::Key_Space) {
        if (parts_.navigation.selection()) context_.fileActions->preview({nodeURL(*parts_.navigation.selection())});
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

}  // namespace tarnwick

/*
 * Ranks the largest items below a focus node and lists them as rows with a rank, a share bar, a
 * size and a percentage. Each input that changes the ranking leads to refreshKey, which condenses
 * the inputs into a key, ranks on a worker when the key is new and hands the result to applyRows.
 * That resets the rows model, and the reset puts the selection back. Selection runs both ways
 * between the list and the navigation model, with syncing_ stopping one direction from echoing the
 * other. Filter and queue changes only repaint the rows.
 */
#include "Tarnwick/Views/Visualizations/BarsView.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "Tarnwick/Models/AppContext.h"
#include "Tarnwick/Models/CleanupQueue.h"
#include "Tarnwick/Models/HighlightFilter.h"
#include "Tarnwick/Models/NavigationModel.h"
#include "Tarnwick/Models/ScanRoad.h"
#include "Tarnwick/Models/SettingsMirrors.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Components/Divider.h"
#include "Tarnwick/Views/Components/MiniBar.h"
#include "Tarnwick/Views/Components/SegmentedControl.h"
#include "Tarnwick/Views/Components/SizeText.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Symbols.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Visualizations/NodeColor.h"
#include "Tarnwick/Views/Visualizations/NodeListView.h"
#include "Tarnwick/Views/Visualizations/NodeRows.h"
#include "TarnwickCore/Support/ByteFormatter.h"

namespace tarnwick {

// The switch has no default, so the return after it serves a value outside the three enumerators.
RankedLayout::Mode rankedMode(BarsScope scope) {
    switch (scope) {
        case BarsScope::children: return RankedLayout::Mode::immediateChildren;
        case BarsScope::largestFiles: return RankedLayout::Mode::largestFiles;
        case BarsScope::largestFolders: return RankedLayout::Mode::largestFolders;
    }
    return RankedLayout::Mode::immediateChildren;
}

// ---------------------------------------------------------------------------
// The rows

void BarsRowsModel::setRows(std::vector<RankedLayout::Row> rows) {
    // The reset makes attached views drop their indexes and selection; BarsView listens for
    // modelReset to select the row again.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// Callers take a negative result to mean that the node is not among the rows.
int BarsRowsModel::rowOf(const FileNode* node) const { return rowOfNode(rows_, node); }

// Null for a row out of range, so callers may pass the row of an invalid index, which is -1.
NodeRef BarsRowsModel::nodeAt(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return nullptr;
    // The named-files row shows no node: nothing to drag, open or move.
    if (rows_[static_cast<std::size_t>(row)].namedFiles) return nullptr;
    return rows_[static_cast<std::size_t>(row)].node;
}

// The counterpart of nodeAt: for a row in range only the named-files row answers here, and only
// the others answer there.
NodeRef BarsRowsModel::namedFilesAt(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return nullptr;
    const RankedLayout::Row& item = rows_[static_cast<std::size_t>(row)];
    return item.namedFiles ? item.node : nullptr;
}

// Announces changed data instead of a reset, so selection and scroll position survive. With no
// rows the last index would be -1, hence the check.
void BarsRowsModel::refreshRows() {
    if (!rows_.empty()) emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
}

// A flat list: rows exist only under the invalid root index.
int BarsRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant BarsRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= rows_.size()) return {};
    const RankedLayout::Row& row = rows_[static_cast<std::size_t>(index.row())];
    // The delegate blanks this text before painting and draws its own title, so what is returned
    // here mainly serves accessibility and other readers of the model.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return utf8Text(row.namedFiles ? namedFilesTitle(row.namedFileCount)
                                       : std::string(row.node->name()));
    return {};
}

Qt::ItemFlags BarsRowsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // The named-files row gets the drag flag too; nodeAt, which the list is given as a callback,
    // returns null for it.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

// ---------------------------------------------------------------------------
// One row: rank, icon, name with its marks over the bar, size, share.

namespace {

// The cell loses 3 at top and bottom, leaving 28 for the 24 that name line, gap and bar need
// together.
constexpr int kBarRowHeight = 34;
constexpr double kBarIconSize = 16;

// Paints a whole row by hand over the style's background. It is a child of the list and keeps
// references to the list and the model, so both must outlive its painting.
class BarRowDelegate final : public QStyledItemDelegate {
  public:
    BarRowDelegate(BarsRowsModel& rows, const VisualizationParts& parts, NodeListView& list)
        : QStyledItemDelegate(&list), rows_(rows), parts_(parts), list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), kBarRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // With text and icon removed, the style draws just the item background, including the
        // selected state, and the row's content goes on top.
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        background.icon = QIcon();
        const QWidget* widget = option.widget;
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

        // The row number is used unchecked, so the index must come from this same model in its
        // present state.
        const RankedLayout::Row& row = rows_.rows()[static_cast<std::size_t>(index.row())];
        const FileNode& node = *row.node;
        const bool selected = (option.state & QStyle::State_Selected) != 0;
        const QPalette& palette = option.palette;
        const QColor selectedText = palette.color(QPalette::HighlightedText);
        // On a selected row every text tone becomes the highlighted text colour, since the graded
        // tones are meant for the normal background.
        const QColor primary = selected ? selectedText : style::primary(palette);
        const QColor secondary = selected ? selectedText : style::secondary(palette);
        const QColor tertiary = selected ? selectedText : style::tertiary(palette);
        const qreal ratio = painter->device()->devicePixelRatioF();

        const QRectF cell = QRectF(option.rect).adjusted(12, 3, -12, -3);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        qreal x = cell.left();

        painter->setFont(style::monospacedFont(10));
        painter->setPen(tertiary);
        painter->drawText(QRectF(x, cell.top(), 22, cell.height()), Qt::AlignRight | Qt::AlignVCenter,
                          QString::number(row.rank));
        x += 22 + 10;

        paintNodeIcon(*painter, QRectF(x, cell.top(), kBarIconSize, cell.height()), node, kBarIconSize, list_.icons(),
                      list_.iconRequests());
        x += kBarIconSize + 10;

        // Size and share are placed from the right edge and the name and bar take what is left. In
        // a row 500 wide starting at 0, the share starts at 436, the size at 344, and the stack
        // runs from 70 to 334, which is 264 wide.
        const QRectF share(cell.right() - 52, cell.top(), 52, cell.height());
        const QRectF size(share.left() - 10 - 82, cell.top(), 82, cell.height());
        const qreal stackRight = size.left() - 10;
        // Rows narrower than 236 would give a negative width.
        const qreal stackWidth = std::max<qreal>(0, stackRight - x);

        // Name line (15) and bar (6), 3 apart, centred.
        const qreal top = cell.center().y() - (15 + 3 + 6) / 2.0;
        // The highlight index is asked only while at least one filter is enabled.
        const bool flagged = !parts_.navigation.enabledFilters().empty() && parts_.navigation.highlightIndex().isHighlighted(row.node);
        const bool queued = !row.namedFiles && parts_.cleanup.isQueued(node);
        // Room kept free for the marks, each with a gap of 6 before it: 14 for the flag, 16 for
        // the queue mark, 30 for both. A stack of 264 then leaves 234 for the name, so the marks
        // end inside the stack.
        const qreal marks = (flagged ? 6 + 8 : 0) + (queued ? 6 + 10 : 0);
        const QFont nameFont = style::font(12, QFont::Medium);
        painter->setFont(nameFont);
        painter->setPen(primary);
        const QFontMetricsF metrics(nameFont);
        const QString title = utf8Text(row.namedFiles ? namedFilesTitle(row.namedFileCount)
                                                      : parts_.measure.displayName(node));
        // Eliding in the middle keeps the start of the name and its extension readable.
        const QString name =
            metrics.elidedText(title, Qt::ElideMiddle, std::max<qreal>(0, stackWidth - marks));
        painter->drawText(QRectF(x, top, stackWidth, 15), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          name);
        // Measured from the elided name, so the marks sit right behind a short name instead of at
        // the column's edge.
        qreal markX = x + metrics.horizontalAdvance(name);
        const qreal lineCentre = top + 7.5;
        if (flagged) {
            markX += 6;
            painter->drawPixmap(QPointF(markX, lineCentre - 4),
                                Symbols::pixmap("flag.fill", 8, Theme::highlight(), ratio));
            markX += 8;
        }
        if (queued) {
            markX += 6;
            painter->drawPixmap(QPointF(markX, lineCentre - 5),
                                Symbols::pixmap("trash.circle.fill", 10, Theme::warning(), ratio));
        }
        // The bar's fraction is also the one printed as the percentage, so the two agree.
        paintMiniBar(*painter, QRectF(x, top + 15 + 3, stackWidth, 6), row.fraction, NodeColor::categoryColor(node),
                     palette);

        painter->setFont(style::font(11, QFont::DemiBold));
        painter->setPen(primary);
        painter->drawText(size, Qt::AlignRight | Qt::AlignVCenter,
                          utf8Text(ByteFormatter::string(row.size, "0 bytes")));
        painter->setFont(style::monospacedFont(10));
        painter->setPen(secondary);
        painter->drawText(share, Qt::AlignRight | Qt::AlignVCenter, utf8Text(ByteFormatter::percent(row.fraction, 1)));
        painter->restore();
    }

  private:
    BarsRowsModel& rows_;
    VisualizationParts parts_;
    NodeListView& list_;
};

}  // namespace

// ---------------------------------------------------------------------------
// BarsView

QString BarsView::emptyText() { return QStringLiteral("Nothing obvious to reclaim here."); }

// The widgets and connections must exist before the closing refreshKey. A null focus is allowed:
// no ranking starts and the blank page, added first and therefore current, stays up.
BarsView::BarsView(AppContext& context, const VisualizationParts& parts, NodeRef focus, QWidget* parent)
    : QWidget(parent), context_(context), parts_(parts), focus_(std::move(focus)), task_(this) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    scope_ = new SegmentedControl(this);
    // Segments follow the case table's order. The current index is set from the enumerator's
    // number while a click looks up the table by index, so the enumerators must be numbered from
    // zero in table order.
    for (const auto& info : caseTable<BarsScope>()) scope_->addSegment(utf8Text(label(info.value)));
    scope_->setMaximumWidth(380);
    scope_->setCurrentIndex(static_cast<int>(parts_.navigation.barsScope()));
    connect(scope_, &SegmentedControl::segmentChosen, this, [this](int index) {
        // Only the navigation model is told; its barsScopeChanged then moves the control and
        // starts the ranking, so a change from elsewhere takes the same path.
        parts_.navigation.setBarsScope(caseTable<BarsScope>()[static_cast<std::size_t>(index)].value);
    });
    auto* scopeRow = new QHBoxLayout;
    scopeRow->setContentsMargins(16, 10, 16, 10);
    scopeRow->addStretch(1);
    scopeRow->addWidget(scope_, 380);
    scopeRow->addStretch(1);
    column->addLayout(scopeRow);
    column->addWidget(new Divider(this));

    pages_ = new QStackedLayout;
    blank_ = new QWidget(this);
    empty_ = new style::Label(emptyText(), style::font(style::TextStyle::callout), style::Tone::secondary, this);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    rows_ = new BarsRowsModel(this);
    list_ = new NodeListView(context_, parts_, [this](int row) { return rows_->nodeAt(row); }, this);
    // Setting the model installs a new selection model, so this must come before the connection to
    // selectionModel() below.
    list_->setModel(rows_);
    // The view does not take ownership of a delegate; the list passed as its parent does.
    list_->setItemDelegate(new BarRowDelegate(*rows_, parts_, *list_));
    pages_->addWidget(blank_);
    pages_->addWidget(empty_);
    pages_->addWidget(list_);
    column->addLayout(pages_, 1);

    connect(list_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        // Null for the named-files row, so double-clicking it does nothing. A file is selected; a
        // folder is selected and then entered.
        const NodeRef node = rows_->nodeAt(index.row());
        if (!node) return;
        parts_.navigation.setSelection(node);
        if (node->isDirectory()) parts_.navigation.drill(node);
    });
    // A reset clears the list's selection without emitting selectionChanged, so the navigation
    // model keeps its own and the row can be selected again from it. Connected after setModel so
    // that the list's own reset handling runs first.
    connect(rows_, &QAbstractItemModel::modelReset, this, &BarsView::selectModelSelection);
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Set while selectModelSelection changes the list; without this check, clearing the list
        // because a node is not ranked would also clear the navigation model's selection.
        if (syncing_) return;
        const QModelIndexList chosen = list_->selectionModel()->selectedRows();
        NodeRef node;
        NodeRef named;
        if (!chosen.isEmpty()) {
            node = rows_->nodeAt(chosen.front().row());
            named = rows_->namedFilesAt(chosen.front().row());
        }
        syncing_ = true;
        if (named)
            parts_.navigation.setNamedFilesSelection(named);
        else
            parts_.navigation.setSelection(node);
        syncing_ = false;
    });
    connect(&parts_.navigation, &NavigationModel::selectionChanged, this, &BarsView::selectModelSelection);
    // Size mode and removed nodes are both part of the key, so either change leads to a new
    // ranking.
    connect(&parts_.mirrors, &SettingsMirrors::sizeModeChanged, this, &BarsView::refreshKey);
    connect(&parts_.cleanup, &CleanupQueue::removedNodesChanged, this, &BarsView::refreshKey);
    connect(&parts_.navigation, &NavigationModel::barsScopeChanged, this, [this] {
        scope_->setCurrentIndex(static_cast<int>(parts_.navigation.barsScope()));
        refreshKey();
    });
    // Marks follow the filters and the queue; the rows stay.
    connect(&parts_.navigation, &NavigationModel::enabledFiltersChanged, rows_, &BarsRowsModel::refreshRows);
    connect(&parts_.cleanup, &CleanupQueue::queueChanged, rows_, &BarsRowsModel::refreshRows);
    connect(&parts_.scanRoad, &ScanRoad::scanStateChanged, this, [this] {
        // Any state other than complete drops the nodes held here.
        if (parts_.scanRoad.scanState().kind() != ScanState::Kind::complete) releaseTree();
    });

    refreshKey();
}

BarsView::~BarsView() = default;

void BarsView::setFocusNode(NodeRef focus) {
    // Compares identity, not content: the same node again costs nothing.
    if (focus.get() == focus_.get()) return;
    focus_ = std::move(focus);
    refreshKey();
}

// Names everything a ranking depends on: focus, size mode, scope and the count of removal changes.
// The focus pairs its scan serial with its address, because an address alone may be reused by
// another node once a tree is freed.
QString BarsView::key() const {
    const QString focusField =
        focus_ ? QStringLiteral("%1:%2").arg(focus_->scanSerial()).arg(reinterpret_cast<quintptr>(focus_.get()))
               : QStringLiteral("0:0");
    return QStringLiteral("%1|%2|%3|%4")
        .arg(focusField, utf8Text(rawValue(parts_.mirrors.sizeMode())), utf8Text(rawValue(parts_.navigation.barsScope())))
        .arg(parts_.cleanup.removedNodesChangeCount());
}

// Safe to call on any change: an unchanged key returns early, so several signals for one change
// start one ranking.
void BarsView::refreshKey() {
    if (!focus_) return;
    const QString current = key();
    if (current == requestedKey_) return;
    // Recorded at the start, not on arrival, so a repeated call while the worker is busy does not
    // start again.
    requestedKey_ = current;
    ++rankings_;
    // The engine walks the whole subtree for the largest files or folders:
    // rank on a worker that holds the focus and a copy of the removed set,
    // and keep the rows on screen until the new ones arrive.
    task_.start(
        [focus = focus_, sizeMode = parts_.mirrors.sizeMode(), mode = rankedMode(parts_.navigation.barsScope()),
         removed = parts_.cleanup.removedNodesSnapshot()](std::stop_token) {
            return RankedLayout::topItems(focus, kLimit, sizeMode, mode, removed);
        },
        [this, current](std::vector<RankedLayout::Row> rows) {
            // The inputs may have moved on meanwhile. If the removal count went from 5 to 6 during
            // the ranking, the key made with 5 no longer matches and the rows are dropped.
            if (current == key()) applyRows(current, std::move(rows));
        });
}

// Ranks at once on the calling thread, even if the key is unchanged. The worker is stopped first
// so that it does not replace these rows later, and the key is recorded so that the next
// refreshKey does not repeat the work.
void BarsView::rebuildRows() {
    if (!focus_) return;
    task_.stop();
    requestedKey_ = key();
    applyRows(requestedKey_, RankedLayout::topItems(focus_, kLimit, parts_.mirrors.sizeMode(), rankedMode(parts_.navigation.barsScope()),
                                                    parts_.cleanup.removedNodes()));
}

void BarsView::applyRows(const QString& key, std::vector<RankedLayout::Row> rows) {
    rowsKey_ = key;
    rows_->setRows(std::move(rows));
    // The cast gives both branches a common type, as the label and the list have none of their
    // own.
    pages_->setCurrentWidget(rows_->rows().empty() ? static_cast<QWidget*>(empty_) : list_);
}

// False on the blank page too, so waiting for a first ranking does not count as having found
// nothing.
bool BarsView::showsEmptyText() const { return pages_->currentWidget() == empty_; }

// Brings the list in line with the navigation model, where a named-files selection takes
// precedence over a plain node. A selection that is not among the ranked rows clears the list but
// stays set in the navigation model.
void BarsView::selectModelSelection() {
    if (syncing_) return;
    syncing_ = true;
    const NodeRef& named = parts_.navigation.namedFilesSelection();
    const int row = named ? rowOfNamedFiles(rows_->rows(), named.get())
                          : rows_->rowOf(parts_.navigation.selection().get());
    if (row < 0) {
        list_->selectionModel()->clearSelection();
    } else {
        list_->selectionModel()->select(rows_->index(row), QItemSelectionModel::ClearAndSelect);
    }
    syncing_ = false;
}

void BarsView::releaseTree() {
    // The tree is being replaced: let go of it.
    task_.stop();
    // Focus and rows both hold node references, so both must go. Clearing the requested key lets
    // the next focus be ranked whatever its key.
    focus_.reset();
    requestedKey_.clear();
    rowsKey_.clear();
    rows_->setRows({});
    // Chosen after setRows and directly, not through applyRows, which would show the empty text
    // for a list without rows.
    pages_->setCurrentWidget(blank_);
}

}  // namespace tarnwick

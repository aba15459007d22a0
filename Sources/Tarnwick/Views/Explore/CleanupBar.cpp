/*
 * Shows the cleanup queue as a strip with a summary line and, on request, as a popover list from
 * which single entries can be taken out. The widgets keep no queue of their own: a click calls the
 * model's queue, the queue's signals come back, and the bar, the list and the popover read it
 * again. List rows are the queued nodes followed by the waiting paths, so a row number is resolved
 * against the queue's current size. Painting, clicks and tooltips share one rectangle for the
 * remove button. A trash request sets the working flag before the model is called, and the model's
 * callback clears it.
 */
#include "Tarnwick/Views/Explore/CleanupBar.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/IconCache.h"
#include "Tarnwick/Support/FileURL.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Components/Divider.h"
#include "Tarnwick/Views/Components/FileIconView.h"
#include "Tarnwick/Views/Components/Popover.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/SymbolView.h"
#include "Tarnwick/Views/Components/Symbols.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Components/TintedButton.h"
#include "Tarnwick/Views/Explore/ExploreParts.h"
#include "TarnwickCore/Support/ByteFormatter.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Support/PlainText.h"

namespace tarnwick {

namespace {

const QString kRemoveHelp = QStringLiteral("Remove from Cleanup");

constexpr int kPopoverWidth = 380;
constexpr int kListMaxHeight = 280;
constexpr int kRemoveSize = 14;

}  // namespace

QString cleanupSummaryText(std::size_t count, const std::string& sizeSummary) {
    // The count is written in the default locale, so 1200 reads "1,200 items" in an English one.
    // Exactly 1 takes the singular; 0 takes the plural.
    return QLocale().toString(static_cast<qulonglong>(count)) +
           (count == 1 ? QStringLiteral(" item") : QStringLiteral(" items")) +
           QStringLiteral(" \u00B7 ") + utf8Text(sizeSummary) +
           QStringLiteral(" queued for reclaim");
}

// ---------------------------------------------------------------------------
// ReviewQueueModel

ReviewQueueModel::ReviewQueueModel(AppModel& model, QObject* parent)
    : QAbstractListModel(parent), model_(model) {
    // Rows are the queue followed by the waiting paths, so either signal can change their number
    // or order. Both lead to a full reset because no finer change is tracked here.
    connect(&model_.cleanup(), &CleanupQueue::queueChanged, this, &ReviewQueueModel::reload);
    connect(&model_.cleanup(), &CleanupQueue::pendingURLsChanged, this, &ReviewQueueModel::reload);
    reload();
}

void ReviewQueueModel::reload() {
    // Only the waiting paths are copied; the queue half is read live. Refilling between the begin
    // and end calls makes attached views drop their indexes before they ask for rows again.
    beginResetModel();
    const TextSet& pending = model_.cleanup().pendingURLs();
    waiting_.assign(pending.begin(), pending.end());
    // comparePlainText gives a signed order, so "< 0" turns it into the strict less-than that
    // sorting needs. Paths that compare equal keep the pending set's order.
    std::stable_sort(
        waiting_.begin(), waiting_.end(),
        [](const std::string& a, const std::string& b) { return comparePlainText(a, b) < 0; });
    endResetModel();
}

int ReviewQueueModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is itself a row, and rows of a flat list have no children, so it gets zero.
    return parent.isValid() ? 0 : static_cast<int>(model_.cleanup().queue().size() + waiting_.size());
}

QVariant ReviewQueueModel::data(const QModelIndex& index, int role) const {
    const NodeList& queue = model_.cleanup().queue();
    // This must come before the subtraction below: a row past the end would otherwise index
    // outside waiting_.
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const auto row = static_cast<std::size_t>(index.row());
    // With 3 queued nodes and 2 waiting paths, row 1 is queue[1] and row 4 is waiting_[1]. Exactly
    // one of node and waiting is non-null, so each branch below may dereference its own without
    // another test.
    const FileNode* node = row < queue.size() ? queue[row].get() : nullptr;
    const std::string* waiting = node ? nullptr : &waiting_[row - queue.size()];
    switch (role) {
        case Qt::DisplayRole:
            return node ? utf8Text(model_.displayName(*node))
                        : utf8Text(PathUtil::lastComponent(*waiting));
        case Qt::ToolTipRole:
            return utf8Text(node ? node->path() : *waiting);
        case pathRole:
            // Handed over as bytes rather than as a QString, so the delegate can rebuild the path
            // without a text conversion in between.
            return QByteArray::fromStdString(node ? node->path() : *waiting);
        case sizeRole:
            // What moving it frees now: moves inside a queued folder and
            // names an emptying deleted change it since the scan.
            return node ? utf8Text(ByteFormatter::compact(
                              model_.cleanup().removedNodes().remainingSize(*node, SizeMode::reclaimable)))
                        : QString();
        case isDirectoryRole:
            // A waiting path has no node to ask, so it answers false and the delegate treats it as
            // a non-directory when it chooses an icon.
            return node != nullptr && node->isDirectory();
        default:
            return {};
    }
}

void ReviewQueueModel::remove(int row) {
    const NodeList& queue = model_.cleanup().queue();
    // A row number outside the current list is ignored, so a click that refers to a row already
    // gone removes nothing.
    if (row < 0 || row >= rowCount()) return;
    const auto at = static_cast<std::size_t>(row);
    // Copies: the model's change signal resets this list during the call.
    if (at < queue.size()) {
        const NodeRef node = queue[at];
        model_.cleanup().dequeue(node);
    } else {
        const std::string path = waiting_[at - queue.size()];
        model_.cleanup().dequeuePath(path);
    }
}

// ---------------------------------------------------------------------------
// ReviewRowDelegate

ReviewRowDelegate::ReviewRowDelegate(IconCache* icons, QObject* parent)
    : QStyledItemDelegate(parent), icons_(icons) {
    // Without an icon cache no icon is painted and nothing is requested.
    if (icons_) {
        requests_ = new FileIconRequests(*icons_, this);
        connect(requests_, &FileIconRequests::iconResolved, this, [this] {
            // The list passes itself as the delegate's parent, which is how the viewport is found
            // here. With any other kind of parent the cast gives null and nothing repaints.
            if (auto* view = qobject_cast<QAbstractItemView*>(this->parent()))
                view->viewport()->update();
        });
    }
}

QRect ReviewRowDelegate::removeButtonRect(const QRect& row) {
    // QRect's right() is the last pixel inside, hence the + 1. In a row 380 wide and 36 high the
    // button starts at 379 - 12 - 14 + 1 = 354 and ends at 367, leaving 12 pixels free; its top is
    // 17 - 7 = 10.
    return {row.right() - 12 - kRemoveSize + 1, row.center().y() - kRemoveSize / 2, kRemoveSize,
            kRemoveSize};
}

QSize ReviewRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // The list assumes uniform item sizes and ReviewPopover::refresh multiplies by the same
    // height, so a height that varied by row would break both.
    return {kPopoverWidth, kRowHeight};
}

void ReviewRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    // The view uses the same painter for other rows, so the pen, font and hint set here are put
    // back at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette& palette = option.palette;
    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(option.rect, style::quaternary(palette));
    const QRect row = option.rect.adjusted(12, 5, -12, -5);
    const FileURL url{index.data(ReviewQueueModel::pathRole).toByteArray().toStdString(),
                      index.data(ReviewQueueModel::isDirectoryRole).toBool()};
    int x = row.left();
    if (icons_) {
        const QRectF iconRect(x, row.center().y() - 7.5, 15, 15);
        // Something is drawn at once from what is known now. If the cache has no icon for this
        // size yet, one is requested, and iconResolved repaints the list when it arrives.
        paintFileIcon(*painter, iconRect, fileIconChoice(url, 15, nullptr, *icons_), 15);
        if (icons_->cachedIcon(url, 15).isNull()) requests_->request(url, 15);
    }
    // Applied even when no icon was drawn, so the text starts 12 + 15 + 8 = 35 pixels from the
    // row's left edge either way.
    x += 15 + 8;

    const QRect remove = removeButtonRect(option.rect);
    // Space is handed out from the right. With the remove button at 354 this starts at 346; a size
    // text 40 wide moves it to 302, which leaves 302 - 35 = 267 for the name and the path. A
    // waiting path has no size, so its texts get that room too.
    int right = remove.left() - 8;
    const QString size = index.data(ReviewQueueModel::sizeRole).toString();
    if (!size.isEmpty()) {
        const QFont sizeFont = style::font(10);
        const int width = QFontMetrics(sizeFont).horizontalAdvance(size);
        painter->setFont(sizeFont);
        painter->setPen(style::secondary(palette));
        painter->drawText(QRect(right - width, row.top(), width, row.height()),
                          Qt::AlignRight | Qt::AlignVCenter, size);
        right -= width + 4;
    }

    // A very narrow row gives zero here instead of a negative width.
    const int textWidth = std::max(0, right - x);
    const QFont nameFont = style::font(11.5);
    const QFont pathFont = style::monospacedFont(9.5);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics pathMetrics(pathFont);
    // The name, a 1-pixel gap and the path are centred as one block: heights of 14 and 12 make 27,
    // so the block starts 13 above the row's centre.
    const int top = row.center().y() - (nameMetrics.height() + 1 + pathMetrics.height()) / 2;
    painter->setFont(nameFont);
    painter->setPen(style::primary(palette));
    painter->drawText(
        QRect(x, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));
    painter->setFont(pathFont);
    painter->setPen(style::tertiary(palette));
    // Shortened in the middle, so the start of the path and the file name at its end both stay
    // readable.
    painter->drawText(QRect(x, top + nameMetrics.height() + 1, textWidth, pathMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      pathMetrics.elidedText(url.displayPath(), Qt::ElideMiddle, textWidth));

    // The pixmap is made for the device's pixel ratio to stay sharp on dense screens; a painter
    // without a device counts as ratio 1.
    painter->drawPixmap(
        remove, Symbols::pixmap("xmark.circle.fill", kRemoveSize, style::tertiary(palette),
                                painter->device() ? painter->device()->devicePixelRatioF() : 1.0));
    painter->restore();
}

bool ReviewRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    // The button acts on release, so a press alone removes nothing. False leaves the event to the
    // view's own handling.
    if (event->type() != QEvent::MouseButtonRelease) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton ||
        !removeButtonRect(option.rect).contains(mouse->position().toPoint())) {
        return false;
    }
    // The connected ReviewQueueModel::remove can reset the model before this returns, so the index
    // must not be used after it.
    emit removeRequested(index.row());
    return true;
}

bool ReviewRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Over the button its own help is shown; elsewhere the base class shows the model's
    // ToolTipRole, which is the full path.
    if (event->type() == QEvent::ToolTip && removeButtonRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), kRemoveHelp, view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// ---------------------------------------------------------------------------
// ReviewPopover

ReviewPopover::ReviewPopover(AppModel& model, IconCache* icons, QWidget* parent)
    : QWidget(parent), model_(model) {
    setFixedWidth(kPopoverWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 9, 12, 9);
    header->addWidget(new style::Label(QStringLiteral("Cleanup Queue"),
                                       style::font(12, QFont::DemiBold), style::Tone::primary,
                                       this));
    header->addStretch(1);
    summary_ = new style::Label(QString(), style::font(11), style::Tone::secondary, this);
    header->addWidget(summary_);
    stack->addLayout(header);
    stack->addWidget(new Divider(this));

    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("reviewList"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setUniformItemSizes(true);
    // A queue of a hundred thousand rows is laid out a batch per event, not
    // in one stretch of the GUI thread after every change of the queue.
    list_->setLayoutMode(QListView::Batched);
    list_->setBatchSize(5000);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    // Pointer moves are then delivered with no button held.
    list_->setMouseTracking(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->viewport()->setAutoFillBackground(false);
    // The model and the delegate are children of the list and are destroyed with it.
    rows_ = new ReviewQueueModel(model_, list_);
    auto* delegate = new ReviewRowDelegate(icons, list_);
    list_->setItemDelegate(delegate);
    list_->setModel(rows_);
    connect(delegate, &ReviewRowDelegate::removeRequested, rows_, &ReviewQueueModel::remove);
    stack->addWidget(list_);

    stack->addWidget(new Divider(this));
    auto* caption =
        new style::Label(nothingDeletedText(), style::font(10), style::Tone::tertiary, this);
    caption->setContentsMargins(12, 8, 12, 8);
    stack->addWidget(caption);

    // rows_ subscribed to the queue in its own constructor and signals modelReset after refilling,
    // so refresh counts up-to-date rows. Connecting to the queue directly would make that depend
    // on the order of connections.
    connect(rows_, &QAbstractItemModel::modelReset, this, &ReviewPopover::refresh);
    // The total can change while the rows stay the same, so the header needs this signal as well.
    connect(&model_.cleanup(), &CleanupQueue::sizeSummaryChanged, this, &ReviewPopover::refresh);
    refresh();
}

void ReviewPopover::refresh() {
    summary_->setText(utf8Text(model_.cleanup().queueSizeSummary()));
    const int rows = rows_->rowCount();
    // An empty list keeps the height of one row, 36. Seven rows take 252; eight would take 288 and
    // are held at 280, from where the list scrolls.
    list_->setFixedHeight(
        std::min(kListMaxHeight, std::max(1, rows) * ReviewRowDelegate::kRowHeight));
    adjustSize();
    // While the widget has no parent, as during construction in toggleReview, window() returns the
    // widget itself. Once it sits in a popover, the popover must be resized along with it.
    if (QWidget* window = this->window(); window != this) window->adjustSize();
}

QString ReviewPopover::summaryText() const {
    return summary_->text();
}

// ---------------------------------------------------------------------------
// CleanupBar

CleanupBar::CleanupBar(AppModel& model, IconCache* icons, QWidget* parent)
    : QWidget(parent), model_(model), icons_(icons) {
    setObjectName(QStringLiteral("cleanupBar"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    row->addWidget(new SymbolView("trash.circle.fill", 18, Theme::warning(), this), 0,
                   Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    summary_ =
        new style::Label(QString(), style::font(12, QFont::DemiBold), style::Tone::primary, this);
    texts->addWidget(summary_);
    texts->addWidget(
        new style::Label(nothingDeletedText(), style::font(10), style::Tone::secondary, this));
    // A request that takes a while shows here how far it has come.
    progress_ = new TrashProgressRow(model_.queueTrashActivity(), this);
    texts->addWidget(progress_);
    row->addLayout(texts);
    row->addStretch(1);
    row->addSpacing(8);
    review_ = new QPushButton(QStringLiteral("Review"), this);
    clear_ = new QPushButton(QStringLiteral("Clear"), this);
    trash_ = new TintedButton(QStringLiteral("Move to Trash"), Theme::accentEnd(), this);
    // The cast gives the braced list a single element type, without which the loop does not
    // compile.
    for (QPushButton* button : {review_, clear_, static_cast<QPushButton*>(trash_)}) {
        button->setAutoDefault(false);
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    connect(review_, &QPushButton::clicked, this, &CleanupBar::toggleReview);
    connect(clear_, &QPushButton::clicked, this, [this] { model_.cleanup().clearQueue(); });
    connect(trash_, &QPushButton::clicked, this, &CleanupBar::moveToTrash);
    // refresh reads everything again whichever signal came, so several signals for one change only
    // repeat the same result.
    connect(&model_.cleanup(), &CleanupQueue::queueChanged, this, &CleanupBar::refresh);
    connect(&model_.cleanup(), &CleanupQueue::pendingURLsChanged, this, &CleanupBar::refresh);
    connect(&model_.cleanup(), &CleanupQueue::removedNodesChanged, this, &CleanupBar::refresh);
    connect(&model_.cleanup(), &CleanupQueue::sizeSummaryChanged, this, &CleanupBar::refresh);
    refresh();
}

void CleanupBar::refresh() {
    // These are deduplicated paths, so the number need not equal the review list's row count,
    // which counts each queued node and waiting path.
    const std::size_t count = model_.cleanup().deduplicatedQueuePaths().size();
    summary_->setText(cleanupSummaryText(count, model_.cleanup().queueSizeSummary()));
    // Only the trash button depends on the running request; Review and Clear stay enabled during
    // it.
    trash_->setEnabled(!isWorking_ && count > 0);
}

QString CleanupBar::summaryText() const {
    return summary_->text();
}

void CleanupBar::toggleReview() {
    // The flag is cleared here as well as in the closed handler, so it ends up false even when
    // popover_ has already become null.
    if (showReview_) {
        if (popover_) popover_->close();
        showReview_ = false;
        return;
    }
    // A new popover each time it opens; it goes when it closes.
    auto* popover = new Popover(this);
    popover->setContent(new ReviewPopover(model_, icons_));
    // popover_ is cleared only if it still points to the popover that closed, so a late signal
    // cannot drop a newer one. Deletion is deferred because the popover is still emitting this
    // signal.
    connect(popover, &Popover::closed, this, [this, popover] {
        showReview_ = false;
        if (popover_ == popover) popover_ = nullptr;
        popover->deleteLater();
    });
    popover_ = popover;
    showReview_ = true;
    popover->showAnchored(review_, Popover::Edge::above);
}

void CleanupBar::moveToTrash() {
    // The same two conditions that disable the button, tested again at the moment of the request.
    if (isWorking_ || model_.cleanup().deduplicatedQueuePaths().empty()) return;
    // Set before the model is called: if the callback ran at once, setting the flag afterwards
    // would leave the bar busy for good.
    setWorking(true);
    QPointer<CleanupBar> self(this);
    // No handle is kept: the progress row's Cancel goes through the model,
    // which reports the end whatever happens, and a bar removed meanwhile is
    // never touched.
    model_.moveQueueToTrash([self] {
        if (self) self->setWorking(false);
    });
}

void CleanupBar::setWorking(bool working) {
    // The flag comes first because refresh derives the button's enabled state from it.
    isWorking_ = working;
    trash_->setBusy(working);
    refresh();
}

void CleanupBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), style::material(palette()));
}

}  // namespace tarnwick

/*
 * Supplies the stored snapshots to a list view, draws each row by hand and tells a click on the
 * row from one on the link inside it. The list model keeps no copy of the snapshots: it reads them
 * from the screen model at each request and passes that model's signals on, as a reset when the
 * list changes and as a repaint when the marks, the size mode or the link do. The delegate takes
 * the snapshot from the list model and the marks, the link flag and the total through roles.
 * Painting and hit testing share one function for the link's place, so the link is clickable where
 * it is drawn.
 */
#include "Tarnwick/Views/Snapshots/SnapshotList.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "Tarnwick/Services/Clock.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Components/ReadableColor.h"
#include "Tarnwick/Views/Components/RelativeDateText.h"
#include "Tarnwick/Views/Components/SizeText.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Snapshots/SnapshotChanges.h"

namespace tarnwick {

namespace {

// Three lines of 14 px, two gaps of 6 px and 4 px above and below make 42 + 12 + 8 = 62, which is
// kRowHeight in the header. A change to a vertical measure here needs the matching change there,
// or the lines no longer fit the row.
constexpr int kLineHeight = 14;
constexpr int kLineSpacing = 6;
constexpr int kPaddingY = 4;
constexpr int kPaddingX = 8;
// The marks and the link are 10 px: antialiased, their strongest pixels fall
// a little short of their colour, so the colour aims above 4.5 : 1 for the
// drawn text to reach it.
constexpr double kSmallTextRatio = 5.0;

QFont markFont() { return style::font(10, QFont::Bold); }
QFont linkFont() { return style::font(style::TextStyle::caption); }

// The three lines of a row drawn in `rowRect`.
QRect contentRect(const QRect& rowRect) {
    // kInset reaches the edge of the rounded fill that paint() draws, and the padding keeps the
    // text clear of it. In a row 300 px wide the text starts 16 px in and has 300 - 32 = 268 px.
    return rowRect.adjusted(SnapshotRowDelegate::kInset + kPaddingX, kPaddingY,
                            -(SnapshotRowDelegate::kInset + kPaddingX), -kPaddingY);
}

// `over` (translucent) painted on the opaque `under`.
QColor blended(const QColor& under, const QColor& over) {
    // Each channel is weighted by the opacity: at 0.12 the result is 12 % `over` and 88 % `under`.
    // The result is opaque, as a contrast calculation needs the colour that is finally seen.
    const float a = over.alphaF();
    return QColor::fromRgbF(over.redF() * a + under.redF() * (1 - a), over.greenF() * a + under.greenF() * (1 - a),
                            over.blueF() * a + under.blueF() * (1 - a));
}

QRect lineRect(const QRect& content, int line) {
    return QRect(content.left(), content.top() + line * (kLineHeight + kLineSpacing), content.width(), kLineHeight);
}

}  // namespace

// --- SnapshotListModel ---------------------------------------------------------------

SnapshotListModel::SnapshotListModel(SnapshotsModel* model, QObject* parent)
    : QAbstractListModel(parent), model_(model) {
    if (!model_) return;
    // Nothing is swapped between the two calls, since the rows live in the screen model; the reset
    // makes the views drop their indexes and read the rows again.
    connect(model_, &SnapshotsModel::snapshotsChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
    // These are treated as changes of look, without a reset, so the view keeps its scroll
    // position. The size mode belongs here because totalRole depends on it.
    connect(model_, &SnapshotsModel::beforeIDChanged, this, &SnapshotListModel::repaintAll);
    connect(model_, &SnapshotsModel::afterIDChanged, this, &SnapshotListModel::repaintAll);
    connect(model_, &SnapshotsModel::afterIsCurrentScanChanged, this, &SnapshotListModel::repaintAll);
    connect(model_, &SnapshotsModel::sizeModeChanged, this, &SnapshotListModel::repaintAll);
}

// The pointer refers into the screen model's own list, so it must not be kept across a change of
// that list. A caller about to change the model copies the summary first.
const SnapshotSummary* SnapshotListModel::snapshotAt(int row) const {
    if (!model_ || row < 0 || row >= rowCount()) return nullptr;
    return &model_->snapshots()[static_cast<std::size_t>(row)];
}

void SnapshotListModel::setShowCompareWithCurrent(bool show) {
    if (show == showCompare_) return;
    showCompare_ = show;
    repaintAll();
}

void SnapshotListModel::repaintAll() {
    // For an empty list the last row would be -1, which has no valid index, so nothing is emitted.
    if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1));
}

// model_ is a QPointer: once the screen model is destroyed it reads as null, and the list then
// counts as empty.
int SnapshotListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !model_) return 0;
    return static_cast<int>(model_->snapshots().size());
}

QVariant SnapshotListModel::data(const QModelIndex& index, int role) const {
    // snapshotAt() has tested both the row and model_, so the cases below use model_ without a
    // test of their own. An invalid index has row -1 and ends here too.
    const SnapshotSummary* snapshot = snapshotAt(index.row());
    if (snapshot == nullptr) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return utf8Text(snapshot->rootPath);
        case isBeforeRole:
            return model_->isBefore(*snapshot);
        case isAfterRole:
            return model_->isAfter(*snapshot);
        case showCompareRole:
            return showCompare_;
        case totalRole:
            return QVariant::fromValue<qint64>(snapshot->total(model_->sizeMode()));
        default:
            return {};
    }
}

// --- SnapshotRowDelegate ----------------------------------------------------------------

SnapshotRowDelegate::SnapshotRowDelegate(const SnapshotListModel* rows, std::shared_ptr<const Clock> clock,
                                         QObject* parent)
    : QStyledItemDelegate(parent), rows_(rows), clock_(std::move(clock)) {}

QString SnapshotRowDelegate::compareLinkText() { return QStringLiteral("Compare with current scan"); }

QRect SnapshotRowDelegate::compareLinkRect(const QRect& rowRect) {
    // QRect::right() is left + width - 1, hence the + 1 that lets the link end on the line's last
    // pixel: with right 283 and width 150 it covers 134 to 283.
    const QRect line = lineRect(contentRect(rowRect), 2);
    const int width = QFontMetrics(linkFont()).horizontalAdvance(compareLinkText()) + 2;
    return QRect(line.right() - width + 1, line.top(), width, line.height());
}

QSize SnapshotRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // An option that has no width yet gets 300. The height is the same for each row, which the
    // list's uniform item sizes depend on.
    return QSize(option.rect.width() > 0 ? option.rect.width() : 300, kRowHeight);
}

void SnapshotRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    // The row number is looked up in rows_ while the roles below come from the index's own model,
    // so the view has to show rows_ itself, with no sorting proxy between.
    const SnapshotSummary* snapshot = rows_->snapshotAt(index.row());
    if (snapshot == nullptr) return;
    const bool isBefore = index.data(SnapshotListModel::isBeforeRole).toBool();
    const bool isAfter = index.data(SnapshotListModel::isAfterRole).toBool();
    const bool showCompare = index.data(SnapshotListModel::showCompareRole).toBool();
    const QPalette& palette = option.palette;
    const QColor window = palette.color(QPalette::Window);

    // The view goes on to use this painter for other rows, so font, pen and render hint are put
    // back by restore() at the end. A return added in between would have to restore as well.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect.adjusted(kInset, 1, -kInset, -1);
    const QColor chosenFill = withOpacity(palette.color(QPalette::Highlight), 0.12);
    if (isBefore || isAfter) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(row), 6, 6);
        painter->fillPath(shape, chosenFill);
    }
    // The marks and the link stay readable on the tinted row of a chosen
    // snapshot as well as on the plain window.
    const QColor rowFill = isBefore || isAfter ? blended(window, chosenFill) : window;
    // The direction in which colours are adjusted: toward white on a dark window and black on a
    // light one, split at the same 0.18 as in readableTextColor().
    const QColor ink = relativeLuminance(window) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
    const auto readable = [&](const QColor& color) {
        return colorReaching(kSmallTextRatio, color, ink, {window, rowFill});
    };
    const QRect content = contentRect(option.rect);

    // Line 1: when, and the marks at the trailing edge.
    QRect first = lineRect(content, 0);
    // The free edge, one past the last usable pixel, from which marks are laid leftward. With the
    // edge at 284, a mark 40 px wide covers 244 to 283 and moves the edge to 238, leaving a 6 px
    // gap.
    int marksLeft = first.right() + 1;
    painter->setFont(markFont());
    const QFontMetrics markMetrics(markFont());
    auto drawMark = [&](const QString& text, const QColor& color) {
        const int width = markMetrics.horizontalAdvance(text);
        const QRect rect(marksLeft - width, first.top(), width, first.height());
        painter->setPen(readable(color));
        painter->drawText(rect, Qt::AlignRight | Qt::AlignVCenter, text);
        marksLeft = rect.left() - 6;
    };
    // Marks fill from the right, so drawing AFTER first makes a row that has both read BEFORE,
    // AFTER.
    if (isAfter) drawMark(QStringLiteral("AFTER"), Theme::warning());
    if (isBefore) drawMark(QStringLiteral("BEFORE"), Theme::safe());
    painter->setFont(style::font(11));
    painter->setPen(style::secondary(palette));
    // The time is read at each paint, so the relative date is as of the last repaint. Without a
    // clock the system time serves.
    const Date now = clock_ ? clock_->now() : std::chrono::system_clock::now();
    // The date ends 6 px before the free edge, which is 12 px before a mark if there is one. In a
    // very narrow row the width stops at 0 instead of turning negative.
    const QRect dateRect(first.left(), first.top(), std::max(0, marksLeft - first.left() - 6), first.height());
    painter->drawText(dateRect, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(relativeDateText(snapshot->createdAt, now), Qt::ElideRight,
                                                        dateRect.width()));

    // Line 2: the root, elided in the middle.
    const QRect second = lineRect(content, 1);
    painter->setFont(style::monospacedFont(11));
    painter->drawText(second, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(utf8Text(snapshot->rootPath), Qt::ElideMiddle,
                                                        second.width()));

    // Line 3: size, file count and the link.
    const QRect third = lineRect(content, 2);
    painter->setFont(sizeTextFont(SizeTextStyle::compact));
    painter->setPen(style::primary(palette));
    const QString size =
        sizeTextString(index.data(SnapshotListModel::totalRole).toLongLong(), SizeTextStyle::compact);
    const int sizeWidth = painter->fontMetrics().horizontalAdvance(size);
    painter->drawText(QRect(third.left(), third.top(), sizeWidth + 1, third.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      size);
    // The file count gets the space between the size and the link, and is the text on this line
    // that is elided when space runs short.
    int filesRight = third.right();
    if (showCompare) {
        const QRect link = compareLinkRect(option.rect);
        painter->setFont(linkFont());
        painter->setPen(readable(palette.color(QPalette::Link)));
        painter->drawText(link, Qt::AlignRight | Qt::AlignVCenter, compareLinkText());
        filesRight = link.left() - 12;
    }
    painter->setFont(style::font(style::TextStyle::caption));
    painter->setPen(style::secondary(palette));
    const QRect files(third.left() + sizeWidth + 12, third.top(), std::max(0, filesRight - third.left() - sizeWidth - 12),
                      third.height());
    painter->drawText(files, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(filesText(snapshot->totalFiles), Qt::ElideRight, files.width()));
    painter->restore();
}

// Only a left release inside the row counts as a click, and it emits exactly one of the two
// signals. For other events the result is false, which tells the view that they were not handled
// here.
bool SnapshotRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->position().toPoint())) return false;
    // The role is tested first because compareLinkRect() gives a place even for rows that do not
    // show the link.
    if (index.data(SnapshotListModel::showCompareRole).toBool() &&
        compareLinkRect(option.rect).contains(mouse->position().toPoint())) {
        // A slot may change the list while the signal is being emitted, so the index is not used
        // after it.
        emit compareClicked(index.row());
    } else {
        emit rowClicked(index.row());
    }
    return true;
}

}  // namespace tarnwick

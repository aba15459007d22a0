/*
 * Converts between rows and pixels by multiplying and dividing with the row height, taking the
 * scroll bar's value as the pixel offset. updateGeometries derives the bar's range from the row
 * count and the viewport, so the insert, remove, reset and resize handlers all have to reach it.
 * Painting, indexAt and setSelection find rows through rowAtY and then limit the result to the
 * model's rows. Positions are computed in 64 bits because row times height can exceed an int.
 */
#include "Tarnwick/Views/Components/UniformLineView.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>
#include <vector>

namespace tarnwick {
namespace {

const QString kEllipsis = QStringLiteral("\u2026");

// The space between a row's text and its edges.
constexpr int kLineMargin = 4;

// The positions in `text` where a grapheme ends or starts (0 and the
// length included).
std::vector<int> graphemeBounds(const QString& text) {
    // The list starts with 0 and ends with the text's length, so it holds one entry more than
    // there are graphemes. An e with a combining accent followed by x gives 0, 2, 3; an empty text
    // gives just 0.
    std::vector<int> bounds{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toStart();
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        bounds.push_back(static_cast<int>(at));
    }
    if (bounds.back() != text.size()) bounds.push_back(static_cast<int>(text.size()));
    return bounds;
}

// The most graphemes (0 to `most`) for which `width(count)` stays within
// `limit`; `width` grows with the count.
template <typename Width>
int mostThatFit(int most, int limit, Width width) {
    int low = 0;
    int high = most;
    while (low < high) {
        // Rounding up is what ends the loop: with low 3 and high 4, rounding down would try 3
        // again and again. For most 5 where 3 fit, it tries 3 (low 3), then 4 (high 3), and stops.
        // Zero is returned without being measured.
        const int middle = (low + high + 1) / 2;
        if (width(middle) <= limit) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return low;
}

}  // namespace

QString elidedInMiddle(const QString& text, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width) return text;
    const std::vector<int> bounds = graphemeBounds(text);
    const int graphemes = static_cast<int>(bounds.size()) - 1;
    const int length = static_cast<int>(text.size());
    const auto head = [&](int count) { return text.left(bounds[static_cast<std::size_t>(count)]); };
    const auto tail = [&](int count) {
        // The tail starts at the boundary `count` graphemes before the end. With bounds 0, 2, 3,
        // tail(1) starts at 2 and takes one character. tail(0) is empty.
        return text.right(length - bounds[static_cast<std::size_t>(graphemes - count)]);
    };
    const int room = width - metrics.horizontalAdvance(kEllipsis);
    // The ellipsis is the least that is returned, even where it is wider than `width` itself.
    if (room <= 0) return kEllipsis;
    // As much of the start as fits in half the room, then as much of the end
    // as fits in what is left.
    int first = mostThatFit(graphemes, room / 2,
                            [&](int count) { return metrics.horizontalAdvance(head(count)); });
    // With room 90 the start may take 45; if it takes 42, the end gets 48. Offering only the
    // graphemes the start left over keeps the two parts from overlapping.
    int last = mostThatFit(graphemes - first, room - metrics.horizontalAdvance(head(first)),
                           [&](int count) { return metrics.horizontalAdvance(tail(count)); });
    // Shaped together the parts may come out a little wider than apart.
    QString shown = head(first) + kEllipsis + tail(last);
    // Takes one grapheme at a time from the longer part, from the end on a tie, and stops at the
    // bare ellipsis when both are used up.
    while (metrics.horizontalAdvance(shown) > width && first + last > 0) {
        if (last >= first) {
            --last;
        } else {
            --first;
        }
        shown = head(first) + kEllipsis + tail(last);
    }
    return shown;
}

UniformLineView::UniformLineView(QWidget* parent) : QAbstractItemView(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // verticalOffset reads the bar's value as pixels, so the view depends on this mode.
    setVerticalScrollMode(ScrollPerPixel);
    setSelectionBehavior(SelectRows);
}

int UniformLineView::rowHeight() const { return fontMetrics().height() + kLineMargin; }

int UniformLineView::rowCount() const {
    return model() != nullptr ? model()->rowCount(rootIndex()) : 0;
}

int UniformLineView::rowAtY(int y) const {
    const qint64 content = static_cast<qint64>(y) + verticalOffset();
    // Must come before the division, which rounds towards zero: at a row height of 20, a content
    // position of -5 would otherwise give row 0.
    if (content < 0) return -1;
    return static_cast<int>(content / rowHeight());
}

QRect UniformLineView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.parent() != rootIndex()) return {};
    const qint64 top = static_cast<qint64>(index.row()) * rowHeight() - verticalOffset();
    // Positions beyond half the int range count as not visible. The spare half keeps the
    // rectangle's far edge from overflowing when the height is added.
    if (top < INT_MIN / 2 || top > INT_MAX / 2) return {};
    return {0, static_cast<int>(top), viewport()->width(), rowHeight()};
}

void UniformLineView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid()) return;
    const qint64 top = static_cast<qint64>(index.row()) * rowHeight();
    const int height = viewport()->height();
    const qint64 offset = verticalOffset();
    qint64 value = offset;
    switch (hint) {
        case PositionAtTop:
            value = top;
            break;
        case PositionAtBottom:
            value = top + rowHeight() - height;
            break;
        case PositionAtCenter:
            value = top - (height - rowHeight()) / 2;
            break;
        case EnsureVisible:
            // Scrolls by the least that shows the whole row. With rows of 20, a viewport of 100
            // and offset 0, row 7 ends at 160, so the value becomes 160 - 100 = 60. A row already
            // in full view leaves the offset alone.
            if (top < offset) {
                value = top;
            } else if (top + rowHeight() > offset + height) {
                value = top + rowHeight() - height;
            }
            break;
    }
    verticalScrollBar()->setValue(static_cast<int>(std::clamp<qint64>(value, 0, verticalScrollBar()->maximum())));
}

QModelIndex UniformLineView::indexAt(const QPoint& point) const {
    const int row = rowAtY(point.y());
    if (row < 0 || row >= rowCount() || point.x() < 0 || point.x() >= viewport()->width()) return {};
    return model()->index(row, 0, rootIndex());
}

QModelIndex UniformLineView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int count = rowCount();
    if (count == 0) return {};
    const int current = currentIndex().isValid() ? currentIndex().row() : -1;
    // A page keeps one row of the previous one in sight: 100 pixels of rows of 20 move by 4. In a
    // very low viewport it still moves by one row.
    const int page = std::max(1, viewport()->height() / rowHeight() - 1);
    int row = current;
    switch (action) {
        case MoveUp:
        case MovePrevious:
            // Without a current row `current` is -1. Down then lands on row 0 by itself, up and
            // page down name their row, and the clamp at the end brings the other cases to row 0.
            row = current < 0 ? 0 : current - 1;
            break;
        case MoveDown:
        case MoveNext:
            row = current + 1;
            break;
        case MovePageUp:
            row = current - page;
            break;
        case MovePageDown:
            row = current < 0 ? page : current + page;
            break;
        case MoveHome:
            row = 0;
            break;
        case MoveEnd:
            row = count - 1;
            break;
        case MoveLeft:
        case MoveRight:
            break;
    }
    return model()->index(std::clamp(row, 0, count - 1), 0, rootIndex());
}

int UniformLineView::horizontalOffset() const { return 0; }

int UniformLineView::verticalOffset() const { return verticalScrollBar()->value(); }

bool UniformLineView::isIndexHidden(const QModelIndex&) const { return false; }

void UniformLineView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    const int count = rowCount();
    if (selectionModel() == nullptr) return;
    const QRect shown = rect.normalized();
    const int top = std::max(0, rowAtY(shown.top()));
    // An area above the first row gives -1 here and one below the last row gives a top past the
    // count. Both leave top > bottom, and the empty selection is still passed on, so that a
    // command that clears takes effect.
    const int bottom = std::min(count - 1, rowAtY(shown.bottom()));
    QItemSelection selection;
    if (count > 0 && top <= bottom) {
        selection.select(model()->index(top, 0, rootIndex()), model()->index(bottom, 0, rootIndex()));
    }
    selectionModel()->select(selection, command);
}

QRegion UniformLineView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    const QRect shown = viewport()->rect();
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.parent() != rootIndex()) continue;
        // Rows far outside the view give empty rectangles; clamp instead.
        const qint64 first = static_cast<qint64>(range.top()) * rowHeight() - verticalOffset();
        const qint64 last = static_cast<qint64>(range.bottom() + 1) * rowHeight() - verticalOffset();
        // A range that crosses the view has to keep its visible part. With rows of 20, an offset
        // of 1000 and a view of 100, rows 0 to 999 run from -1000 to 19000, which clamps to -1 and
        // 101 and covers the view.
        const int y0 = static_cast<int>(std::clamp<qint64>(first, -1, shown.height() + 1));
        const int y1 = static_cast<int>(std::clamp<qint64>(last, -1, shown.height() + 1));
        if (y1 > y0) region += QRect(0, y0, shown.width(), y1 - y0).intersected(shown);
    }
    return region;
}

void UniformLineView::updateGeometries() {
    const qint64 content = static_cast<qint64>(rowCount()) * rowHeight();
    const int height = viewport()->height();
    verticalScrollBar()->setSingleStep(rowHeight());
    verticalScrollBar()->setPageStep(std::max(1, height));
    // The largest value puts the last row's bottom at the viewport's bottom: 50 rows of 20 in a
    // viewport of 300 give 700. Content that fits gives 0 and nothing scrolls.
    verticalScrollBar()->setRange(0, static_cast<int>(std::clamp<qint64>(content - height, 0, INT_MAX)));
    QAbstractItemView::updateGeometries();
}

void UniformLineView::resizeEvent(QResizeEvent* event) {
    QAbstractItemView::resizeEvent(event);
    updateGeometries();
}

void UniformLineView::rowsInserted(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsInserted(parent, start, end);
    updateGeometries();
    viewport()->update();
}

void UniformLineView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    // The count changes once the rows are gone.
    QMetaObject::invokeMethod(this, [this] {
        updateGeometries();
        viewport()->update();
    }, Qt::QueuedConnection);
}

// Setting a model comes through here as well, which gives the scroll bar its first range for that
// model.
void UniformLineView::reset() {
    QAbstractItemView::reset();
    updateGeometries();
    viewport()->update();
}

void UniformLineView::paintEvent(QPaintEvent* event) {
    if (model() == nullptr) return;
    QPainter painter(viewport());
    const QRect area = event->rect();
    const int count = rowCount();
    // Only the rows that touch the exposed area are drawn. An empty model makes `last` -1, so the
    // loop does not run.
    const int first = std::max(0, rowAtY(area.top()));
    const int last = std::min(count - 1, rowAtY(area.bottom()));
    QStyleOptionViewItem base;
    initViewItemOption(&base);
    const QModelIndex current = currentIndex();
    const bool focused = hasFocus();
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        // Starts each row from a fresh copy, so that the selected and focus flags set below do not
        // carry over to the next row.
        QStyleOptionViewItem option = base;
        option.rect = visualRect(index);
        option.index = index;
        option.features = QStyleOptionViewItem::HasDisplay;
        option.viewItemPosition = QStyleOptionViewItem::OnlyOne;
        const bool selected = selectionModel() != nullptr && selectionModel()->isSelected(index);
        if (selected) option.state |= QStyle::State_Selected;
        if (focused && index == current) option.state |= QStyle::State_HasFocus;
        if (!isEnabled()) option.state &= ~QStyle::State_Enabled;
        // The panel (the selection's colour), then the text on one line.
        style()->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, &painter, this);
        const QRect text = option.rect.adjusted(kLineMargin, 0, -kLineMargin, 0);
        const QString shown =
            elidedInMiddle(index.data(Qt::DisplayRole).toString(), fontMetrics(), text.width());
        const QPalette::ColorGroup group = isEnabled() ? (focused ? QPalette::Active : QPalette::Inactive)
                                                       : QPalette::Disabled;
        painter.setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        if (option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            // Assigns just the common part (state, rectangle, palette). The option's type stays
            // that of a focus rectangle, by which styles recognize it.
            focus.QStyleOption::operator=(option);
            focus.backgroundColor = option.palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
    }
}

}  // namespace tarnwick

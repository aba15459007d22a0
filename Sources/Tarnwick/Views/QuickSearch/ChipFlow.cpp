/*
 * Measures and places through one routine, `arrange`, so the height promised for a width is the
 * height the items then take. Qt asks `heightForWidth` first and calls `setGeometry` with the
 * final rectangle later; both walk the items in the order they were added.
 */
#include "Tarnwick/Views/QuickSearch/ChipFlow.h"

#include <QWidget>

#include <algorithm>

namespace tarnwick {

ChipFlow::ChipFlow(QWidget* parent, int spacing) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
}

// The layout owns its items, the wrappers Qt makes around widgets; the widgets themselves belong
// to their parent.
ChipFlow::~ChipFlow() {
    for (QLayoutItem* item : items_) delete item;
}

void ChipFlow::addItem(QLayoutItem* item) { items_.push_back(item); }

int ChipFlow::count() const { return static_cast<int>(items_.size()); }

QLayoutItem* ChipFlow::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

// The caller owns the item it gets. Null past the end is what stops Qt's usual loops that empty a
// layout.
QLayoutItem* ChipFlow::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
}

Qt::Orientations ChipFlow::expandingDirections() const { return {}; }

bool ChipFlow::hasHeightForWidth() const { return true; }

int ChipFlow::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize ChipFlow::minimumSize() const {
    // As narrow as the widest item; as high as the items on one line.
    QSize size;
    for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
    return size;
}

QSize ChipFlow::sizeHint() const {
    // Every item on one line.
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : items_) {
        if (width > 0) width += spacing();
        width += item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    return {width, height};
}

void ChipFlow::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int ChipFlow::arrange(const QRect& rect, bool place) const {
    int x = rect.x();
    int y = rect.y();
    int lineHeight = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize size = item->sizeHint();
        // In 100 pixels with spacing 6, items 40 wide start at 0 and 46; the third would span 92
        // to 132 and wraps. The first test keeps an item wider than the line from leaving an empty
        // line above it. `right()` is one less than the true edge, hence the 1.
        if (x > rect.x() && x + size.width() > rect.right() + 1) {
            x = rect.x();
            y += lineHeight + spacing();
            lineHeight = 0;
        }
        if (place) item->setGeometry(QRect(QPoint(x, y), size));
        x += size.width() + spacing();
        lineHeight = std::max(lineHeight, size.height());
    }
    // Two lines of height 20 with spacing 6 give 46; no items give 0.
    return y + lineHeight - rect.y();
}

}  // namespace tarnwick

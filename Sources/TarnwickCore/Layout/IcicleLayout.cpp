/*
 * Turns a folder subtree into a flat list of cells, row by row, and finds the cell under a point.
 * A first-in, first-out queue holds the folders whose children still need a row. Each entry keeps
 * its cell from before the gap, so the gaps of upper rows do not narrow the rows below. The output
 * order gives the ids and decides which cells survive the cap.
 */
#include "TarnwickCore/Layout/IcicleLayout.h"

#include <algorithm>

#include "TarnwickCore/Layout/TreemapLayout.h"

namespace tarnwick {

namespace {

// A node waiting for its children's row; `rect` is its cell before the gap.
struct PendingRow {
    const FileNode* node;
    std::int64_t depth;
    Rect rect;
};

// Each side gives up at most half the cell, so the size stops at 0: a cell 0.6 wide with gap 1
// loses 0.3 per side.
Rect shrunk(Rect cell, double gap) {
    if (!(gap > 0)) return cell;
    const double g = gap / 2;
    const double dx = std::min(cell.width / 2, g);
    const double dy = std::min(cell.height / 2, g);
    return {cell.x + dx, cell.y + dy, cell.width - 2 * dx, cell.height - 2 * dy};
}

}  // namespace

std::vector<IcicleLayout::Item> IcicleLayout::layout(const NodeRef& focus, Rect rect,
                                                     SizeMode sizeMode, const Options& options,
                                                     const RemovedNodes& removed) {
    std::vector<Item> items;
    // The negated comparisons also reject NaN.
    if (!focus || !(rect.width > 0) || !(options.rowHeight > 0) || options.maxDepth < 0 ||
        options.maxItems < 1)
        return items;
    const Rect focusCell{rect.minX(), rect.minY(), rect.width, options.rowHeight};
    items.push_back({0, focus, 0, focusCell, 1.0, 0});
    if (options.maxItems == 1 || options.maxDepth == 0) return items;

    // With row height 22 and gap 1, rows start 23 apart, before each cell is shrunk.
    const double pitch = options.rowHeight + std::max(options.gap, 0.0);
    const auto maxItems = static_cast<std::size_t>(options.maxItems);
    std::vector<PendingRow> queue{{focus.get(), 0, focusCell}};
    std::int64_t nextId = 1;
    for (std::size_t head = 0; head < queue.size() && items.size() < maxItems; ++head) {
        // A copy, because the push_back below may reallocate the queue.
        const PendingRow entry = queue[head];
        const std::int64_t d = entry.depth;
        if (d + 1 > options.maxDepth) continue;
        // The rule asks the removed set about the entry's ancestors once and
        // about each child exactly, so a removed focus yields no children.
        const std::vector<SizedChild> children = sizedChildren(*entry.node, sizeMode, removed);
        if (children.empty()) continue;
        double total = 0;
        for (const SizedChild& child : children) total += static_cast<double>(child.value);
        // Guards the divisions by the total below.
        if (!(total > 0)) continue;
        const double width = entry.rect.width;
        const double y = rect.minY() + pitch * static_cast<double>(d + 1);
        const std::size_t n = children.size();

        std::size_t hidden = 0;
        // Counts from the small end and stops at the first child wide enough. Width 100, values
        // 97, 2 and 1, minimum 1.5: only the last is merged.
        if (options.minWidth > 0) {
            while (hidden < n &&
                   width * static_cast<double>(children[n - 1 - hidden].value) / total <
                       options.minWidth)
                ++hidden;
        }
        double x = entry.rect.minX();
        for (std::size_t i = 0; i + hidden < n; ++i) {
            if (items.size() >= maxItems) return items;
            const double value = static_cast<double>(children[i].value);
            const double w = width * value / total;
            const Rect cell{x, y, w, options.rowHeight};
            const FileNode* child = children[i].node;
            const bool named = children[i].namedFiles;
            items.push_back({nextId++, NodeRef(focus, child), d + 1, shrunk(cell, options.gap),
                             value / total, children[i].namedFileCount, named});
            // A named-files entry carries the folder itself as its node, so queueing it would lay
            // out the same children again one row down.
            if (!named && d + 1 < options.maxDepth && child->isDirectory() &&
                child->childCount() > 0)
                queue.push_back({child, d + 1, cell});
            x += w;
        }
        // At the cap the remainder is dropped, like any other cell.
        if (hidden > 0 && items.size() < maxItems) {
            double hiddenTotal = 0;
            for (std::size_t i = n - hidden; i < n; ++i)
                hiddenTotal += static_cast<double>(children[i].value);
            const double f = hiddenTotal / total;
            const Rect cell = shrunk({x, y, width * f, options.rowHeight}, options.gap);
            // A remainder no wider than the gap shrinks to nothing and is left out.
            if (cell.width > 0) {
                items.push_back(
                    {nextId++, nullptr, d + 1, cell, f, static_cast<std::int64_t>(hidden)});
            }
        }
    }
    return items;
}

const IcicleLayout::Item* IcicleLayout::hitTest(Point point, std::span<const Item> items) {
    // Points in the gaps match no cell; a remainder cell can be returned, and its node is null.
    for (const Item& item : items)
        if (item.rect.contains(point)) return &item;
    return nullptr;
}

}  // namespace tarnwick

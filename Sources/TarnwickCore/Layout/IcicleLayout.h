// Icicle layout.
//
// Provides `IcicleLayout`, the pure engine that lays out the subtree below a
// focus folder as horizontal rows, one per depth: the focus spans the full
// width of the top row, and each child takes a share of its parent's width in
// the row below, in sized order from left to right. Children too narrow to
// see are merged into one remainder cell at the right end of their parent's
// span, and the number of cells is capped. Also finds the cell under a point.
//
// Everything here is a pure function over a finished, read-only tree: any
// thread may call it. Items hold `NodeRef`s, so they keep the tree alive.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Layout/Geometry.h"
#include "TarnwickCore/Scan/RemovedNodes.h"
#include "TarnwickCore/Scan/ScanTypes.h"

namespace tarnwick {

class IcicleLayout {
  public:
    // How an icicle is laid out. Equality compares all five fields.
    struct Options {
        // Deepest row below the focus (the focus's row is 0).
        std::int64_t maxDepth = 8;
        // Height of every row.
        double rowHeight = 22;
        // Narrowest share a child may get before it is merged into the
        // remainder cell; 0 or less disables merging.
        double minWidth = 1.5;
        // Space between rows and between neighbouring cells: rows are
        // rowHeight + gap apart (a negative gap counts as 0) and each child
        // cell is shrunk by half the gap on each side, never by more than
        // half its width or height.
        double gap = 1;
        // The most cells one layout returns, the focus's cell included.
        std::int64_t maxItems = 4000;

        // maxDepth 8, row height 22, minimum width 1.5, gap 1, 4000 cells.
        static Options defaults() { return {}; }

        friend bool operator==(const Options&, const Options&) = default;
    };

    // One cell. Two items are equal when their ids are equal.
    struct Item {
        // 0 for the focus, then 1, 2, ... in output order.
        std::int64_t id = 0;
        // The node drawn; null for a remainder cell. Keeps the tree alive.
        NodeRef node;
        // Row number, 0 for the focus.
        std::int64_t depth = 0;
        // The cell's rectangle after the gap.
        Rect rect;
        // 1 for the focus; otherwise the child's value over the total of its
        // parent's sized children (remainder: the merged children's total).
        double fraction = 0;
        // 0 for a node cell; the number of children merged into a remainder;
        // the number of files for a named-files cell.
        std::int64_t aggregatedCount = 0;
        // The entry of a folder's files with all their names in it (see
        // `SizedChild`): `node` is that folder; no row opens below it.
        bool namedFiles = false;

        bool isAggregate() const { return node == nullptr; }
        friend bool operator==(const Item& a, const Item& b) { return a.id == b.id; }
    };

    // Lays out the subtree below `focus` in rows running down from the rect's
    // minimum y (its height is not used; callers size their scrolling content
    // from the items), row by row: the focus, then row 1, then row 2 in the
    // order of their parents, each parent's children in sized order with the
    // remainder cell last. Empty for a null focus, a rect without width, a row
    // height not above 0, a negative maxDepth or maxItems below 1; only the
    // focus cell for maxDepth 0, maxItems 1 or no sized children.
    static std::vector<Item> layout(const NodeRef& focus, Rect rect, SizeMode sizeMode,
                                    const Options& options, const RemovedNodes& removed);
    // The same, reading a shared snapshot of the removed set in place (null:
    // nothing removed), for layouts computed off the thread that owns the set.
    static std::vector<Item> layout(const NodeRef& focus, Rect rect, SizeMode sizeMode,
                                    const Options& options,
                                    const RemovedNodes::Snapshot& removed) {
        return layout(focus, rect, sizeMode, options, RemovedNodes::orNone(removed));
    }

    // The first item, in order, whose rect contains `point` (minimum edges
    // inside, maximum edges outside); null when none does. The pointer points
    // into `items`.
    static const Item* hitTest(Point point, std::span<const Item> items);
};

}  // namespace tarnwick

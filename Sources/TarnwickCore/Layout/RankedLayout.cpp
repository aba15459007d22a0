#include "TarnwickCore/Layout/RankedLayout.h"

#include <algorithm>

#include "TarnwickCore/Layout/TreemapLayout.h"

namespace tarnwick {

namespace {

// The tree's depth-first walk below and including `focus`, in the order of
// pushing a node's children in stored order and taking the last one first:
// the last child is visited (with its whole subtree) before the one before
// it. Removed nodes are skipped with their subtrees. `visit` answers whether
// to descend into a folder. Each frame is a folder's children and how many
// are still to be visited, so children are not copied onto a stack one by
// one; on large trees the walk costs what reading every node costs.
template <typename Visit>
void walkLastChildFirst(const FileNode& focus, const RemovedNodes& removed, Visit&& visit) {
    const bool checkRemoved = !removed.isEmpty();
    if (checkRemoved && removed.containsExactly(focus)) return;
    if (!visit(focus) || focus.childCount() == 0) return;
    struct Frame {
        const FileNode* const* children;
        std::size_t remaining;
    };
    std::vector<Frame> stack{{focus.children().data(), focus.childCount()}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.remaining == 0) {
            stack.pop_back();
            continue;
        }
        const FileNode* node = frame.children[--frame.remaining];
        if (checkRemoved && removed.containsExactly(*node)) continue;
        if (visit(*node) && node->childCount() > 0)
            stack.push_back({node->children().data(), node->childCount()});  // `frame` is stale now
    }
}

// What a node the walk reached counts for now: the removed set's
// `remainingSize` (its counted size less what left below it, and for a
// further name of a file whose carrying name moved, plus the bytes it took
// over), without asking again whether the node counts as removed (the walk
// never enters a removed node, so the set's answer is the counted size less
// `removedBelow`).
std::int64_t sizeNow(const FileNode& node, SizeMode mode, const RemovedNodes& removed) {
    const std::int64_t counted = node.countedSize(mode);
    if (removed.isEmpty()) return counted;
    const std::int64_t below = removed.removedBelow(node, mode);
    if (below == 0) return counted;
    return std::max<std::int64_t>(saturatingAdd(counted, -below), 0);
}

// The largest files below `focus` by what they count for now under the mode
// (the size each row shows), with the tree's own selection rule (insert after
// equal sizes, raise the threshold once full) and walk order, in one walk
// that never enters a removed subtree and never offers a file whose size
// under the mode is below 1. A file with several links is one file: only the
// link carrying its bytes is offered, the one the scan kept as its owner, or
// once that name moved, the name that took them over (as a fresh scan of what
// is left keeps it); the other names (flagged hard-link duplicates) are not.
// Asking the tree for "limit plus the removed count" instead can come up
// short when a removed folder hides more of the largest files than the set
// has members.
std::vector<std::pair<std::int64_t, const FileNode*>> largestFiles(const FileNode& focus,
                                                                   std::size_t limit,
                                                                   SizeMode mode,
                                                                   const RemovedNodes& removed) {
    std::vector<std::pair<std::int64_t, const FileNode*>> result;
    result.reserve(std::min<std::size_t>(limit + 1, 1 << 16));
    std::int64_t threshold = 1;
    walkLastChildFirst(focus, removed, [&](const FileNode& node) {
        if (node.isDirectory()) {
            // A folder counts for at least the sum over the files that are
            // offered below it (its other names left out), now as at the
            // scan; so once the list is full, no file below a folder that is
            // not larger than the threshold can enter it.
            return result.size() < limit || sizeNow(node, mode, removed) > threshold;
        }
        // A further name is offered only when it took over its file's bytes.
        if (node.isHardlinkDuplicate() && removed.removedBelow(node, mode) >= 0) return false;
        const std::int64_t size = sizeNow(node, mode, removed);
        if (size < threshold) return false;
        const auto at = std::upper_bound(
            result.begin(), result.end(), size,
            [](std::int64_t s, const std::pair<std::int64_t, const FileNode*>& kept) {
                return s > kept.first;
            });
        result.insert(at, {size, &node});
        if (result.size() > limit) {
            result.pop_back();
            threshold = std::max<std::int64_t>(result.back().first, 1);
        }
        return false;
    });
    return result;
}

// The largest folders strictly below `focus` by what they count for now,
// visited in the same walk; of equal sizes the one visited first ranks first.
std::vector<std::pair<const FileNode*, std::int64_t>> largestFolders(const FileNode& focus,
                                                                     std::int64_t limit,
                                                                     SizeMode mode,
                                                                     const RemovedNodes& removed) {
    RankedLayout::TopKBuffer<const FileNode*> buffer(limit);
    walkLastChildFirst(focus, removed, [&](const FileNode& node) {
        if (!node.isDirectory()) return false;
        if (&node == &focus) return true;
        const std::int64_t size = sizeNow(node, mode, removed);
        // A folder counts for at least any folder below it (what a removal
        // took from, or a name gave to, one below changes it too), so no
        // folder below one that cannot enter a full buffer can enter it.
        if (buffer.isFull() && size <= buffer.threshold()) return false;
        buffer.offer(&node, size);
        return true;
    });
    return buffer.entries();
}

}  // namespace

std::vector<RankedLayout::Row> RankedLayout::topItems(const NodeRef& focus, std::int64_t limit,
                                                      SizeMode sizeMode, Mode mode,
                                                      const RemovedNodes& removed) {
    std::vector<Row> rows;
    if (!focus || limit < 1) return rows;
    // A removed focus takes its whole subtree with it: every candidate would
    // count as removed.
    if (!removed.isEmpty() && removed.contains(*focus)) return rows;
    const std::int64_t denominator = removed.remainingSize(*focus, sizeMode);

    std::vector<SizedChild> ranked;
    switch (mode) {
        case Mode::immediateChildren: {
            ranked = sizedChildren(*focus, sizeMode, removed);
            ranked.resize(std::min<std::size_t>(ranked.size(), static_cast<std::size_t>(limit)));
            break;
        }
        case Mode::largestFiles:
            for (const auto& [size, node] :
                 largestFiles(*focus, static_cast<std::size_t>(limit), sizeMode, removed))
                ranked.push_back({node, size});
            break;
        case Mode::largestFolders:
            for (const auto& [node, size] : largestFolders(*focus, limit, sizeMode, removed))
                ranked.push_back({node, size});
            break;
    }

    rows.reserve(ranked.size());
    std::int64_t rank = 0;
    for (const SizedChild& child : ranked) {
        double fraction = 0;
        if (denominator >= 1) {
            fraction = std::clamp(
                static_cast<double>(child.value) / static_cast<double>(denominator), 0.0, 1.0);
        }
        rows.push_back({child.namedFiles ? nullptr : child.node, NodeRef(focus, child.node), ++rank,
                        fraction, child.value, child.namedFiles, child.namedFileCount});
    }
    return rows;
}

}  // namespace tarnwick

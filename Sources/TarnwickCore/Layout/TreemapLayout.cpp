#include "TarnwickCore/Layout/TreemapLayout.h"

#include <algorithm>
#include <limits>

#include "TarnwickCore/Scan/LinkIndex.h"
#include "TarnwickCore/Support/PlainText.h"

namespace tarnwick {

namespace {

// Larger value first; equal values by name; a stable sort keeps the stored
// order for equal value and name. Scanned trees are already in this order
// for the apparent mode, so a linear check usually spares the sort.
void sortSized(std::vector<SizedChild>& children) {
    auto less = [](const SizedChild& a, const SizedChild& b) {
        if (a.value != b.value) return a.value > b.value;
        return comparePlainText(a.node->name(), b.node->name()) < 0;
    };
    if (!std::is_sorted(children.begin(), children.end(), less))
        std::stable_sort(children.begin(), children.end(), less);
}

// One level of the treemap waiting to be emitted.
struct Level {
    // Keeps the level's nodes alive and anchors the NodeRefs of its items:
    // the parent for a folder's own children, or (top level of an explicit
    // list) one reference per child in `childRefs`.
    NodeRef parent;
    std::vector<NodeRef> childRefs;
    std::vector<SizedChild> kept;
    std::vector<Rect> rects;  // one per kept child, then the remainder's
    std::size_t next = 0;
    std::int64_t depth = 0;
    std::int64_t remainder = 0;
    std::int64_t dropped = 0;
    bool hasRemainder = false;
};

Rect padded(Rect r, double padding) {
    if (!(padding > 0)) return r;
    const double dx = std::min(r.width / 2, padding / 2);
    const double dy = std::min(r.height / 2, padding / 2);
    return {r.x + dx, r.y + dy, r.width - 2 * dx, r.height - 2 * dy};
}

// The smallest extent, after padding, of a cell the treemap draws when it
// merges small children: a thinner cell can be neither seen nor pointed at.
constexpr double kMinimumDrawnSide = 3;
// Rounds of merging exactly the thin cells before merging by size.
constexpr int kThinRounds = 8;

bool drawnThin(Rect r, double padding) {
    const Rect drawn = padded(r, padding);
    return drawn.width < kMinimumDrawnSide || drawn.height < kMinimumDrawnSide;
}

// Squarifies the kept children and the remainder in `rect`; with a
// remainder shown, children whose cells come out thinner than
// `kMinimumDrawnSide` after padding join the remainder and the level is
// placed again, until no child's cell is thin. Unlike the cut-off by area,
// this may leave only the remainder, when every child's cell would be thin.
// The remainder itself keeps its true share however thin it comes out: no
// child that can be seen is hidden for the sake of a sliver of small ones.
// After `kThinRounds` rounds every child no larger than the largest thin one
// joins at once, so that a level is placed a bounded number of times.
void placeLevel(Level& level, Rect rect, const TreemapConfiguration& config) {
    std::vector<double> values;
    for (int round = 0;; ++round) {
        values.clear();
        for (const SizedChild& child : level.kept)
            values.push_back(static_cast<double>(child.value));
        level.hasRemainder = config.aggregateRemainder && level.remainder >= 1;
        if (level.hasRemainder) values.push_back(static_cast<double>(level.remainder));
        level.rects = TreemapLayout::squarify(values, rect);
        if (!config.aggregateRemainder || level.kept.empty()) return;

        std::vector<bool> thin(level.kept.size(), false);
        std::size_t thinCount = 0;
        std::int64_t largestThin = 0;
        for (std::size_t i = 0; i < level.kept.size(); ++i) {
            if (!drawnThin(level.rects[i], config.padding)) continue;
            thin[i] = true;
            ++thinCount;
            largestThin = std::max(largestThin, level.kept[i].value);
        }
        if (thinCount == 0) return;
        if (round >= kThinRounds) {
            for (std::size_t i = 0; i < level.kept.size(); ++i)
                thin[i] = level.kept[i].value <= largestThin;
        }
        // The explicit list's references run parallel to the kept children.
        const bool refs = !level.childRefs.empty();
        std::size_t out = 0;
        for (std::size_t i = 0; i < level.kept.size(); ++i) {
            if (thin[i]) {
                level.remainder = saturatingAdd(level.remainder, level.kept[i].value);
                ++level.dropped;
                continue;
            }
            if (refs) level.childRefs[out] = std::move(level.childRefs[i]);
            level.kept[out++] = level.kept[i];
        }
        level.kept.resize(out);
        if (refs) level.childRefs.resize(out);
    }
}

// Steps 1-5 of laying out one level: cut-off, remainder and squarify.
// Answers false when the level adds nothing.
bool prepareLevel(Level& level, std::vector<SizedChild> sized, Rect rect,
                  const TreemapConfiguration& config) {
    if (rect.isEmpty() || sized.empty()) return false;
    std::int64_t total = 0;
    for (const SizedChild& child : sized) total = saturatingAdd(total, child.value);
    if (total < 1) return false;

    std::size_t kept = sized.size();
    if (config.minimumArea > 0 && kept >= 2) {
        const double threshold =
            config.minimumArea / (rect.width * rect.height) * static_cast<double>(total);
        while (kept > 1 && static_cast<double>(sized[kept - 1].value) < threshold) --kept;
    }
    std::int64_t remainder = 0;
    for (std::size_t i = kept; i < sized.size(); ++i)
        remainder = saturatingAdd(remainder, sized[i].value);
    level.dropped = static_cast<std::int64_t>(sized.size() - kept);
    level.remainder = remainder;
    sized.resize(kept);
    level.kept = std::move(sized);
    placeLevel(level, rect, config);
    return true;
}

std::vector<TreemapItem> runLayout(Level top, Rect rect, const TreemapConfiguration& config,
                                   const RemovedNodes& removed, std::vector<SizedChild> sized) {
    std::vector<TreemapItem> items;
    if (!prepareLevel(top, std::move(sized), rect, config)) return items;

    std::vector<Level> stack;
    stack.push_back(std::move(top));
    std::int64_t nextId = 0;
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next < level.kept.size()) {
            const std::size_t i = level.next++;
            const SizedChild& child = level.kept[i];
            const Rect r = padded(level.rects[i], config.padding);
            NodeRef childRef =
                level.childRefs.empty() ? NodeRef(level.parent, child.node) : level.childRefs[i];
            items.push_back({nextId++, childRef, level.parent, r, level.depth, child.value,
                             child.namedFileCount, child.namedFiles});

            const FileNode& node = *child.node;
            if (!child.namedFiles && level.depth < config.maximumDepth && node.isDirectory() &&
                node.childCount() > 0 && r.width > config.minimumSideForRecursion &&
                r.height > config.minimumSideForRecursion + config.headerHeight) {
                Rect inner = r.insetBy(config.inset, config.inset);
                if (config.headerHeight > 0) {
                    inner.y += config.headerHeight;
                    inner.height = std::max(inner.height - config.headerHeight, 0.0);
                }
                if (inner.width > 0 && inner.height > 0) {
                    Level sub;
                    sub.parent = std::move(childRef);
                    sub.depth = level.depth + 1;
                    if (prepareLevel(sub, sizedChildren(node, config.sizeMode, removed), inner,
                                     config)) {
                        stack.push_back(std::move(sub));  // `level` is invalid from here on
                    }
                }
            }
            continue;
        }
        if (level.hasRemainder) {
            items.push_back({nextId++, nullptr, level.parent,
                             padded(level.rects.back(), config.padding), level.depth,
                             level.remainder, level.dropped});
        }
        stack.pop_back();
    }
    return items;
}

}  // namespace

// ---------------------------------------------------------------------------
// Sized children

std::vector<SizedChild> sizedChildren(const FileNode& node, SizeMode mode,
                                      const RemovedNodes& removed) {
    std::vector<SizedChild> out;
    const bool checkRemoved = !removed.isEmpty();
    // A child counts as removed when it or an ancestor is in the set; the
    // ancestors are shared, so they are asked once for the whole level.
    if (checkRemoved && removed.contains(node)) return out;
    out.reserve(node.childCount());
    for (const FileNode* child : node.children()) {
        if (checkRemoved && removed.containsExactly(*child)) continue;
        const std::int64_t value =
            checkRemoved ? removed.remainingSizeOutside(*child, mode) : child->countedSize(mode);
        if (value > 0) out.push_back({child, value});
    }
    if (mode == SizeMode::reclaimable) {
        const FileTree::NamedFilesHere here = namedFilesShown(node, removed);
        if (here.reclaimable > 0)
            out.push_back({&node, here.reclaimable, true,
                           static_cast<std::int32_t>(std::min<std::int64_t>(
                               here.fileCount, std::numeric_limits<std::int32_t>::max()))});
    }
    sortSized(out);
    return out;
}

namespace {

// The files the scan counted at `folder` that no removal took from it.
FileTree::NamedFilesHere namedFilesStillHeld(const FileNode& folder, const RemovedNodes& removed);

}  // namespace

FileTree::NamedFilesHere namedFilesShown(const FileNode& folder, const RemovedNodes& removed) {
    if (folder.childCount() == 0) return {};
    FileTree::NamedFilesHere shown = namedFilesStillHeld(folder, removed);
    // And those whose other names emptying deleted, held here again.
    const FileTree::NamedFilesHere again = removed.namedFilesHeldAgain(folder);
    shown.fileCount += again.fileCount;
    shown.reclaimable = saturatingAdd(shown.reclaimable, again.reclaimable);
    return shown;
}

namespace {

FileTree::NamedFilesHere namedFilesStillHeld(const FileNode& folder, const RemovedNodes& removed) {
    const FileTree* tree = folder.tree();
    if (tree == nullptr) return {};
    const FileTree::NamedFilesHere held = tree->namedFilesHeldBy(&folder);
    if (held.fileCount == 0 || removed.isEmpty()) return held;
    if (removed.contains(folder)) return {};
    if (!removed.intersectsSubtree(folder)) return held;
    // Some removal lies below: only then are the files' names looked up, so
    // that a file one of whose names went no longer counts here.
    // The index keeps the groups by holder, so this costs the folder's own
    // groups, not the whole tree's.
    const std::span<const FileTree::LinkGroup> groups = tree->linkGroups();
    FileTree::NamedFilesHere shown;
    for (const std::uint32_t index : tree->linkIndex().groupsHeldBy(&folder)) {
        const FileTree::LinkGroup& group = groups[index];
        bool gone = false;
        for (std::uint32_t i = 0; i < group.nameCount && !gone; ++i) {
            // A name inside a collapsed folder goes with that folder.
            const FileNode* name = tree->linkName(group.firstName + i).node;
            gone = name == nullptr || removed.contains(*name);
        }
        if (gone) continue;
        ++shown.fileCount;
        shown.reclaimable = saturatingAdd(shown.reclaimable, group.reclaimable);
    }
    return shown;
}

}  // namespace

std::vector<SizedChild> sizedChildren(std::span<const FileNode* const> children, SizeMode mode,
                                      const RemovedNodes& removed) {
    std::vector<SizedChild> out;
    const bool checkRemoved = !removed.isEmpty();
    out.reserve(children.size());
    for (const FileNode* child : children) {
        if (child == nullptr) continue;
        if (checkRemoved && removed.contains(*child)) continue;
        const std::int64_t value =
            checkRemoved ? removed.remainingSize(*child, mode) : child->countedSize(mode);
        if (value > 0) out.push_back({child, value});
    }
    sortSized(out);
    return out;
}

// ---------------------------------------------------------------------------
// TreemapLayout

std::vector<TreemapItem> TreemapLayout::layout(const NodeRef& node, Rect rect,
                                               const TreemapConfiguration& configuration,
                                               const RemovedNodes& removed) {
    if (!node || rect.isEmpty() || node->childCount() == 0) return {};
    Level top;
    top.parent = node;
    return runLayout(std::move(top), rect, configuration, removed,
                     sizedChildren(*node, configuration.sizeMode, removed));
}

std::vector<TreemapItem> TreemapLayout::layout(std::span<const NodeRef> children,
                                               const NodeRef& parent, Rect rect,
                                               const TreemapConfiguration& configuration,
                                               const RemovedNodes& removed) {
    if (rect.isEmpty() || children.empty()) return {};
    std::vector<const FileNode*> pointers;
    pointers.reserve(children.size());
    for (const NodeRef& child : children) pointers.push_back(child.get());
    std::vector<SizedChild> sized = sizedChildren(pointers, configuration.sizeMode, removed);

    Level top;
    top.parent = parent;
    // Map every kept child back to the caller's reference, which keeps its
    // tree alive (the list need not share one tree with `parent`).
    top.childRefs.reserve(sized.size());
    std::vector<std::size_t> order(children.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::less<const FileNode*>()(pointers[a], pointers[b]);
    });
    for (const SizedChild& child : sized) {
        auto it = std::lower_bound(order.begin(), order.end(), child.node,
                                   [&](std::size_t i, const FileNode* p) {
                                       return std::less<const FileNode*>()(pointers[i], p);
                                   });
        top.childRefs.push_back(children[*it]);
    }
    return runLayout(std::move(top), rect, configuration, removed, std::move(sized));
}

std::vector<Rect> TreemapLayout::squarify(std::span<const double> values, Rect rect) {
    const std::size_t n = values.size();
    std::vector<Rect> out;
    if (n == 0) return out;
    double sum = 0;
    for (double v : values) sum += v;
    if (!(rect.width > 0) || !(rect.height > 0) || !(sum > 0)) {
        out.assign(n, Rect{});
        return out;
    }
    out.resize(n);
    const double scale = rect.width * rect.height / sum;
    Rect free = rect;
    std::size_t i = 0;
    while (i < n) {
        const double side = std::min(free.width, free.height);
        if (!(side > 0)) {
            for (std::size_t j = i; j < n; ++j) out[j] = {free.minX(), free.minY(), 0, 0};
            break;
        }
        const double side2 = side * side;
        double rowSum = 0;
        double smallest = std::numeric_limits<double>::infinity();
        double largest = 0;
        double previousWorst = std::numeric_limits<double>::max();
        std::size_t end = i;
        for (std::size_t j = i; j < n; ++j) {
            const double area = scale * values[j];
            const double s = rowSum + area;
            const double sm = std::min(smallest, area);
            const double lg = std::max(largest, area);
            const double worst = (s > 0 && sm > 0)
                                     ? std::max(side2 * lg / (s * s), (s * s) / (side2 * sm))
                                     : std::numeric_limits<double>::max();
            if (j > i && previousWorst < worst) break;
            rowSum = s;
            smallest = sm;
            largest = lg;
            previousWorst = worst;
            end = j + 1;
        }
        const double thickness = rowSum / side;
        if (free.width <= free.height) {
            const double rowHeight = std::min(free.height, thickness);
            double x = free.minX();
            for (std::size_t j = i; j < end; ++j) {
                const double w = (j + 1 == end) ? std::max(free.maxX() - x, 0.0)
                                 : rowSum > 0   ? scale * values[j] / thickness
                                                : 0.0;
                out[j] = {x, free.minY(), w, rowHeight};
                x += w;
            }
            free = {free.minX(), free.minY() + rowHeight, free.width,
                    std::max(free.height - rowHeight, 0.0)};
        } else {
            const double columnWidth = std::min(free.width, thickness);
            double y = free.minY();
            for (std::size_t j = i; j < end; ++j) {
                const double h = (j + 1 == end) ? std::max(free.maxY() - y, 0.0)
                                 : rowSum > 0   ? scale * values[j] / thickness
                                                : 0.0;
                out[j] = {free.minX(), y, columnWidth, h};
                y += h;
            }
            free = {free.minX() + columnWidth, free.minY(), std::max(free.width - columnWidth, 0.0),
                    free.height};
        }
        i = end;
    }
    return out;
}

const TreemapItem* TreemapLayout::hitTest(std::span<const TreemapItem> items, Point point) {
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (it->rect.contains(point)) return &*it;
    return nullptr;
}

}  // namespace tarnwick

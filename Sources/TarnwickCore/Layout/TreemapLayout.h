// Treemap layout and the sized-children rule.
//
// Provides `TreemapLayout`, the pure engine that turns the children of one
// folder into nested rectangles whose areas follow their sizes (squarified
// rows), merges children too small to be seen into one remainder rectangle,
// descends into folders whose rectangles are large enough, and finds the
// rectangle under a point; its configuration `TreemapConfiguration` and its
// output `TreemapItem`. Also provides the sized-children rule
// (`sizedChildren`) that every layout engine shares: which children of a
// node take part, with which value and in which order.
//
// Everything here is a pure function over a finished, read-only tree: any
// thread may call it without locking. Results hold `NodeRef`s, so they keep
// the scanned tree alive for as long as they are kept.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Layout/Geometry.h"
#include "TarnwickCore/Scan/RemovedNodes.h"
#include "TarnwickCore/Scan/ScanTypes.h"

namespace tarnwick {

// ---------------------------------------------------------------------------
// The sized-children rule

// One child that takes part in a layout, with its value under a size mode.
// In the reclaimable mode a folder's files whose names all lie in it, but
// not all in one child, take part as one more entry (`namedFiles`): no child
// shows their bytes, yet the folder frees them. Such an entry's `node` is
// the folder itself; it is not a node of its own and opens nothing.
struct SizedChild {
    const FileNode* node = nullptr;
    std::int64_t value = 0;
    bool namedFiles = false;
    // For the named-files entry: how many files it stands for.
    std::int32_t namedFileCount = 0;
};

// What `folder` frees through the files whose names all lie in it but not
// all in one child (`FileTree::namedFilesHeldBy`), as the layouts show it:
// a file one of whose names counts as removed is left out, and a removed
// folder holds none. Empty for a folder without children (a collapsed
// folder shows its content as one) and for a node outside a tree.
FileTree::NamedFilesHere namedFilesShown(const FileNode& folder, const RemovedNodes& removed);

// The children of `node` that take part in a layout: each child's value is
// what `node` counts for it under `mode` (`FileNode::countedSize`, so the
// values add up to the folder and a hard-link duplicate, or in the
// reclaimable mode a file with other names, takes no room; in that mode the
// folder's `namedFilesShown` entry joins them and takes those files' bytes,
// so the values still add up to the folder less its own blocks), 0 when
// `removed` counts it as removed (the child or an ancestor is in the set;
// with an empty set this is never checked); only values above 0 are kept;
// they are sorted stably by value descending, then by name ascending
// (`comparePlainText`: Unicode scalar values after canonical composition,
// case-sensitive, no locale; invalid UTF-8 through its lossy view); equal
// value and name keep the stored order. A node that is itself removed, or
// lies under a removed folder, therefore has no sized children. The
// pointers stay valid as long as the tree lives.
std::vector<SizedChild> sizedChildren(const FileNode& node, SizeMode mode,
                                      const RemovedNodes& removed);

// The same rule over an explicit list of children (null entries are skipped;
// no named-files entry: the list has no folder).
std::vector<SizedChild> sizedChildren(std::span<const FileNode* const> children, SizeMode mode,
                                      const RemovedNodes& removed);

// ---------------------------------------------------------------------------
// TreemapConfiguration

// How a treemap is laid out. Equality compares all eight fields.
struct TreemapConfiguration {
    // Space between neighbouring rectangles: each rectangle is shrunk by half
    // of it on each side, but never by more than half its own width or height.
    double padding = 1;
    // Height of the strip kept free at the top of a folder rectangle before
    // its children are laid out inside it.
    double headerHeight = 0;
    // Margin on every side between a folder rectangle and its children's area.
    double inset = 1;
    // Smallest area a child may get; smaller children are merged.
    double minimumArea = 2;
    // A folder rectangle must be wider than this, and taller than this plus
    // `headerHeight`, for its children to be laid out.
    double minimumSideForRecursion = 24;
    // Deepest level that may be descended into: top-level children are at
    // depth 0, and a folder at depth d is opened only while d < maximumDepth.
    std::int64_t maximumDepth = 0;
    // Which size gives the children their values.
    SizeMode sizeMode = SizeMode::apparent;
    // Whether merged children are shown as one remainder rectangle. When
    // they are, a child whose rectangle comes out thinner than 3 in either
    // direction after the padding is merged too, and its level placed again.
    bool aggregateRemainder = true;

    // padding 1, header 0, inset 1, minimum area 2, minimum side 24, depth 0,
    // apparent, remainder shown (the values above).
    static TreemapConfiguration defaults() { return {}; }
    // Nothing padded, inset or merged: the rectangles tile the area exactly.
    static TreemapConfiguration exact() { return {0, 0, 0, 0, 24, 0, SizeMode::apparent, false}; }

    friend bool operator==(const TreemapConfiguration&, const TreemapConfiguration&) = default;
};

// ---------------------------------------------------------------------------
// TreemapItem

// One rectangle of a treemap. Equality compares all eight fields, the nodes
// by identity and the rectangles exactly.
struct TreemapItem {
    // The item's number within one layout call: 0, 1, 2, ... in output order.
    std::int64_t id = 0;
    // The laid-out child; null for a remainder item. Keeps the tree alive.
    NodeRef node;
    // The folder whose children this level lays out (null only when an
    // explicit child list was laid out without a parent).
    NodeRef parent;
    // The rectangle after padding.
    Rect rect;
    // 0 for the top-level children, one more per level descended.
    std::int64_t depth = 0;
    // The child's value under the size mode; for a remainder item the sum of
    // the merged children's values.
    std::int64_t value = 0;
    // 0 for a node item; the number of children merged into a remainder
    // item; the number of files for a named-files item.
    std::int64_t aggregatedCount = 0;
    // The entry of `parent`'s files with all their names in it (see
    // `SizedChild`); `node` is then `parent`, and nothing is laid out inside.
    bool namedFiles = false;

    bool isAggregate() const { return node == nullptr; }

    friend bool operator==(const TreemapItem&, const TreemapItem&) = default;
};

// ---------------------------------------------------------------------------
// TreemapLayout

// The treemap engine: static, side-effect-free functions.
class TreemapLayout {
  public:
    // Lays out the children of `node` in `rect`, descending into subfolders as
    // the configuration allows, in pre-order: each folder item is followed by
    // its laid-out subtree before its next sibling, and a level's remainder
    // item comes after all its siblings and their subtrees. Ids run from 0 in
    // output order. Empty for a null node, a rect without area, a node
    // without sized children or a total below 1. Never recurses: deep trees
    // are walked with an explicit stack.
    static std::vector<TreemapItem> layout(const NodeRef& node, Rect rect,
                                           const TreemapConfiguration& configuration,
                                           const RemovedNodes& removed);
    // The same, reading a shared snapshot of the removed set in place (null:
    // nothing removed), for layouts computed off the thread that owns the set.
    static std::vector<TreemapItem> layout(const NodeRef& node, Rect rect,
                                           const TreemapConfiguration& configuration,
                                           const RemovedNodes::Snapshot& removed) {
        return layout(node, rect, configuration, RemovedNodes::orNone(removed));
    }

    // The same for an explicit list of children (null entries skipped) and an
    // optional parent, which becomes the `parent` of the top-level items. The
    // sized-children rule is applied to the given list.
    static std::vector<TreemapItem> layout(std::span<const NodeRef> children, const NodeRef& parent,
                                           Rect rect, const TreemapConfiguration& configuration,
                                           const RemovedNodes& removed);

    // Squarified placement of `values` in `rect` (worst-aspect-ratio rows):
    // one rectangle per value, in the order of the values. No values: empty.
    // A rect without area, or values summing to 0 or less: one 0 x 0
    // rectangle at the origin per value.
    static std::vector<Rect> squarify(std::span<const double> values, Rect rect);

    // The item under `point`: the last item, scanning from the end, whose
    // rectangle contains it (minimum edges inside, maximum edges outside), so
    // the deepest item, a remainder included. Null when none does. The
    // pointer points into `items`.
    static const TreemapItem* hitTest(std::span<const TreemapItem> items, Point point);
};

}  // namespace tarnwick

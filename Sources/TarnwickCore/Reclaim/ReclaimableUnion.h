// The reclaimable bytes of several findings taken together.
//
// Findings overlap: a large old file stands in two cards, a .deb is matched
// by a rule and by the installers card, a file inside the Trash is also over
// the large-file threshold, a rule matches a folder and a file inside it.
// Summing their totals counts such bytes twice; `reclaimableUnion` counts
// the union of their paths, so that each byte counts once. Pure; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "TarnwickCore/Reclaim/SpaceSavers.h"
#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Scan/RemovedNodes.h"

namespace tarnwick {

// The reclaimable bytes of the union of the findings' paths (listed and
// unlisted): equal paths count once, a path inside another counts as part of
// that one, and each remaining path counts the reclaimable size of its
// `pathSizes`. A finding that does not know its paths' sizes counts its
// whole total under its first path (its other paths still take in what lies
// inside them); one with no path at all adds its total as it is. Findings
// whose size is not known are left out. Paths are compared in their
// standardized form.
//
// A file with several names frees its bytes only when all of them go: each
// path's size counts it only when the path holds all of its names. With the
// scan's `tree`, a file whose names the counted paths hold only between
// them is added once (`bytesFreedTogether`, with the tree's `removed` set);
// without it it is not counted.
[[nodiscard]] std::int64_t reclaimableUnion(const std::vector<const SpaceSaverFinding*>& findings,
                                            const FileTree* tree, const RemovedNodes& removed);
// The same without a tree.
[[nodiscard]] std::int64_t reclaimableUnion(const std::vector<const SpaceSaverFinding*>& findings);

// The reclaimable bytes of the files of `tree` with several names whose
// names all lie at or inside `items` (none inside another) but not all
// inside one of them: moving all the items frees them, moving any one does
// not; a file one of whose names `removed` counts as removed frees nothing
// (that name keeps it in the Trash), unless an emptying deleted that name
// since: then the items free it when they hold all of its names left, as
// a fresh scan counts them. Pass `RemovedNodes::none()` for the
// tree as it was scanned. Looked up in the tree's link index: no walk over
// all of its files.
[[nodiscard]] std::int64_t bytesFreedTogether(const FileTree& tree,
                                              std::span<const FileNode* const> items,
                                              const RemovedNodes& removed);
// The same for items given as absolute paths.
[[nodiscard]] std::int64_t bytesFreedTogether(const FileTree& tree,
                                              std::span<const std::string> items,
                                              const RemovedNodes& removed);

// What is left now of `node` (a node of `removed`'s tree), as one path of a
// finding: its sizes and files as `removed` reads them
// (`RemovedNodes::remainingMeasurement`: a folder less what left below it, a
// file its own bytes, freeing them once it is its file's only name), and at
// least one item. What moving several such paths frees together is
// `bytesFreedByMoving`.
[[nodiscard]] SpaceSaverPathSizes remainingPathSizes(const FileNode& node, const RemovedNodes& removed);

// Whether a tree's link index may be read now without waiting (see
// `LinkIndexBuilds` in the application); null: it may always be read.
using LinkIndexReady = std::function<bool(const FileTree& tree)>;

// What moving `items` (none inside another, of one tree or several) to the
// Trash frees now, with `removed` the set of their trees: each item's
// reclaimable size as `removed` reads it (`RemovedNodes::remainingSize`: a
// name whose file keeps other names frees nothing, one left as its file's
// only name frees it), plus, per tree, the files whose names the items hold
// only between them (`bytesFreedTogether`). Null items and items the set
// counts as removed free nothing. A tree whose link index `linksReady` says
// is not ready is left out of the second part, and `linksLeftOut` (when
// given) is then set; it is cleared otherwise. The cleanup queue's figure
// and the Duplicates footer are this one count.
[[nodiscard]] std::int64_t bytesFreedByMoving(std::span<const FileNode* const> items, const RemovedNodes& removed,
                                              const LinkIndexReady& linksReady = nullptr,
                                              bool* linksLeftOut = nullptr);

}  // namespace tarnwick

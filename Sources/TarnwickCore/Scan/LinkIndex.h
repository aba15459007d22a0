// LinkIndex: the files with several names of one finished tree, indexed by
// place and by holder.
//
// A tree keeps each such file as a group of names, each name a node (see
// `FileTree::LinkGroup`). The questions asked of them — which files do these
// items free only together, which files does this folder hold all the names
// of — would otherwise walk every group and make every name's path. The index
// orders the names depth-first, so that the names at or inside any node are
// one run of that order, and keeps the groups by holder. It is built once per
// tree (`FileTree::linkIndex`) and is read-only after: any thread may ask.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "TarnwickCore/Scan/FileNode.h"

namespace tarnwick {

class RemovedNodes;

class LinkIndex {
  public:
    // Indexes `tree`'s link groups; the tree must outlive the index.
    explicit LinkIndex(const FileTree& tree);

    // The reclaimable bytes of the groups whose names all lie at or inside
    // `items` but not all inside one of them: moving all the items frees
    // them, moving any one does not. Items inside another item are taken in
    // by that one; null items and items of another tree hold nothing. A
    // group that lost a name to `removed` (one of its names, or a folder
    // above one, counts as removed) frees nothing together: that name keeps
    // the file in the Trash, as `RemovedNodes` counts it for the tree;
    // unless an emptying deleted it since (`RemovedNodes::heldAgainAt`):
    // then the items free the file when they hold all of its names left,
    // which are all the names it has now, as a fresh scan counts them.
    [[nodiscard]] std::int64_t bytesFreedTogether(std::span<const FileNode* const> items,
                                                  const RemovedNodes& removed) const;
    // The same for items given as paths (raw bytes, without a trailing "/"):
    // a path may lie inside a collapsed folder, hold the whole tree, or lie
    // outside it (then it holds nothing).
    [[nodiscard]] std::int64_t bytesFreedTogether(std::span<const std::string> paths,
                                                  const RemovedNodes& removed) const;

    // The groups whose holder is `folder`, by index into `linkGroups()`.
    [[nodiscard]] std::span<const std::uint32_t> groupsHeldBy(const FileNode* folder) const;
    // Their count and reclaimable bytes (summed once, here).
    [[nodiscard]] FileTree::NamedFilesHere namedFilesHeldBy(const FileNode* folder) const;

    // The names at or inside `node` (a file's own name, or every name below a
    // folder, those inside a collapsed folder included), as name indexes
    // (see `FileTree::linkName`), one run in depth-first order; empty for a
    // node that holds no name, a null node and a node of another tree.
    [[nodiscard]] std::span<const std::uint32_t> namesAtOrInside(const FileNode* node) const;
    // The group (index into `linkGroups()`) that name `name` belongs to.
    [[nodiscard]] std::uint32_t groupOfName(std::uint32_t name) const { return groupOf_[name]; }

  private:
    // A run of `ordered_`.
    struct Range {
        std::uint32_t begin = 0;
        std::uint32_t end = 0;
    };
    // A node whose subtree holds names: its run, the run of its own names
    // (a file's one name, or the names inside a collapsed folder, ordered by
    // the path below it), and its children that hold names, by name.
    struct Place {
        Range all;
        Range own;
        Range children;  // into `children_`
    };
    struct Holder {
        const FileNode* folder = nullptr;
        Range groups;  // into `groupsByHolder_`
        FileTree::NamedFilesHere sums;
    };

    [[nodiscard]] Range rangeOf(const FileNode* node) const;
    [[nodiscard]] Range rangeOf(std::string_view path) const;
    [[nodiscard]] std::int64_t freedTogether(std::vector<Range> ranges,
                                             const RemovedNodes& removed) const;
    // The names of `group` that do not count as removed (neither they nor a
    // folder above them is in `removed`).
    [[nodiscard]] std::uint32_t namesLeft(const FileTree::LinkGroup& group, const RemovedNodes& removed) const;
    [[nodiscard]] const Holder* holderOf(const FileNode* folder) const;

    const FileTree& tree_;
    std::vector<std::uint32_t> ordered_;  // name indexes, depth-first
    std::vector<std::uint32_t> groupOf_;  // each name index's group
    std::unordered_map<const FileNode*, Place> places_;
    std::vector<const FileNode*> children_;
    std::vector<std::uint32_t> groupsByHolder_;
    std::vector<Holder> holders_;  // by folder address
};

}  // namespace tarnwick

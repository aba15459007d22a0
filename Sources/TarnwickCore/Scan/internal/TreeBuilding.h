// TreeBuilding: write access to a `FileTree` while it is being built.
//
// Engine-internal: only the scanner and the tests' tree builder include this
// header. Everything else receives finished trees as `const FileNode` through
// a `NodeRef`, so a tree can only be written while it is built, by the code
// that builds it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Scan/internal/CollapsedNames.h"

namespace tarnwick::internal {

// The builder's side of `FileTree`. A tree is built on one thread (its own
// arena and root), except `absorb`, which any number of workers may call at
// once to hand over their arenas. After the build the tree is read-only.
struct TreeBuilding {
    // A new, empty tree with the given scan serial (a fresh one by default).
    static std::shared_ptr<FileTree> newTree(std::uint64_t serial = nextScanSerial()) {
        return std::shared_ptr<FileTree>(new FileTree(serial));
    }

    // Makes the tree's root (a folder) with the given raw name (the whole
    // root path), category and flags. Call once per tree.
    static FileNode* makeRoot(FileTree& tree, std::string_view rawName, FileCategory category,
                              FileNodeFlags flags = {}) {
        FileNode* root = tree.makeRoot(rawName, category);
        root->setFlags(flags);
        return root;
    }

    // A new tree holding only a copy of `root` (same name, sizes, counts,
    // times, flags and category; no children) and the serial of `root`'s tree
    // (a fresh one when it has none). Answers the copy's reference.
    static NodeRef childlessCopy(const FileNode& root) {
        const std::uint64_t serial = root.scanSerial();
        std::shared_ptr<FileTree> tree = newTree(serial != 0 ? serial : nextScanSerial());
        FileNode* copy = makeRoot(*tree, root.name(), root.category(), root.flags());
        copy->setSize(root.size());
        copy->setAllocatedSize(root.allocatedSize());
        copy->setPrivateSize(root.privateSize());
        copy->setOwnAllocatedSize(root.ownAllocatedSize());
        copy->setReclaimableSize(root.reclaimableSize());
        copy->setExtFlags(root.extFlags());
        copy->setReportsPrivateSize(root.reportsPrivateSize());
        copy->setIncludesSharedCloneBlocks(root.includesSharedCloneBlocks());
        copy->setContainsHardlinkDuplicates(root.containsHardlinkDuplicates());
        copy->setFileCount(root.fileCount());
        copy->setDirectoryCount(root.directoryCount());
        copy->setModificationSeconds(root.modificationSeconds());
        copy->setAccessSeconds(root.accessSeconds());
        return tree->rootRef();
    }

    // The files with several names whose names all lie in the tree: the
    // groups, their names (a group's are `firstName` on), and the paths below
    // the collapsed folders that stand for names inside them, by name index
    // (ordered). Such a name keeps no bytes of its file.
    static void setLinkGroups(
        FileTree& tree, std::vector<FileTree::LinkGroup> groups, std::vector<const FileNode*> names,
        std::vector<std::pair<std::uint32_t, std::string>> collapsedNames = {}) {
        auto groupTable = std::make_unique_for_overwrite<FileTree::LinkGroup[]>(groups.size());
        std::copy(groups.begin(), groups.end(), groupTable.get());
        auto nameTable = std::make_unique_for_overwrite<std::uintptr_t[]>(names.size());
        for (std::size_t i = 0; i < names.size(); ++i)
            nameTable[i] = reinterpret_cast<std::uintptr_t>(names[i]);
        CollapsedRecords records;
        for (const auto& [index, path] : collapsedNames) {
            CollapsedRecord record;
            record.folder = const_cast<FileNode*>(names[index]);
            const std::string_view whole = path;
            const std::size_t slash = whole.rfind('/');
            const char* kept = slash == std::string_view::npos
                                   ? records.keep(record, {}, whole)
                                   : records.keep(record, whole.substr(0, slash), whole.substr(slash + 1));
            nameTable[index] = reinterpret_cast<std::uintptr_t>(kept) | 1;
        }
        setLinkGroups(tree, std::move(groupTable), groups.size(), std::move(nameTable),
                      names.size(), records.takeBlocks());
    }
    // The same, from tables already made: `names` as the tree keeps them (see
    // `FileTree::linkNames_`), pointing into `collapsedRecords`, which the
    // tree keeps.
    static void setLinkGroups(FileTree& tree, std::unique_ptr<FileTree::LinkGroup[]> groups,
                              std::size_t groupCount, std::unique_ptr<std::uintptr_t[]> names,
                              std::size_t nameCount,
                              std::vector<std::unique_ptr<char[]>> collapsedRecords) {
        tree.linkGroups_ = std::move(groups);
        tree.linkGroupCount_ = groupCount;
        tree.linkNames_ = std::move(names);
        tree.linkNameCount_ = nameCount;
        tree.collapsedRecords_ = std::move(collapsedRecords);
    }

    // The root, writable.
    static FileNode* mutableRoot(FileTree& tree) { return tree.root_; }

    // The tree's own arena, for a builder that works on one thread.
    static NodeArena& arena(FileTree& tree) { return tree.arena_; }

    // Lets `arena` (a worker's, to be absorbed into `tree`) take its large
    // blocks from the huge pages the tree's arenas share.
    static void shareLargeBlocks(FileTree& tree, NodeArena& arena) {
        arena.shareLargeBlocks(&tree.sharedBlocks_);
    }

    // Takes over the storage of `arena` (its nodes stay where they are); the
    // arena is left empty and usable. Thread-safe.
    static void absorb(FileTree& tree, NodeArena&& arena) {
        NodeArena taken = std::move(arena);
        std::lock_guard lock(tree.absorbedMutex_);
        tree.absorbedBytes_ += taken.reservedBytes_;
        for (NodeArena::Block& block : taken.blocks_) tree.absorbed_.push_back(std::move(block));
    }
};

}  // namespace tarnwick::internal

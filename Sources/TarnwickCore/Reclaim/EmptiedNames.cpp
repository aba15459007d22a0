#include "TarnwickCore/Reclaim/EmptiedNames.h"

#include <optional>
#include <string>
#include <unordered_set>

#include "TarnwickCore/Platform/DirectoryEntry.h"
#include "TarnwickCore/Scan/LinkIndex.h"

namespace tarnwick {

namespace {

// The number of names of the file at `path` now; absent when it is gone or
// is no longer a file.
std::optional<std::uint32_t> namesOnDisk(const std::string& path) {
    const std::optional<PathMetadata> now = PathMetadata::lstat(path);
    if (!now || now->isDirectory) return std::nullopt;
    return now->linkCount;
}

}  // namespace

std::vector<RemovedNodes::NameCount> namesCountedAgain(const NodeRef& root, const RemovedNodes& removed,
                                                       const std::vector<const FileNode*>& deleted) {
    std::vector<RemovedNodes::NameCount> counts;
    if (!root) return counts;
    const FileTree* tree = root->tree();
    if (tree == nullptr) return counts;
    const std::unordered_set<const FileNode*> deletedSet(deleted.begin(), deleted.end());
    const auto gone = [&](const FileNode& node) {
        if (removed.contains(node)) return true;
        if (deletedSet.empty()) return false;
        for (const FileNode* at = &node; at != nullptr; at = at->parent()) {
            if (deletedSet.contains(at)) return true;
        }
        return false;
    };
    const auto answer = [&](const FileNode* name, std::uint32_t linkName, const std::string& path) {
        const std::optional<std::uint32_t> now = namesOnDisk(path);
        if (now) counts.push_back({NodeRef(root, name), linkName, *now});
    };
    // The files with several names in the tree: those that lost a name, or
    // keep one outside it.
    const std::span<const FileTree::LinkGroup> groups = tree->linkGroups();
    for (const FileTree::LinkGroup& group : groups) {
        std::size_t left = 0;
        std::uint32_t kept = RemovedNodes::kSoleName;
        for (std::uint32_t i = 0; i < group.nameCount; ++i) {
            const FileTree::LinkName name = tree->linkName(group.firstName + i);
            if (name.node == nullptr || gone(*name.node)) continue;
            ++left;
            if (kept == RemovedNodes::kSoleName) kept = group.firstName + i;
        }
        if (kept == RemovedNodes::kSoleName || (left == group.nameCount && group.holder != nullptr)) continue;
        answer(tree->linkName(kept).node, kept, tree->linkNamePath(kept));
    }
    // A file whose one name in the tree is not its only one: its others lie
    // outside the tree.
    const LinkIndex* index = groups.empty() ? nullptr : &tree->linkIndex();
    std::vector<const FileNode*> stack{root.get()};
    while (!stack.empty()) {
        const FileNode* node = stack.back();
        stack.pop_back();
        // The walk never enters what went, so the node alone is looked at.
        if (removed.containsExactly(*node) || deletedSet.contains(node)) continue;
        if (!node->isDirectory()) {
            if (node->hasOtherNames() && (index == nullptr || index->namesAtOrInside(node).empty()))
                answer(node, RemovedNodes::kSoleName, node->path());
            continue;
        }
        for (const FileNode* child : node->children()) stack.push_back(child);
    }
    return counts;
}

}  // namespace tarnwick

#include "TarnwickCore/Reclaim/FolderNodes.h"

#include <algorithm>

#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Platform/KnownFolder.h"
#include "TarnwickCore/Support/PathUtil.h"

namespace tarnwick {

std::vector<const FileNode*> folderNodes(const FileNode& root, const std::vector<std::string>& folders) {
    std::vector<const FileNode*> nodes;
    const std::string rootPath = standardizedPath(root.path());
    for (const std::string& text : folders) {
        // A relative folder (no home known) names no place in a tree.
        if (text.empty() || text.front() != '/') continue;
        const KnownFolder folder = KnownFolder::of(text);
        if (folder.contains(rootPath)) return {&root};
        for (const std::string& key : {folder.asMoved, folder.resolved}) {
            const FileNode* node = root.node(key);
            if (node == nullptr || !node->isDirectory() || standardizedPath(node->path()) != key) continue;
            if (std::find(nodes.begin(), nodes.end(), node) == nodes.end()) nodes.push_back(node);
        }
    }
    return nodes;
}

bool liesInAny(const FileNode& node, const std::vector<const FileNode*>& folders) {
    if (folders.empty()) return false;
    for (const FileNode* at = &node; at != nullptr; at = at->parent()) {
        if (std::find(folders.begin(), folders.end(), at) != folders.end()) return true;
    }
    return false;
}

}  // namespace tarnwick

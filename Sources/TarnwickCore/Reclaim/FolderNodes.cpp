#include "TarnwickCore/Reclaim/FolderNodes.h"

#include <algorithm>
#include <unordered_set>

#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Platform/KnownFolder.h"
#include "TarnwickCore/Scan/DirectoryReader.h"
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

namespace {

// The identity of the folder at `path`, absent when it is no folder or
// cannot be examined.
std::optional<FileId> folderIdOf(const std::string& path) {
    const std::optional<PathMetadata> metadata = PathMetadata::lstat(path);
    if (!metadata || !metadata->isDirectory) return std::nullopt;
    return FileId{metadata->deviceID, metadata->fileID};
}

}  // namespace

std::vector<FolderIdentity> folderIdentities(const std::vector<std::string>& folders) {
    std::vector<FolderIdentity> identities;
    for (const std::string& folder : folders) {
        if (folder.empty() || folder.front() != '/') continue;
        const std::optional<FileId> id = folderIdOf(folder);
        if (!id) continue;
        FolderIdentity identity{PathUtil::lastComponent(lexicallyNormalPath(folder)), *id};
        if (std::find(identities.begin(), identities.end(), identity) == identities.end()) {
            identities.push_back(std::move(identity));
        }
    }
    return identities;
}

std::vector<const FileNode*> identifiedFolderNodes(const FileNode& root,
                                                   const std::vector<FolderIdentity>& identities) {
    if (identities.empty()) return {};
    std::unordered_set<std::string_view> names;
    std::unordered_set<FileId> ids;
    for (const FolderIdentity& identity : identities) {
        names.insert(identity.name);
        ids.insert(identity.id);
    }
    // The root and the folders above it: a scan of a Trash, or of a folder
    // inside one, has everything inside.
    for (std::string path = standardizedPath(root.path()); !path.empty();) {
        if (names.contains(std::string_view(PathUtil::lastComponent(path)))) {
            if (const std::optional<FileId> id = folderIdOf(path); id && ids.contains(*id))
                return {&root};
        }
        if (path == "/") break;
        path = std::string(PathUtil::parentPath(path));
    }
    std::vector<const FileNode*> nodes;
    std::vector<const FileNode*> stack;
    for (const FileNode* child : root.children()) stack.push_back(child);
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty()) {
        const FileNode* node = stack.back();
        stack.pop_back();
        if (!node->isDirectory() || node->isSymlink()) continue;
        if (names.contains(node->name())) {
            if (const std::optional<FileId> id = folderIdOf(node->path());
                id && ids.contains(*id)) {
                nodes.push_back(node);
                continue;
            }
        }
        const auto children = node->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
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

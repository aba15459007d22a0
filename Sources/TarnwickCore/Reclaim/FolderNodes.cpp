/*
 * Matches folders and moved items, known by path or by (device, inode), to nodes of a scanned
 * tree. A match by path asks the tree's own `node`; a match by identity walks the tree, compares
 * folder names first and calls lstat where a name fits. `folderIdentities` makes identities for
 * those walks. `foldersByIdentity` serves `movedItemNodes` and `FoldersNamedOtherwise::find`,
 * while `identifiedFolderNodes` serves `emptiedTrashNodes`. The raw node pointers given back point
 * into the caller's tree and must not be used after it is gone.
 */
#include "TarnwickCore/Reclaim/FolderNodes.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "TarnwickCore/Support/Date.h"

#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Platform/KnownFolder.h"
#include "TarnwickCore/Platform/Mounts.h"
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
        // Nodes gathered from earlier folders are dropped here: once the root lies inside one
        // folder, a list of parts would stand for less than the whole tree.
        if (folder.contains(rootPath)) return {&root};
        for (const std::string& key : {folder.asMoved, folder.resolved}) {
            const FileNode* node = root.node(key);
            // The node's own path must equal the key asked for, so a node that the lookup reaches
            // under another spelling is not taken; nor is a non-folder at that place.
            if (node == nullptr || !node->isDirectory() || standardizedPath(node->path()) != key) continue;
            // A path without links has the same text in both forms, so one node can turn up twice.
            if (std::find(nodes.begin(), nodes.end(), node) == nodes.end()) nodes.push_back(node);
        }
    }
    return nodes;
}

namespace {

// The identity of the folder at `path`, absent when it is no folder or
// cannot be examined.
std::optional<FileId> folderIdOf(const std::string& path) {
    // lstat does not follow a link in the last place: a link to a folder is no folder here, just
    // as the tree walks below pass over symlink nodes.
    const std::optional<PathMetadata> metadata = PathMetadata::lstat(path);
    if (!metadata || !metadata->isDirectory) return std::nullopt;
    return FileId{metadata->deviceID, metadata->fileID};
}

// The name of the folder mounted at `folder` when it is the top of a bind
// mount: where its file system holds it, it bears the name of the folder
// that was mounted (/srv/volume mounted on /home/ann), and a tree read there
// meets it by that name. The mount table's last entry for the place is the
// one in sight; `mounts` keeps the table once read. Absent when `folder` is
// no mount's top, mounts a whole file system, or `mountInfoPath` is empty.
std::optional<std::string> mountedFolderName(const std::string& folder, const std::string& mountInfoPath,
                                             std::optional<std::vector<platform::MountEntry>>& mounts) {
    if (mountInfoPath.empty()) return std::nullopt;
    // Mount points are compared with the resolved path, so a folder written through a link still
    // meets its entry. One that cannot be resolved ends here, before the table is read.
    const std::optional<std::string> real = platform::resolvedPath(folder);
    if (!real) return std::nullopt;
    // The caller's optional marks the table as read even when it came back empty, so a run over
    // many folders reads it once at most.
    if (!mounts) mounts = platform::readMountInfo(mountInfoPath);
    for (auto mount = mounts->rbegin(); mount != mounts->rend(); ++mount) {
        if (mount->mountPoint != *real) continue;
        std::string source = PathUtil::lastComponent(mount->root);
        // The first entry met from the end decides, even when its answer is "absent": an older
        // mount of the same place is hidden and must not lend its name. A root of "/volume" gives
        // "volume"; a root of "/" is a whole file system and gives none.
        if (source.empty() || source == "/") return std::nullopt;
        return source;
    }
    return std::nullopt;
}

}  // namespace

std::vector<FolderIdentity> folderIdentities(const std::vector<std::string>& folders,
                                             const std::string& mountInfoPath) {
    std::vector<FolderIdentity> identities;
    std::optional<std::vector<platform::MountEntry>> mounts;
    // Name and id are compared together, so one folder may be listed under two names: /home/ann
    // mounted from /volume gives {ann, id} and {volume, id}.
    const auto add = [&](FolderIdentity identity) {
        if (std::find(identities.begin(), identities.end(), identity) == identities.end()) {
            identities.push_back(std::move(identity));
        }
    };
    for (const std::string& folder : folders) {
        if (folder.empty() || folder.front() != '/') continue;
        const std::optional<FileId> id = folderIdOf(folder);
        if (!id) continue;
        std::string name = PathUtil::lastComponent(lexicallyNormalPath(folder));
        add({name, *id});
        if (std::optional<std::string> source = mountedFolderName(folder, mountInfoPath, mounts);
            source && *source != name) {
            add({std::move(*source), *id});
        }
    }
    return identities;
}

std::vector<const FileNode*> identifiedFolderNodes(const FileNode& root,
                                                   const std::vector<FolderIdentity>& identities) {
    if (identities.empty()) return {};
    // The views point into `identities`, which must stay unchanged during the walk. Names and ids
    // are separate sets: the name merely spares an lstat, and the id decides.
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
    // The stack hands out its last entry first, so children go in backwards: a, b, c are stored as
    // c, b, a and a is visited first. The loop below pushes in the same reversed order to keep the
    // walk pre-order.
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty()) {
        const FileNode* node = stack.back();
        stack.pop_back();
        if (!node->isDirectory() || node->isSymlink()) continue;
        if (names.contains(node->name())) {
            if (const std::optional<FileId> id = folderIdOf(node->path());
                id && ids.contains(*id)) {
                nodes.push_back(node);
                // The children are not pushed: a kept folder stands for its whole subtree, and a
                // match inside it would list that part twice.
                continue;
            }
        }
        const auto children = node->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
    return nodes;
}

bool isMovedItemAsScanned(const FileNode& node, const platform::MovedItem& item) {
    if (node.isDirectory() != item.isDirectory) return false;
    if (!item.isDirectory && node.size() != item.item.size) return false;
    // The scan keeps whole seconds since the reference date.
    constexpr std::int64_t kNanoseconds = 1'000'000'000;
    // Division truncates toward zero, but whole seconds must round down for times before 1970.
    // With -1'500'000'000 ns the quotient is -1 and the remainder negative, so the result becomes
    // -2; 1'500'000'000 ns stays 1.
    std::int64_t seconds = item.item.modifiedNs / kNanoseconds;
    if (item.item.modifiedNs % kNanoseconds < 0) --seconds;
    return node.modificationSeconds() == static_cast<double>(seconds) - kReferenceDateOffset;
}

namespace {

// The child of `folder` named `name`, through a name index made once per
// folder (a folder of many items is passed over once, not once per item).
const FileNode* movedChildNamed(
    std::unordered_map<const FileNode*, std::unordered_map<std::string_view, const FileNode*>>& indexes,
    const FileNode* folder, std::string_view name) {
    // The index keys are views of the nodes' names, so the indexes must not outlive the tree. An
    // empty folder leaves its index empty and is tried again at the next call, which costs nothing
    // without children.
    auto& names = indexes[folder];
    if (names.empty()) {
        names.reserve(folder->childCount());
        // The first child of a name wins, as in the tree's own walk.
        for (const FileNode* child : folder->children()) names.emplace(child->name(), child);
    }
    const auto found = names.find(name);
    return found == names.end() ? nullptr : found->second;
}

}  // namespace

std::unordered_map<FileId, const FileNode*> foldersByIdentity(const FileNode& root,
                                                              const std::vector<FolderIdentity>& wanted) {
    std::unordered_map<FileId, const FileNode*> found;
    if (wanted.empty()) return found;
    // Only folders of the root's device can be in the tree: the scan does not
    // enter another volume.
    const std::optional<FileId> rootId = folderIdOf(standardizedPath(root.path()));
    std::unordered_set<std::string_view> names;
    std::unordered_set<FileId> ids;
    for (const FolderIdentity& identity : wanted) {
        // When the root cannot be examined there is no device to compare with, and the wanted
        // folders stay in whatever their device.
        if (rootId && identity.id.device != rootId->device) continue;
        names.insert(identity.name);
        ids.insert(identity.id);
    }
    if (ids.empty()) return found;
    // The root is matched by identity alone, without its name, because the walk below starts at
    // its children.
    if (rootId && ids.contains(*rootId)) found.emplace(*rootId, &root);
    std::vector<const FileNode*> stack(root.children().begin(), root.children().end());
    // The walk stops once each identity has a node. `ids` counts identities, not names, so a
    // folder wanted under two names counts once.
    while (!stack.empty() && found.size() < ids.size()) {
        const FileNode* node = stack.back();
        stack.pop_back();
        if (!node->isDirectory() || node->isSymlink()) continue;
        if (names.contains(node->name())) {
            if (const std::optional<FileId> id = folderIdOf(node->path()); id && ids.contains(*id)) {
                // No `continue` follows, unlike in `identifiedFolderNodes`: one wanted folder may
                // lie inside another. `emplace` keeps the node met first.
                found.emplace(*id, node);
            }
        }
        for (const FileNode* child : node->children()) stack.push_back(child);
    }
    return found;
}

std::vector<MovedNode> movedItemNodes(const FileNode& root, const std::vector<platform::MovedItem>& items,
                                      bool sameScan, bool mayExamine, std::vector<std::size_t>* unresolved) {
    std::vector<MovedNode> nodes;
    std::unordered_map<const FileNode*, std::unordered_map<std::string_view, const FileNode*>> indexes;
    std::unordered_map<std::string, const FileNode*> byPath;
    const std::string rootPath = standardizedPath(root.path());
    // Both passes end here: a missing child is dropped, and with `sameScan` false so is a node
    // that no longer matches the moved item.
    const auto accept = [&](const FileNode* node, std::size_t index) {
        if (node != nullptr && (sameScan || isMovedItemAsScanned(*node, items[index]))) nodes.push_back({node, index});
    };
    // 1. By the path the move acted on: the tree's own form of a resolved path.
    std::vector<std::size_t> rest;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const platform::MovedItem& item = items[i];
        const std::string path = standardizedPath(item.path);
        // The root has no parent node in the tree to be looked up under, so it is matched
        // directly.
        if (path == rootPath) {
            accept(&root, i);
            continue;
        }
        // The added "/" keeps /srv2/a out of a root /srv. For the root "/" it would make "//",
        // which no standardized path starts with, hence the separate test.
        const bool inside = rootPath == "/" ? path.size() > 1 : path.starts_with(rootPath + "/");
        if (!inside) {
            rest.push_back(i);
            continue;
        }
        const std::string folderPath(PathUtil::parentPath(path));
        auto folder = byPath.find(folderPath);
        // A null answer is stored as well, so a folder that the tree does not hold is looked up
        // once, however many items came from it.
        if (folder == byPath.end()) folder = byPath.emplace(folderPath, root.node(folderPath)).first;
        if (folder->second == nullptr) continue;  // not in the tree (not read, or gone)
        accept(movedChildNamed(indexes, folder->second, PathUtil::lastComponent(path)), i);
    }
    if (!mayExamine) {
        // These are the items whose path lies outside the root's path. An item below the root
        // whose folder was not found is not among them.
        if (unresolved != nullptr) *unresolved = std::move(rest);
        return nodes;
    }
    // 2. The rest by their folder's identity, wherever the tree holds it.
    std::vector<FolderIdentity> wanted;
    for (const std::size_t i : rest) {
        const std::string folderPath(PathUtil::parentPath(standardizedPath(items[i].path)));
        // The id is the one recorded with the move, so the folder is recognized by what it was
        // then, not by what its path leads to now.
        wanted.push_back({PathUtil::lastComponent(folderPath), FileId{items[i].folder.device, items[i].folder.inode}});
    }
    // A folder that is the top of a bind mount is met by the mounted
    // folder's name (the home mounted from /srv/volume).
    std::vector<FolderIdentity> named = wanted;
    std::optional<std::vector<platform::MountEntry>> mounts;
    std::unordered_set<std::string> asked;
    for (const std::size_t i : rest) {
        std::string folderPath(PathUtil::parentPath(standardizedPath(items[i].path)));
        if (!asked.insert(folderPath).second) continue;
        if (std::optional<std::string> source = mountedFolderName(folderPath, kMountTablePath, mounts)) {
            named.push_back({std::move(*source), FileId{items[i].folder.device, items[i].folder.inode}});
        }
    }
    const std::unordered_map<FileId, const FileNode*> folders = foldersByIdentity(root, named);
    for (std::size_t k = 0; k < rest.size(); ++k) {
        const auto folder = folders.find(wanted[k].id);
        if (folder == folders.end()) continue;
        // A bind mount changes the path down to the folder, not the names inside it, so the item's
        // last name still fits.
        accept(movedChildNamed(indexes, folder->second, PathUtil::lastComponent(standardizedPath(items[rest[k]].path))),
               rest[k]);
    }
    return nodes;
}

std::vector<const FileNode*> emptiedTrashNodes(const FileNode& root, const std::vector<FolderIdentity>& trashFolders) {
    std::vector<const FileNode*> candidates;
    const std::vector<const FileNode*> trashes = identifiedFolderNodes(root, trashFolders);
    // `&root` alone can mean that the root is a Trash folder or that it lies inside one. If its
    // own id is no Trash's, it lies inside, and its children are the entries; a root that is the
    // Trash itself still goes through files/ and info/.
    const bool rootInside = trashes.size() == 1 && trashes.front() == &root &&
                            std::none_of(trashFolders.begin(), trashFolders.end(), [&](const FolderIdentity& trash) {
                                const std::optional<FileId> id = folderIdOf(standardizedPath(root.path()));
                                return id && *id == trash.id;
                            });
    if (rootInside) {
        for (const FileNode* child : root.children()) candidates.push_back(child);
    } else {
        for (const FileNode* trash : trashes) {
            for (const FileNode* child : trash->children()) {
                if (child->name() == "files" || child->name() == "info") {
                    if (!child->isDirectory() || child->isSymlink()) continue;
                    for (const FileNode* entry : child->children()) candidates.push_back(entry);
                } else if (child->name() == "directorysizes") {
                    candidates.push_back(child);
                }
            }
        }
    }
    std::vector<const FileNode*> gone;
    for (const FileNode* node : candidates) {
        // lstat looks at the entry itself, so a link whose target is missing still counts as
        // present.
        if (!PathMetadata::lstat(node->path())) gone.push_back(node);
    }
    return gone;
}

FoldersNamedOtherwise FoldersNamedOtherwise::find(const NodeRef& root, const std::vector<std::string>& folders,
                                                  const TreeLookup& lookup) {
    FoldersNamedOtherwise found;
    if (!root || !lookup) return found;
    std::vector<std::string> missing;
    for (const std::string& folder : folders) {
        if (folder.empty() || folder.front() != '/') continue;
        std::string form = standardizedPath(folder);
        // A folder the tree already finds as written needs no second name, and a repeated one is
        // kept once.
        if (lookup(form) || std::find(missing.begin(), missing.end(), form) != missing.end()) continue;
        missing.push_back(std::move(form));
    }
    if (missing.empty()) return found;
    // Both names of a bind mount may be in the identities, but the map is keyed by id alone, so
    // the loop below asks for each folder's id again.
    const std::unordered_map<FileId, const FileNode*> nodes = foldersByIdentity(*root, folderIdentities(missing));
    for (const std::string& folder : missing) {
        const std::optional<FileId> id = folderIdOf(folder);
        if (!id) continue;
        const auto node = nodes.find(*id);
        if (node != nodes.end())
            found.folders_.push_back({folder, NodeRef(root, node->second), node->second->path()});
    }
    // Of two folders that hold the same tree path, the longer is the inner one, so `writtenPath`
    // may stop at its first match. For equal lengths the order of `folders` stays.
    std::stable_sort(found.folders_.begin(), found.folders_.end(), [](const Folder& a, const Folder& b) {
        return a.treePath.size() > b.treePath.size();
    });
    return found;
}

std::optional<std::string> FoldersNamedOtherwise::writtenPath(std::string_view treePath) const {
    for (const Folder& folder : folders_) {
        const std::string& place = folder.treePath;
        // The tree's own form of the path: the folder's path, then "/" or nothing.
        if (!treePath.starts_with(place)) continue;
        std::string_view rest = treePath.substr(place.size());
        // With the place /srv/home/ann, the path /srv/home/anna leaves "a" and is passed over,
        // while /srv/home/ann/Docs leaves "/Docs" and becomes /home/ann/Docs. A place that ends in
        // "/" has already used up the separator.
        if (!rest.empty() && rest.front() != '/' && place.back() != '/') continue;
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        return rest.empty() ? folder.written : PathUtil::join(folder.written, rest);
    }
    return std::nullopt;
}

FoldersNamedOtherwise::TreeLookup FoldersNamedOtherwise::lookupThrough(TreeLookup lookup) const {
    if (folders_.empty()) return lookup;
    // The longest written path first.
    std::vector<Folder> folders = folders_;
    // `folders_` is sorted by tree path, which says nothing about the written paths, so a copy is
    // sorted anew. The returned function owns that copy and does not depend on this object.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const Folder& a, const Folder& b) { return a.written.size() > b.written.size(); });
    return [lookup = std::move(lookup), folders = std::move(folders)](const std::string& path) -> NodeRef {
        if (NodeRef node = lookup ? lookup(path) : nullptr) return node;
        const std::string written = standardizedPath(path);
        for (const auto& [folder, node, treePath] : folders) {
            if (written == folder) return node;
            if (PathUtil::isAtOrUnder(written, folder)) {
                // Equality was handled above, so `written` is longer than `folder` and the cut
                // stays in range: /home/ann/Docs under /home/ann cuts off 10 characters and leaves
                // "Docs", read at /srv/home/ann/Docs.
                const FileNode* inside = node->node(PathUtil::join(treePath, written.substr(folder.size() + 1)));
                // A folder whose content was not read answers nothing, as the lookup does.
                if (inside != nullptr) return NodeRef(node, inside);
                // The innermost written folder decides; an outer one is not tried after it.
                return nullptr;
            }
        }
        return nullptr;
    };
}

bool liesInAny(const FileNode& node, const std::vector<const FileNode*>& folders) {
    if (folders.empty()) return false;
    // The climb starts at the node itself, so a listed folder lies in the list too. Nodes are
    // compared by address, which is why `folders` must come from the same tree.
    for (const FileNode* at = &node; at != nullptr; at = at->parent()) {
        if (std::find(folders.begin(), folders.end(), at) != folders.end()) return true;
    }
    return false;
}

}  // namespace tarnwick

// FolderNodes: where folders the user's setup names (Flatpak's installations,
// the Trash folders) lie in a scanned tree.
//
// A scanned tree's paths are resolved (its root's links followed), while a
// folder built from $HOME or an XDG variable is written as the user set it;
// a home reached through a link names the same folder by another path. Each
// folder is therefore looked up in both of the forms `KnownFolder` gives (as
// a move names it, and with every link resolved). Reads the file system to
// resolve the folders; the tree is only read. Any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "TarnwickCore/Platform/TrashFolders.h"
#include "TarnwickCore/Scan/FileId.h"
#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Scan/ScanTypes.h"

namespace tarnwick {

// The folder nodes of the tree under `root` that are one of `folders` in
// either form, each once, in the order of `folders`; just `root` when the
// root itself lies at or inside one of them (then the whole tree is inside).
// Empty and relative folder texts are skipped. A walk that offers nothing from those
// folders leaves these nodes' subtrees out.
[[nodiscard]] std::vector<const FileNode*> folderNodes(const FileNode& root, const std::vector<std::string>& folders);

// A folder known by what it is rather than by a path: its own name and its
// (device, inode). A bind mount, or a volume mounted twice, shows one folder
// at paths no resolving of links brings together; its identity is the same
// at each. Equal when both fields are.
struct FolderIdentity {
    std::string name;  // the folder's last name (raw bytes)
    FileId id;

    bool operator==(const FolderIdentity&) const = default;
};

// The kernel's mount table of this process, where a bind mount's mounted
// folder is read (`folderIdentities`, `movedItemNodes`).
inline constexpr const char* kMountTablePath = "/proc/self/mountinfo";

// The identities of `folders` (lstat through the platform layer; a path that
// cannot be examined, is empty or relative, or is no folder is skipped), each
// once. A folder that is the top of a bind mount of a folder of another name
// (/srv/volume mounted on /home/ann, as the mount table at `mountInfoPath`
// tells; empty: none read) also gets that name with the same identity, the
// name a tree read on the mounted side meets it by. Reads the file system;
// any thread.
[[nodiscard]] std::vector<FolderIdentity> folderIdentities(const std::vector<std::string>& folders,
                                                           const std::string& mountInfoPath = kMountTablePath);

// The folder nodes of the tree under `root` that are one of `identities`,
// wherever the tree meets them: a folder whose own name is one of theirs is
// examined (one lstat) and kept when its (device, inode) is theirs, and
// nothing below a kept folder is looked at. Just `root` when the root or a
// folder above it is one of them (then the whole tree is inside). In the
// walk's order (pre-order). Reads the file system for the few folders whose
// names match; the tree is only read. Any thread.
[[nodiscard]] std::vector<const FileNode*> identifiedFolderNodes(
    const FileNode& root, const std::vector<FolderIdentity>& identities);

// The folder nodes of the tree under `root`, the root included, that are
// one of `wanted`, by identity: a folder whose own name is one of theirs is
// examined (one lstat) and kept under its identity, the first met of each.
// Only folders on the device of the root are looked for (a scan does not
// enter another volume). Reads the file system; any thread.
[[nodiscard]] std::unordered_map<FileId, const FileNode*> foldersByIdentity(
    const FileNode& root, const std::vector<FolderIdentity>& wanted);

// The nodes of the tree under `root` that are the items a move took away,
// as the move found them (`platform::MovedItem`): each item's folder is
// found by its path as the move acted on it (its folder resolved) and,
// where the tree names that folder otherwise (a home scanned through a bind
// mount), by its identity as `identifiedFolderNodes` finds folders (one
// lstat per tree folder that bears the name of a folder looked for, only
// on the device of the tree's root); the item is then the child of that
// name. With `sameScan` false (the tree was read after the move began), a
// node counts only when it is the item as that scan read it: of the same
// kind, with the modification time the move found (whole seconds, as the
// scan keeps them) and, for a non-folder, the same size; anything written
// at the path after the move stays. One node per item found, in the order
// of `items`. With `mayExamine` false nothing is read from the disk: only
// the paths are followed, and `unresolved`, when given, receives the indexes
// of the items that only an examination could still find. A folder that is
// the top of a bind mount is also met by the mounted folder's name, as the
// mount table (`kMountTablePath`) tells. Any thread.
struct MovedNode {
    const FileNode* node = nullptr;
    std::size_t item = 0;  // its index in `items`
};
[[nodiscard]] std::vector<MovedNode> movedItemNodes(const FileNode& root,
                                                    const std::vector<platform::MovedItem>& items, bool sameScan,
                                                    bool mayExamine = true,
                                                    std::vector<std::size_t>* unresolved = nullptr);

// Whether the node is the item the move found, by what a scan keeps of it:
// its kind, its modification time in whole seconds and, for a non-folder,
// its size. Pure.
[[nodiscard]] bool isMovedItemAsScanned(const FileNode& node, const platform::MovedItem& item);

// The nodes of the tree under `root` that emptying the Trash took away: in
// each of the Trash folders `trashFolders` that the tree holds (found as
// `identifiedFolderNodes` finds them), the entries of its files/ and info/
// folders and its directorysizes file that are no longer on the disk
// (lstat); with the whole tree inside a Trash, the root's entries that are
// gone. What emptying left (it stopped, or failed on an item) stays. Reads
// the disk; any thread.
[[nodiscard]] std::vector<const FileNode*> emptiedTrashNodes(const FileNode& root,
                                                             const std::vector<FolderIdentity>& trashFolders);

// The home's folders that a scanned tree holds under another path: the user
// scanned /srv, and /home is a bind mount of /srv/home, so the tree names
// /home/ann/... as /srv/home/ann/.... A rename never crosses from one mount
// to another, even on the same disk: an item of the home moves to the home's
// Trash only by the home's own path. These folders give each tree path
// inside them that path, and each path as written its tree node.
class FoldersNamedOtherwise {
  public:
    using TreeLookup = std::function<NodeRef(const std::string& path)>;
    // One folder as written (absolute, standardized) and the tree's node of it.
    struct Folder {
        std::string written;
        NodeRef node;
        std::string treePath;  // `node`'s path, made once (a node makes it anew on every call)
    };

    FoldersNamedOtherwise() = default;

    // Those of `folders` (absolute texts in the form the tree would name
    // them; empty and relative ones skipped) that `lookup` does not find as
    // written, found in the tree under `root` by their identity
    // (`foldersByIdentity`: only on the device of the root). Reads the file
    // system only when a folder is not found as written; the tree is only
    // read. Any thread.
    [[nodiscard]] static FoldersNamedOtherwise find(const NodeRef& root, const std::vector<std::string>& folders,
                                                    const TreeLookup& lookup);

    [[nodiscard]] bool isEmpty() const { return folders_.empty(); }
    // The innermost tree folder first.
    [[nodiscard]] const std::vector<Folder>& folders() const { return folders_; }

    // `treePath`, a path in the tree's form at or inside one of the folders,
    // by the folder's written path (the innermost folder that holds it
    // decides); absent when it lies in none. Pure.
    [[nodiscard]] std::optional<std::string> writtenPath(std::string_view treePath) const;

    // `lookup`, and where it answers nothing, a path at or inside one of the
    // folders as written read at the same place inside its node (a folder
    // whose content was not read answers nothing, as `lookup` does).
    [[nodiscard]] TreeLookup lookupThrough(TreeLookup lookup) const;

  private:
    std::vector<Folder> folders_;
};

// Whether `node` lies at or below one of `folders` (nodes of its tree).
[[nodiscard]] bool liesInAny(const FileNode& node, const std::vector<const FileNode*>& folders);

}  // namespace tarnwick

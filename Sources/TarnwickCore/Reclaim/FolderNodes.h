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

#include <string>
#include <vector>

#include "TarnwickCore/Scan/FileId.h"
#include "TarnwickCore/Scan/FileNode.h"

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

// The identities of `folders` (lstat through the platform layer; a path that
// cannot be examined, is empty or relative, or is no folder is skipped), each
// once. Reads the file system; any thread.
[[nodiscard]] std::vector<FolderIdentity> folderIdentities(const std::vector<std::string>& folders);

// The folder nodes of the tree under `root` that are one of `identities`,
// wherever the tree meets them: a folder whose own name is one of theirs is
// examined (one lstat) and kept when its (device, inode) is theirs, and
// nothing below a kept folder is looked at. Just `root` when the root or a
// folder above it is one of them (then the whole tree is inside). In the
// walk's order (pre-order). Reads the file system for the few folders whose
// names match; the tree is only read. Any thread.
[[nodiscard]] std::vector<const FileNode*> identifiedFolderNodes(
    const FileNode& root, const std::vector<FolderIdentity>& identities);

// Whether `node` lies at or below one of `folders` (nodes of its tree).
[[nodiscard]] bool liesInAny(const FileNode& node, const std::vector<const FileNode*>& folders);

}  // namespace tarnwick

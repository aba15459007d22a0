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

#include "TarnwickCore/Scan/FileNode.h"

namespace tarnwick {

// The folder nodes of the tree under `root` that are one of `folders` in
// either form, each once, in the order of `folders`; just `root` when the
// root itself lies at or inside one of them (then the whole tree is inside).
// Empty and relative folder texts are skipped. A walk that offers nothing from those
// folders leaves these nodes' subtrees out.
[[nodiscard]] std::vector<const FileNode*> folderNodes(const FileNode& root, const std::vector<std::string>& folders);

// Whether `node` lies at or below one of `folders` (nodes of its tree).
[[nodiscard]] bool liesInAny(const FileNode& node, const std::vector<const FileNode*>& folders);

}  // namespace tarnwick

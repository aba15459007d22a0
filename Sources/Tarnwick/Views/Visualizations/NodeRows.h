// NodeRows: what the visualizations' row models (the table's, the bars' and
// the folder columns') share about rows that show nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "TarnwickCore/Scan/FileNode.h"

namespace tarnwick {

// The title of a folder's entry for the files whose names all lie in it
// (`SizedChild::namedFiles`): "N files with all their names here", and for
// one file "1 file with all its names here".
inline std::string namedFilesTitle(std::int64_t fileCount) {
    if (fileCount == 1) return "1 file with all its names here";
    return std::to_string(fileCount) + " files with all their names here";
}

// The symbol every list draws in the named-files entry's icon place (its
// files are held by several names): the table and the folder columns both.
inline constexpr std::string_view kNamedFilesSymbol = "link";

// The first of `rows` that shows `node` (by identity), or -1 (also for a
// null node). `nodeOf` reads a row's node as a `const FileNode*`.
template <typename Rows, typename NodeOf>
int rowOfNode(const Rows& rows, const FileNode* node, NodeOf nodeOf) {
    if (node == nullptr) return -1;
    int row = 0;
    for (const auto& item : rows) {
        if (nodeOf(item) == node) return row;
        ++row;
    }
    return -1;
}

// The same for rows that hold their node as a `NodeRef` named `node` and
// mark a folder's named-files entry, which shows no node of its own (its
// `node` is the folder), with `namedFiles`.
template <typename Rows>
int rowOfNode(const Rows& rows, const FileNode* node) {
    return rowOfNode(rows, node,
                     [](const auto& item) { return item.namedFiles ? nullptr : item.node.get(); });
}

// The row of `rows` that is the named-files entry of `folder`, or -1.
template <typename Rows>
int rowOfNamedFiles(const Rows& rows, const FileNode* folder) {
    if (folder == nullptr) return -1;
    int row = 0;
    for (const auto& item : rows) {
        if (item.namedFiles && item.node.get() == folder) return row;
        ++row;
    }
    return -1;
}

}  // namespace tarnwick

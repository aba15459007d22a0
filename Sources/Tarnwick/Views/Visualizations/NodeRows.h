// NodeRows: what the visualizations' row models (the table's, the bars' and
// the folder columns') share about rows that show nodes.
#pragma once

#include <cstddef>

#include "TarnwickCore/Scan/FileNode.h"

namespace tarnwick {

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

// The same for rows that hold their node as a `NodeRef` named `node`.
template <typename Rows>
int rowOfNode(const Rows& rows, const FileNode* node) {
    return rowOfNode(rows, node, [](const auto& item) { return item.node.get(); });
}

}  // namespace tarnwick

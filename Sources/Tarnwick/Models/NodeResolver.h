// NodeResolver: many paths of one tree resolved to nodes in one pass per
// folder. The cleanup queue and quick search use it to find the nodes of a
// batch of paths without walking a large folder once per path.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Scan/ScanTypes.h"

namespace tarnwick {

// Resolves many paths of one tree to nodes with the answers of
// `FileNode::node`, building an index of each folder's names once, so that a
// batch of paths in a large folder costs one pass over that folder. Holds the
// tree while it lives. One thread at a time (the tree is read-only).
class NodeResolver {
  public:
    explicit NodeResolver(NodeRef root);
    // The node at `path` (raw bytes), sharing ownership of the tree; null when
    // there is none.
    NodeRef node(const std::string& path);

  private:
    const FileNode* folder(std::string_view path);
    NodeRef root_;
    std::string rootPath_;
    std::unordered_map<std::string, const FileNode*, StringSetHash, std::equal_to<>> folders_;
    std::unordered_map<const FileNode*, std::unordered_map<std::string_view, const FileNode*>>
        names_;
};

}  // namespace tarnwick

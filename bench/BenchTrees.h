// BenchTrees: the generated trees the benchmarks lay out and draw: a tree of
// about a million nodes shaped like a home folder, and one folder with many
// file children. Both are finished as a scan finishes them (totals, child
// order) and are the same on every run (fixed seeds).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "TarnwickCore/Scan/FileNode.h"

namespace tarnwick::bench {

struct GeneratedTree {
    std::shared_ptr<FileTree> tree;
    NodeRef root;
    std::size_t nodeCount = 0;
    std::vector<std::string> names;  // every node's name, for the matcher
};

// Folders of 10 to 30 entries, three of them folders, log-uniform file
// sizes, until about `targetNodes` nodes exist.
GeneratedTree generateTree(std::size_t targetNodes);
// One folder "/wide" with `childCount` files.
GeneratedTree wideFolder(std::size_t childCount);

}  // namespace tarnwick::bench

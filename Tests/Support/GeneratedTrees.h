// GeneratedTrees: large trees built in memory for the layout and view tests,
// the same on every run (fixed seed), finished as a scan finishes them
// (folder totals, children by size).
#pragma once

#include <cstddef>
#include <cstdint>

#include "TarnwickCore/Scan/FileNode.h"

namespace tarnwick::testing {

// A tree shaped like a home folder: folders of 10 to 30 entries, three of
// them folders, log-uniform file sizes of 1 byte to 4 GB, filled breadth
// first until `target` nodes exist.
NodeRef generatedTree(std::size_t target);

// One folder "/wide" of `count` files of `size` bytes each, the first of
// `first` bytes when that is above 0.
NodeRef wideFolder(std::size_t count, std::int64_t size, std::int64_t first = 0);

}  // namespace tarnwick::testing

// CoveringPaths: which paths of a list lie inside another path of the same
// list, for the requests (a cleanup queue, one Trash request) that act on a
// folder and on items inside it at once.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace tarnwick {

// For each of `paths`, the index of the path of the list that covers it: the
// path itself, unless an equal path comes earlier in the sorted order (the
// first of equal paths covers the others) or a path of the list lies above
// it (the outermost one covers it). Paths are compared as bytes, a folder by
// its path followed by "/"; an empty path covers nothing but an equal one. A
// list of thousands of paths costs one hash lookup per ancestor. Pure; any
// thread.
[[nodiscard]] std::vector<std::size_t> coveringPathIndexes(std::span<const std::string> paths);

}  // namespace tarnwick

// EmptiedNames: the files with several names whose other names emptying the
// Trash deleted, as a tree that was scanned before can learn them.
//
// A tree keeps each file's number of names as the scan met it. A name moved
// to the Trash keeps the file on the disk; emptying then deletes that name,
// and a name in a Trash folder the tree holds, or one outside the tree, goes
// with it. Only the disk tells which files have fewer names now.
#pragma once

#include <vector>

#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Scan/RemovedNodes.h"

namespace tarnwick {

// The files of the tree under `root` that may have lost names to an
// emptying, each with its number of names read again from the disk (lstat of
// one of its names left in the tree), for `RemovedNodes::countNames`: the
// files with a name the set `removed` holds or that lies at or inside one of
// `deleted` (what emptying took from the tree), and those with a name outside
// the tree. Every such file whose name left can be read is answered, so that
// the set also learns how many names a file keeps when some of them lie
// outside the tree or in the Trash. Reads the disk; the tree and the set are only read; any
// thread (a worker: it walks the tree).
[[nodiscard]] std::vector<RemovedNodes::NameCount> namesCountedAgain(const NodeRef& root,
                                                                     const RemovedNodes& removed,
                                                                     const std::vector<const FileNode*>& deleted);

}  // namespace tarnwick

// The oracle of the removed set's arithmetic: a tree read through what
// moved since its scan must show, node by node, what a fresh scan of the
// disk shows.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Scan/RemovedNodes.h"

namespace tarnwick::testing {

// Every figure of every node of `fresh` (read through `freshLeftOut`) equals
// the same path's figure in `tree` read through `removed`, and every node of
// `tree` that is left exists in `fresh`.
void expectSameFigures(const NodeRef& tree, const RemovedNodes& removed, const NodeRef& fresh,
                       const RemovedNodes& freshLeftOut, const std::string& label);

// `got` reads, for every node of `tree` (the removed ones included), what
// `want` reads: whether it counts as removed, its remaining size in the
// three size modes, both counts and `namedFilesHeldAgain`; and both sets
// counted the same names (`RemovedNodes::operator==`). For a copy of a set
// against the set.
void expectSameReadings(const NodeRef& tree, const RemovedNodes& got, const RemovedNodes& want,
                        const std::string& label);

// Moves each of `items` (relative to the folder `base`) into the folder
// `bin`, as the Trash does, and inserts its node (as `lookup` finds it in
// the scanned tree) into `removed`; an item the tree does not hold moves
// all the same. Fails the test where a rename fails.
void moveAway(const std::string& base, const std::vector<std::string>& items,
              const std::function<NodeRef(const std::string&)>& lookup, const std::string& bin,
              RemovedNodes& removed);
// Deletes what `bin` holds for good, as emptying the Trash does, and tells
// `removed` (the set of the tree under `root`) what the disk says now of the
// files that may have lost names (`namesCountedAgain`).
void emptyAway(const std::string& bin, const NodeRef& root, RemovedNodes& removed);

}  // namespace tarnwick::testing

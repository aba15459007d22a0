// The oracle of the removed set's arithmetic: a tree read through what
// moved since its scan must show, node by node, what a fresh scan of the
// disk shows.
#pragma once

#include <string>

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

}  // namespace tarnwick::testing

// The set of nodes removed since the scan.
//
// Provides `RemovedNodes`: the nodes that were moved to the Trash (or queued
// away) since a scan. A scanned tree is never cut; instead everything that
// sizes, lays out or lists nodes treats a node as gone when the node itself or
// any of its ancestors is in this set.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <unordered_map>

#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Scan/ScanTypes.h"

namespace tarnwick {

// A value holding the explicitly removed nodes, by identity (node address).
// Each entry keeps its node's tree alive through a `NodeRef`, so the set can
// never point into a freed tree. Descendants of an inserted node are never
// added; `contains` answers for them through the parent chain.
//
// Threads: a plain value without a lock. The application keeps it on its main
// thread and hands copies to layouts and views; a copy may be read on any
// thread while nobody writes that copy.
class RemovedNodes {
  public:
    // The stored set: node address -> the shared reference that keeps it alive.
    using NodeSet = std::unordered_map<const FileNode*, NodeRef>;

    // An empty set.
    RemovedNodes() = default;
    // A set holding the given nodes (duplicates collapse; null entries are
    // ignored).
    RemovedNodes(std::initializer_list<NodeRef> nodes) { formUnion(nodes); }
    template <typename Range>
    explicit RemovedNodes(const Range& nodes) {
        formUnion(nodes);
    }

    // The shared, always-empty value for callers with nothing removed.
    static const RemovedNodes& none();

    // The explicitly inserted nodes.
    const NodeSet& explicitNodes() const { return nodes_; }
    bool isEmpty() const { return nodes_.empty(); }
    // The number of explicitly inserted nodes (descendants not counted).
    std::size_t count() const { return nodes_.size(); }

    // Adds a node; a node already present (or a null reference) changes
    // nothing.
    void insert(const NodeRef& node);
    // Adds every node of a range of `NodeRef`s.
    template <typename Range>
    void formUnion(const Range& nodes) {
        for (const NodeRef& node : nodes) insert(node);
    }
    // Empties the set and gives its storage (and its hold on trees) back.
    void removeAll() { NodeSet().swap(nodes_); }

    // Whether the node or any of its ancestors is in the set. Costs nothing
    // for an empty set and one hash lookup per ancestor level otherwise.
    bool contains(const FileNode& node) const;
    // Whether this very node is in the set.
    bool containsExactly(const FileNode& node) const;
    // The closest strict ancestor of the node that does not count as removed;
    // the node itself when it has no parent; the tree's root when every
    // ancestor counts as removed (the root itself is in the set). The answer
    // shares ownership with `node`; null for a null node.
    NodeRef nearestSurvivingAncestor(const NodeRef& node) const;
    // Whether the recorded removals affect the node's subtree: the node or an
    // ancestor is in the set, or some node of the set lies below it.
    bool intersectsSubtree(const FileNode& node) const;

    // Equal when both sets hold the same nodes (by identity).
    bool operator==(const RemovedNodes& other) const;

  private:
    bool containsNode(const FileNode* node) const { return nodes_.count(node) != 0; }

    NodeSet nodes_;
};

}  // namespace tarnwick

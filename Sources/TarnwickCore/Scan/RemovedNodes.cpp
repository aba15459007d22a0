#include "TarnwickCore/Scan/RemovedNodes.h"

namespace tarnwick {

const RemovedNodes& RemovedNodes::none() {
    // Never destroyed: job threads may still read it while the program exits.
    static const RemovedNodes& empty = *new RemovedNodes();
    return empty;
}

void RemovedNodes::insert(const NodeRef& node) {
    if (node) nodes_.try_emplace(node.get(), node);
}

bool RemovedNodes::contains(const FileNode& node) const {
    if (nodes_.empty()) return false;
    for (const FileNode* current = &node; current != nullptr; current = current->parent()) {
        if (containsNode(current)) return true;
    }
    return false;
}

bool RemovedNodes::containsExactly(const FileNode& node) const {
    return !nodes_.empty() && containsNode(&node);
}

NodeRef RemovedNodes::nearestSurvivingAncestor(const NodeRef& node) const {
    if (!node) return nullptr;
    const FileNode* candidate = node->parent();
    if (candidate == nullptr) return node;
    if (nodes_.empty()) return NodeRef(node, candidate);
    // Walking up once is enough: the first ancestor that is in the set makes
    // it and everything below it removed, so the answer is its parent or a
    // node further up, and the search goes on from there.
    const FileNode* survivor = candidate;
    for (const FileNode* current = candidate; current != nullptr; current = current->parent()) {
        if (containsNode(current)) survivor = current->parent();
    }
    if (survivor == nullptr) return NodeRef(node, node->root());
    return NodeRef(node, survivor);
}

bool RemovedNodes::intersectsSubtree(const FileNode& node) const {
    if (nodes_.empty()) return false;
    if (contains(node)) return true;
    for (const auto& entry : nodes_) {
        for (const FileNode* current = entry.first->parent(); current != nullptr;
             current = current->parent()) {
            if (current == &node) return true;
        }
    }
    return false;
}

bool RemovedNodes::operator==(const RemovedNodes& other) const {
    if (nodes_.size() != other.nodes_.size()) return false;
    for (const auto& entry : nodes_) {
        if (!other.containsNode(entry.first)) return false;
    }
    return true;
}

}  // namespace tarnwick

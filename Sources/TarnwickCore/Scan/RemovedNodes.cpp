#include "TarnwickCore/Scan/RemovedNodes.h"

#include <algorithm>

namespace tarnwick {

const RemovedNodes& RemovedNodes::none() {
    // Never destroyed: job threads may still read it while the program exits.
    static const RemovedNodes& empty = *new RemovedNodes();
    return empty;
}

void RemovedNodes::insert(const NodeRef& node) {
    if (!node || !nodes_.insert(node.get()).second) return;
    ++changeCount_;
    snapshot_.reset();
    // Nodes of one tree share one owner; a set rarely spans more than a tree
    // or two, so a linear look is enough.
    const auto sameTree = [&](const NodeRef& owner) {
        return !owner.owner_before(node) && !node.owner_before(owner);
    };
    if (std::none_of(owners_.begin(), owners_.end(), sameTree)) owners_.push_back(node);
}

void RemovedNodes::removeAll() {
    NodeSet().swap(nodes_);
    std::vector<NodeRef>().swap(owners_);
    ++changeCount_;
    snapshot_.reset();
}

RemovedNodes::Snapshot RemovedNodes::snapshot() const {
    if (snapshot_) return snapshot_;
    if (nodes_.empty() && changeCount_ == 0) {
        static const Snapshot empty = std::make_shared<const RemovedNodes>();
        return empty;
    }
    auto copy = std::make_shared<RemovedNodes>();
    copy->nodes_ = nodes_;
    copy->owners_ = owners_;
    copy->changeCount_ = changeCount_;
    snapshot_ = std::move(copy);
    return snapshot_;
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
    for (const FileNode* entry : nodes_) {
        for (const FileNode* current = entry->parent(); current != nullptr;
             current = current->parent()) {
            if (current == &node) return true;
        }
    }
    return false;
}

bool RemovedNodes::operator==(const RemovedNodes& other) const {
    if (nodes_.size() != other.nodes_.size()) return false;
    for (const FileNode* entry : nodes_) {
        if (!other.containsNode(entry)) return false;
    }
    return true;
}

}  // namespace tarnwick

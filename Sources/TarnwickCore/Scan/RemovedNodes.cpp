#include "TarnwickCore/Scan/RemovedNodes.h"

#include <algorithm>

namespace tarnwick {

const RemovedNodes& RemovedNodes::none() {
    // Never destroyed: job threads may still read it while the program exits.
    static const RemovedNodes& empty = *new RemovedNodes();
    return empty;
}

void RemovedNodes::insert(const NodeRef& node) {
    if (!node) return;
    // A node inside a removed folder is already gone from the totals above.
    const bool covered = contains(*node);
    if (!nodes_.insert(node.get()).second) return;
    if (!covered) {
        // What the node still counted for (removals inside it are already
        // taken from the folders above) now leaves every folder above it.
        Sizes gone{};
        for (const SizeMode mode : kAllSizeModes)
            gone[static_cast<std::size_t>(mode)] =
                node->countedSize(mode) - removedBelow(*node, mode);
        SizesTable* table = node->parent() != nullptr ? &removedBelow_.write() : nullptr;
        for (const FileNode* folder = node->parent(); folder != nullptr;
             folder = folder->parent()) {
            Sizes& sizes = (*table)[folder];
            for (std::size_t i = 0; i < sizes.size(); ++i)
                sizes[i] = saturatingAdd(sizes[i], gone[i]);
        }
    }
    ++changeCount_;
    snapshot_.reset();
    // Nodes of one tree share one owner; a set rarely spans more than a tree
    // or two, so a linear look is enough.
    const auto sameTree = [&](const NodeRef& owner) {
        return !owner.owner_before(node) && !node.owner_before(owner);
    };
    if (std::none_of(owners_.begin(), owners_.end(), sameTree)) owners_.push_back(node);
}

void RemovedNodes::erase(const std::vector<const FileNode*>& nodes) {
    std::unordered_set<const FileNode*> leaving;
    for (const FileNode* node : nodes) {
        if (node != nullptr && containsNode(node)) leaving.insert(node);
    }
    if (leaving.empty()) return;
    // The set is built again from the nodes that stay, through `insert`, so
    // that the table is what inserting them gives, whatever `insert` counts.
    std::vector<NodeRef> staying;
    staying.reserve(nodes_.size() - leaving.size());
    for (const FileNode* node : nodes_) {
        if (leaving.contains(node)) continue;
        const FileNode* root = node->root();
        for (const NodeRef& owner : owners_) {
            if (owner->root() == root) {
                staying.emplace_back(owner, node);
                break;
            }
        }
    }
    const std::uint64_t count = changeCount_;
    removeAll();
    for (const NodeRef& node : staying) insert(node);
    changeCount_ = count + 1;
    snapshot_.reset();
}

void RemovedNodes::removeAll() {
    NodeSet().swap(nodes_);
    removedBelow_.reset();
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
    // The node set is copied; the sizes table is shared, and copied by the
    // set itself only if it changes again.
    copy->removedBelow_ = removedBelow_.share();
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

std::int64_t RemovedNodes::removedBelow(const FileNode& node, SizeMode mode) const {
    const SizesTable* table = removedBelow_.read();
    if (table == nullptr || table->empty()) return 0;
    const auto found = table->find(&node);
    return found == table->end() ? 0 : found->second[static_cast<std::size_t>(mode)];
}

std::int64_t RemovedNodes::remainingSize(const FileNode& node, SizeMode mode) const {
    if (nodes_.empty()) return node.countedSize(mode);
    if (contains(node)) return 0;
    return std::max<std::int64_t>(node.countedSize(mode) - removedBelow(node, mode), 0);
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

// --- SharedSizes -----------------------------------------------------------------------

RemovedNodes::SharedSizes::SharedSizes(const SharedSizes& other)
    : table_(other.shared_ || other.table_ == nullptr
                 ? other.table_
                 : std::make_shared<SizesTable>(*other.table_)),
      shared_(other.shared_) {}

RemovedNodes::SharedSizes& RemovedNodes::SharedSizes::operator=(const SharedSizes& other) {
    if (this != &other) *this = SharedSizes(other);
    return *this;
}

RemovedNodes::SharedSizes::SharedSizes(SharedSizes&& other) noexcept
    : table_(std::move(other.table_)), shared_(other.shared_) {
    other.table_.reset();
    other.shared_ = false;
}

RemovedNodes::SharedSizes& RemovedNodes::SharedSizes::operator=(SharedSizes&& other) noexcept {
    if (this != &other) {
        table_ = std::move(other.table_);
        shared_ = other.shared_;
        other.table_.reset();
        other.shared_ = false;
    }
    return *this;
}

RemovedNodes::SizesTable& RemovedNodes::SharedSizes::write() {
    if (table_ == nullptr) {
        table_ = std::make_shared<SizesTable>();
        shared_ = false;
    } else if (shared_) {
        table_ = std::make_shared<SizesTable>(*table_);
        shared_ = false;
    }
    // Unshared, so no other holder reads it; every table is made as a
    // non-const object and only read through const.
    return const_cast<SizesTable&>(*table_);
}

RemovedNodes::SharedSizes RemovedNodes::SharedSizes::share() const {
    // A table already shared is only read, so that a snapshot, which other
    // threads read, is never written here.
    if (table_ != nullptr && !shared_) shared_ = true;
    SharedSizes copy;
    copy.table_ = table_;
    copy.shared_ = shared_;
    return copy;
}

void RemovedNodes::SharedSizes::reset() {
    table_.reset();
    shared_ = false;
}

// --- RemovedNodes (continued) -------------------------------------------------------------

bool RemovedNodes::operator==(const RemovedNodes& other) const {
    if (nodes_.size() != other.nodes_.size()) return false;
    for (const FileNode* entry : nodes_) {
        if (!other.containsNode(entry)) return false;
    }
    return true;
}

}  // namespace tarnwick

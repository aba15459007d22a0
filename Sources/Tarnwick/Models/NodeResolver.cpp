#include "Tarnwick/Models/NodeResolver.h"

#include <utility>

namespace tarnwick {

NodeResolver::NodeResolver(NodeRef root) : root_(std::move(root)) {
    if (root_) rootPath_ = root_->path();
}

namespace {

using NameIndexes = std::unordered_map<const FileNode*, std::unordered_map<std::string_view, const FileNode*>>;

// The first child of `parent` named `name`, through a name index built once
// per folder.
const FileNode* childNamed(NameIndexes& indexes, const FileNode* parent, std::string_view name) {
    auto& names = indexes[parent];
    if (names.empty()) {
        // The first child of a name wins, as in the tree's own walk.
        names.reserve(parent->childCount());
        for (const FileNode* child : parent->children()) names.emplace(child->name(), child);
    }
    auto found = names.find(name);
    return found == names.end() ? nullptr : found->second;
}

}  // namespace

NodeRef NodeResolver::node(const std::string& path) {
    if (!root_) return nullptr;
    // Unusual forms (empty pieces, a trailing "/", a root named with a
    // trailing "/") take the tree's own walk, which defines the answers.
    const bool plain = path.size() > 1 && path.front() == '/' && path.back() != '/' &&
                       path.find("//") == std::string::npos && path != rootPath_ &&
                       (rootPath_.size() <= 1 || rootPath_.back() != '/');
    if (!plain) return NodeRef(root_, root_->node(path));
    const std::size_t slash = path.rfind('/');
    const FileNode* parent = folder(slash == 0 ? std::string_view("/") : std::string_view(path).substr(0, slash));
    if (parent == nullptr) return nullptr;
    const FileNode* found = childNamed(names_, parent, std::string_view(path).substr(slash + 1));
    return found == nullptr ? nullptr : NodeRef(root_, found);
}

const FileNode* NodeResolver::folder(std::string_view path) {
    auto found = folders_.find(path);
    if (found != folders_.end()) return found->second;
    // A folder below the root is found one level at a time through the
    // children's name indexes: the tree's own walk compares names one by one
    // and would pass over a root of 25,000 folders once per folder.
    const bool below = rootPath_ == "/" ? path.size() > 1 && path.front() == '/'
                                        : path.size() > rootPath_.size() && path.starts_with(rootPath_) &&
                                              path[rootPath_.size()] == '/';
    const FileNode* result = nullptr;
    if (path == rootPath_) {
        result = root_.get();
    } else if (below) {
        const std::size_t slash = path.rfind('/');
        const FileNode* parent = folder(slash == 0 ? std::string_view("/") : path.substr(0, slash));
        result = parent != nullptr ? childNamed(names_, parent, path.substr(slash + 1)) : nullptr;
    } else {
        result = root_->node(path);
    }
    folders_.emplace(std::string(path), result);
    return result;
}

}  // namespace tarnwick

#include "Tarnwick/Models/CleanupQueue.h"

#include <algorithm>

#include "TarnwickCore/Support/ByteFormatter.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick {

namespace {

std::string itemCount(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " item" : " items");
}

// Whether `path` equals one of `paths` or lies below one of them: one hash
// lookup for the path and one per "/" in it.
bool isAtOrBelowAny(std::string_view path, const std::unordered_set<std::string_view>& paths) {
    if (paths.empty()) return false;
    if (paths.count(path) != 0) return true;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '/' && paths.count(path.substr(0, i)) != 0) return true;
    }
    return false;
}

}  // namespace

bool sameNodes(const NodeList& a, const NodeList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const NodeRef& x, const NodeRef& y) { return x.get() == y.get(); });
}

// ---------------------------------------------------------------------------
// NodeResolver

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

// ---------------------------------------------------------------------------
// Construction and banner

CleanupQueue::CleanupQueue(std::function<NodeRef()> scanRoot, QObject* parent)
    : QObject(parent), scanRoot_(std::move(scanRoot)) {}

namespace {

const std::string_view kRescanHint = " Rescan to refresh.";

}  // namespace

void CleanupQueue::setBanner(OptionalText text) {
    if (text == banner_) return;
    banner_ = std::move(text);
    rescanRoot_.reset();
    if (banner_ && std::string_view(*banner_).ends_with(kRescanHint)) {
        if (const NodeRef root = scanRoot_ ? scanRoot_() : nullptr) rescanRoot_ = root->path();
    }
    emit bannerChanged();
}

void CleanupQueue::scanCompleted(const std::string& rootPath) {
    if (rescanRoot_ && *rescanRoot_ == rootPath) setBanner(std::nullopt);
}

// ---------------------------------------------------------------------------
// Queue fields

bool CleanupQueue::assignQueue(NodeList value) {
    const bool changed = !sameNodes(value, queue_);
    queue_ = std::move(value);
    deduplicatedQueuePathsCache_.reset();
    queueSizeSummaryCache_.reset();
    queuedIdentifiers_.clear();
    for (const NodeRef& node : queue_) queuedIdentifiers_.insert(node.get());
    return changed;
}

bool CleanupQueue::assignPendingURLs(TextSet value) {
    const bool changed = value != pendingURLs_;
    pendingURLs_ = std::move(value);
    deduplicatedQueuePathsCache_.reset();
    queueSizeSummaryCache_.reset();
    return changed;
}

void CleanupQueue::setQueue(NodeList value) {
    if (assignQueue(std::move(value))) emit queueChanged();
}

void CleanupQueue::setPendingURLs(TextSet value) {
    if (assignPendingURLs(std::move(value))) emit pendingURLsChanged();
}

void CleanupQueue::setQueueAndPendingURLs(NodeList queue, TextSet pending) {
    // Both fields change before either signal goes out, so that a listener
    // of the first reads the final state and the de-duplicated paths are
    // built once, not once per signal.
    const bool queueMoved = assignQueue(std::move(queue));
    const bool pendingMoved = assignPendingURLs(std::move(pending));
    if (queueMoved) emit queueChanged();
    if (pendingMoved) emit pendingURLsChanged();
}

void CleanupQueue::insertRemoved(const NodeList& nodes) {
    // The set's own counter moves only when a node is really added.
    const std::uint64_t before = removedNodes_.changeCount();
    removedNodes_.formUnion(nodes);
    if (removedNodes_.changeCount() != before) emit removedNodesChanged();
}

void CleanupQueue::resetRemoved() {
    removedNodes_.removeAll();
    emit removedNodesChanged();
}

// ---------------------------------------------------------------------------
// Adding and removing

void CleanupQueue::enqueue(const NodeRef& node) {
    if (!node || isQueued(*node)) return;
    NodeList updated = queue_;
    updated.push_back(node);
    setQueue(std::move(updated));
}

void CleanupQueue::enqueueURLs(const std::vector<FileURL>& urls, const TrashGuards& guards) {
    for (std::size_t i = 0; i < urls.size() && i < guards.size(); ++i) {
        if (guards[i]) guards_.insert_or_assign(urls[i].path, *guards[i]);
    }
    const NodeRef root = scanRoot_ ? scanRoot_() : nullptr;
    if (!root) {
        TextSet pending = pendingURLs_;
        for (const FileURL& url : urls) pending.insert(url.path);
        setPendingURLs(std::move(pending));
    } else {
        if (urls.empty()) return;
        // One index per folder, so that thousands of paths in one large folder
        // cost one pass over it instead of one per path.
        NodeResolver resolver(root);
        NodeList updated = queue_;
        std::unordered_set<const FileNode*> queued = queuedIdentifiers_;
        TextSet pending = pendingURLs_;
        for (const FileURL& url : urls) {
            NodeRef node = resolver.node(url.path);
            if (!node) {
                pending.insert(url.path);
            } else if (queued.insert(node.get()).second) {
                updated.push_back(std::move(node));
            }
        }
        setQueueAndPendingURLs(std::move(updated), std::move(pending));
    }
    setBanner(itemCount(urls.size()) + " queued for reclaim.");
}

TrashGuards CleanupQueue::guards(const std::vector<FileURL>& urls) const {
    TrashGuards found;
    if (guards_.empty()) return found;
    found.reserve(urls.size());
    for (const FileURL& url : urls) {
        const auto guard = guards_.find(url.path);
        found.push_back(guard == guards_.end() ? std::nullopt : std::optional(guard->second));
    }
    return found;
}

void CleanupQueue::dequeue(const NodeRef& node) {
    if (!node) return;
    if (!guards_.empty()) guards_.erase(node->path());
    NodeList updated;
    for (const NodeRef& queued : queue_) {
        if (queued.get() != node.get()) updated.push_back(queued);
    }
    setQueue(std::move(updated));
}

void CleanupQueue::dequeuePath(const std::string& path) {
    guards_.erase(path);
    NodeList updated;
    for (const NodeRef& queued : queue_) {
        if (queued->path() != path) updated.push_back(queued);
    }
    TextSet pending = pendingURLs_;
    pending.erase(path);
    setQueueAndPendingURLs(std::move(updated), std::move(pending));
}

void CleanupQueue::clearQueue() {
    guards_.clear();
    setQueueAndPendingURLs({}, {});
}

// ---------------------------------------------------------------------------
// Paths, URLs and sizes

std::vector<std::string> CleanupQueue::droppingNestedPaths(std::vector<std::string> paths) {
    std::stable_sort(paths.begin(), paths.end());
    // The accepted paths are looked up by view into `paths`, which is neither
    // resized nor reordered below, so a batch of thousands of paths costs one
    // hash lookup per ancestor and no allocation.
    std::unordered_set<std::string_view> accepted;
    accepted.reserve(paths.size());
    std::vector<std::size_t> keptIndexes;
    for (std::size_t index = 0; index < paths.size(); ++index) {
        const std::string_view path = paths[index];
        if (accepted.count(path) != 0) continue;
        bool nested = false;
        for (std::size_t i = 0; i < path.size() && !nested; ++i) {
            nested = path[i] == '/' && accepted.count(path.substr(0, i)) != 0;
        }
        if (nested) continue;
        accepted.insert(path);
        keptIndexes.push_back(index);
    }
    std::vector<std::string> kept;
    kept.reserve(keptIndexes.size());
    for (std::size_t index : keptIndexes) kept.push_back(std::move(paths[index]));
    return kept;
}

const std::vector<std::string>& CleanupQueue::deduplicatedQueuePaths() {
    if (deduplicatedQueuePathsCache_) return *deduplicatedQueuePathsCache_;
    std::vector<std::string> paths;
    paths.reserve(queue_.size() + pendingURLs_.size());
    for (const NodeRef& node : queue_) paths.push_back(node->path());
    paths.insert(paths.end(), pendingURLs_.begin(), pendingURLs_.end());
    deduplicatedQueuePathsCache_ = droppingNestedPaths(std::move(paths));
    return *deduplicatedQueuePathsCache_;
}

std::vector<FileURL> CleanupQueue::queuedURLs() {
    // Only folders need their paths built here: every other path (a file, a
    // waiting path) is flagged as no folder.
    std::unordered_set<std::string> folders;
    for (const NodeRef& node : queue_) {
        if (node->isDirectory()) folders.insert(node->path());
    }
    const std::vector<std::string>& paths = deduplicatedQueuePaths();
    std::vector<FileURL> urls;
    urls.reserve(paths.size());
    for (const std::string& path : paths) {
        const bool isDirectory = folders.count(path) != 0;
        urls.push_back(FileURL{path, isDirectory});
    }
    return urls;
}

std::string CleanupQueue::queueSizeSummary() {
    // Building every queued node's path takes tens of milliseconds for a
    // hundred thousand nodes, and both the cleanup bar and its review list
    // ask on every change.
    if (queueSizeSummaryCache_ && queueSizeSummaryCache_->first == removedNodes_.changeCount()) {
        return queueSizeSummaryCache_->second;
    }
    std::string text = computeQueueSizeSummary();
    queueSizeSummaryCache_.emplace(removedNodes_.changeCount(), text);
    return text;
}

std::string CleanupQueue::computeQueueSizeSummary() {
    const std::vector<std::string>& paths = deduplicatedQueuePaths();
    const TextSet kept(paths.begin(), paths.end());
    std::int64_t logical = 0;
    std::int64_t reclaimable = 0;
    bool sharesClones = false;
    for (const NodeRef& node : queue_) {
        if (kept.count(node->path()) == 0 || removedNodes_.contains(*node)) continue;
        logical = saturatingAdd(logical, node->size());
        reclaimable = saturatingAdd(reclaimable, node->reclaimableSize());
        sharesClones = sharesClones || node->includesSharedCloneBlocks();
    }
    std::string text = ByteFormatter::string(reclaimable, "0 bytes");
    if (!pendingURLs_.empty()) text = "at least " + text;
    if (sharesClones && reclaimable < logical) {
        return text + " would be freed (" + ByteFormatter::string(logical, "0 bytes") +
               " apparent; some blocks are shared with clones)";
    }
    return text;
}

// ---------------------------------------------------------------------------
// Banners

std::optional<std::string> CleanupQueue::trashBatchBanner(const TrashResult& result,
                                                         const std::optional<std::string>& movedName) {
    const std::size_t moved = result.succeeded.size();
    const std::size_t failed = result.failed.size();
    if (moved == 0 && failed == 0) return std::nullopt;
    std::string first;
    if (failed > 0) {
        first = utf8OneLine(PathUtil::lastComponent(result.failed.front().first.path)) + ": " +
                result.failed.front().second;
    }
    const std::string what = movedName && moved == 1 ? *movedName : itemCount(moved);
    if (moved > 0 && failed == 0) return what + " moved to Trash." + std::string(kRescanHint);
    if (moved > 0) {
        return what + " moved to Trash, " + std::to_string(failed) +
               " failed \u2014 first: " + first + "." + std::string(kRescanHint);
    }
    if (failed == 1) return "Could not trash " + first;
    return "Could not trash " + std::to_string(failed) + " items \u2014 first: " + first;
}

// ---------------------------------------------------------------------------
// After a move to the Trash

void CleanupQueue::recordTrashed(const std::vector<std::string>& paths, const NodeList& nodes) {
    if (paths.empty() && nodes.empty()) return;

    NodeList removed;
    for (const NodeRef& node : nodes) {
        if (node) removed.push_back(node);
    }
    if (NodeRef root = scanRoot_ ? scanRoot_() : nullptr) {
        NodeResolver resolver(root);
        for (const std::string& path : paths) {
            if (NodeRef node = resolver.node(path)) removed.push_back(std::move(node));
        }
    }
    insertRemoved(removed);

    // Views into `paths` and `nodePaths`, which stay unchanged below.
    std::vector<std::string> nodePaths;
    for (const NodeRef& node : nodes) {
        if (node) nodePaths.push_back(node->path());
    }
    std::unordered_set<std::string_view> trashed;
    trashed.reserve(paths.size() + nodePaths.size());
    trashed.insert(paths.begin(), paths.end());
    trashed.insert(nodePaths.begin(), nodePaths.end());

    NodeList keptQueue;
    for (const NodeRef& node : queue_) {
        if (!removedNodes_.contains(*node) && !isAtOrBelowAny(node->path(), trashed)) {
            keptQueue.push_back(node);
        }
    }
    TextSet keptPending;
    for (const std::string& path : pendingURLs_) {
        if (!isAtOrBelowAny(path, trashed)) keptPending.insert(path);
    }
    std::erase_if(guards_, [&trashed](const auto& entry) { return isAtOrBelowAny(entry.first, trashed); });
    setQueueAndPendingURLs(std::move(keptQueue), std::move(keptPending));
}

}  // namespace tarnwick

#include "Tarnwick/Models/CleanupQueue.h"

#include <algorithm>
#include <map>

#include "TarnwickCore/Reclaim/ReclaimableUnion.h"
#include "TarnwickCore/Support/ByteFormatter.h"
#include "TarnwickCore/Support/CoveringPaths.h"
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

namespace {

// Lets a large old field go on the pool: freeing a hundred thousand entries
// takes milliseconds too.
template <typename Field>
void release(std::shared_ptr<const Field>& old, std::size_t size) {
    if (old && size > CleanupQueue::kInlineWorkLimit) {
        runLongWork([old = std::move(old)]() mutable { old.reset(); });
    }
}

// Lets the replaced fields and the request's batch go on the pool.
template <typename Old, typename Batch>
void releaseInstalled(Old old, std::shared_ptr<Batch> batch) {
    runLongWork([old = std::make_shared<Old>(std::move(old)), batch = std::move(batch)]() mutable {
        old.reset();
        batch.reset();
    });
}

}  // namespace

bool CleanupQueue::assignQueue(NodeList value) {
    const bool changed = !sameNodes(value, *queue_);
    ++contentsVersion_;
    std::shared_ptr<const NodeList> old = std::exchange(queue_, std::make_shared<const NodeList>(std::move(value)));
    release(old, old->size());
    deduplicatedQueuePathsCache_.reset();
    queueSizeSummaryCache_.reset();
    queuedIdentifiers_.clear();
    for (const NodeRef& node : *queue_) queuedIdentifiers_.insert(node.get());
    return changed;
}

bool CleanupQueue::assignPendingURLs(TextSet value) {
    const bool changed = value != *pendingURLs_;
    ++contentsVersion_;
    std::shared_ptr<const TextSet> old = std::exchange(pendingURLs_, std::make_shared<const TextSet>(std::move(value)));
    release(old, old->size());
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
    NodeList updated = *queue_;
    updated.push_back(node);
    setQueue(std::move(updated));
}

void CleanupQueue::enqueueURLs(std::vector<FileURL>&& urls, TrashGuards&& guards) {
    if (urls.size() + queue_->size() + pendingURLs_->size() > kInlineWorkLimit) {
        enqueueURLsInBackground(std::move(urls), std::move(guards));
        return;
    }
    enqueueURLs(std::as_const(urls), std::as_const(guards));
}

void CleanupQueue::enqueueURLs(const std::vector<FileURL>& urls, const TrashGuards& guards) {
    // Taking in a batch builds every queued node's path (the de-duplicated
    // paths, the size summary): tens of milliseconds for a large queue.
    if (urls.size() + queue_->size() + pendingURLs_->size() > kInlineWorkLimit) {
        enqueueURLsInBackground(urls, guards);
        return;
    }
    for (std::size_t i = 0; i < urls.size() && i < guards.size(); ++i) {
        if (guards[i]) writableGuards().insert_or_assign(urls[i].path, *guards[i]);
    }
    const NodeRef root = scanRoot_ ? scanRoot_() : nullptr;
    if (!root) {
        TextSet pending = *pendingURLs_;
        for (const FileURL& url : urls) pending.insert(url.path);
        setPendingURLs(std::move(pending));
    } else {
        if (urls.empty()) return;
        // One index per folder, so that thousands of paths in one large folder
        // cost one pass over it instead of one per path.
        NodeResolver resolver(root);
        NodeList updated = *queue_;
        std::unordered_set<const FileNode*> queued = queuedIdentifiers_;
        TextSet pending = *pendingURLs_;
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

void CleanupQueue::enqueueURLsInBackground(std::vector<FileURL> urls, TrashGuards guards,
                                           std::function<void()> done) {
    auto batch = std::make_shared<IntakeBatch>();
    batch->urls = std::move(urls);
    batch->guards = std::move(guards);
    intakes_.push_back({std::move(batch), std::move(done)});
    if (intakes_.size() == 1) startIntake();
}

CleanupQueue::GuardMap& CleanupQueue::writableGuards() {
    // The count can only fall behind the GUI thread's back (a worker letting
    // go), so a stale answer copies needlessly, never too little.
    if (guards_.use_count() > 1) guards_ = std::make_shared<GuardMap>(*guards_);
    return *guards_;
}

CleanupQueue::PreparedContents CleanupQueue::preparedContents(NodeList queue,
                                                              std::unordered_set<const FileNode*> queuedIdentifiers,
                                                              TextSet pending, GuardMap guards,
                                                              const RemovedNodes& removed, const Contents& before) {
    PreparedContents prepared;
    // Compared here with the fields the work started from, which are still
    // the shown ones when the result is installed.
    prepared.queueMoved = !sameNodes(queue, *before.queue);
    prepared.pendingMoved = pending != *before.pending;
    auto paths = std::make_shared<std::vector<std::string>>(deduplicatedPaths(queue, pending));
    prepared.removedChangeCount = removed.changeCount();
    prepared.sizeSummary = sizeSummary(queue, pending, removed, *paths);
    prepared.paths = std::move(paths);
    prepared.queue = std::make_shared<const NodeList>(std::move(queue));
    prepared.queuedIdentifiers = std::move(queuedIdentifiers);
    prepared.pending = std::make_shared<const TextSet>(std::move(pending));
    prepared.guards = std::make_shared<GuardMap>(std::move(guards));
    return prepared;
}

void CleanupQueue::installContents(PreparedContents& prepared) {
    // Every field is assigned before a signal goes out, and the caches are
    // the worker's, so that the listeners read them without a rebuild. The
    // old fields are swapped into `prepared`, which the caller lets go on
    // the pool.
    ++contentsVersion_;
    std::swap(queue_, prepared.queue);
    std::swap(queuedIdentifiers_, prepared.queuedIdentifiers);
    std::swap(pendingURLs_, prepared.pending);
    std::swap(guards_, prepared.guards);
    std::swap(deduplicatedQueuePathsCache_, prepared.paths);
    queueSizeSummaryCache_.emplace(prepared.removedChangeCount, std::move(prepared.sizeSummary));
}

CleanupQueue::PreparedIntake CleanupQueue::prepareIntake(const NodeRef& root, const Contents& before,
                                                         const RemovedNodes::Snapshot& removed,
                                                         const IntakeBatch& batch) {
    // The same steps as `enqueueURLs`, on copies of the fields.
    PreparedIntake prepared;
    NodeList queue = *before.queue;
    TextSet pending = *before.pending;
    GuardMap guards = *before.guards;
    const std::vector<FileURL>& urls = batch.urls;
    for (std::size_t i = 0; i < urls.size() && i < batch.guards.size(); ++i) {
        if (batch.guards[i]) guards.insert_or_assign(urls[i].path, *batch.guards[i]);
    }
    std::unordered_set<const FileNode*> queuedIdentifiers;
    queuedIdentifiers.reserve(queue.size() + urls.size());
    for (const NodeRef& node : queue) queuedIdentifiers.insert(node.get());
    if (!root) {
        for (const FileURL& url : urls) pending.insert(url.path);
    } else if (urls.empty()) {
        prepared.changesNothing = true;
        return prepared;
    } else {
        NodeResolver resolver(root);
        for (const FileURL& url : urls) {
            NodeRef node = resolver.node(url.path);
            if (!node) {
                pending.insert(url.path);
            } else if (queuedIdentifiers.insert(node.get()).second) {
                queue.push_back(std::move(node));
            }
        }
    }
    prepared.contents = preparedContents(std::move(queue), std::move(queuedIdentifiers), std::move(pending),
                                         std::move(guards), RemovedNodes::orNone(removed), before);
    return prepared;
}

void CleanupQueue::startIntake() {
    if (intakes_.empty()) return;
    // A snapshot of the fields, which costs no copy here; the batch itself
    // is shared, not copied.
    NodeRef root = scanRoot_ ? scanRoot_() : nullptr;
    const FileNode* rootIdentity = root.get();
    const std::uint64_t version = contentsVersion_;
    intakeTask_.start(
        [root = std::move(root), before = contents(), removed = removedNodes_.snapshot(),
         batch = intakes_.front().batch](std::stop_token) {
            return prepareIntake(root, before, removed, *batch);
        },
        [this, version, rootIdentity](PreparedIntake prepared) {
            installIntake(version, rootIdentity, std::move(prepared));
        });
}

void CleanupQueue::installIntake(std::uint64_t version, const FileNode* root, PreparedIntake prepared) {
    const NodeRef shown = scanRoot_ ? scanRoot_() : nullptr;
    if (intakes_.empty()) return;
    if (version != contentsVersion_ || shown.get() != root) {
        // The queue changed while the copy was worked on: work on it again.
        startIntake();
        return;
    }
    IntakeRequest request = std::move(intakes_.front());
    intakes_.pop_front();
    const std::size_t count = request.batch->urls.size();
    if (!prepared.changesNothing) {
        installContents(prepared.contents);
        const bool queueMoved = prepared.contents.queueMoved;
        const bool pendingMoved = prepared.contents.pendingMoved;
        releaseInstalled(std::move(prepared), std::move(request.batch));
        if (queueMoved) emit queueChanged();
        if (pendingMoved) emit pendingURLsChanged();
        setBanner(itemCount(count) + " queued for reclaim.");
    }
    // The next request starts before `done`, which may make another one.
    if (!intakes_.empty()) startIntake();
    if (request.done) request.done();
}

void CleanupQueue::dropIntakes() {
    if (intakes_.empty()) return;
    intakeTask_.stop();
    std::deque<IntakeRequest> dropped = std::move(intakes_);
    intakes_.clear();
    for (IntakeRequest& request : dropped) {
        if (request.done) request.done();
    }
}

TrashGuards CleanupQueue::guards(const std::vector<FileURL>& urls) const { return guardsOf(*guards_, urls); }

TrashGuards CleanupQueue::guardsOf(const GuardMap& guards, const std::vector<FileURL>& urls) {
    TrashGuards found;
    if (guards.empty()) return found;
    found.reserve(urls.size());
    for (const FileURL& url : urls) {
        const auto guard = guards.find(url.path);
        found.push_back(guard == guards.end() ? std::nullopt : std::optional(guard->second));
    }
    return found;
}

void CleanupQueue::dequeue(const NodeRef& node) {
    if (!node) return;
    if (!guards_->empty()) writableGuards().erase(node->path());
    NodeList updated;
    for (const NodeRef& queued : *queue_) {
        if (queued.get() != node.get()) updated.push_back(queued);
    }
    setQueue(std::move(updated));
}

void CleanupQueue::dequeuePath(const std::string& path) {
    writableGuards().erase(path);
    NodeList updated;
    for (const NodeRef& queued : *queue_) {
        if (queued->path() != path) updated.push_back(queued);
    }
    TextSet pending = *pendingURLs_;
    pending.erase(path);
    setQueueAndPendingURLs(std::move(updated), std::move(pending));
}

void CleanupQueue::clearQueue() {
    dropIntakes();
    guards_ = std::make_shared<GuardMap>();
    setQueueAndPendingURLs({}, {});
}

// ---------------------------------------------------------------------------
// Paths, URLs and sizes

std::vector<std::string> CleanupQueue::droppingNestedPaths(std::vector<std::string> paths) {
    const std::vector<std::size_t> covering = coveringPathIndexes(paths);
    std::vector<std::string> kept;
    kept.reserve(paths.size());
    for (std::size_t index = 0; index < paths.size(); ++index) {
        if (covering[index] == index) kept.push_back(std::move(paths[index]));
    }
    std::sort(kept.begin(), kept.end());
    return kept;
}

std::vector<std::string> CleanupQueue::deduplicatedPaths(const NodeList& queue, const TextSet& pending) {
    std::vector<std::string> paths;
    paths.reserve(queue.size() + pending.size());
    for (const NodeRef& node : queue) paths.push_back(node->path());
    paths.insert(paths.end(), pending.begin(), pending.end());
    return droppingNestedPaths(std::move(paths));
}

const std::vector<std::string>& CleanupQueue::deduplicatedQueuePaths() {
    if (!deduplicatedQueuePathsCache_) {
        deduplicatedQueuePathsCache_ =
            std::make_shared<const std::vector<std::string>>(deduplicatedPaths(*queue_, *pendingURLs_));
    }
    return *deduplicatedQueuePathsCache_;
}

std::vector<FileURL> CleanupQueue::queuedURLs() { return urlsOf(*queue_, deduplicatedQueuePaths()); }

std::vector<FileURL> CleanupQueue::urlsOf(const NodeList& queue, const std::vector<std::string>& paths) {
    // Only folders need their paths built here: every other path (a file, a
    // waiting path) is flagged as no folder.
    std::unordered_set<std::string> folders;
    for (const NodeRef& node : queue) {
        if (node->isDirectory()) folders.insert(node->path());
    }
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
    return sizeSummary(*queue_, *pendingURLs_, removedNodes_, deduplicatedQueuePaths());
}

std::string CleanupQueue::sizeSummary(const NodeList& queue, const TextSet& pending, const RemovedNodes& removed,
                                      const std::vector<std::string>& paths) {
    const TextSet kept(paths.begin(), paths.end());
    std::int64_t logical = 0;
    std::int64_t reclaimable = 0;
    bool sharesClones = false;
    // Files whose names the queued items hold only between them, per scan.
    std::map<const FileTree*, std::vector<std::string>> itemsOfTree;
    for (const NodeRef& node : queue) {
        std::string path = node->path();
        if (kept.count(path) == 0 || removed.contains(*node)) continue;
        logical = saturatingAdd(logical, node->size());
        reclaimable = saturatingAdd(reclaimable, node->freedSize());
        sharesClones = sharesClones || node->includesSharedCloneBlocks();
        if (const FileTree* tree = node->tree(); tree != nullptr && !tree->linkGroups().empty())
            itemsOfTree[tree].push_back(std::move(path));
    }
    for (auto& [tree, items] : itemsOfTree)
        reclaimable = saturatingAdd(reclaimable, bytesFreedTogether(std::move(items), tree->linkGroups()));
    std::string text = ByteFormatter::string(reclaimable, "0 bytes");
    if (!pending.empty()) text = "at least " + text;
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

CleanupQueue::PrunedContents CleanupQueue::prunedContents(const NodeRef& root, const NodeList& queue,
                                                          const TextSet& pending, const RemovedNodes& removed,
                                                          const PruneBatch& batch, GuardMap& guards) {
    PrunedContents result;
    for (const NodeRef& node : batch.nodes) {
        if (node) result.added.push_back(node);
    }
    if (root) {
        NodeResolver resolver(root);
        for (const std::string& path : batch.paths) {
            if (NodeRef node = resolver.node(path)) result.added.push_back(std::move(node));
        }
        for (const FileURL& url : batch.urls) {
            if (NodeRef node = resolver.node(url.path)) result.added.push_back(std::move(node));
        }
    }
    // A queued node is removed when it or an ancestor is in the removed set
    // or among the nodes added now.
    std::unordered_set<const FileNode*> added;
    added.reserve(result.added.size());
    for (const NodeRef& node : result.added) added.insert(node.get());
    const auto isRemoved = [&](const FileNode& node) {
        if (removed.contains(node)) return true;
        for (const FileNode* current = &node; current != nullptr && !added.empty(); current = current->parent()) {
            if (added.count(current) != 0) return true;
        }
        return false;
    };

    // Views into `batch` and `nodePaths`, which stay unchanged below.
    std::vector<std::string> nodePaths;
    for (const NodeRef& node : batch.nodes) {
        if (node) nodePaths.push_back(node->path());
    }
    std::unordered_set<std::string_view> trashed;
    trashed.reserve(batch.paths.size() + batch.urls.size() + nodePaths.size());
    trashed.insert(batch.paths.begin(), batch.paths.end());
    for (const FileURL& url : batch.urls) trashed.insert(url.path);
    trashed.insert(nodePaths.begin(), nodePaths.end());

    for (const NodeRef& node : queue) {
        if (!isRemoved(*node) && !isAtOrBelowAny(node->path(), trashed)) result.queue.push_back(node);
    }
    for (const std::string& path : pending) {
        if (!isAtOrBelowAny(path, trashed)) result.pending.insert(result.pending.end(), path);
    }
    std::erase_if(guards, [&trashed](const auto& entry) { return isAtOrBelowAny(entry.first, trashed); });
    return result;
}

void CleanupQueue::recordTrashed(std::vector<std::string> paths, NodeList nodes, std::function<void()> done) {
    auto batch = std::make_shared<PruneBatch>();
    batch->paths = std::move(paths);
    batch->nodes = std::move(nodes);
    prune(std::move(batch), std::move(done), true);
}

void CleanupQueue::recordMoved(std::vector<FileURL> moved, NodeList nodes, std::function<void()> done) {
    auto batch = std::make_shared<PruneBatch>();
    batch->urls = std::move(moved);
    batch->nodes = std::move(nodes);
    prune(std::move(batch), std::move(done), true);
}

void CleanupQueue::prune(std::shared_ptr<PruneBatch> batch, std::function<void()> done, bool mayRunInCall) {
    const std::size_t trashed = batch->paths.size() + batch->urls.size() + batch->nodes.size();
    if (mayRunInCall && trashed == 0) {
        if (done) done();
        return;
    }
    // Pruning builds every queued node's path and resolves every trashed
    // path: tens of milliseconds for a large queue or batch.
    if (!mayRunInCall || !prunes_.empty() || trashed + queue_->size() + pendingURLs_->size() > kInlineWorkLimit) {
        prunes_.push_back({std::move(batch), std::move(done)});
        if (prunes_.size() == 1) startPrune();
        return;
    }
    const NodeRef root = scanRoot_ ? scanRoot_() : nullptr;
    PrunedContents contents = prunedContents(root, *queue_, *pendingURLs_, removedNodes_, *batch, writableGuards());
    insertRemoved(contents.added);
    setQueueAndPendingURLs(std::move(contents.queue), std::move(contents.pending));
    if (done) done();
}

void CleanupQueue::recordTrashedInBackground(std::vector<std::string> paths, NodeList nodes,
                                             std::function<void()> done) {
    auto batch = std::make_shared<PruneBatch>();
    batch->paths = std::move(paths);
    batch->nodes = std::move(nodes);
    prune(std::move(batch), std::move(done), false);
}

CleanupQueue::PreparedPrune CleanupQueue::preparePrune(const NodeRef& root, const Contents& before,
                                                       const RemovedNodes& removed, const PruneBatch& batch) {
    PreparedPrune prepared;
    GuardMap guards = *before.guards;
    PrunedContents pruned = prunedContents(root, *before.queue, *before.pending, removed, batch, guards);
    prepared.removed = removed;
    prepared.removed.formUnion(pruned.added);
    // The snapshot every layout and listing asks for first: a copy of the
    // set, made here rather than on the GUI thread.
    prepared.removed.snapshot();
    std::unordered_set<const FileNode*> queuedIdentifiers;
    queuedIdentifiers.reserve(pruned.queue.size());
    for (const NodeRef& node : pruned.queue) queuedIdentifiers.insert(node.get());
    prepared.contents = preparedContents(std::move(pruned.queue), std::move(queuedIdentifiers),
                                         std::move(pruned.pending), std::move(guards), prepared.removed, before);
    return prepared;
}

void CleanupQueue::startPrune() {
    if (prunes_.empty()) return;
    NodeRef root = scanRoot_ ? scanRoot_() : nullptr;
    const FileNode* rootIdentity = root.get();
    const std::uint64_t version = contentsVersion_;
    const std::uint64_t removedCount = removedNodes_.changeCount();
    pruneTask_.start(
        [root = std::move(root), before = contents(), removed = removedNodes_.snapshot(),
         batch = prunes_.front().batch](std::stop_token) {
            return preparePrune(root, before, RemovedNodes::orNone(removed), *batch);
        },
        [this, version, rootIdentity, removedCount](PreparedPrune prepared) {
            installPrune(version, rootIdentity, removedCount, std::move(prepared));
        });
}

void CleanupQueue::installPrune(std::uint64_t version, const FileNode* root, std::uint64_t removedCount,
                                PreparedPrune prepared) {
    const NodeRef shown = scanRoot_ ? scanRoot_() : nullptr;
    if (prunes_.empty()) return;
    if (version != contentsVersion_ || shown.get() != root || removedCount != removedNodes_.changeCount()) {
        // Something was queued, removed or scanned while the copy was worked
        // on: prune again from the fields as they are now.
        startPrune();
        return;
    }
    PruneRequest request = std::move(prunes_.front());
    prunes_.pop_front();
    const bool removedMoved = prepared.removed.changeCount() != removedNodes_.changeCount();
    std::swap(removedNodes_, prepared.removed);
    installContents(prepared.contents);
    const bool queueMoved = prepared.contents.queueMoved;
    const bool pendingMoved = prepared.contents.pendingMoved;
    releaseInstalled(std::move(prepared), std::move(request.batch));
    if (removedMoved) emit removedNodesChanged();
    if (queueMoved) emit queueChanged();
    if (pendingMoved) emit pendingURLsChanged();
    // The next request starts before `done`, which may make another one.
    if (!prunes_.empty()) startPrune();
    if (request.done) request.done();
}

// ---------------------------------------------------------------------------
// The Trash request of the whole queue

void CleanupQueue::makeTrashRequest(TrashRequestReady ready) {
    // The URLs are the de-duplicated paths, built from every queued node's
    // path: tens of milliseconds for a large queue.
    if (trashRequests_.empty() && queue_->size() + pendingURLs_->size() <= kInlineWorkLimit) {
        std::vector<FileURL> urls = queuedURLs();
        TrashGuards guards = this->guards(urls);
        ready(std::move(urls), std::move(guards));
        return;
    }
    trashRequests_.push_back({contents(), std::move(ready)});
    if (trashRequests_.size() == 1) startTrashRequest();
}

void CleanupQueue::startTrashRequest() {
    if (trashRequests_.empty()) return;
    struct Built {
        std::vector<FileURL> urls;
        TrashGuards guards;
    };
    // The snapshot goes with the worker, which lets it go.
    trashRequestTask_.start(
        [before = std::move(trashRequests_.front().contents)](std::stop_token) {
            Built built;
            built.urls = urlsOf(*before.queue,
                                before.paths ? *before.paths : deduplicatedPaths(*before.queue, *before.pending));
            built.guards = guardsOf(*before.guards, built.urls);
            return built;
        },
        [this](Built built) {
            if (trashRequests_.empty()) return;
            TrashRequestReady ready = std::move(trashRequests_.front().ready);
            trashRequests_.pop_front();
            // The next request starts before `ready`, which may make another one.
            if (!trashRequests_.empty()) startTrashRequest();
            ready(std::move(built.urls), std::move(built.guards));
        });
}

}  // namespace tarnwick

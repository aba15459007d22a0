// CleanupQueue: what follows a move to the Trash. The trashed nodes join the
// removed set, and what lies at or below a trashed path leaves the queue,
// the waiting paths and the guards. A pruning that is small beside the queue
// is made in the call; a larger one on `longWorkPool()` over a snapshot of
// the fields, installed in one step.
#include "Tarnwick/Models/CleanupQueue.h"

#include "Tarnwick/Models/CleanupBanners.h"

#include <string_view>
#include <unordered_set>
#include <utility>

namespace tarnwick {

namespace {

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

CleanupQueue::PrunedContents CleanupQueue::prunedContents(const NodeRef& root, const NodeList& queue,
                                                          const TextSet& pending, const RemovedNodes& removed,
                                                          const PruneBatch& batch, QueueContents::GuardMap& guards) {
    PrunedContents result;
    // A trashed node enters the removed set only while its tree is shown: a
    // pruning made again after a new scan would otherwise mark a node of the
    // old tree, and keep that whole tree alive, in the new scan's set.
    for (const NodeRef& node : batch.nodes) {
        if (node && root && node->root() == root.get()) result.added.push_back(node);
    }
    if (root) {
        NodeResolver resolver(root);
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
    trashed.reserve(batch.urls.size() + nodePaths.size());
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

void CleanupQueue::recordMoved(std::vector<FileURL> moved, NodeList nodes, std::function<void()> done) {
    if (moved.empty() && nodes.empty()) {
        if (done) done();
        return;
    }
    auto batch = std::make_shared<PruneBatch>();
    batch->urls = std::move(moved);
    batch->nodes = std::move(nodes);
    // Pruning builds every queued node's path and resolves every trashed
    // path: tens of milliseconds for a large queue or batch. A small one
    // made while a large one is under way waits behind it, so that both
    // land in order.
    const std::size_t trashed = batch->urls.size() + batch->nodes.size();
    if (prunes_.busy() || trashed + contents_.size() > kInlineWorkLimit) {
        prunes_.push({std::move(batch), std::move(done)});
        return;
    }
    PrunedContents pruned = prunedContents(shownRoot(), contents_.queue(), contents_.pending(), contents_.removed(),
                                           *batch, contents_.writableGuards());
    insertRemoved(pruned.added);
    setQueueAndPendingURLs(std::move(pruned.queue), std::move(pruned.pending));
    if (done) done();
}

QueueContents::Prepared CleanupQueue::preparePrune(const NodeRef& root, const Snapshot& before,
                                                   const RemovedNodes& removed, const PruneBatch& batch) {
    QueueContents::GuardMap guards = *before.guards;
    PrunedContents pruned = prunedContents(root, *before.queue, *before.pending, removed, batch, guards);
    RemovedNodes updated = removed;
    updated.formUnion(pruned.added);
    // The snapshot every layout and listing asks for first: a copy of the
    // set, made here rather than on the GUI thread.
    updated.snapshot();
    std::unordered_set<const FileNode*> queuedIdentifiers;
    queuedIdentifiers.reserve(pruned.queue.size());
    for (const NodeRef& node : pruned.queue) queuedIdentifiers.insert(node.get());
    Prepared prepared = QueueContents::prepare(std::move(pruned.queue), std::move(queuedIdentifiers),
                                               std::move(pruned.pending), std::move(guards), updated, before);
    prepared.removed = std::move(updated);
    return prepared;
}

CleanupQueue::PrunePipeline::Steps CleanupQueue::pruneSteps() {
    PrunePipeline::Steps steps;
    steps.prepare = [this](PruneRequest& request) {
        return [root = shownRoot(), before = contents_.snapshot(), removed = contents_.removedSnapshot(),
                batch = request.batch] { return preparePrune(root, before, RemovedNodes::orNone(removed), *batch); };
    };
    steps.install = [this](PruneRequest& request, Prepared prepared) {
        installPrepared(std::move(prepared), std::move(request.batch));
    };
    steps.fail = [this](PruneRequest& request, const std::string& reason) {
        const std::size_t count = request.batch->urls.size() + request.batch->nodes.size();
        runLongWork([batch = std::move(request.batch)]() mutable { batch.reset(); });
        setBanner(CleanupBanners::failedStepBanner(QueueStep::pruning, count, reason));
        emit pruningFailed();
    };
    steps.finish = [](PruneRequest& request) {
        if (request.done) request.done();
    };
    return steps;
}

}  // namespace tarnwick

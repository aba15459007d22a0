// CleanupQueue: taking in URLs. A batch that is small beside the queue is
// taken in in the call; a larger one is prepared on `longWorkPool()` over a
// snapshot of the fields and installed in one step. Both run the same steps
// (`takenIn`).
#include "Tarnwick/Models/CleanupQueue.h"

#include "Tarnwick/Models/CleanupBanners.h"

#include <utility>

namespace tarnwick {

namespace {

// Whether `path`, which has no node in the resolver's tree, lies below a
// node that counts as removed: the nearest node above it decides.
bool liesBelowRemoved(NodeResolver& resolver, const RemovedNodes& removed,
                      const std::string& path) {
    for (std::size_t end = path.rfind('/'); end != std::string::npos && end > 0;
         end = path.rfind('/', end - 1)) {
        if (const NodeRef above = resolver.node(path.substr(0, end)))
            return removed.contains(*above);
    }
    return false;
}

}  // namespace

std::optional<CleanupQueue::TakenIn> CleanupQueue::takenIn(
    const NodeRef& root, const RemovedNodes& removed, const NodeList& queue, const TextSet& pending,
    const std::vector<FileURL>& urls, const TrashGuards& batchGuards,
    QueueContents::GuardMap& guards) {
    for (std::size_t i = 0; i < urls.size() && i < batchGuards.size(); ++i) {
        if (batchGuards[i]) guards.insert_or_assign(urls[i].path, *batchGuards[i]);
    }
    if (root && urls.empty()) return std::nullopt;
    TakenIn taken{queue, {}, pending};
    if (!root) {
        for (const FileURL& url : urls) taken.pending.insert(url.path);
        return taken;
    }
    taken.queuedIdentifiers.reserve(queue.size() + urls.size());
    for (const NodeRef& node : queue) taken.queuedIdentifiers.insert(node.get());
    // One index per folder, so that thousands of paths in one large folder
    // cost one pass over it instead of one per path.
    NodeResolver resolver(root);
    const bool anyRemoved = removed.count() > 0;
    for (const FileURL& url : urls) {
        NodeRef node = resolver.node(url.path);
        if (!node) {
            // A path below a moved folder is gone with it: queued, it would
            // only be asked to move again.
            if (!anyRemoved || !liesBelowRemoved(resolver, removed, url.path))
                taken.pending.insert(url.path);
        } else if (anyRemoved && removed.contains(*node)) {
            // Moved already (it or a folder above it).
        } else if (taken.queuedIdentifiers.insert(node.get()).second) {
            taken.queue.push_back(std::move(node));
        }
    }
    return taken;
}

void CleanupQueue::enqueueURLs(std::vector<FileURL>&& urls, TrashGuards&& guards) {
    if (urls.size() + contents_.size() > kInlineWorkLimit) {
        enqueueURLsInBackground(std::move(urls), std::move(guards));
        return;
    }
    enqueueURLs(std::as_const(urls), std::as_const(guards));
}

void CleanupQueue::enqueueURLs(const std::vector<FileURL>& urls, const TrashGuards& guards) {
    // Taking in a batch builds every queued node's path (the de-duplicated
    // paths, the size summary): tens of milliseconds for a large queue.
    if (urls.size() + contents_.size() > kInlineWorkLimit) {
        enqueueURLsInBackground(urls, guards);
        return;
    }
    std::optional<TakenIn> taken =
        takenIn(shownRoot(), contents_.removed(), contents_.queue(), contents_.pending(), urls,
                guards, contents_.writableGuards());
    if (!taken) return;
    setQueueAndPendingURLs(std::move(taken->queue), std::move(taken->pending));
    setBanner(CleanupBanners::queuedBanner(urls.size()));
}

void CleanupQueue::enqueueURLsInBackground(std::vector<FileURL> urls, TrashGuards guards,
                                           std::function<void()> done) {
    auto batch = std::make_shared<IntakeBatch>();
    batch->urls = std::move(urls);
    batch->guards = std::move(guards);
    intakes_.push({std::move(batch), std::move(done)});
}

std::function<std::optional<QueueContents::Prepared>()> CleanupQueue::prepareIntake(
    const IntakeRequest& request) {
    // A snapshot of the fields, which costs no copy here; the batch itself
    // is shared, not copied.
    return [root = shownRoot(), before = contents_.snapshot(),
            removed = contents_.removedSnapshot(),
            batch = request.batch]() -> std::optional<Prepared> {
        QueueContents::GuardMap guards = *before.guards;
        const RemovedNodes& removedSet = RemovedNodes::orNone(removed);
        std::optional<TakenIn> taken = takenIn(root, removedSet, *before.queue, *before.pending,
                                               batch->urls, batch->guards, guards);
        if (!taken) return std::nullopt;
        return QueueContents::prepare(std::move(taken->queue), std::move(taken->queuedIdentifiers),
                                      std::move(taken->pending), std::move(guards), removedSet,
                                      before);
    };
}

CleanupQueue::IntakePipeline::Steps CleanupQueue::intakeSteps() {
    IntakePipeline::Steps steps;
    steps.prepare = [this](IntakeRequest& request) { return prepareIntake(request); };
    steps.install = [this](IntakeRequest& request, std::optional<Prepared> prepared) {
        if (!prepared) return;
        const std::size_t count = request.batch->urls.size();
        installPrepared(std::move(*prepared), std::move(request.batch));
        setBanner(CleanupBanners::queuedBanner(count));
    };
    steps.fail = [this](IntakeRequest& request, const std::string& reason) {
        setBanner(CleanupBanners::failedStepBanner(QueueStep::intake, request.batch->urls.size(),
                                                   reason));
        runLongWork([batch = std::move(request.batch)]() mutable { batch.reset(); });
    };
    steps.finish = [](IntakeRequest& request) {
        if (request.done) request.done();
    };
    return steps;
}

}  // namespace tarnwick

// CleanupQueue: taking in URLs. A batch that is small beside the queue is
// taken in in the call; a larger one is prepared on `longWorkPool()` over a
// snapshot of the fields and installed in one step.
#include "Tarnwick/Models/CleanupQueue.h"

#include "Tarnwick/Models/CleanupBanners.h"

#include <utility>

namespace tarnwick {

namespace {

// Appends the nodes found for the URLs' paths in the tree of `root` to
// `queue` unless `queued` holds them already, and adds the other paths to
// `pending`; without a tree every path waits.
void takeIn(const NodeRef& root, const std::vector<FileURL>& urls, NodeList& queue,
            std::unordered_set<const FileNode*>& queued, TextSet& pending) {
    if (!root) {
        for (const FileURL& url : urls) pending.insert(url.path);
        return;
    }
    // One index per folder, so that thousands of paths in one large folder
    // cost one pass over it instead of one per path.
    NodeResolver resolver(root);
    for (const FileURL& url : urls) {
        NodeRef node = resolver.node(url.path);
        if (!node) {
            pending.insert(url.path);
        } else if (queued.insert(node.get()).second) {
            queue.push_back(std::move(node));
        }
    }
}

}  // namespace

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
    for (std::size_t i = 0; i < urls.size() && i < guards.size(); ++i) {
        if (guards[i]) contents_.writableGuards().insert_or_assign(urls[i].path, *guards[i]);
    }
    const NodeRef root = shownRoot();
    if (!root) {
        TextSet pending = contents_.pending();
        for (const FileURL& url : urls) pending.insert(url.path);
        setPendingURLs(std::move(pending));
    } else {
        if (urls.empty()) return;
        NodeList updated = contents_.queue();
        std::unordered_set<const FileNode*> queued = contents_.queuedIdentifiers();
        TextSet pending = contents_.pending();
        takeIn(root, urls, updated, queued, pending);
        setQueueAndPendingURLs(std::move(updated), std::move(pending));
    }
    setBanner(CleanupBanners::queuedBanner(urls.size()));
}

void CleanupQueue::enqueueURLsInBackground(std::vector<FileURL> urls, TrashGuards guards,
                                           std::function<void()> done) {
    auto batch = std::make_shared<IntakeBatch>();
    batch->urls = std::move(urls);
    batch->guards = std::move(guards);
    intakes_.push_back({std::move(batch), std::move(done)});
    if (intakes_.size() == 1) startIntake();
}

std::optional<QueueContents::Prepared> CleanupQueue::prepareIntake(const NodeRef& root, const Snapshot& before,
                                                                  const RemovedNodes::Snapshot& removed,
                                                                  const IntakeBatch& batch) {
    // The same steps as `enqueueURLs`, on copies of the fields.
    const std::vector<FileURL>& urls = batch.urls;
    if (root && urls.empty()) return std::nullopt;
    NodeList queue = *before.queue;
    TextSet pending = *before.pending;
    QueueContents::GuardMap guards = *before.guards;
    for (std::size_t i = 0; i < urls.size() && i < batch.guards.size(); ++i) {
        if (batch.guards[i]) guards.insert_or_assign(urls[i].path, *batch.guards[i]);
    }
    std::unordered_set<const FileNode*> queuedIdentifiers;
    queuedIdentifiers.reserve(queue.size() + urls.size());
    for (const NodeRef& node : queue) queuedIdentifiers.insert(node.get());
    takeIn(root, urls, queue, queuedIdentifiers, pending);
    return QueueContents::prepare(std::move(queue), std::move(queuedIdentifiers), std::move(pending),
                                  std::move(guards), RemovedNodes::orNone(removed), before);
}

void CleanupQueue::startIntake() {
    if (intakes_.empty()) return;
    // A snapshot of the fields, which costs no copy here; the batch itself
    // is shared, not copied.
    NodeRef root = shownRoot();
    const FileNode* rootIdentity = root.get();
    const std::uint64_t version = contents_.version();
    intakeTask_.start(
        [root = std::move(root), before = contents_.snapshot(), removed = contents_.removed().snapshot(),
         batch = intakes_.front().batch](std::stop_token) { return prepareIntake(root, before, removed, *batch); },
        [this, version, rootIdentity](std::optional<Prepared> prepared) {
            installIntake(version, rootIdentity, std::move(prepared));
        });
}

void CleanupQueue::installIntake(std::uint64_t version, const FileNode* root, std::optional<Prepared> prepared) {
    if (intakes_.empty()) return;
    // Stale when the queue or the waiting paths were assigned, or another
    // tree was shown, while the snapshot was worked on: prepare it again.
    if (version != contents_.version() || shownRoot().get() != root) {
        startIntake();
        return;
    }
    IntakeRequest request = std::move(intakes_.front());
    intakes_.pop_front();
    if (prepared) {
        const std::size_t count = request.batch->urls.size();
        installPrepared(std::move(*prepared), std::move(request.batch));
        setBanner(CleanupBanners::queuedBanner(count));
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

}  // namespace tarnwick

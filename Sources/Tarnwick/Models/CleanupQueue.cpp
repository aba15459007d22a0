#include "Tarnwick/Models/CleanupQueue.h"

#include "Tarnwick/Models/CleanupBanners.h"
#include "Tarnwick/Support/LinkIndexBuilds.h"

namespace tarnwick {

// ---------------------------------------------------------------------------
// Construction and banner

CleanupQueue::CleanupQueue(std::function<NodeRef()> scanRoot, LinkIndexBuilds& linkIndexBuilds, QObject* parent)
    : QObject(parent), scanRoot_(std::move(scanRoot)), linkIndexBuilds_(linkIndexBuilds) {
    // A summary made while a link index was being built left its files out.
    connect(&linkIndexBuilds_, &LinkIndexBuilds::built, this, [this] {
        if (contents_.forgetSummaryWithoutLinks()) emit sizeSummaryChanged();
    });
}

CleanupQueue::CleanupQueue(std::function<NodeRef()> scanRoot, QObject* parent)
    : CleanupQueue(std::move(scanRoot), *new LinkIndexBuilds, parent) {
    linkIndexBuilds_.setParent(this);
}

void CleanupQueue::setBanner(OptionalText text) {
    if (text == banner_) return;
    banner_ = std::move(text);
    rescanRoot_.reset();
    if (banner_ && CleanupBanners::asksForRescan(*banner_)) {
        if (const NodeRef root = shownRoot()) rescanRoot_ = root->path();
    }
    emit bannerChanged();
}

void CleanupQueue::scanCompleted(const std::string& rootPath) {
    if (rescanRoot_ && *rescanRoot_ == rootPath) setBanner(std::nullopt);
}

// ---------------------------------------------------------------------------
// Assigning the fields

void CleanupQueue::setQueue(NodeList value) {
    if (contents_.assignQueue(std::move(value))) emit queueChanged();
}

void CleanupQueue::setPendingURLs(TextSet value) {
    if (contents_.assignPending(std::move(value))) emit pendingURLsChanged();
}

void CleanupQueue::setQueueAndPendingURLs(NodeList queue, TextSet pending) {
    // Both fields change before either signal goes out, so that a listener
    // of the first reads the final state and the de-duplicated paths are
    // built once, not once per signal.
    const bool queueMoved = contents_.assignQueue(std::move(queue));
    const bool pendingMoved = contents_.assignPending(std::move(pending));
    if (queueMoved) emit queueChanged();
    if (pendingMoved) emit pendingURLsChanged();
}

void CleanupQueue::insertRemoved(const NodeList& nodes) {
    if (contents_.insertRemoved(nodes)) emit removedNodesChanged();
}

void CleanupQueue::countNames(std::vector<RemovedNodes::NameCount> counts, std::function<void()> done) {
    // The counts of the tree shown when the change is made: asked again when
    // it is made again.
    auto shownCounts = [this, counts = std::make_shared<const std::vector<RemovedNodes::NameCount>>(
                                  std::move(counts))] {
        const NodeRef root = shownRoot();
        std::vector<RemovedNodes::NameCount> shown;
        for (const RemovedNodes::NameCount& count : *counts) {
            if (root && count.name && count.name->root() == root.get()) shown.push_back(count);
        }
        return shown;
    };
    if (contents_.changesRemovedInline()) {
        if (contents_.countNames(shownCounts())) emit removedNodesChanged();
        if (done) done();
        return;
    }
    changeRemovedOnPool(
        [shownCounts = std::move(shownCounts)]() -> RemovedChange {
            std::vector<RemovedNodes::NameCount> shown = shownCounts();
            if (shown.empty()) return nullptr;
            return [shown = std::move(shown)](const NodeRef&, const RemovedNodes& current) {
                // A full copy of the set, whatever it counted before.
                RemovedChangeMade made;
                made.set = std::make_shared<RemovedNodes>(current);
                if (!made.set->countNames(shown)) made.set.reset();
                return made;
            };
        },
        std::move(done));
}

void CleanupQueue::resetRemoved() {
    contents_.resetRemoved();
    movedRecords_.clear();
    emit removedNodesChanged();
}

void CleanupQueue::installPrepared(Prepared prepared, std::shared_ptr<const void> batch) {
    const QueueContents::Changes changes = contents_.install(prepared);
    if (changes.removed) emit removedNodesChanged();
    if (changes.queue) emit queueChanged();
    if (changes.pending) emit pendingURLsChanged();
    // The replaced fields and the batch go on the pool: freeing a hundred
    // thousand entries takes milliseconds. Only after the signals, by which
    // the readers let their hold on the replaced set's snapshot go, so that
    // the pool's is the last.
    runLongWork([old = std::make_shared<Prepared>(std::move(prepared)), batch = std::move(batch)]() mutable {
        old.reset();
        batch.reset();
    });
}

// ---------------------------------------------------------------------------
// Adding and removing one at a time

void CleanupQueue::setTrashFolders(NodeList folders) {
    if (sameNodes(folders, trashFolders_)) return;
    trashFolders_ = std::move(folders);
    trashFolderIds_.clear();
    for (const NodeRef& folder : trashFolders_) trashFolderIds_.insert(folder.get());
    emit trashFoldersChanged();
}

bool CleanupQueue::isInTrashFolder(const FileNode& node) const {
    if (trashFolderIds_.empty()) return false;
    for (const FileNode* current = &node; current != nullptr; current = current->parent()) {
        if (trashFolderIds_.count(current) != 0) return true;
    }
    return false;
}

void CleanupQueue::enqueue(const NodeRef& node) {
    // The URL road (`takenIn`) skips what moved in the same way.
    if (!node || isQueued(*node) || isInTrash(*node)) return;
    NodeList updated = contents_.queue();
    updated.push_back(node);
    setQueue(std::move(updated));
}

void CleanupQueue::dequeue(const NodeRef& node) {
    if (!node) return;
    if (contents_.hasGuards()) contents_.writableGuards().erase(node->path());
    NodeList updated;
    for (const NodeRef& queued : contents_.queue()) {
        if (queued.get() != node.get()) updated.push_back(queued);
    }
    setQueue(std::move(updated));
}

void CleanupQueue::dequeuePath(const std::string& path) {
    contents_.writableGuards().erase(path);
    NodeList updated;
    for (const NodeRef& queued : contents_.queue()) {
        if (queued->path() != path) updated.push_back(queued);
    }
    TextSet pending = contents_.pending();
    pending.erase(path);
    setQueueAndPendingURLs(std::move(updated), std::move(pending));
}

void CleanupQueue::clearQueue() {
    intakes_.dropAll();
    contents_.clearGuards();
    setQueueAndPendingURLs({}, {});
}

void CleanupQueue::clearQueuedNodes() {
    intakes_.dropAll();
    const TextSet& pending = contents_.pending();
    std::erase_if(contents_.writableGuards(), [&pending](const auto& entry) { return pending.count(entry.first) == 0; });
    setQueue({});
}

// ---------------------------------------------------------------------------
// Paths, URLs and sizes

const std::vector<std::string>& CleanupQueue::deduplicatedQueuePaths() { return contents_.deduplicatedPaths(); }

std::vector<FileURL> CleanupQueue::queuedURLs() {
    return QueueContents::urlsOf(contents_.queue(), contents_.deduplicatedPaths());
}

std::string CleanupQueue::queueSizeSummary() { return contents_.sizeSummary(linkIndexBuilds_); }

}  // namespace tarnwick

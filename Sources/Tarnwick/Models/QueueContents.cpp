#include "Tarnwick/Models/QueueContents.h"

#include <algorithm>

#include "Tarnwick/Support/BackgroundTask.h"
#include "Tarnwick/Support/LinkIndexBuilds.h"
#include "TarnwickCore/Reclaim/ReclaimableUnion.h"
#include "TarnwickCore/Support/ByteFormatter.h"
#include "TarnwickCore/Support/CoveringPaths.h"

namespace tarnwick {

bool sameNodes(const NodeList& a, const NodeList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const NodeRef& x, const NodeRef& y) { return x.get() == y.get(); });
}

namespace {

// A large field is let go on the pool: freeing a hundred thousand entries
// takes milliseconds too.
template <typename Field>
void release(std::shared_ptr<const Field> old, std::size_t size) {
    if (old && size > QueueContents::kInlineWorkLimit) runLongWork([old = std::move(old)]() mutable { old.reset(); });
}

}  // namespace

// ---------------------------------------------------------------------------
// Fields

void QueueContents::forgetPaths() {
    paths_.reset();
    summary_.reset();
}

bool QueueContents::assignQueue(NodeList value) {
    const bool changed = !sameNodes(value, *queue_);
    ++version_;
    std::shared_ptr<const NodeList> old = std::exchange(queue_, std::make_shared<const NodeList>(std::move(value)));
    const std::size_t oldSize = old->size();
    release(std::move(old), oldSize);
    forgetPaths();
    queuedIdentifiers_.clear();
    for (const NodeRef& node : *queue_) queuedIdentifiers_.insert(node.get());
    return changed;
}

bool QueueContents::assignPending(TextSet value) {
    const bool changed = value != *pending_;
    ++version_;
    std::shared_ptr<const TextSet> old = std::exchange(pending_, std::make_shared<const TextSet>(std::move(value)));
    const std::size_t oldSize = old->size();
    release(std::move(old), oldSize);
    forgetPaths();
    return changed;
}

bool QueueContents::insertRemoved(const NodeList& nodes) {
    // The set's own counter moves only when a node is really added.
    const std::uint64_t before = removed_.changeCount();
    removed_.formUnion(nodes);
    if (removed_.changeCount() == before) return false;
    removedSnapshot_ = removed_.snapshot();
    return true;
}

bool QueueContents::countNames(const std::vector<RemovedNodes::NameCount>& counts) {
    if (!removed_.countNames(counts)) return false;
    removedSnapshot_ = removed_.snapshot();
    return true;
}

void QueueContents::resetRemoved() {
    const bool large = !changesRemovedInline();
    // The replaced set holds its snapshot too: both go together.
    auto replaced = std::make_shared<RemovedNodes>(removed_.removeAll());
    removedSnapshot_ = removed_.snapshot();
    if (large) runLongWork([replaced = std::move(replaced)]() mutable { replaced.reset(); });
}

bool QueueContents::replaceRemoved(RemovedNodes& replacement, std::uint64_t madeFrom) {
    if (removed_.changeCount() != madeFrom) return false;
    std::swap(removed_, replacement);
    // The worker that made the set took its snapshot: this only hands it on.
    // The replaced set keeps the snapshot it replaces, so that the caller
    // lets both go together.
    removedSnapshot_ = removed_.snapshot();
    return true;
}

QueueContents::Snapshot QueueContents::snapshot() {
    guardsHandedOut_ = true;
    return {queue_, pending_, guards_, paths_, version_};
}

QueueContents::GuardMap& QueueContents::writableGuards() {
    if (guardsHandedOut_) {
        guards_ = std::make_shared<GuardMap>(*guards_);
        guardsHandedOut_ = false;
    }
    return *guards_;
}

void QueueContents::clearGuards() {
    guards_ = std::make_shared<GuardMap>();
    guardsHandedOut_ = false;
}

TrashGuards QueueContents::guardsOf(const GuardMap& guards, const std::vector<FileURL>& urls) {
    TrashGuards found;
    if (guards.empty()) return found;
    found.reserve(urls.size());
    for (const FileURL& url : urls) {
        const auto guard = guards.find(url.path);
        found.push_back(guard == guards.end() ? std::nullopt : std::optional(guard->second));
    }
    return found;
}

// ---------------------------------------------------------------------------
// Prepared on a worker, installed at once

QueueContents::Prepared QueueContents::prepare(NodeList queue, std::unordered_set<const FileNode*> queuedIdentifiers,
                                               TextSet pending, GuardMap guards, const RemovedNodes& removed,
                                               const Snapshot& before) {
    Prepared prepared;
    // Compared here with the fields the work started from, which are still
    // the shown ones when the result is installed.
    prepared.queueMoved = !sameNodes(queue, *before.queue);
    prepared.pendingMoved = pending != *before.pending;
    auto paths = std::make_shared<std::vector<std::string>>(deduplicatedPathsOf(queue, pending));
    prepared.removedChangeCount = removed.changeCount();
    prepared.sizeSummary = sizeSummaryOf(queue, pending, removed, *paths);
    prepared.paths = std::move(paths);
    prepared.queue = std::make_shared<const NodeList>(std::move(queue));
    prepared.queuedIdentifiers = std::move(queuedIdentifiers);
    prepared.pending = std::make_shared<const TextSet>(std::move(pending));
    prepared.guards = std::make_shared<GuardMap>(std::move(guards));
    return prepared;
}

QueueContents::Changes QueueContents::install(Prepared& prepared) {
    // Every field is assigned before the queue signals, and the caches are
    // the worker's, so that the listeners read them without a rebuild. The
    // old fields are swapped into `prepared`, which the caller lets go on
    // the pool.
    Changes changes{prepared.queueMoved, prepared.pendingMoved, false};
    if (prepared.removed) {
        changes.removed = prepared.removed->changeCount() != removed_.changeCount();
        std::swap(removed_, *prepared.removed);
        // The worker took the new set's snapshot: this only hands it over.
        removedSnapshot_ = removed_.snapshot();
    }
    ++version_;
    std::swap(queue_, prepared.queue);
    std::swap(queuedIdentifiers_, prepared.queuedIdentifiers);
    std::swap(pending_, prepared.pending);
    // The worker made this map and let it go with its answer.
    std::swap(guards_, prepared.guards);
    guardsHandedOut_ = false;
    std::swap(paths_, prepared.paths);
    summary_.emplace(prepared.removedChangeCount, std::move(prepared.sizeSummary));
    summaryLeftLinksOut_ = false;
    return changes;
}

// ---------------------------------------------------------------------------
// Paths, URLs and sizes

std::vector<std::string> QueueContents::droppingNestedPaths(std::vector<std::string> paths) {
    const std::vector<std::size_t> covering = coveringPathIndexes(paths);
    std::vector<std::string> kept;
    kept.reserve(paths.size());
    for (std::size_t index = 0; index < paths.size(); ++index) {
        if (covering[index] == index) kept.push_back(std::move(paths[index]));
    }
    std::sort(kept.begin(), kept.end());
    return kept;
}

std::vector<std::string> QueueContents::deduplicatedPathsOf(const NodeList& queue, const TextSet& pending) {
    std::vector<std::string> paths;
    paths.reserve(queue.size() + pending.size());
    for (const NodeRef& node : queue) paths.push_back(node->path());
    paths.insert(paths.end(), pending.begin(), pending.end());
    return droppingNestedPaths(std::move(paths));
}

const std::vector<std::string>& QueueContents::deduplicatedPaths() {
    if (!paths_) paths_ = std::make_shared<const std::vector<std::string>>(deduplicatedPathsOf(*queue_, *pending_));
    return *paths_;
}

std::vector<FileURL> QueueContents::urlsOf(const NodeList& queue, const std::vector<std::string>& paths) {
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

std::string QueueContents::sizeSummary(LinkIndexBuilds& builds) {
    // Building every queued node's path takes tens of milliseconds for a
    // hundred thousand nodes, and both the cleanup bar and its review list
    // ask on every change.
    // It never waits for a link index: one not built yet is left out, and
    // its build's report makes the summary again (`forgetSummaryWithoutLinks`).
    if (summary_ && summary_->first == removed_.changeCount()) return summary_->second;
    std::string text = sizeSummaryOf(
        *queue_, *pending_, removed_, deduplicatedPaths(),
        [&builds](const FileTree& tree) { return builds.ensureBuilt(&tree); }, &summaryLeftLinksOut_);
    summary_.emplace(removed_.changeCount(), text);
    return text;
}

bool QueueContents::forgetSummaryWithoutLinks() {
    if (!summary_ || !summaryLeftLinksOut_) return false;
    summary_.reset();
    summaryLeftLinksOut_ = false;
    return true;
}

std::string QueueContents::sizeSummaryOf(const NodeList& queue, const TextSet& pending, const RemovedNodes& removed,
                                         const std::vector<std::string>& paths, LinkIndexReady linksReady,
                                         bool* linksLeftOut) {
    const TextSet kept(paths.begin(), paths.end());
    std::int64_t logical = 0;
    bool sharesClones = false;
    std::vector<const FileNode*> counted;
    for (const NodeRef& node : queue) {
        if (removed.contains(*node)) continue;
        std::string path = node->path();
        if (kept.count(path) == 0) continue;
        // What is left of the item: a queued folder that lost items to the
        // Trash frees only what stayed in it.
        logical = saturatingAdd(logical, removed.remainingSize(*node, SizeMode::apparent));
        sharesClones = sharesClones || node->includesSharedCloneBlocks();
        counted.push_back(node.get());
    }
    const std::int64_t reclaimable = bytesFreedByMoving(counted, removed, linksReady, linksLeftOut);
    std::string text = ByteFormatter::string(reclaimable, "0 bytes");
    if (!pending.empty()) text = "at least " + text;
    if (sharesClones && reclaimable < logical) {
        return text + " would be freed (" + ByteFormatter::string(logical, "0 bytes") +
               " apparent; some blocks are shared with clones)";
    }
    return text;
}

}  // namespace tarnwick

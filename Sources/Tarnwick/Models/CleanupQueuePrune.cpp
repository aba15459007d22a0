// CleanupQueue: what follows a move to the Trash. The trashed nodes join the
// removed set, and what lies at or below a trashed path leaves the queue,
// the waiting paths and the guards. A pruning that is small beside the queue
// is made in the call; a larger one on `longWorkPool()` over a snapshot of
// the fields, installed in one step.
#include "Tarnwick/Models/CleanupQueue.h"

#include "Tarnwick/Models/CleanupBanners.h"
#include "TarnwickCore/Reclaim/FolderNodes.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Platform/FileContent.h"
#include "TarnwickCore/Platform/TrashFolders.h"
#include "Tarnwick/Support/GuiThread.h"

#include <QPointer>
#include <algorithm>
#include <set>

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
                                                          const PruneBatch& batch, QueueContents::GuardMap& guards,
                                                          bool mayExamine) {
    PrunedContents result;
    // A trashed node enters the removed set only while its tree is shown: a
    // pruning made again after a new scan would otherwise mark a node of the
    // old tree, and keep that whole tree alive, in the new scan's set.
    for (const NodeRef& node : batch.nodes) {
        if (node && root && node->root() == root.get()) result.added.push_back(node);
    }
    std::vector<platform::MovedItem> known;
    if (root) {
        NodeResolver resolver(root);
        for (std::size_t i = 0; i < batch.urls.size(); ++i) {
            if (i < batch.items->size() && (*batch.items)[i]) {
                known.push_back(*(*batch.items)[i]);
            } else if (NodeRef node = resolver.node(batch.urls[i].path)) {
                result.added.push_back(std::move(node));
            }
        }
        if (!known.empty()) {
            const bool sameScan = batch.requestedOn && *batch.requestedOn == root->scanSerial();
            for (const MovedNode& moved : movedItemNodes(*root, known, sameScan, mayExamine)) {
                result.added.emplace_back(root, moved.node);
            }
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
    for (const platform::MovedItem& item : known) trashed.insert(item.path);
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

bool CleanupQueue::awaitsLinkIndex(const NodeRef& root) {
    const FileTree* tree = root ? root->tree() : nullptr;
    return tree != nullptr && !tree->linkGroups().empty() && tree->builtLinkIndex() == nullptr;
}

bool CleanupQueue::needsExamining(const NodeRef& root, const PruneBatch& batch) {
    if (!root) return false;
    const std::string rootPath = root->path();
    for (const auto& item : *batch.items) {
        if (item && !PathUtil::isAtOrUnder(item->path, rootPath)) return true;
    }
    return false;
}

void CleanupQueue::recordMoved(std::vector<FileURL> moved, NodeList nodes, std::function<void()> done) {
    recordMovedBatch(MovedBatch{std::move(moved), {}, std::nullopt}, std::move(nodes), std::move(done));
}

void CleanupQueue::recordMovedBatch(MovedBatch moved, NodeList nodes, std::function<void()> done) {
    if (moved.urls.empty() && nodes.empty()) {
        if (done) done();
        return;
    }
    auto batch = std::make_shared<PruneBatch>();
    batch->urls = std::move(moved.urls);
    batch->nodes = std::move(nodes);
    batch->items = std::make_shared<const MovedItems>(std::move(moved.items));
    batch->requestedOn = moved.requestedOn;
    // What the moves found is kept for the check of what came back: the
    // items alone, shared with the batch, which goes once pruned.
    if (std::any_of(batch->items->begin(), batch->items->end(), [](const auto& item) { return item.has_value(); })) {
        movedRecords_.push_back(batch->items);
    }
    // Pruning builds every queued node's path and resolves every trashed
    // path: tens of milliseconds for a large queue or batch. A small one
    // made while a large one is under way waits behind it, so that both
    // land in order. Recording a name of a file with several names reads
    // the tree's link index: until it is built, the pruning goes to the
    // worker too, which may wait for the build where this thread may not.
    // A large removed set is changed on the worker too: inserting into it
    // copies the set and its figures, which its last snapshot shares.
    const std::size_t trashed = batch->urls.size() + batch->nodes.size();
    if (prunes_.busy() || trashed + contents_.size() > kInlineWorkLimit || !contents_.changesRemovedInline() ||
        needsExamining(shownRoot(), *batch) || awaitsLinkIndex(shownRoot())) {
        prunes_.push({std::move(batch), std::move(done)});
        return;
    }
    PrunedContents pruned = prunedContents(shownRoot(), contents_.queue(), contents_.pending(), contents_.removed(),
                                           *batch, contents_.writableGuards(), false);
    insertRemoved(pruned.added);
    setQueueAndPendingURLs(std::move(pruned.queue), std::move(pruned.pending));
    if (done) done();
}

QueueContents::Prepared CleanupQueue::preparePrune(const NodeRef& root, const Snapshot& before,
                                                   const RemovedNodes& removed, const PruneBatch& batch) {
    QueueContents::GuardMap guards = *before.guards;
    PrunedContents pruned = prunedContents(root, *before.queue, *before.pending, removed, batch, guards, true);
    // A full copy of the set: its snapshot holds all it knows.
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

// ---------------------------------------------------------------------------
// Changes of the removed set made on the pool

void CleanupQueue::changeRemovedOnPool(RemovedChangeSource source, std::function<void()> done) {
    const NodeRef root = shownRoot();
    RemovedChange change = root ? source() : nullptr;
    if (!change) {
        if (done) done();
        return;
    }
    QPointer<CleanupQueue> self(this);
    runLongWork([self, root, removed = removedNodesSnapshot(), change = std::move(change), source = std::move(source),
                 done = std::move(done)]() mutable {
        RemovedChangeMade made = change(root, RemovedNodes::orNone(removed));
        // The snapshot every layout and listing asks for first, taken here
        // rather than on the GUI thread.
        if (made.set) (void)made.set->snapshot();
        const std::uint64_t madeFrom = removed ? removed->changeCount() : 0;
        removed.reset();
        postToGuiThread([self, root, madeFrom, made = std::move(made), source = std::move(source),
                         done = std::move(done)]() mutable {
            if (self) {
                self->putChangedRemovedInPlace(root, madeFrom, std::move(made), std::move(source), std::move(done));
                return;
            }
            runLongWork([made = std::move(made)]() mutable { made = {}; });
            if (done) done();
        });
    });
}

void CleanupQueue::putChangedRemovedInPlace(const NodeRef& root, std::uint64_t madeFrom, RemovedChangeMade made,
                                            RemovedChangeSource source, std::function<void()> done) {
    // Whatever happens to it, the set made on the pool (and its hold on its
    // tree) is let go there: freeing a large one takes milliseconds.
    const auto release = [](std::shared_ptr<RemovedNodes> set) {
        if (set) runLongWork([set = std::move(set)]() mutable { set.reset(); });
    };
    if (!made.set || shownRoot() != root) {
        release(std::move(made.set));
        if (done) done();
        return;
    }
    if (!contents_.replaceRemoved(*made.set, madeFrom)) {
        // The set changed meanwhile (a move landed): made again from it.
        release(std::move(made.set));
        changeRemovedOnPool(std::move(source), std::move(done));
        return;
    }
    if (made.records) keepRecords(std::move(*made.records));
    emit removedNodesChanged();
    // `made.set` holds the replaced set now, let go after the signal, by
    // which the readers let their hold on its snapshot go.
    release(std::move(made.set));
    if (done) done();
}

CleanupQueue::KeptRecords CleanupQueue::keptRecords(
    const std::vector<MovedRecord>& records, const std::function<bool(const platform::MovedItem&, std::size_t)>& stays) {
    KeptRecords kept;
    std::size_t index = 0;
    for (const MovedRecord& record : records) {
        auto trimmed = std::make_shared<MovedItems>();
        bool all = true;
        for (const auto& item : *record) {
            if (!item) continue;
            if (stays(*item, index++)) {
                trimmed->push_back(item);
            } else {
                all = false;
            }
        }
        if (all) {
            kept.emplace_back(record.get(), record);
        } else {
            kept.emplace_back(record.get(), trimmed->empty() ? nullptr : std::move(trimmed));
        }
    }
    return kept;
}

void CleanupQueue::keepRecords(KeptRecords kept) {
    // Records are only ever added (or all dropped at a new scan): one still
    // held is replaced by what stays of it, and one added meanwhile stays as
    // it is. The records let go, and `kept`, go on the pool.
    std::vector<MovedRecord> updated;
    updated.reserve(movedRecords_.size());
    for (MovedRecord& record : movedRecords_) {
        const auto looked = std::find_if(kept.begin(), kept.end(),
                                         [&](const auto& entry) { return entry.first == record.get(); });
        if (looked == kept.end()) {
            updated.push_back(std::move(record));
        } else if (looked->second) {
            updated.push_back(std::move(looked->second));
        }
    }
    std::swap(movedRecords_, updated);
    runLongWork([updated = std::move(updated), kept = std::move(kept)]() mutable {
        updated.clear();
        kept.clear();
    });
}

// ---------------------------------------------------------------------------
// What came back, and what emptying deleted

bool CleanupQueue::isBackAtItsPath(const platform::MovedItem& item, const platform::FileIdentity& now) {
    if (!now.sameFile(item.item)) return false;
    if (item.isDirectory) return true;
    // A deleted file's inode number is soon given to a new file, maybe at
    // the very path it left: only its size and time tell them apart.
    return now.size == item.item.size && now.modifiedNs == item.item.modifiedNs;
}

void CleanupQueue::takeBackReturned(std::function<void()> done) {
    changeRemovedOnPool(
        [this]() -> RemovedChange {
            if (contents_.removed().isEmpty() || movedRecords_.empty()) return nullptr;
            return [records = movedRecords_](const NodeRef& root, const RemovedNodes& removed) {
                return takenBack(root, removed, records);
            };
        },
        std::move(done));
}

CleanupQueue::RemovedChangeMade CleanupQueue::takenBack(const NodeRef& root, const RemovedNodes& removed,
                                                        const std::vector<MovedRecord>& records) {
    std::vector<platform::MovedItem> items;
    for (const MovedRecord& record : records) {
        for (const auto& item : *record) {
            if (item) items.push_back(*item);
        }
    }
    // Taking a node back records the others again, which reads the tree's
    // link index: it is built here if it is not yet.
    if (const FileTree* tree = root->tree(); tree != nullptr && !tree->linkGroups().empty()) (void)tree->linkIndex();
    std::vector<const FileNode*> back;
    std::unordered_set<std::size_t> itemsBack;
    for (const MovedNode& moved : movedItemNodes(*root, items, true)) {
        if (!removed.containsExactly(*moved.node)) continue;
        const std::optional<platform::FileIdentity> now = platform::lstatIdentity(moved.node->path());
        if (now && isBackAtItsPath(items[moved.item], *now)) {
            back.push_back(moved.node);
            itemsBack.insert(moved.item);
        }
    }
    RemovedChangeMade made;
    if (back.empty()) return made;
    // A full copy of the set, so that `erase` takes in again the names an
    // emptying counted.
    made.set = std::make_shared<RemovedNodes>(removed);
    made.set->erase(back);
    made.records = keptRecords(
        records, [&](const platform::MovedItem&, std::size_t index) { return !itemsBack.contains(index); });
    return made;
}

void CleanupQueue::forgetEmptiedMoves(std::vector<std::string> trashFolders, std::function<void()> done) {
    if (movedRecords_.empty()) {
        if (done) done();
        return;
    }
    QPointer<CleanupQueue> self(this);
    runLongWork([self, records = movedRecords_, folders = std::move(trashFolders), done = std::move(done)]() mutable {
        KeptRecords kept = recordsLeftAfterEmptying(records, folders);
        records.clear();
        postToGuiThread([self, kept = std::move(kept), done = std::move(done)]() mutable {
            if (self) self->keepRecords(std::move(kept));
            if (done) done();
        });
    });
}

CleanupQueue::KeptRecords CleanupQueue::recordsLeftAfterEmptying(const std::vector<MovedRecord>& records,
                                                                 const std::vector<std::string>& trashFolders) {
    // What is left in the Trash, by identity: a moved item keeps its device
    // and inode in there.
    std::set<std::pair<std::uint64_t, std::uint64_t>> inTrash;
    for (const std::string& folder : trashFolders) {
        const std::string files = PathUtil::join(folder, "files");
        const auto names = platform::listFolder(files);
        if (!names) continue;
        for (const std::string& name : *names) {
            if (const auto found = platform::lstatIdentity(PathUtil::join(files, name)))
                inTrash.emplace(found->device, found->inode);
        }
    }
    return keptRecords(records, [&](const platform::MovedItem& item, std::size_t) {
        if (inTrash.count({item.item.device, item.item.inode}) != 0) return true;
        const std::optional<platform::FileIdentity> now = platform::lstatIdentity(item.path);
        return now && isBackAtItsPath(item, *now);
    });
}

}  // namespace tarnwick

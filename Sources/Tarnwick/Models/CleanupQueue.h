// CleanupQueue: what the user gathered for reclaiming and what is gone. It
// holds the queued nodes of the shown tree, the paths queued while no tree
// was shown (or not found in it), the nodes moved to the Trash since the scan
// (`removedNodes`, which every size reads as zero) and the message banner
// that tells the outcome of queueing, trashing and the other actions (its
// texts are `CleanupBanners`).
//
// The fields and their caches live in `QueueContents`; this class adds the
// signals, the banner and three pipelines over them (`QueuePipeline`), each
// with its steps in its own file: the intake of URLs
// (CleanupQueueIntake.cpp), the pruning after a move to the Trash
// (CleanupQueuePrune.cpp) and the Trash request of the whole queue
// (CleanupQueueTrashRequest.cpp).
//
// Threads: GUI thread only; owned by the application model. Work that grows
// with the batch and the queue (taking in URLs, building the Trash request,
// pruning after a move to the Trash) runs in the call while both are small and
// otherwise runs on `longWorkPool()` over a snapshot of the fields, which
// are shared read-only (a snapshot costs no copy), installing new contents in
// one step.
#pragma once

#include <QObject>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Tarnwick/Models/NodeResolver.h"
#include "Tarnwick/Models/QueueContents.h"
#include "Tarnwick/Models/QueuePipeline.h"
#include "Tarnwick/Support/BackgroundTask.h"
#include "Tarnwick/Support/FileURL.h"
#include "Tarnwick/Support/TrashResult.h"
#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Scan/RemovedNodes.h"
#include "TarnwickCore/Scan/ScanTypes.h"

namespace tarnwick {

class LinkIndexBuilds;

class CleanupQueue final : public QObject {
    Q_OBJECT
    Q_PROPERTY(tarnwick::NodeList queue READ queue NOTIFY queueChanged)
    Q_PROPERTY(tarnwick::TextSet pendingURLs READ pendingURLs NOTIFY pendingURLsChanged)
    Q_PROPERTY(tarnwick::RemovedNodes removedNodes READ removedNodes NOTIFY removedNodesChanged)
    Q_PROPERTY(quint64 removedNodesChangeCount READ removedNodesChangeCount NOTIFY removedNodesChanged)
    Q_PROPERTY(tarnwick::OptionalText banner READ banner WRITE setBanner NOTIFY bannerChanged)

  public:
    // `scanRoot` answers the shown tree's root (null while none is shown);
    // paths are resolved in that tree. The size summary asks `linkIndexBuilds`
    // (the model's, which outlive the queue) for a tree's link index.
    CleanupQueue(std::function<NodeRef()> scanRoot, LinkIndexBuilds& linkIndexBuilds, QObject* parent = nullptr);
    // The same with link index builds of the queue's own (a queue alone).
    explicit CleanupQueue(std::function<NodeRef()> scanRoot, QObject* parent = nullptr);

    const NodeList& queue() const { return contents_.queue(); }
    const TextSet& pendingURLs() const { return contents_.pending(); }
    const RemovedNodes& removedNodes() const { return contents_.removed(); }
    // A read-only copy of `removedNodes` as it is now, for work on other
    // threads (taken once per change of the set).
    const RemovedNodes::Snapshot& removedNodesSnapshot() const { return contents_.removedSnapshot(); }
    // Moves with every change of `removedNodes`, the reset at a scan's start
    // included; caches key by the scan serial and this count. It is the set's
    // own `RemovedNodes::changeCount()`, so a snapshot of the set carries the
    // count it was taken at.
    quint64 removedNodesChangeCount() const { return contents_.removed().changeCount(); }
    const OptionalText& banner() const { return banner_; }
    void setBanner(OptionalText text);
    // A scan of `rootPath` completed: a banner that asks for a rescan ("…
    // Rescan to refresh.") of the tree shown when it was set, whose root was
    // `rootPath`, has been answered and goes; any other banner stays until
    // the user dismisses it.
    void scanCompleted(const std::string& rootPath);
    // Whether a node (by identity) is queued.
    bool isQueued(const FileNode& node) const { return contents_.isQueued(node); }

    // The Trash folders of the shown tree (every volume's, found by
    // identity after the scan was shown); empty until they are found and
    // after a new scan starts. What lies inside them is in the Trash already.
    const NodeList& trashFolders() const { return trashFolders_; }
    // Replaces them; signals `trashFoldersChanged` when they changed.
    void setTrashFolders(NodeList folders);
    // Whether the node is one of the Trash folders or lies inside one.
    bool isInTrashFolder(const FileNode& node) const;
    // Whether the node is in the Trash: it moved there since the scan (it
    // or a folder above it is in the removed set), or the scan found it in a
    // Trash folder. Nothing is offered to queue or move such a node.
    bool isInTrash(const FileNode& node) const {
        return removedNodes().contains(node) || isInTrashFolder(node);
    }

    // Appends the node unless it is queued already or in the Trash
    // (`isInTrash`): what moved, or lies in a Trash folder, is not queued.
    void enqueue(const NodeRef& node);
    // Up to this many URLs or trashed paths, queued nodes and waiting paths
    // together, a batch is taken in or pruned in the call; above it the work
    // goes to `longWorkPool()`.
    static constexpr std::size_t kInlineWorkLimit = QueueContents::kInlineWorkLimit;

    // Queues the nodes found for the URLs' paths in the shown tree and keeps
    // the other paths waiting; sets the banner "<n> item(s) queued for
    // reclaim.". A path whose node, or the nearest node above it, counts as
    // removed was moved already and is not queued (the banner still counts
    // it). With a shown scan and no URLs it does nothing. `guards[i]`
    // (when given) is kept for `urls[i]`'s path until that path leaves the
    // queue, and goes with it to the Trash (`guards`). Above
    // `kInlineWorkLimit` the batch is handed to `enqueueURLsInBackground`
    // and lands later.
    void enqueueURLs(const std::vector<FileURL>& urls, const TrashGuards& guards = {});
    // The same for a batch the caller gives up: a large one goes to the
    // worker without a copy on the GUI thread.
    void enqueueURLs(std::vector<FileURL>&& urls, TrashGuards&& guards = {});
    // The same intake for a batch too large for one step of the GUI thread:
    // finding the nodes, merging the guards and building the de-duplicated
    // paths and the size summary run on `longWorkPool()` over a copy of the
    // queue's fields, and the result is installed in one assignment, with the
    // signals and the banner `enqueueURLs` gives. Requests are taken in one
    // after another, in the order made; one whose copy went stale (the queue
    // or the removed set changed meanwhile) is prepared again. `clearQueue`
    // and `clearQueuedNodes` (a new scan) drop every request not yet
    // installed. A request whose work fails changes nothing but the banner.
    // `done` runs on the GUI thread once, when the request is installed,
    // failed or dropped (never after the queue is gone). Returns at once.
    void enqueueURLsInBackground(std::vector<FileURL> urls, TrashGuards guards, std::function<void()> done = {});
    // Whether a request of `enqueueURLsInBackground` is not yet installed.
    bool isTakingIn() const { return intakes_.busy(); }
    // The guard kept for each URL's path (absent: none).
    TrashGuards guards(const std::vector<FileURL>& urls) const { return contents_.guards(urls); }
    // Removes every queued entry that is this node.
    void dequeue(const NodeRef& node);
    // Removes every queued node with exactly this path, and the waiting path.
    void dequeuePath(const std::string& path);
    // Empties the queue and the waiting paths, and drops the requests not
    // yet taken in.
    void clearQueue();
    // Empties the queue of nodes and keeps the waiting paths (a new scan
    // drops the old tree's nodes) and their guards; drops the requests not
    // yet taken in.
    void clearQueuedNodes();
    // The queued nodes' paths with the waiting paths, ascending, without
    // repeats and without paths below another one of them. Cached until the
    // queue or the waiting paths are assigned again (`queueChanged`,
    // `pendingURLsChanged`); the reference stays valid until then.
    const std::vector<std::string>& deduplicatedQueuePaths();
    // The de-duplicated queue paths as folder-flagged URLs, in ascending order.
    std::vector<FileURL> queuedURLs();
    // What a move of the whole queue to the Trash asks for.
    using TrashRequestReady = std::function<void(std::vector<FileURL> urls, TrashGuards guards)>;
    // Builds the request of a move of the whole queue to the Trash as the
    // queue is at this call: `queuedURLs()` and their `guards`. Within
    // `kInlineWorkLimit` (and with no request under way) `ready` runs in the
    // call; otherwise both are built on `longWorkPool()` from a snapshot of
    // the fields taken now, and `ready` runs later on the GUI thread, so a
    // change of the queue meanwhile neither reaches the request nor is lost.
    // Requests answer in the order made; `ready` never runs after the queue
    // is gone (it is then dropped). When building the request fails, the
    // banner says so and `ready` gets an empty request.
    void makeTrashRequest(TrashRequestReady ready);
    // Whether a request of `makeTrashRequest` has not answered yet.
    bool isMakingTrashRequest() const { return trashRequests_.busy(); }
    // How much moving the queue to the Trash frees. Cached like
    // `deduplicatedQueuePaths`, and until the removed set changes.
    std::string queueSizeSummary();

    // Records the items a Trash action reported moved (`moved`, by their
    // paths, and `nodes`, of the tree shown then) as removed, and drops them,
    // and everything below them, from the queue, the waiting paths and the
    // guards. Within `kInlineWorkLimit` (with no pruning under way, and the
    // shown tree's link index built when it has files with several names)
    // this happens in the call. Otherwise the pruning is made on `longWorkPool()`
    // from a snapshot of the fields, taken by move so that a large batch
    // reaches the worker without a GUI-thread pass over it, and installed in
    // one step while the queue, the shown tree and the removed set are as they
    // were copied; else it is made again from the fields as they are, so that
    // nothing queued meanwhile is lost. Prunings are installed one after
    // another, in the order made. A pruning whose work fails leaves the fields
    // as they are, sets a banner that asks for a rescan and signals
    // `pruningFailed`. `done` runs on the GUI thread once the pruning is over
    // (never after the queue is gone).
    void recordMoved(std::vector<FileURL> moved, NodeList nodes, std::function<void()> done = {});
    // A move's answer as the queue records it: the URLs that moved, what the
    // move found of each (`TrashResult::movedItems`, at the same index), and
    // the serial of the tree shown when the move was asked for (absent: not
    // known).
    struct MovedBatch {
        std::vector<FileURL> urls;
        std::vector<std::optional<platform::MovedItem>> items;
        std::optional<std::uint64_t> requestedOn;
    };
    // `recordMoved` of a move's answer. An item whose move found it is found
    // by what the move found (`movedItemNodes`): by the path as the move
    // acted on it or by its folder's identity, whatever form the URL wrote;
    // on a tree other than the one shown at the request, only a node that is
    // the item as that scan read it is marked. A batch with an item outside
    // the shown root's path is pruned on `longWorkPool()`, where the folder
    // identities are looked up in the tree. The others as `recordMoved`.
    void recordMovedBatch(MovedBatch moved, NodeList nodes, std::function<void()> done = {});
    // Whether a pruning is not yet installed.
    bool isPruning() const { return prunes_.busy(); }
    // Takes out of the removed set every node whose path holds again the
    // item that moved from it (put back from the Trash: `isBackAtItsPath`),
    // so that the tree and what is measured on disk agree that it exists;
    // the move records of the items taken back go. Looks, and builds the new
    // set and its snapshot, on `longWorkPool()` (`changeRemovedOnPool`), so
    // that a move answered meanwhile is never lost. `done` runs once on the
    // GUI thread after (never after the queue is gone).
    void takeBackReturned(std::function<void()> done = {});
    // Whether `now`, found at a moved item's path, is that item come back:
    // a folder by its device and inode alone (a program may have written
    // into it since it came back); anything else by those and the size and
    // modification time the move found, so that a new file that reuses the
    // number of a deleted one is not taken for it. Pure; any thread.
    static bool isBackAtItsPath(const platform::MovedItem& item, const platform::FileIdentity& now);
    // The Trash was emptied: the move records of the items it deleted go, so
    // that nothing deleted can come back by a reused inode number. An item
    // whose record stays lies in the files/ folder of one of `trashFolders`
    // (by its device and inode: not deleted) or is at its path again
    // (`isBackAtItsPath`: put back before the emptying). Looks on
    // `longWorkPool()`; the records of moves answered meanwhile stay. `done`
    // runs once on the GUI thread after (never after the queue is gone).
    void forgetEmptiedMoves(std::vector<std::string> trashFolders, std::function<void()> done = {});
    // Empties the removed set (a new scan starts); always notifies.
    void resetRemoved();
    // Takes in the names an emptying deleted for good
    // (`RemovedNodes::countNames`: a file whose names left in the tree are
    // all its names again frees its bytes there) and notifies when a figure
    // changed. Nodes of a tree not shown change nothing. In the call while
    // the set is small (`QueueContents::changesRemovedInline`), else on
    // `longWorkPool()` (`changeRemovedOnPool`). `done` runs once on the GUI
    // thread after (never after the queue is gone).
    void countNames(std::vector<RemovedNodes::NameCount> counts, std::function<void()> done = {});
    // Runs on the worker before each step's work from now on (none: the
    // application's setting).
    void setWorkerProbe(QueueWorkerProbe probe) { probe_ = std::move(probe); }

    // The paths sorted ascending, without duplicates and without paths below
    // another path of the list.
    static std::vector<std::string> droppingNestedPaths(std::vector<std::string> paths) {
        return QueueContents::droppingNestedPaths(std::move(paths));
    }

  signals:
    void queueChanged();
    // `queueSizeSummary` changed with the queue as it is: a link index it
    // left out is built.
    void sizeSummaryChanged();
    void pendingURLsChanged();
    void removedNodesChanged();
    void trashFoldersChanged();
    void bannerChanged();
    // A pruning's work failed: the removed set and the queue still show
    // what moved, and only a rescan tells the truth.
    void pruningFailed();

  private:
    using Prepared = QueueContents::Prepared;
    using Snapshot = QueueContents::Snapshot;

    NodeRef shownRoot() const { return scanRoot_ ? scanRoot_() : nullptr; }
    void setQueue(NodeList value);
    void setPendingURLs(TextSet value);
    // Assigns both, then emits the change signal of each that changed.
    void setQueueAndPendingURLs(NodeList queue, TextSet pending);
    void insertRemoved(const NodeList& nodes);
    // Installs fields prepared on a worker and emits the signals of what
    // changed; the replaced fields and `batch` are let go on the pool.
    void installPrepared(Prepared prepared, std::shared_ptr<const void> batch);

    // What the intake and the pruning are made over: answers made while any
    // of these moved are made again.
    struct FieldsStamp {
        std::uint64_t version = 0;
        const FileNode* root = nullptr;
        std::uint64_t removedCount = 0;
        bool operator==(const FieldsStamp&) const = default;
    };
    FieldsStamp fieldsStamp() const {
        return {contents_.version(), shownRoot().get(), contents_.removed().changeCount()};
    }
    // The staleness test of the intake and the pruning.
    struct ChangedFields {
        using Stamp = FieldsStamp;
        const CleanupQueue* queue;
        Stamp stamp() const { return queue->fieldsStamp(); }
        bool isStale(const Stamp& stamp) const { return queue->fieldsStamp() != stamp; }
    };

    // Intake (CleanupQueueIntake.cpp). One request of
    // `enqueueURLsInBackground`; the batch is shared with the workers that
    // prepare it.
    struct IntakeBatch {
        std::vector<FileURL> urls;
        TrashGuards guards;
    };
    struct IntakeRequest {
        std::shared_ptr<const IntakeBatch> batch;
        std::function<void()> done;
    };
    // The queued nodes and waiting paths after a batch.
    struct TakenIn {
        NodeList queue;
        std::unordered_set<const FileNode*> queuedIdentifiers;
        TextSet pending;
    };
    // The steps of `enqueueURLs` over these fields: the batch's guards go
    // into `guards`; the nodes found for the URLs' paths in the tree of
    // `root` are appended unless queued already or removed, the other paths
    // wait. None when the batch changes nothing (a shown tree and no URLs).
    // Any thread.
    static std::optional<TakenIn> takenIn(const NodeRef& root, const RemovedNodes& removed, const NodeList& queue,
                                          const TextSet& pending, const std::vector<FileURL>& urls,
                                          const TrashGuards& batchGuards, QueueContents::GuardMap& guards);
    // The intake's work over the fields as they are now.
    std::function<std::optional<Prepared>()> prepareIntake(const IntakeRequest& request);
    using IntakePipeline = QueuePipeline<IntakeRequest, std::optional<Prepared>, ChangedFields>;
    IntakePipeline::Steps intakeSteps();

    // What a move found of its items (`MovedBatch::items`); read only once
    // made, and shared by the pruning and the move records.
    using MovedItems = std::vector<std::optional<platform::MovedItem>>;
    using MovedRecord = std::shared_ptr<const MovedItems>;
    // Pruning (CleanupQueuePrune.cpp). One request of `recordMoved`, shared
    // with its worker: trashed are the paths of `urls`, and `nodes`.
    struct PruneBatch {
        std::vector<FileURL> urls;
        NodeList nodes;
        // What the move found of `urls[i]` (shorter, or absent: not known);
        // never null.
        MovedRecord items = std::make_shared<const MovedItems>();
        std::optional<std::uint64_t> requestedOn;
    };
    // Whether finding the batch's moved items may need the disk (an item
    // outside the path of the tree of `root`): the pruning then runs on the
    // worker.
    static bool needsExamining(const NodeRef& root, const PruneBatch& batch);
    // Whether the tree of `root` has files with several names and its link
    // index is not built yet: recording a move then runs on the worker.
    static bool awaitsLinkIndex(const NodeRef& root);
    struct PruneRequest {
        std::shared_ptr<const PruneBatch> batch;
        std::function<void()> done;
    };
    // What a move to the Trash takes away: the trashed nodes to add to the
    // removed set, and the queued nodes and waiting paths that stay.
    struct PrunedContents {
        NodeList added;
        NodeList queue;
        TextSet pending;
    };
    // The pruning of these fields; erases the trashed paths' guards from
    // `guards`. With `mayExamine`, moved items are also looked for by their
    // folder's identity (reads the disk). Any thread.
    static PrunedContents prunedContents(const NodeRef& root, const NodeList& queue, const TextSet& pending,
                                         const RemovedNodes& removed, const PruneBatch& batch,
                                         QueueContents::GuardMap& guards, bool mayExamine);
    // The queue's fields and removed set after a pruning, made on a worker.
    static Prepared preparePrune(const NodeRef& root, const Snapshot& before, const RemovedNodes& removed,
                                 const PruneBatch& batch);
    using PrunePipeline = QueuePipeline<PruneRequest, Prepared, ChangedFields>;
    PrunePipeline::Steps pruneSteps();

    // The Trash request (CleanupQueueTrashRequest.cpp). One request of
    // `makeTrashRequest`: the fields as they were asked for, and what the
    // worker built of them.
    struct TrashRequest {
        Snapshot contents;
        TrashRequestReady ready;
        std::vector<FileURL> urls;
        TrashGuards guards;
    };
    struct BuiltRequest {
        std::vector<FileURL> urls;
        TrashGuards guards;
    };
    using TrashRequestPipeline = QueuePipeline<TrashRequest, BuiltRequest>;
    TrashRequestPipeline::Steps trashRequestSteps();

    // Changes of the removed set made on the pool (CleanupQueuePrune.cpp).
    // What stays of each move record after a look on the pool: the record
    // looked at, and what stays of it (the same record when all of it
    // stays, null when nothing does).
    using KeptRecords = std::vector<std::pair<const MovedItems*, MovedRecord>>;
    // Pool: `records` with only the items for which `stays(item, index)`
    // holds, `index` counting the items of all the records in order.
    static KeptRecords keptRecords(const std::vector<MovedRecord>& records,
                                   const std::function<bool(const platform::MovedItem&, std::size_t)>& stays);
    // GUI thread: each record still held is replaced by what stays of it;
    // a record added meanwhile stays as it is.
    void keepRecords(KeptRecords kept);
    // What a change of the removed set made on the pool: the new set with its
    // snapshot (null: the set stays as it is), and the move records as they
    // stay once it is in place (none: as they are).
    struct RemovedChangeMade {
        std::shared_ptr<RemovedNodes> set;
        std::optional<KeptRecords> records;
    };
    // Pool: the change of `current`, the removed set of the tree of `root`.
    using RemovedChange = std::function<RemovedChangeMade(const NodeRef& root, const RemovedNodes& current)>;
    // GUI thread: the change to make of the fields as they are now; null
    // when there is none to make.
    using RemovedChangeSource = std::function<RemovedChange()>;
    // The road of every change of a large removed set, on which the GUI
    // thread pays nothing per entry: the change of `source()` is made on
    // `longWorkPool()` from the set's shared copy, with the new set's
    // snapshot; the GUI thread only puts the new set in place while the set
    // is still the one the change was made from (its change count) and its
    // tree is still shown, and lets the replaced set go on the pool. A
    // change made from a set that changed meanwhile is made again, `source`
    // asked again; one of a tree no longer shown is dropped. `done` runs
    // once on the GUI thread after (never after the queue is gone).
    void changeRemovedOnPool(RemovedChangeSource source, std::function<void()> done);
    // GUI thread: the step of `changeRemovedOnPool` that puts `made` in place.
    void putChangedRemovedInPlace(const NodeRef& root, std::uint64_t madeFrom, RemovedChangeMade made,
                                  RemovedChangeSource source, std::function<void()> done);
    // Pool: the change of `takeBackReturned`.
    static RemovedChangeMade takenBack(const NodeRef& root, const RemovedNodes& removed,
                                       const std::vector<MovedRecord>& records);
    // Pool: the records that stay after an emptying of `trashFolders`
    // (`forgetEmptiedMoves`).
    static KeptRecords recordsLeftAfterEmptying(const std::vector<MovedRecord>& records,
                                                const std::vector<std::string>& trashFolders);

    std::function<NodeRef()> scanRoot_;
    LinkIndexBuilds& linkIndexBuilds_;
    QueueContents contents_;
    NodeList trashFolders_;
    std::unordered_set<const FileNode*> trashFolderIds_;
    // What the moves since the scan found of their items, per move that told
    // (`takeBackReturned`): only the items, less those deleted by an
    // emptying and those taken back.
    std::vector<MovedRecord> movedRecords_;
    OptionalText banner_;
    // The root of the tree a "Rescan to refresh." banner spoke of.
    std::optional<std::string> rescanRoot_;
    QueueWorkerProbe probe_;
    // The pipelines reach the probe through the queue when a step starts, so
    // that the order of these members cannot leave them a dangling one.
    QueueWorkerProbe workerProbe() const { return probe_; }
    IntakePipeline intakes_{this, QueueStep::intake, ChangedFields{this}, intakeSteps(), [this] { return workerProbe(); }};
    PrunePipeline prunes_{this, QueueStep::pruning, ChangedFields{this}, pruneSteps(), [this] { return workerProbe(); }};
    TrashRequestPipeline trashRequests_{this, QueueStep::trashRequest, NeverStale{}, trashRequestSteps(),
                                        [this] { return workerProbe(); }};
};

}  // namespace tarnwick

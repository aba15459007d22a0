// QueueContents: what the cleanup queue holds, apart from the work under way.
// The queued nodes of the shown tree, the paths waiting for a node, the nodes
// moved to the Trash since the scan, the guards kept for queued copies of a
// content, and the caches built from them (the de-duplicated paths, the size
// text, the queued identities). It hands a worker its fields as a snapshot
// and takes the worker's prepared fields back in one install; the pipelines
// of `CleanupQueue` (intake, pruning, Trash request) go through it.
//
// Threads: GUI thread only, apart from the static members (any thread). A
// snapshot is read-only and may be read on any thread: no field of one is
// ever written after it was handed out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Tarnwick/Support/FileURL.h"
#include "Tarnwick/Support/TrashResult.h"
#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Scan/RemovedNodes.h"
#include "TarnwickCore/Scan/ScanTypes.h"

namespace tarnwick {

class LinkIndexBuilds;

// Names for the property types, so that moc sees one token per type.
using NodeList = std::vector<NodeRef>;
using TextSet = std::set<std::string>;
using OptionalText = std::optional<std::string>;

// Whether two node lists hold the same nodes (by identity) in the same order.
bool sameNodes(const NodeList& a, const NodeList& b);

class QueueContents {
  public:
    using GuardMap = std::unordered_map<std::string, platform::TrashGuard>;

    // The fields at one moment, for a worker: taking one costs no copy, and
    // none of them is written afterwards (a field is replaced, never changed
    // in place, once it was handed out).
    struct Snapshot {
        std::shared_ptr<const NodeList> queue;
        std::shared_ptr<const TextSet> pending;
        std::shared_ptr<const GuardMap> guards;
        // The de-duplicated paths; null while not built.
        std::shared_ptr<const std::vector<std::string>> paths;
        // `version()` when it was taken.
        std::uint64_t version = 0;
    };

    // New fields made on a worker from a snapshot `before`, with the caches
    // the GUI thread would otherwise rebuild. Installed only while the fields
    // are still those of `before`.
    struct Prepared {
        std::shared_ptr<const NodeList> queue;
        std::unordered_set<const FileNode*> queuedIdentifiers;
        std::shared_ptr<const TextSet> pending;
        std::shared_ptr<GuardMap> guards;
        std::shared_ptr<const std::vector<std::string>> paths;
        // A new removed set (a pruning), or none to keep the set as it is.
        std::optional<RemovedNodes> removed;
        std::uint64_t removedChangeCount = 0;
        std::string sizeSummary;
        bool queueMoved = false;
        bool pendingMoved = false;
    };

    // Which fields an assignment or an install changed, for the signals.
    struct Changes {
        bool queue = false;
        bool pending = false;
        bool removed = false;
    };

    // Up to this many entries, work that grows with the contents (taking in
    // a batch, pruning, building a Trash request, letting a field go) is done
    // in the call; above it, on `longWorkPool()`.
    static constexpr std::size_t kInlineWorkLimit = 256;

    QueueContents() = default;
    QueueContents(const QueueContents&) = delete;
    QueueContents& operator=(const QueueContents&) = delete;

    const NodeList& queue() const { return *queue_; }
    const TextSet& pending() const { return *pending_; }
    const RemovedNodes& removed() const { return removed_; }
    // The read-only copy of `removed()` as it is now, for readers on any
    // thread; taken here (the set's owner) at every change of the set.
    const RemovedNodes::Snapshot& removedSnapshot() const { return removedSnapshot_; }
    bool isQueued(const FileNode& node) const { return queuedIdentifiers_.count(&node) != 0; }
    const std::unordered_set<const FileNode*>& queuedIdentifiers() const { return queuedIdentifiers_; }
    // The number of queued nodes and waiting paths together.
    std::size_t size() const { return queue_->size() + pending_->size(); }
    // Moves with every assignment or install of the queue or the waiting
    // paths, so that prepared work can tell whether its snapshot is current.
    std::uint64_t version() const { return version_; }

    // The fields as they are now. The guards map is marked as handed out: its
    // next change writes a copy.
    Snapshot snapshot();

    // Assign a field; true when the value changed (nodes by identity). No
    // signal: the queue emits.
    bool assignQueue(NodeList value);
    bool assignPending(TextSet value);
    // Whether a change of the removed set is made in the call: while the
    // set is small (`RemovedNodes::footprint` within `kInlineWorkLimit`).
    // A larger set is changed on a worker and put in place with
    // `replaceRemoved` or `install`, so that the GUI thread never copies it.
    bool changesRemovedInline() const { return removed_.footprint() <= kInlineWorkLimit; }
    // Adds nodes to the removed set; true when one was not in it yet. For a
    // set that `changesRemovedInline`.
    bool insertRemoved(const NodeList& nodes);
    // Takes in names deleted for good (`RemovedNodes::countNames`); true
    // when a figure changed. For a set that `changesRemovedInline`.
    bool countNames(const std::vector<RemovedNodes::NameCount>& counts);
    // Puts `replacement` (made on a worker, with its snapshot) in place of
    // the removed set when the set is still the one it was made from
    // (`RemovedNodes::changeCount` is `madeFrom`), so that a change made
    // meanwhile is never lost; the snapshot it took is handed on as the
    // shared copy. Answers whether it was put in place: then `replacement`
    // holds the replaced set, to be let go off the GUI thread; else it is
    // left as it was.
    bool replaceRemoved(RemovedNodes& replacement, std::uint64_t madeFrom);
    // Empties the removed set (a new scan starts); a large replaced set is
    // let go on the pool.
    void resetRemoved();

    // The guards to change in place: copied first when the map was handed
    // out since it was made, so that a worker only ever reads a map that
    // nobody writes.
    GuardMap& writableGuards();
    bool hasGuards() const { return !guards_->empty(); }
    // Drops every guard.
    void clearGuards();
    // The guard kept for each URL's path (absent: none); empty when no guard
    // is kept at all.
    TrashGuards guards(const std::vector<FileURL>& urls) const { return guardsOf(*guards_, urls); }

    // The queued nodes' paths with the waiting paths, ascending, without
    // repeats and without paths below another one of them; cached until the
    // queue or the waiting paths are assigned again.
    const std::vector<std::string>& deduplicatedPaths();
    // How much moving the queue to the Trash frees; cached like
    // `deduplicatedPaths`, and until the removed set changes. A link index
    // not built yet is asked of `builds`.
    std::string sizeSummary(LinkIndexBuilds& builds);
    // A link index was built (`LinkIndexBuilds::built`): a summary made
    // without one is made again at the next `sizeSummary`. Answers whether
    // there was such a summary.
    bool forgetSummaryWithoutLinks();

    // Makes the new fields from what a worker computed. Any thread.
    static Prepared prepare(NodeList queue, std::unordered_set<const FileNode*> queuedIdentifiers, TextSet pending,
                            GuardMap guards, const RemovedNodes& removed, const Snapshot& before);
    // Assigns the prepared fields and caches (and the removed set, when the
    // prepared one is given) in one step; the replaced ones are left in
    // `prepared`, to be let go on the pool.
    Changes install(Prepared& prepared);

    // The paths sorted ascending, without duplicates and without paths below
    // another path of the list. Any thread.
    static std::vector<std::string> droppingNestedPaths(std::vector<std::string> paths);
    // `deduplicatedPaths` of these fields. Any thread.
    static std::vector<std::string> deduplicatedPathsOf(const NodeList& queue, const TextSet& pending);
    // Whether a tree's link index may be read now without waiting for it.
    using LinkIndexReady = std::function<bool(const FileTree& tree)>;
    // `sizeSummary` of these fields, `paths` their de-duplicated paths. Any
    // thread. With `linksReady`, a tree whose index it says is not ready is
    // not waited for: the files whose names the items hold only between them
    // are left out, and `*linksLeftOut` (when given) says whether any were.
    static std::string sizeSummaryOf(const NodeList& queue, const TextSet& pending, const RemovedNodes& removed,
                                     const std::vector<std::string>& paths, LinkIndexReady linksReady = nullptr,
                                     bool* linksLeftOut = nullptr);
    // The de-duplicated paths as URLs, folders flagged. Any thread.
    static std::vector<FileURL> urlsOf(const NodeList& queue, const std::vector<std::string>& paths);
    // The guard kept for each URL's path. Any thread.
    static TrashGuards guardsOf(const GuardMap& guards, const std::vector<FileURL>& urls);

  private:
    void forgetPaths();

    // Never null; replaced, never changed in place.
    std::shared_ptr<const NodeList> queue_ = std::make_shared<const NodeList>();
    std::shared_ptr<const TextSet> pending_ = std::make_shared<const TextSet>();
    RemovedNodes removed_;
    RemovedNodes::Snapshot removedSnapshot_ = removed_.snapshot();
    // The guards of queued copies of a content, by path. Changed in place
    // only through `writableGuards`.
    std::shared_ptr<GuardMap> guards_ = std::make_shared<GuardMap>();
    // Whether `guards_` went into a snapshot since it was made. Its reference
    // count cannot tell: reading it orders nothing with a worker's reads.
    bool guardsHandedOut_ = false;
    std::shared_ptr<const std::vector<std::string>> paths_;
    // `sizeSummary` and the removed set's change count it was made at.
    std::optional<std::pair<std::uint64_t, std::string>> summary_;
    // Whether `summary_` left out a link index that was not built yet.
    bool summaryLeftLinksOut_ = false;
    std::unordered_set<const FileNode*> queuedIdentifiers_;
    std::uint64_t version_ = 0;
};

}  // namespace tarnwick

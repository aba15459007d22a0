// The set of nodes removed since the scan.
//
// Provides `RemovedNodes`: the nodes that were moved to the Trash (or queued
// away) since a scan. A scanned tree is never cut; instead everything that
// sizes, lays out or lists nodes treats a node as gone when the node itself or
// any of its ancestors is in this set. A change counter tells whether the set
// moved since a value was computed from it, and a shared read-only snapshot
// hands the set to work on other threads without copying it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Scan/ScanTypes.h"

namespace tarnwick {

// A value holding the explicitly removed nodes, by identity (node address).
// The set holds one `NodeRef` per tree that its nodes belong to, so it can
// never point into a freed tree, and copying it costs no reference count per
// entry. Descendants of an inserted node are never added; `contains` answers
// for them through the parent chain.
//
// Beside the nodes the set keeps one answer to "what does a node count for
// now": per node whose figures the removals changed, the change in each size
// mode and in its file and folder counts, so that every node reads what a
// fresh scan of what is left would give it. A file with several names (a
// link group of the tree) is counted as a scan counts it: when the name that
// carried its bytes goes, the smallest remaining path carries them (a
// sibling folder grows), and once any name goes, the folder that held all
// its names no longer frees it in the reclaimable mode.
//
// Threads: a plain value without a lock. The application keeps it on its main
// thread; work on other threads (layouts, listings) reads a `snapshot()`,
// which nobody writes. Only the set's owner takes snapshots (the call is not
// `const`): a reader holding the set through a const reference cannot.
class RemovedNodes {
  public:
    // The stored set: node addresses.
    using NodeSet = std::unordered_set<const FileNode*>;
    // A shared, read-only copy of a set, for readers on other threads.
    using Snapshot = std::shared_ptr<const RemovedNodes>;

    // An empty set.
    RemovedNodes() = default;
    // A set holding the given nodes (duplicates collapse; null entries are
    // ignored).
    RemovedNodes(std::initializer_list<NodeRef> nodes) { formUnion(nodes); }
    template <typename Range>
    explicit RemovedNodes(const Range& nodes) {
        formUnion(nodes);
    }

    // The shared, always-empty value for callers with nothing removed.
    static const RemovedNodes& none();
    // The set a snapshot holds; `none()` for a null snapshot.
    static const RemovedNodes& orNone(const Snapshot& snapshot) {
        return snapshot ? *snapshot : none();
    }

    // The explicitly inserted nodes (their trees are kept alive by the set).
    const NodeSet& explicitNodes() const { return nodes_; }
    // Whether the set changes nothing: no node, and no file counted again
    // (`countNames`).
    bool isEmpty() const { return nodes_.empty() && !namesCounted_; }
    // The number of explicitly inserted nodes (descendants not counted).
    std::size_t count() const { return nodes_.size(); }

    // Adds a node; a node already present (or a null reference) changes
    // nothing, the change count included. Costs one step per ancestor of the
    // node, and for a node holding names of files with several names, a sort
    // of those names' groups and a look at each group that keeps a name
    // elsewhere (building the tree's `linkIndex` on the first such call).
    void insert(const NodeRef& node);
    // Adds every node of a range of `NodeRef`s.
    template <typename Range>
    void formUnion(const Range& nodes) {
        for (const NodeRef& node : nodes) insert(node);
    }
    // Takes nodes back out of the set (an item that came back from the
    // Trash): each of `nodes` that was inserted leaves it, and what it took
    // from the folders above it is theirs again. The sizes below each folder
    // are then those of inserting the nodes that stay, by `insert` itself (a
    // node inside a node taken out counts again). Nodes that are not in the
    // set are passed over; when none is, nothing changes, the change count
    // included; otherwise the count moves by one. Costs a new insertion of
    // every node that stays.
    void erase(const std::vector<const FileNode*>& nodes);
    // Empties the set and hands back what it held (its storage and its hold
    // on trees), for the caller to let go where it likes: freeing a large
    // set takes milliseconds. Always moves the change count.
    RemovedNodes removeAll();

    // A file with several names as the disk has it now: a node of its tree
    // (`name`), the file's name there, and the file's number of names read
    // again (st_nlink). A file with several names in the tree is told by one
    // of them, `linkName` (an index of `FileTree::linkName`; `name` is then
    // that name's node, or the collapsed folder holding it); a file whose
    // one name in the tree is `name` has `kSoleName`.
    static constexpr std::uint32_t kSoleName = 0xffffffffu;
    struct NameCount {
        NodeRef name;
        std::uint32_t linkName = kSoleName;
        std::uint32_t linkCount = 0;
    };
    // Takes in names deleted for good (emptied from the Trash): a moved name
    // keeps the file on the disk, a deleted one does not. Where the names the
    // set leaves in the tree are now all the names of `name`'s file (their
    // number is `linkCount`), the smallest node that holds them frees the
    // file in the reclaimable mode, as a fresh scan counts it: a folder, or
    // the name itself when it is the only one left. A name the set holds, a
    // count that differs and a file counted so already change nothing; a
    // name of the file that leaves later takes the bytes away again.
    // Returns whether a figure changed (the change count then moves by one).
    // Costs a look at the file's names per entry (the tree's `linkIndex`).
    bool countNames(const std::vector<NameCount>& counts);
    // The files that `countNames` made whole again at `folder` (its names
    // left lie below it, not all in one child): their number and the bytes
    // the folder frees for them. Zero for every other node.
    FileTree::NamedFilesHere namedFilesHeldAgain(const FileNode& folder) const;

    // The names taken in by `countNames` that changed a figure, in the order
    // taken (each again after an `erase`, when it still applies).
    const std::vector<NameCount>& countedNames() const { return counted_; }
    // How many entries the set holds: its nodes, the names it counted and
    // the rows of its figures. Copying the set, or changing it after a
    // snapshot, costs about this many steps.
    std::size_t footprint() const;

    // A number that moves (grows by one) with every insertion that adds a
    // node and with every `removeAll`, so that a value computed from the set
    // can be recognised as stale. Starts at 0; copies and snapshots carry the
    // count of the moment they were taken. Only the history of one set is
    // comparable: two unrelated sets may show the same count.
    std::uint64_t changeCount() const { return changeCount_; }

    // A shared read-only copy of the set as it is now, made by the set's
    // copy constructor, so that it reads everything the set reads (the names
    // counted included). Unchanged sets answer the same snapshot again (one
    // copy per change, not per reader); an empty set answers a shared empty
    // one. The node set is copied; the figures' table is shared until the
    // set changes again. The snapshot stays valid (and keeps the trees
    // alive) after the set changes. Only the owner of the set calls it, on
    // the thread that owns the set; the snapshot may then be read on any
    // thread.
    Snapshot snapshot();

    // Whether the node or any of its ancestors is in the set. Costs nothing
    // for an empty set and one hash lookup per ancestor level otherwise.
    bool contains(const FileNode& node) const;
    // Whether this very node is in the set.
    bool containsExactly(const FileNode& node) const;
    // The closest strict ancestor of the node that does not count as removed;
    // the node itself when it has no parent; the tree's root when every
    // ancestor counts as removed (the root itself is in the set). The answer
    // shares ownership with `node`; null for a null node.
    NodeRef nearestSurvivingAncestor(const NodeRef& node) const;
    // Whether the recorded removals affect the node's subtree: the node or an
    // ancestor is in the set, or some node of the set lies below it. A look
    // per ancestor level, and for a folder that holds a node of the set (or
    // whose figures a counted name changed) a look at every node of the set.
    bool intersectsSubtree(const FileNode& node) const;

    // What the recorded removals take from the node's counted size
    // (`FileNode::countedSize`) under `mode`: what left below it, less what
    // a remaining name below it took over (negative when a file's bytes
    // moved to a name below it). 0 when nothing changed the node. One hash
    // lookup.
    std::int64_t removedBelow(const FileNode& node, SizeMode mode) const;
    // What the node counts for now: its counted size less `removedBelow`,
    // and 0 when the node itself counts as removed, so that a folder that
    // lost items to the Trash shrinks by them without a rescan, exactly as a
    // fresh scan of what is left would size it.
    std::int64_t remainingSize(const FileNode& node, SizeMode mode) const;
    // `remainingSize` for a node the caller knows lies outside the set (as
    // `remainingMeasurementOutside` says): one hash lookup at any depth.
    std::int64_t remainingSizeOutside(const FileNode& node, SizeMode mode) const;
    // The files (`FileNode::fileCount`) and folders (`directoryCount`) left
    // below the node; 0 for a node that counts as removed.
    std::int64_t remainingFileCount(const FileNode& node) const;
    std::int64_t remainingDirectoryCount(const FileNode& node) const;
    // The node's `measurement()` with every figure read as above: the sizes
    // and counts of a folder are what is left below it; a file keeps its
    // own bytes, and frees them once its other names are gone
    // (`countNames`). All zero (not missing) for a node that counts as removed.
    DirectoryMeasurement remainingMeasurement(const FileNode& node) const;
    // `remainingMeasurement` for a node the caller knows lies outside the
    // set (neither it nor an ancestor is in it, as for every node a walk
    // from a surviving root meets when it never enters a node of the set):
    // one hash lookup whatever the node's depth.
    DirectoryMeasurement remainingMeasurementOutside(const FileNode& node) const;

    // --- What a change touched ---------------------------------------------
    // Readers that show figures ask these rather than work out for themselves
    // what a move or an emptying changed.

    // Whether `node` reads differently through `after` than through `before`
    // (two states of one set, or any two sets over the node's tree): it
    // counts as removed in one and not the other, or any of its sizes or
    // counts differ. A folder's answer covers what changed below it, since
    // every change is added to each folder above the node it starts at.
    // Costs one lookup per ancestor level and one per set; nothing when both
    // share their figures.
    [[nodiscard]] static bool figuresDiffer(const RemovedNodes& before, const RemovedNodes& after,
                                            const FileNode& node);
    // The node that frees `group`'s file now that its names left in the tree
    // are all its names again (`countNames`): a folder holding them, or the
    // one name left itself. Null when the file is not whole again.
    [[nodiscard]] const FileNode* heldAgainAt(const FileTree::LinkGroup& group) const;
    // The names `name`'s file has on the disk now, `name` included: as an
    // emptying last taught it (`countNames`), else as scanned
    // (`FileNode::linkCount`). A name moved to the Trash still counts: it
    // keeps the file. 1 for a folder.
    [[nodiscard]] std::uint32_t namesNow(const FileNode& name) const;
    // Whether `name` is now its file's only name, so moving it frees the
    // file: a file scanned with one name (not a further name of a file the
    // scan merged), or one whose other names were all deleted for good since.
    // False for a folder, a symbolic link and a name that counts as removed.
    [[nodiscard]] bool isOnlyName(const FileNode& name) const;
    // `isOnlyName` for a name the caller knows lies outside the set (as
    // `remainingMeasurementOutside` says): no look at its ancestors.
    [[nodiscard]] bool isOnlyNameOutside(const FileNode& name) const;

    // Equal when both sets hold the same nodes (by identity) and counted the
    // same names (`countedNames`, in any order): what the set was told. Two
    // equal sets read the same figures for every node.
    bool operator==(const RemovedNodes& other) const;

  private:
    bool containsNode(const FileNode* node) const { return nodes_.count(node) != 0; }

    // Per node whose figures the removals changed: the change in the counted
    // sizes by size mode (apparent, allocated, reclaimable) and in the file
    // and folder counts below it. Negative for what left; positive where a
    // remaining name took over a file's bytes.
    struct Change {
        std::array<std::int64_t, 3> sizes{};
        std::int64_t files = 0;
        std::int64_t folders = 0;
    };
    using ChangeTable = std::unordered_map<const FileNode*, Change>;
    // A file with several names that lost one: the name now carrying its
    // bytes in the apparent and allocated modes (an index of the tree's link
    // names), or `kNoOwner` when none does (no name left, or a tree scanned
    // without merging names).
    static constexpr std::uint32_t kNoOwner = 0xffffffffu;
    using BrokenGroups = std::unordered_map<const FileTree::LinkGroup*, std::uint32_t>;
    struct Figures {
        ChangeTable changes;
        BrokenGroups broken;
        // Files whose names left in the tree are all their names again
        // (`countNames`): the group, and the node that frees it now.
        std::unordered_map<const FileTree::LinkGroup*, const FileNode*> heldAgain;
        // Files whose one name in the tree is their only name now; each
        // frees its own bytes.
        std::unordered_set<const FileNode*> soleNames;
        // The number of names a file has on the disk now, where an emptying
        // taught one that differs from the scan's: by group for a file with
        // several names in the tree, by node for a file with one.
        std::unordered_map<const FileTree::LinkGroup*, std::uint32_t> groupNamesNow;
        std::unordered_map<const FileNode*, std::uint32_t> soleNamesNow;
    };

    // Takes `node` (just inserted, not inside an earlier removal) out of the
    // figures of every folder above it.
    void leave(const FileNode& node);
    // The link groups with names at or inside `node` that keep a name
    // elsewhere: each breaks, and its bytes go to the smallest remaining
    // name when the name carrying them left.
    void leaveLinks(const FileNode& node, const FileTree& tree, Figures& figures);
    // Adds `change` to `from` and every folder above it.
    static void addUpwards(ChangeTable& table, const FileNode* from, const Change& change);
    // `countNames` of one entry; true when the figures changed.
    bool countNamesOf(const NameCount& count);
    // Records that a file has `names` names on the disk now (`scanned` as the
    // scan met it, 0 when unknown); true when that is news.
    template <typename Key>
    bool learnNamesNow(std::unordered_map<Key, std::uint32_t> Figures::*table, Key key,
                       std::uint32_t names, std::uint32_t scanned);
    const Change* changeOf(const FileNode& node) const;

    // The figures, shared with snapshots and copies instead of copied for
    // each of them: they can hold an entry for every folder above a large
    // removal. A table is never written while it is shared: a holder that
    // has shared its table copies it before its next write. Whether a table
    // is shared is known from how it was handed out, never from a reference
    // count that another thread may be changing.
    class SharedFigures {
      public:
        SharedFigures() = default;
        // A copy shares a table that is already shared and copies one that
        // its source still writes (the source cannot be marked from here: it
        // may be read on other threads).
        SharedFigures(const SharedFigures& other);
        SharedFigures& operator=(const SharedFigures& other);
        // Moving hands the table over as it is; the source is left empty.
        SharedFigures(SharedFigures&& other) noexcept;
        SharedFigures& operator=(SharedFigures&& other) noexcept;
        ~SharedFigures() = default;

        // The table for reading; null when nothing was ever written.
        const Figures* read() const { return table_.get(); }
        // The table for writing, made or copied first when it is shared.
        Figures& write();
        // Counts the table as shared from now on, so that a copy of this
        // holder shares it rather than copying it, and this holder copies it
        // before its next write. Only the owning holder calls it, on its
        // thread.
        void markShared();
        // The number of rows of the table's maps.
        std::size_t rowCount() const;
        // Lets the table go (the holders sharing it keep it).
        void reset();

      private:
        std::shared_ptr<const Figures> table_;
        // Set once the table was handed to another holder, by the owning
        // holder alone, and never for a table that is already shared.
        bool shared_ = false;
    };

    // Every member below is copied by the implicit copy constructor, the one
    // road of copies and snapshots: a member added here is carried by both.
    NodeSet nodes_;
    SharedFigures figures_;
    // One reference per distinct tree of the nodes in the set.
    std::vector<NodeRef> owners_;
    // Every `countNames` entry taken in, for `erase` to take in again.
    std::vector<NameCount> counted_;
    // `countNames` changed a figure since the set was last emptied.
    bool namesCounted_ = false;
    std::uint64_t changeCount_ = 0;
    // The snapshot of the current state, once asked for. A copy carries it
    // (it is a snapshot of the copy's state too); a snapshot's own is null.
    Snapshot snapshot_;
};

}  // namespace tarnwick

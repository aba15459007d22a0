// InspectorSubtreeStats: how the bytes of a subtree split over the file
// categories and which files inside it are the largest, from one pass over the
// scanned tree (`InspectorSubtreeWalk`), and `SubtreeStatsState`, the
// statistics state of one inspector: small subtrees counted on the GUI thread
// when their inputs change, large ones counted once per key on a pool thread.
#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <vector>

#include "Tarnwick/Support/BackgroundTask.h"
#include "TarnwickCore/Scan/FileCategory.h"
#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Scan/RemovedNodes.h"
#include "TarnwickCore/Scan/ScanTypes.h"

namespace tarnwick {

class CleanupQueue;
class LinkIndex;
class LinkIndexBuilds;
class SettingsMirrors;

// The result of one pass. Plain value; the listed files share ownership of
// their tree.
struct InspectorSubtreeStats {
    // Bytes per category over the subtree's files in the pass's size mode; a
    // category without a counted file is absent.
    std::map<FileCategory, std::int64_t> breakdown;
    // The largest files, largest first, at most the pass's limit.
    std::vector<NodeRef> largest;
};

// What one stored result was computed for. Equal when every field is: the
// scan (by serial), the node (by identity), the size mode and the removed
// set's change counter. The serial keeps a result of a freed tree from
// matching a node of a new tree that took the same address.
struct SubtreeStatsKey {
    std::uint64_t scanSerial = 0;
    const FileNode* nodeID = nullptr;
    SizeMode sizeMode = SizeMode::allocated;
    std::uint64_t removedChangeCount = 0;

    bool operator==(const SubtreeStatsKey&) const = default;
};

// The pass over a subtree. Pure functions; any thread (the tree is read-only).
struct InspectorSubtreeWalk {
    // The subtrees counted on the GUI thread have at most this many items.
    static constexpr std::int64_t kSynchronousItemLimit = 4096;
    // The checkpoint runs once per this many visited nodes.
    static constexpr std::uint64_t kCheckpointInterval = 4096;

    // Visits `root` and its descendants depth-first: a node in `removed`
    // (exactly) is skipped with its subtree; a folder adds nothing of its
    // own; a file adds what it counts for now in `sizeMode` (`removed`'s
    // `remainingSize`: its `countedSize`, and for a further name of a file
    // whose carrying name was removed, the bytes it took over) to its
    // category, a hard-link duplicate that counts nothing adding no entry;
    // every file (duplicates too) competes with that size for the
    // `largestLimit` places of the list, where an equal size keeps the
    // earlier file ahead. In the reclaimable mode a file with
    // several names counts nothing at any of them: each folder with children
    // adds, to the category of each such file, the bytes of the files whose
    // names all lie in it but not all in one child (`namedFilesShown`: a
    // file one of whose names counts as removed is left out), read from
    // `links`, the tree's link index; without it (null: not built yet) they
    // are left out. So the categories add up to what the subtree counts in
    // every mode, less the folders' own blocks, which are no file's.
    // `checkpoint` is called after every `kCheckpointInterval` visits; when it
    // answers false the pass ends and answers none. The root itself is not
    // tested against the ancestors in `removed` (`stats` does that).
    static std::optional<InspectorSubtreeStats> walk(const NodeRef& root, SizeMode sizeMode,
                                                     std::int64_t largestLimit,
                                                     const RemovedNodes& removed,
                                                     const std::function<bool()>& checkpoint,
                                                     const LinkIndex* links = nullptr);

    // The empty statistics when `root` counts as removed (itself or an
    // ancestor); otherwise `walk` with a checkpoint that fails once `stop` is
    // requested. None when the pass was stopped.
    static std::optional<InspectorSubtreeStats> stats(const NodeRef& root, SizeMode sizeMode,
                                                      std::int64_t largestLimit,
                                                      const RemovedNodes& removed,
                                                      std::stop_token stop = {},
                                                      const LinkIndex* links = nullptr);

    // fileCount + directoryCount of the node, as 64-bit numbers.
    static std::int64_t itemCount(const FileNode& node);
};

// The statistics state of one inspector: the stored result of the last
// completed background pass and its key, the synchronous result of a small
// subtree, and the background pass of a large one. GUI thread only.
class SubtreeStatsState {
  public:
    // `receiver` is the inspector: background results reach it only while it
    // lives. `largestLimit` is 10 for a node, 0 for a focus summary. The size
    // mode comes from `mirrors`, the removed set from `cleanup`; both outlive
    // the state; a small subtree's link index is asked of `linkIndexBuilds`
    // (the model's), which outlive it too.
    SubtreeStatsState(CleanupQueue& cleanup, SettingsMirrors& mirrors, LinkIndexBuilds& linkIndexBuilds,
                      std::int64_t largestLimit, QObject* receiver);
    ~SubtreeStatsState();
    SubtreeStatsState(const SubtreeStatsState&) = delete;
    SubtreeStatsState& operator=(const SubtreeStatsState&) = delete;

    // Called when the statistics to show may have changed (a background pass
    // for the current key completed, or the link index a count left the
    // files with several names out for was built).
    std::function<void()> onChange;

    // Recomputes for `node` (null: nothing to count) with the current size
    // mode and removed set: a subtree of at most 4096 items is counted
    // now (in the reclaimable mode, while the tree's link index is being
    // built, without the files with several names, and again with them
    // when it is, followed by `onChange`); a larger folder with children starts a background pass for the
    // new key unless the stored result is for it; a node that is neither
    // stops any pass. Call when the node, the size mode or the removed set
    // changed.
    void update(const NodeRef& node);
    // Stops the background pass and forgets the node (the stored pair stays).
    void stop();

    // The statistics to show: the synchronous ones, else the stored ones
    // when their key is the current key, else none (the placeholder shows).
    std::optional<InspectorSubtreeStats> displayed() const;
    // Whether a background pass is running.
    bool isCalculating() const { return task_.isRunning(); }
    // The current key; none without a node.
    const std::optional<SubtreeStatsKey>& currentKey() const { return currentKey_; }
    // The key the stored result was computed for.
    const std::optional<SubtreeStatsKey>& storedKey() const { return storedKey_; }

    // The key of `node` under the current size mode and removed set.
    static SubtreeStatsKey keyFor(const CleanupQueue& cleanup, const SettingsMirrors& mirrors,
                                  const FileNode& node);

  private:
    CleanupQueue& cleanup_;
    SettingsMirrors& mirrors_;
    LinkIndexBuilds& linkIndexBuilds_;
    std::int64_t limit_;
    BackgroundTask task_;
    std::optional<SubtreeStatsKey> currentKey_;
    std::optional<InspectorSubtreeStats> synchronous_;
    std::optional<InspectorSubtreeStats> stored_;
    std::optional<SubtreeStatsKey> storedKey_;
    std::optional<SubtreeStatsKey> runningKey_;
    // The node whose synchronous statistics left out the files with several
    // names while its tree's link index was being built.
    NodeRef linksAwaited_;
    QMetaObject::Connection linksBuilt_;
};

}  // namespace tarnwick

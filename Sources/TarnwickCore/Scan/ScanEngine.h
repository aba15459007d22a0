// ScanEngine: the parallel walker of one scan.
//
// An engine lists one root folder with several worker threads that share a work
// queue of folders, classifies every entry, applies the scan options (exclusions,
// hidden items, packages, file-system boundaries, depth limit, hard-link
// de-duplication) and either builds the FileNode tree or, in the totals-only mode,
// only adds up sizes and counts. Workers that wait on the storage (a cold page
// cache) let further workers list beside them, so that more reads are in
// flight while the processors would otherwise idle; so do workers whose
// listings read from the storage at all, up to four per processor. A folder's single child
// folder is listed next by the same worker, so that a chain of folders moves
// down as fast as its reads allow and is not left to the end of the walk,
// where on a cold disk every link would be one read with the other
// processors idle. After the last worker it
// chooses the owner of every hard-linked file (the link with the smallest
// path) and computes the folders' totals and child order bottom-up.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "TarnwickCore/Scan/DirectoryReader.h"
#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Scan/ScanTypes.h"
#include "TarnwickCore/Support/Result.h"

namespace tarnwick {

namespace internal {
struct WorkItem;
struct WorkerState;
struct LocalStats;
struct EntryDecision;
struct FolderLink;
struct HeldFolder;
struct ChildOrigin;
struct HardlinkTables;
struct UnreadFolder;
class SleepShare;
class WorkQueue;
}  // namespace internal

// One scan of one root folder. Made for one scan and used once: call `run()`
// once. `cancel()`, `progress()` and `stats()` may be called from any thread
// while `run()` is running, and afterwards.
class ScanEngine final {
  public:
    // The highest worker count accepted from a caller; larger requests are lowered.
    static constexpr int kMaximumWorkerCount = 64;
    // The most folder descriptors the walk keeps open to open later folders
    // from, whatever the shape of the tree.
    static constexpr int kHeldFolderLimit = 256;

    // An idle engine for `rootPath` (already normalized by the caller). With
    // `buildsTree` false the engine only adds up totals and makes no nodes below
    // the root. `sources` makes the listing source of each worker (and one for
    // the root checks); the real directory reader when empty.
    ScanEngine(std::string rootPath, ScanOptions options, bool buildsTree,
               DirectoryListingSourceFactory sources = {});
    ~ScanEngine();
    ScanEngine(const ScanEngine&) = delete;
    ScanEngine& operator=(const ScanEngine&) = delete;

    // Runs the whole scan; the calling thread takes part as one of the workers
    // and returns when all of them have finished. The scan lists with
    // `workerCountFor` workers, and with up to `maximumWorkerCountFor` while
    // its listings sleep in the kernel for the storage or read from it
    // (`runnableWorkerCount` of the share of time they sleep and of the
    // batches that read, as the listing source's `threadClock` tells it). Fails with rootNotFound, rootNotADirectory (a symbolic link
    // included) or rootNotReadable before any
    // worker starts; with cancelled when `cancel()` was called before the
    // workers ended; with failed (and a message) when the scan could not go on:
    // out of memory, or an error thrown by a listing source. Folders that
    // cannot be opened or listed completely are not failures: they are marked
    // inaccessible and counted, with their errno beside their path.
    //
    // Folders are opened relative to a held ancestor's descriptor, never
    // following a symbolic link on any component, so any depth is
    // scanned and a folder swapped for a link during the scan is not followed
    // out of the root. A folder's descriptor is held only until its child
    // folders have been opened from it, so each folder of a chain is opened
    // once from its parent whatever the depth; at most `kHeldFolderLimit`
    // descriptors are held beyond those the workers are listing. Without `crossFilesystemBoundaries` the
    // walk stops at every mount root (bind mounts included); with it, it never
    // enters a folder that is one of its own ancestors. Call once.
    [[nodiscard]] Result<ScanResult, ScanError> run();

    // Asks the scan to stop: sets the cancel flag and wakes the waiting workers,
    // which leave after their current folder. Idempotent; any thread, also
    // before `run()` (the scan then ends at once with cancelled).
    void cancel();

    // Whether `cancel()` has been called.
    [[nodiscard]] bool isCancelled() const { return cancelled_.load(std::memory_order_relaxed); }

    // The periodic progress value: the counters merged so far (they grow once per
    // batch of folders), the folder most recently taken up and the time since
    // the start; `isFinished` false. Any thread.
    [[nodiscard]] ScanProgress progress() const;

    // The statistics merged so far; after `run()` also after a failure. Any thread.
    [[nodiscard]] ScanStats stats() const;

    // The worker count for `options`: `workerCount` when set, raised to 1 and
    // lowered to kMaximumWorkerCount; else one per processor, at least 4 and
    // at most 16.
    [[nodiscard]] static int workerCountFor(const ScanOptions& options, int processors);

    // The most workers that may list at once for `options`: kMaximumWorkerCount
    // when the scanner chooses the count, so that workers waiting on the
    // storage can be joined by others; `workerCountFor` when the caller set it.
    [[nodiscard]] static int maximumWorkerCountFor(const ScanOptions& options, int processors);

    // How many of at most `maximum` workers may list at once while listings
    // sleep `asleepShare` (0 to 1) of their time and `readingShare` (0 to 1)
    // of their batches read from the storage. For the sleep: `base` while
    // they seldom sleep (under a fifth), else as many as keep `base` of them
    // awake on average, base / (1 - asleepShare). For the reads:
    // base * (1 + 3 * readingShare), four per processor while every batch
    // reads. The larger of the two, at least `base` and at most `maximum`.
    [[nodiscard]] static int runnableWorkerCount(int base, int maximum, double asleepShare,
                                                 double readingShare = 0.0);

    // The most workers that were listing at the same time so far. Any thread.
    [[nodiscard]] int mostWorkersAtOnce() const;

    // Fills in the sizes, counts and clone mark of every folder of the subtree at
    // `root` from its children, bottom-up (a folder's allocated and reclaimable
    // sizes start from its own entry's blocks, `FileNode::ownAllocatedSize`;
    // its logical size is its children's alone), and orders each folder's children by
    // logical size (largest first), then by name in plain text comparison, keeping
    // the listing order of equals. Collapsed folders keep their totals. Walks
    // with an explicit list, so any depth is handled. Only on a tree that nothing
    // else reads or writes at the same time.
    static void aggregate(FileNode& root);

  private:
    using WorkItem = internal::WorkItem;
    using WorkerState = internal::WorkerState;
    using LocalStats = internal::LocalStats;
    using EntryDecision = internal::EntryDecision;
    using FolderLink = internal::FolderLink;

    Result<ScanResult, ScanError> runWalk();
    // One worker; `index` 0 is the calling thread. A worker whose index is
    // not below the runnable count waits until the count grows or the scan ends.
    void workerLoop(int index);
    // Starts the workers `first` to `first + count - 1` (without the lock).
    void startWorkers(int first, int count);
    // Joins the workers started by other workers, once none is being started.
    void joinStartedWorkers();
    // Ends the scan as failed with `message` (the first failure wins).
    void recordFailure(std::string message);
    // Inside a catch block: records the exception being handled as the failure.
    void recordThrown();
    // Lists the folders of `batch` in order, and after a folder with a single
    // child folder to descend into, that child at once. The number of folders listed.
    std::size_t processBatch(WorkerState& state, std::vector<WorkItem>& batch);
    // Lists one folder (opened from its base); false once the scan is stopping.
    bool listFolder(WorkerState& state, WorkItem& item);
    // Queues the folders of `batch` from index `from` on (and drops them from
    // it) and the child folders found so far, waking waiting workers.
    void handBack(WorkerState& state, std::vector<WorkItem>& batch, std::size_t from);
    // Wakes as many waiting workers as `queued` folders can keep busy. With the lock.
    void wakeWaitingWorkers(std::size_t queued);
    // Opens the folder of `item` from its base; the descriptor or the errno.
    Result<int, DirectoryReadError> openItem(WorkerState& state, const WorkItem& item);
    // Where the child folders of `item`, listed through `fd`, are opened from:
    // a held descriptor that takes over `fd` while the budget allows, else the
    // base of `item` itself (-1 `fd` for the root, whose base is its own).
    void makeChildOrigin(const WorkItem& item, int& fd, internal::ChildOrigin& origin);
    // The entry pipeline of one run of a listed folder's entries: decide,
    // make the node (when `makeNodes`), count, and make the work item of a
    // folder to descend into. `fd` is the folder's descriptor (-1 for the
    // root); `origin` is made from it for the first child folder when still
    // empty. False once the scan is stopping.
    bool processEntries(WorkerState& state, const WorkItem& item, int& fd,
                        internal::ChildOrigin& origin, std::span<const RawDirectoryEntry> run,
                        bool makeNodes);
    // The full path of the folder being listed, built once per folder on demand.
    const std::string& itemPath(WorkerState& state, const WorkItem& item) const;
    EntryDecision decide(WorkerState& state, const WorkItem& item, const RawDirectoryEntry& entry);
    // Whether the folder `entry` is the folder of `item` or one of its ancestors.
    bool isOwnAncestor(const WorkItem& item, const RawDirectoryEntry& entry) const;
    FileNode* makeNode(WorkerState& state, const RawDirectoryEntry& entry,
                       const EntryDecision& decision);
    void count(WorkerState& state, const WorkItem& item, const RawDirectoryEntry& entry,
               EntryDecision& decision, FileNode* node);
    // Whether the child folder `name` of `item` is one of the excluded paths.
    bool isExcludedPath(WorkerState& state, const WorkItem& item, std::string_view name);
    WorkItem makeWorkItem(const WorkItem& item,
                          const RawDirectoryEntry& entry, const EntryDecision& decision,
                          FileNode* node, const internal::ChildOrigin& origin) const;
    void merge(LocalStats& local);
    // After the walk, on up to `workers` threads: matches up the names each
    // worker met by file, chooses the owner of each de-duplicated file (the
    // name with the smallest path, the same in every run), and keeps each
    // file whose names all lie in the tree, with the smallest folder that
    // holds them, for `countNamedFiles`.
    void assignHardlinkOwners(int workers);
    // After the totals: adds the reclaimable bytes of each file whose names
    // all lie in the tree to the smallest folder holding them all and to
    // every folder above it, and keeps those files' names in the tree.
    void countNamedFiles();
    // `aggregate` with disjoint subtrees shared out over `threads` threads.
    static void aggregateInParallel(FileNode& root, int threads);

    std::string rootPath_;
    ScanOptions options_;
    bool buildsTree_;
    DirectoryListingSourceFactory sources_;
    // Closes held descriptors; made before and destroyed after everything that holds one.
    std::unique_ptr<DirectoryListingSource> closer_;
    std::atomic<int> heldFolders_{0};

    // Guards everything down to `currentName_`, and the sizes and counts of
    // collapsed folders' nodes (written only in merge()).
    mutable std::mutex condition_;
    std::condition_variable wake_;
    std::unique_ptr<internal::WorkQueue> queue_;
    int busyWorkers_ = 0;
    int waitingWorkers_ = 0;
    int mostBusyWorkers_ = 0;
    int baseWorkers_ = 1;
    int maximumWorkers_ = 1;
    int runnableWorkers_ = 1;  // workers with a lower index may take work
    int startedWorkers_ = 1;   // worker indexes handed out, the calling thread's included
    int startingWorkers_ = 0;  // being started by a worker, outside the lock
    std::unique_ptr<internal::SleepShare> sleepShare_;
    std::condition_variable parked_;    // workers over the runnable count
    std::condition_variable starting_;  // `startingWorkers_` fell to 0
    ScanStats stats_;
    std::vector<std::string> inaccessiblePaths_;
    std::vector<int> inaccessibleErrorNumbers_;
    // The folder most recently taken up, named by its parent and name: its
    // path is built only when progress is asked for.
    std::shared_ptr<const FolderLink> currentParent_;
    std::string currentName_;
    std::string failure_;  // the message of a failure; empty while none

    std::unique_ptr<internal::HardlinkTables> hardlinks_;

    std::atomic<bool> cancelled_{false};
    std::atomic<bool> stopping_{false};  // cancelled or failed: workers leave

    std::chrono::steady_clock::time_point startClock_;
    Date startTime_;
    std::uint64_t rootDeviceID_ = 0;
    StringSet effectiveExclusions_;
    std::size_t longestExclusion_ = 0;  // no longer path can be excluded

    std::shared_ptr<FileTree> tree_;
    FileNode* root_ = nullptr;

    // Workers started during the walk (guarded by `condition_`). Last, so
    // that they are joined before anything they use goes away.
    std::vector<std::jthread> startedThreads_;
};

}  // namespace tarnwick

// ScanEngine: the parallel walker of one scan.
//
// An engine lists one root folder with several worker threads that share a work
// queue of folders, classifies every entry, applies the scan options (exclusions,
// hidden items, packages, file-system boundaries, depth limit, hard-link
// de-duplication) and either builds the FileNode tree or, in the totals-only mode,
// only adds up sizes and counts. After the last worker it chooses the owner of
// every hard-linked file (the link with the smallest path) and computes the
// folders' totals and child order bottom-up. Also provides the plain text
// comparison that orders names and paths.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "TarnwickCore/Scan/DirectoryReader.h"
#include "TarnwickCore/Scan/FileCategory.h"
#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Support/Result.h"
#include "TarnwickCore/Scan/ScanTypes.h"

namespace tarnwick {

// The identity of a file across its hard links: device and inode together.
struct INodeKey {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    friend bool operator==(const INodeKey&, const INodeKey&) = default;
};

// Hashes the device, then the inode.
struct INodeKeyHash {
    std::size_t operator()(const INodeKey& key) const noexcept;
};

// Plain text comparison of names and paths: the texts' Unicode scalar values
// after canonical composition (NFC); no locale, no case folding, so "B" sorts
// before "a". Names that are not valid UTF-8 are compared through their UTF-8
// view with invalid sequences replaced. Answers a negative number, 0 or a
// positive number. Pure; any thread.
[[nodiscard]] int comparePlainText(std::string_view a, std::string_view b);

// One scan of one root folder. Made for one scan and used once: call `run()`
// once. `cancel()`, `progress()` and `stats()` may be called from any thread
// while `run()` is running, and afterwards.
class ScanEngine final {
  public:
    // The highest worker count accepted from a caller; larger requests are lowered.
    static constexpr int kMaximumWorkerCount = 64;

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
    // and returns when all of them have finished. Fails with rootNotFound,
    // rootNotADirectory (a symbolic link included) or rootNotReadable before any
    // worker starts, or with cancelled when `cancel()` was called before the
    // workers ended. Folders that cannot be opened or listed completely are not
    // failures: they are marked inaccessible and counted. Call once.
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

    // Fills in the sizes, counts and clone mark of every folder of the subtree at
    // `root` from its children, bottom-up, and orders each folder's children by
    // logical size (largest first), then by name in plain text comparison, keeping
    // the listing order of equals. Collapsed folders keep their totals. Walks
    // with an explicit list, so any depth is handled. Only on a tree that nothing
    // else reads or writes at the same time.
    static void aggregate(FileNode& root);

  private:
    struct WorkItem;
    struct LocalStats;
    struct CollapseDelta;
    struct HardlinkMember;
    struct WorkerState;

    void workerLoop();
    void processBatch(WorkerState& state, std::vector<WorkItem>& batch);
    void processEntries(WorkerState& state, const WorkItem& item,
                        std::vector<RawDirectoryEntry>& entries);
    void merge(LocalStats& local);
    void assignHardlinkOwners();
    // `aggregate` with disjoint subtrees shared out over `threads` threads.
    static void aggregateInParallel(FileNode& root, int threads);

    std::string rootPath_;
    ScanOptions options_;
    bool buildsTree_;
    DirectoryListingSourceFactory sources_;

    // Guards everything down to `currentPath_`, and the sizes and counts of
    // collapsed folders' nodes (written only in merge()).
    mutable std::mutex condition_;
    std::condition_variable wake_;
    std::vector<WorkItem> queue_;
    int busyWorkers_ = 0;
    int waitingWorkers_ = 0;
    ScanStats stats_;
    std::vector<std::string> inaccessiblePaths_;
    std::string currentPath_;

    // Guards the hard-link tables. Never held together with `condition_`.
    std::mutex hardlinkLock_;
    std::unordered_set<INodeKey, INodeKeyHash> seenINodes_;
    std::unordered_map<INodeKey, std::vector<HardlinkMember>, INodeKeyHash> hardlinkGroups_;

    std::atomic<bool> cancelled_{false};

    std::chrono::steady_clock::time_point startClock_;
    Date startTime_;
    std::uint64_t rootDeviceID_ = 0;
    StringSet effectiveExclusions_;

    std::shared_ptr<FileTree> tree_;
    FileNode* root_ = nullptr;
};

}  // namespace tarnwick

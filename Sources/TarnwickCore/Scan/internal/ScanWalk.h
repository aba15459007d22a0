// ScanWalk: the scan engine's worker records, included only by the engine.
//
// The work item of one folder, the held folder descriptors that later folders
// are opened relative to, a worker's batch counters and reusable buffers, the
// hard-link tables and the decision the entry pipeline takes for one entry.
// Nothing here is part of the engine's interface; these records may change
// with the walk.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "TarnwickCore/Scan/DirectoryReader.h"
#include "TarnwickCore/Scan/FileCategory.h"
#include "TarnwickCore/Scan/FileId.h"
#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Scan/ScanTypes.h"
#include "TarnwickCore/Scan/internal/CollapsedNames.h"

namespace tarnwick::internal {

// An open folder that waiting child folders are opened from. Pinned by the
// work items that still have to open a folder from it, and closed (through
// `closer`, from whichever thread lets go last) as soon as the last of them
// has done so: a folder's descriptor outlives its listing only until its
// child folders are open, so a chain of any depth holds one or two at a time.
struct HeldFolder {
    int fd = -1;
    DirectoryListingSource* closer = nullptr;
    std::atomic<int>* heldCount = nullptr;  // the engine's count of held descriptors

    HeldFolder() = default;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    ~HeldFolder();
};

// A folder that produced work: its name inside its parent and its identity.
// Shared by the work items of its child folders, which reach the names of
// their ancestors (to be opened from a held ancestor, or to name their path)
// and their identities through it. Immutable after creation.
struct FolderLink {
    std::shared_ptr<const FolderLink> parent;  // null for the root
    std::string name;                          // one component; the whole path for the root
    FileId id;

    FolderLink() = default;
    FolderLink(const FolderLink&) = delete;
    FolderLink& operator=(const FolderLink&) = delete;
    // Lets go of the parents without recursing, so that a chain of any depth
    // is released with a flat loop.
    ~FolderLink();
};

// One folder waiting to be listed. It is opened from `base` through the last
// `baseDistance` names of its path (its own name and those of the
// `baseDistance - 1` nearest links above it), never by absolute path, so
// neither the depth nor a folder swapped for a symbolic link on the way
// changes what is opened. `baseDistance` is 1 unless the descriptor budget
// ran out.
struct WorkItem {
    std::string name;                          // one component; the whole path for the root
    std::shared_ptr<const FolderLink> parent;  // the parent folder; null for the root
    std::shared_ptr<const HeldFolder> base;    // the descriptor to open it from (the root's own)
    std::uint32_t baseDistance = 1;
    std::size_t pathLength = 0;  // bytes of the full path
    FileId id;                   // the folder's own identity
    FileNode* node = nullptr;  // receives the children; null in totals-only mode and when collapsed
    std::int64_t depth = 0;
    std::int64_t listingSize = 0;  // the folder's own size: grows with its entries on most file systems
    std::uint64_t deviceID = 0;
    std::optional<FileCategory> inheritedCategory;
    FileNode* collapseTarget = nullptr;  // the collapsed folder that takes everything below
    std::size_t collapsePathLength = 0;  // bytes of `collapseTarget`'s full path
};

// Where the child folders of the folder being listed are opened from: made
// when its first child folder is met, and shared by all of them.
struct ChildOrigin {
    std::shared_ptr<const FolderLink> link;  // the listed folder
    std::shared_ptr<const HeldFolder> base;  // its own descriptor, or its base when the budget is spent
    std::uint32_t distance = 1;              // the children's `baseDistance`
};

// The full path of `name` inside the folder of `parent` (the root's path when
// `parent` is null), written into `out`. Walks the links: as long as the path.
void buildPath(const FolderLink* parent, std::string_view name, std::string& out);

// The folders waiting to be listed, in three lanes taken in this order:
//  - wide folders (a listing size of at least `kWideListing`), which take
//    long to list and are best started first, so that none is left to the
//    end of the walk with every other worker idle;
//  - shallow folders (depth up to `kShallowDepth`), first in first out, so
//    that every large subtree near the root is reached early instead of
//    waiting below a deep one;
//  - everything else, last in first out: depth first, which keeps the queue
//    and the held descriptors few.
// Not thread-safe: the scanner guards it with its lock.
class WorkQueue {
  public:
    static constexpr std::int64_t kWideListing = 65536;
    static constexpr std::int64_t kShallowDepth = 2;
    // Past this many, shallow folders wait in the last lane, so that a very
    // wide top of a tree is not held whole.
    static constexpr std::size_t kShallowLimit = 4096;
    // Below this many waiting folders, a worker takes one at a time.
    static constexpr std::size_t kShareAbove = 64;
    static constexpr std::size_t kBatchLimit = 24;
    static constexpr std::size_t kSiblingLimit = 256;

    void push(WorkItem&& item);
    bool empty() const { return wide_.empty() && shallow_.empty() && deep_.empty(); }
    std::size_t size() const { return wide_.size() + shallow_.size() + deep_.size(); }
    // Moves the next folders to list into `batch`: one from the first two
    // lanes, or up to `kBatchLimit` from the last when many wait. With
    // `keepSiblingsTogether` (descriptors run short), the last lane hands out
    // the waiting child folders of one parent together, up to `kSiblingLimit`,
    // so that the parent's descriptor is let go after that one batch instead
    // of staying pinned while the walk goes deeper below one of them.
    void take(std::vector<WorkItem>& batch, bool keepSiblingsTogether = false);
    void clear();

  private:
    std::vector<WorkItem> wide_;
    std::deque<WorkItem> shallow_;
    std::vector<WorkItem> deep_;
};

// How much of the workers' recent listing time was spent asleep (waiting on
// the storage, mostly), and how many of their recent batches had to read
// from the storage. Sums over the timed batches, halved every `kWindow`
// reports, so that both follow the part of the tree being listed (a cold
// subtree after a cached one). Not thread-safe: the engine guards it with
// its lock.
class SleepShare {
  public:
    static constexpr int kWindow = 32;

    // One timed batch: its wall time, the part of it spent asleep (clamped
    // to the wall time; negative figures count as 0) and whether it read
    // from the storage.
    void add(std::int64_t wallNanoseconds, std::int64_t asleepNanoseconds,
             bool readFromStorage = false);
    // The share of the recent wall time spent asleep, 0 to 1; 0 before any report.
    [[nodiscard]] double share() const { return wall_ > 0 ? asleep_ / wall_ : 0.0; }
    // The share of the recent batches that read from the storage, 0 to 1;
    // 0 before any report.
    [[nodiscard]] double readingShare() const {
        return reports_ > 0 ? reading_ / static_cast<double>(reports_) : 0.0;
    }

  private:
    double wall_ = 0;
    double asleep_ = 0;
    double reading_ = 0;  // reports that read from the storage
    int reports_ = 0;     // halved only when even, so exactly in step with the sums
};

// The sums of one folder listed inside a collapsed folder.
struct CollapseDelta {
    FileNode* node = nullptr;
    std::int64_t size = 0;
    std::int64_t allocated = 0;
    std::int64_t reclaimable = 0;
    std::int64_t files = 0;
    std::int64_t directories = 0;
    bool sharesClones = false;
};

// The storage of a `SightingList`, `capacity` bytes of which the first
// `used` are kept: from `malloc` while small (grown by `realloc`, which
// moves a large block by remapping its pages instead of copying them), and
// past `kHugeSightingBytes` a run of huge pages, where fresh memory costs a
// page fault every 2 MiB instead of every 4 KiB. A huge page is taken whole
// at its first write, so the list's last one is mostly unused: the
// threshold keeps that below half of what the list holds. Throws
// std::bad_alloc.
inline constexpr std::size_t kHugeSightingBytes = 4 * 1024 * 1024;
struct SightingStorage {
    void* data = nullptr;
    std::size_t capacity = 0;
    bool mapped = false;

    void grow(std::size_t used, std::size_t bytes);
    void release() noexcept;
};

// A worker's list of sightings, each touched once where it is written. For
// records that can be copied as bytes.
template <typename T>
class SightingList {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

  public:
    SightingList() = default;
    SightingList(SightingList&& other) noexcept
        : storage_(std::exchange(other.storage_, {})), size_(std::exchange(other.size_, 0)) {}
    SightingList& operator=(SightingList&& other) noexcept {
        if (this != &other) {
            storage_.release();
            storage_ = std::exchange(other.storage_, {});
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    SightingList(const SightingList&) = delete;
    SightingList& operator=(const SightingList&) = delete;
    ~SightingList() { storage_.release(); }

    // A new record at the end, value-initialized.
    T& emplace_back() {
        if ((size_ + 1) * sizeof(T) > storage_.capacity) grow();
        return *::new (static_cast<void*>(data() + size_++)) T{};
    }
    void push_back(const T& record) {
        if ((size_ + 1) * sizeof(T) > storage_.capacity) grow();
        data()[size_++] = record;
    }
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    T* data() { return static_cast<T*>(storage_.data); }
    const T* data() const { return static_cast<const T*>(storage_.data); }
    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }
    const T& operator[](std::size_t i) const { return data()[i]; }

  private:
    void grow() {
        storage_.grow(size_ * sizeof(T),
                      std::max(storage_.capacity * 2, std::size_t{64} * sizeof(T)));
    }

    SightingStorage storage_;
    std::size_t size_ = 0;
};

// One name of a file with several names met by a tree-building walk, which
// has a node for it. A file that is a mount point (another name bind-mounted
// here, flagged `mountPoint`) is a sighting of the file, not a name of it.
// The file is its inode on the device of the list that holds the sighting
// (`WalkLinks::device`). 16 bytes.
struct NodeSighting {
    std::uint64_t inode = 0;
    FileNode* node = nullptr;
};

// The same inside a collapsed folder, where no nodes are made: the address
// of the record of the name the worker keeps (`WalkLinks::records`, which
// says the folder, the path below it and what the walk held back for the
// name). 16 bytes.
struct CollapsedSighting {
    std::uint64_t inode = 0;
    std::uintptr_t record = 0;

    const char* at() const { return reinterpret_cast<const char*>(record); }
};

// What one worker met of files with several names; kept by the worker
// without a lock, handed in as it leaves (and whenever a file it meets lies
// on another device than the ones before).
struct WalkLinks {
    std::uint64_t device = 0;  // of every file in `nodes` and `collapsed`
    SightingList<NodeSighting> nodes;
    SightingList<CollapsedSighting> collapsed;
    CollapsedRecords records;  // the collapsed sightings'
};

// The names of one file met by a totals-only walk, which keeps no paths.
struct NameTally {
    std::uint32_t met = 0;
    std::uint32_t linkCount = 0;
    std::int64_t reclaimable = 0;
};

// The hard-link tables, under `lock`. A tree-building walk takes the lock
// once per worker (and device), to hand in its `WalkLinks`; the files are matched up
// after the walk. A totals-only walk keeps no names: it counts, per file,
// the names met (`tallies`) and the files met (`seen`, for de-duplication).
struct HardlinkTables {
    std::mutex lock;
    std::vector<WalkLinks> handedIn;  // tree mode
    // Tree mode, after the walk: the files whose names all lie in the tree,
    // for the tree (see `FileTree::LinkGroup`).
    std::unique_ptr<FileTree::LinkGroup[]> groups;
    std::size_t groupCount = 0;
    std::unique_ptr<std::uintptr_t[]> names;  // as the tree keeps them
    std::size_t nameCount = 0;
    std::vector<std::unique_ptr<char[]>> collapsedRecords;  // where `names` point
    std::unordered_set<FileId> seen;                // totals-only mode
    std::unordered_map<FileId, NameTally> tallies;  // totals-only mode
};

// A folder that could not be opened, with the errno of the failure.
struct UnreadFolder {
    std::string path;
    int errorNumber = 0;
};

// What one worker counts during one batch; merged into the engine once per batch.
struct LocalStats {
    std::int64_t fileCount = 0;
    std::int64_t directoryCount = 0;
    std::int64_t totalSize = 0;
    std::int64_t totalAllocatedSize = 0;
    std::int64_t totalReclaimableSize = 0;
    std::int64_t symlinkCount = 0;
    std::int64_t packageCount = 0;
    std::int64_t hardlinkDuplicateCount = 0;
    std::int64_t hardlinkSavedBytes = 0;
    std::int64_t mountPointCount = 0;
    std::int64_t maximumDepth = 0;
    std::vector<UnreadFolder> unreadFolders;
    std::int64_t inaccessibleEntryCount = 0;
    std::vector<CollapseDelta> collapseDeltas;

    void reset();
};

// What the entry pipeline decided for one entry of a listed folder.
struct EntryDecision {
    enum class Action : std::uint8_t {
        skip,        // left out entirely (hidden while hidden items are excluded)
        unreadable,  // could not be examined: an inaccessible leaf, not counted as a file
        folder,      // a folder: counted, a node in tree mode, maybe descended
        file,        // a file, symbolic link or special file
    };
    Action action = Action::skip;
    FileNodeFlags flags{};
    FileCategory category = FileCategory::other;
    // Folders: whether it is listed at all, and whether its content becomes nodes.
    bool descend = false;
    bool expand = false;
    std::optional<FileCategory> inheritedCategory;  // for the folder's content
    // The three sizes counted (for a folder: its own entry's blocks, no
    // logical bytes), and whether a file takes part in hard-link handling.
    std::int64_t logical = 0;
    std::int64_t allocated = 0;
    std::int64_t reclaimable = 0;
    bool linkMember = false;  // de-duplicated by file identity
    // A file or symbolic link with further names (st_nlink above 1): its
    // reclaimable bytes wait for the names to be counted, whatever the
    // de-duplication option says.
    bool hasOtherNames = false;
    std::uint32_t linkCount = 1;
    // False for a file that is a mount point: it shows a file whose name is
    // elsewhere, and removing the mount point is refused.
    bool isName = true;
};

// The lower-cased extension of a name exactly as PathUtil::fileExtension gives
// it, without allocating when the extension is ASCII (nearly always).
class ExtensionBuffer {
  public:
    std::string_view of(std::string_view name);

  private:
    char ascii_[32];
    std::string slow_;
};

// Everything one worker owns for its whole life, reused from folder to folder
// so that the hot loop allocates almost nothing.
struct WorkerState {
    std::unique_ptr<DirectoryListingSource> reader;
    NodeArena arena;
    std::vector<WorkItem> produced;
    std::vector<FileNode*> children;
    std::vector<std::string_view> chain;  // names from a held ancestor down to a folder
    std::string pathBuffer;               // the path of the folder entry being decided
    std::string itemPath;                 // the path of the folder being listed, when built
    bool itemPathBuilt = false;
    ExtensionBuffer extension;
    LocalStats local;
    CollapseDelta delta;  // the sums of the folder being listed, when it is collapsed
    WalkLinks links;      // tree mode: the files with several names met
    // Batches to list untimed before the next timed one (see
    // `ScanEngine::workerLoop`); none before the first.
    int untimedBatches = 0;
    // Answers of the shared type cache already asked by this worker, so that
    // the shared cache's lock is taken once per extension and worker, not per file.
    std::unordered_map<std::string, FileCategory, StringSetHash, std::equal_to<>> typeCategories;

    // The category of a regular file outside any component folder: the
    // extension tables, else other for no extension, else the type database.
    FileCategory categoryOfFile(std::string_view name);
};

}  // namespace tarnwick::internal

#include "TarnwickCore/Scan/ScanEngine.h"


#include <algorithm>
#include <atomic>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <new>
#include <span>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>

#include "TarnwickCore/Scan/internal/TreeBuilding.h"
#include "TarnwickCore/Scan/FileClassifier.h"
#include "TarnwickCore/Scan/internal/ScanWalk.h"
#include "TarnwickCore/Platform/KnownFolder.h"
#include "TarnwickCore/Platform/PageMemory.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Platform/SystemInfo.h"
#include "TarnwickCore/Support/PlainText.h"

namespace tarnwick {


namespace {

using internal::CollapseDelta;
using internal::CollapsedSighting;
using internal::FolderLink;
using internal::HardlinkTables;
using internal::NameTally;
using internal::NodeSighting;
using internal::UnreadFolder;

constexpr std::size_t kMergeEvery = 32;
constexpr std::string_view kUnreadableName = "(unreadable)";
// Below this many folders the bottom-up pass is too short to share out.
constexpr std::int64_t kParallelAggregateFolders = 2048;
// Listings that sleep less than this share of their time are not waiting on
// the storage in any way more workers would help (a lock, a page fault).
constexpr double kSleepingShare = 0.2;
// While listings read from the storage, up to this many of them list per
// processor: the storage answers more reads at once than the processors
// would ask for (the bare walk of a cold tree is fastest with about four
// threads per processor, also where its listings hardly sleep).
constexpr int kListingsPerProcessorWhileReading = 4;
// While listings neither sleep nor read from the storage, a worker times one
// batch in this many: a reading costs a few system calls.
constexpr int kTimeEveryBatches = 8;
// The most levels of a chain of lone child folders one batch follows before
// the next link goes through the queue (which keeps progress and the
// counts moving on a chain of any depth).
constexpr int kFollowedLevels = 64;

// The path of `name` inside the folder at `folder`, written into `out`.
void childPath(std::string& out, std::string_view folder, std::string_view name) {
    out.clear();
    if (folder.empty()) {
        out.append(name);
    } else if (folder == "/") {
        out.push_back('/');
        out.append(name);
    } else {
        out.append(folder);
        if (folder.back() != '/') out.push_back('/');
        out.append(name);
    }
}

// The length of the path of `name` inside the folder of `item`, as `childPath` writes it.
std::size_t childPathLength(const internal::WorkItem& item, std::string_view name) {
    const bool slash = item.pathLength > 0 && !(item.depth == 0 && item.name.back() == '/');
    return item.pathLength + (slash ? 1 : 0) + name.size();
}

// A 32-bit node count plus a wider step, clamped instead of wrapping.
std::int32_t saturatingAdd32(std::int32_t a, std::int64_t b) {
    const auto step = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        b, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    return saturatingAdd(a, step);
}

std::int64_t saturatingAdd64(std::int64_t a, std::int64_t b) {
    return saturatingAdd(a, b);
}

}  // namespace

// ---------------------------------------------------------------------------
// Worker records

namespace internal {

HeldFolder::~HeldFolder() {
    if (fd >= 0) {
        closer->closeFolder(fd);
        heldCount->fetch_sub(1, std::memory_order_relaxed);
    }
}

FolderLink::~FolderLink() {
    // Each link owns its parent: letting go recursively would use one stack
    // frame per level of a chain that can be any number of levels deep.
    std::shared_ptr<const FolderLink> up = std::move(parent);
    while (up && up.use_count() == 1) {
        // The last owner: take its parent before it goes, so that its own
        // destructor finds nothing to release.
        std::shared_ptr<const FolderLink> next =
            std::move(const_cast<FolderLink&>(*up).parent);
        up = std::move(next);
    }
}

void WorkQueue::push(WorkItem&& item) {
    if (item.listingSize >= kWideListing)
        wide_.push_back(std::move(item));
    else if (item.depth <= kShallowDepth && shallow_.size() < kShallowLimit)
        shallow_.push_back(std::move(item));
    else
        deep_.push_back(std::move(item));
}

void WorkQueue::take(std::vector<WorkItem>& batch, bool keepSiblingsTogether) {
    if (!wide_.empty()) {
        batch.push_back(std::move(wide_.back()));
        wide_.pop_back();
        return;
    }
    if (!shallow_.empty()) {
        batch.push_back(std::move(shallow_.front()));
        shallow_.pop_front();
        return;
    }
    const std::size_t n = deep_.size();
    if (keepSiblingsTogether) {
        // Siblings wait side by side: they were queued together.
        const FolderLink* parent = deep_.back().parent.get();
        std::size_t k = 1;
        while (k < n && k < kSiblingLimit && deep_[n - 1 - k].parent.get() == parent) ++k;
        const auto first = deep_.end() - static_cast<std::ptrdiff_t>(k);
        std::move(first, deep_.end(), std::back_inserter(batch));
        deep_.erase(first, deep_.end());
        return;
    }
    // One folder at a time while few wait, so that what it holds reaches
    // idle workers at once; more from a long queue, to take the lock less often.
    // The most recently queued comes first, as if they were taken one by one.
    const std::size_t k = n > kShareAbove ? std::min(n / kShareAbove, kBatchLimit) : 1;
    const auto first = deep_.end() - static_cast<std::ptrdiff_t>(std::min(k, n));
    std::move(std::make_reverse_iterator(deep_.end()), std::make_reverse_iterator(first),
              std::back_inserter(batch));
    deep_.erase(first, deep_.end());
}

void WorkQueue::clear() {
    wide_.clear();
    shallow_.clear();
    deep_.clear();
}

void SightingStorage::grow(std::size_t used, std::size_t bytes) {
    if (bytes <= kHugeSightingBytes && !mapped) {
        void* grown = std::realloc(data, bytes);
        if (grown == nullptr) throw std::bad_alloc();
        data = grown;
        capacity = bytes;
        return;
    }
    // Whole huge pages: the rest of the last one is used before the next grow.
    bytes = (bytes + platform::kHugePageBlockBytes - 1) & ~(platform::kHugePageBlockBytes - 1);
    std::byte* run = platform::mapHugePages(bytes);
    void* moved = run;
    if (run == nullptr) {
        // No mapping to be had: ordinary memory, as below the threshold.
        moved = mapped ? std::malloc(bytes) : std::realloc(data, bytes);
        if (moved == nullptr) throw std::bad_alloc();
        if (!mapped) {
            data = moved;
            capacity = bytes;
            return;
        }
    }
    if (used > 0) std::memcpy(moved, data, used);
    release();
    data = moved;
    capacity = bytes;
    mapped = run != nullptr;
}

void SightingStorage::release() noexcept {
    if (mapped)
        platform::unmapHugePages(static_cast<std::byte*>(data), capacity);
    else
        std::free(data);
    data = nullptr;
    capacity = 0;
    mapped = false;
}

void buildPath(const FolderLink* parent, std::string_view name, std::string& out) {
    std::vector<std::string_view> names{name};  // innermost first
    for (const FolderLink* up = parent; up != nullptr; up = up->parent.get())
        names.push_back(up->name);
    out.clear();
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!out.empty() && out.back() != '/') out.push_back('/');
        out.append(*it);
    }
}

void SleepShare::add(std::int64_t wallNanoseconds, std::int64_t asleepNanoseconds,
                     bool readFromStorage) {
    const std::int64_t wall = std::max<std::int64_t>(wallNanoseconds, 0);
    wall_ += static_cast<double>(wall);
    asleep_ += static_cast<double>(std::clamp<std::int64_t>(asleepNanoseconds, 0, wall));
    if (readFromStorage) reading_ += 1;
    if (++reports_ >= kWindow) {
        wall_ /= 2;
        asleep_ /= 2;
        reading_ /= 2;
        reports_ /= 2;
    }
}

void LocalStats::reset() {
    fileCount = directoryCount = 0;
    totalSize = totalAllocatedSize = totalReclaimableSize = 0;
    symlinkCount = packageCount = hardlinkDuplicateCount = hardlinkSavedBytes = 0;
    mountPointCount = maximumDepth = inaccessibleEntryCount = 0;
    unreadFolders.clear();
    collapseDeltas.clear();
}

std::string_view ExtensionBuffer::of(std::string_view name) {
    const std::string_view bytes = PathUtil::extensionBytes(name);
    if (bytes.size() <= sizeof(ascii_) && isAscii(bytes)) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            ascii_[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        return {ascii_, bytes.size()};
    }
    slow_ = PathUtil::fileExtension(name);
    return slow_;
}

FileCategory WorkerState::categoryOfFile(std::string_view name) {
    const std::string_view ext = extension.of(name);
    if (auto c = FileClassifier::classifyExtension(ext, name)) return *c;
    if (ext.empty()) return FileCategory::other;
    const auto known = typeCategories.find(ext);
    if (known != typeCategories.end()) return known->second;
    const FileCategory c =
        FileClassifier::utTypeCache().category(ext).value_or(FileCategory::other);
    typeCategories.emplace(std::string(ext), c);
    return c;
}

}  // namespace internal

// ---------------------------------------------------------------------------

ScanEngine::ScanEngine(std::string rootPath, ScanOptions options, bool buildsTree,
                       DirectoryListingSourceFactory sources)
    : rootPath_(std::move(rootPath)),
      options_(std::move(options)),
      buildsTree_(buildsTree),
      sources_(sources ? std::move(sources) : DirectoryReader::factory()),
      queue_(std::make_unique<internal::WorkQueue>()),
      sleepShare_(std::make_unique<internal::SleepShare>()),
      hardlinks_(std::make_unique<HardlinkTables>()),
      startClock_(std::chrono::steady_clock::now()),
      startTime_(std::chrono::system_clock::now()) {}

ScanEngine::~ScanEngine() {
    // Held descriptors close through `closer_`, which must outlive them.
    queue_->clear();
}

int ScanEngine::workerCountFor(const ScanOptions& options, int processors) {
    if (options.workerCount)
        return static_cast<int>(
            std::clamp<std::int64_t>(*options.workerCount, 1, kMaximumWorkerCount));
    // Linux has no bulk attribute call: every entry costs a statx of its own,
    // which spends its time in the kernel's name lookup and scales with the
    // processors. So the scan uses one worker per processor (at least 4, so
    // that a small machine still overlaps waits on the disk, at most 16).
    return std::clamp(processors, 4, 16);
}

int ScanEngine::maximumWorkerCountFor(const ScanOptions& options, int processors) {
    if (options.workerCount) return workerCountFor(options, processors);
    return std::max(kMaximumWorkerCount, workerCountFor(options, processors));
}

int ScanEngine::runnableWorkerCount(int base, int maximum, double asleepShare,
                                    double readingShare) {
    if (maximum <= base) return base;
    int count = base;
    if (asleepShare >= kSleepingShare) {  // false for NaN
        // Each worker is awake (1 - share) of its time; enough of them keep
        // `base` processors busy while the others wait for their reads.
        const double awake = 1.0 - asleepShare;
        count = awake * maximum <= base ? maximum : static_cast<int>(base / awake);
    }
    if (readingShare > 0) {  // false for NaN
        // More reads in flight, in step with the share of listings that
        // need the storage at all.
        const double extra = static_cast<double>(base) *
                             (kListingsPerProcessorWhileReading - 1) *
                             std::min(readingShare, 1.0);
        count = std::max(count, base + static_cast<int>(extra));
    }
    return std::clamp(count, base, maximum);
}

int ScanEngine::mostWorkersAtOnce() const {
    std::lock_guard lock(condition_);
    return mostBusyWorkers_;
}

void ScanEngine::cancel() {
    cancelled_.store(true);
    stopping_.store(true);
    std::lock_guard lock(condition_);
    wake_.notify_all();
    parked_.notify_all();
}

void ScanEngine::recordFailure(std::string message) {
    stopping_.store(true);
    std::lock_guard lock(condition_);
    if (failure_.empty()) failure_ = message.empty() ? std::string("an internal error") : message;
    wake_.notify_all();
    parked_.notify_all();
}

void ScanEngine::recordThrown() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        recordFailure("out of memory");
    } catch (const std::exception& error) {
        recordFailure(error.what());
    } catch (...) {
        recordFailure("an internal error");
    }
}

ScanProgress ScanEngine::progress() const {
    std::lock_guard lock(condition_);
    ScanProgress p;
    p.fileCount = stats_.fileCount;
    p.directoryCount = stats_.directoryCount;
    p.bytesScanned = stats_.totalSize;
    p.allocatedBytesScanned = stats_.totalAllocatedSize;
    p.reclaimableBytesScanned = stats_.totalReclaimableSize;
    if (!currentName_.empty()) buildPath(currentParent_.get(), currentName_, p.currentPath);
    p.elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - startClock_).count();
    p.isFinished = false;
    return p;
}

ScanStats ScanEngine::stats() const {
    std::lock_guard lock(condition_);
    return stats_;
}

Result<ScanResult, ScanError> ScanEngine::run() {
    // Nothing may leave the scan as an exception: a failure of the scan itself
    // (out of memory, a source that throws) is its own outcome, not a cancel.
    try {
        auto outcome = runWalk();
        queue_->clear();
        return outcome;
    } catch (...) {
        recordThrown();
    }
    queue_->clear();
    std::lock_guard lock(condition_);
    return fail(ScanError::failed(failure_));
}

Result<ScanResult, ScanError> ScanEngine::runWalk() {
    startClock_ = std::chrono::steady_clock::now();
    startTime_ = std::chrono::system_clock::now();

    closer_ = sources_();
    const std::optional<PathMetadata> meta = closer_->pathMetadata(rootPath_);
    if (!meta) return fail(ScanError::rootNotFound(rootPath_));
    if (!meta->isDirectory || meta->isSymlink) return fail(ScanError::rootNotADirectory(rootPath_));
    rootDeviceID_ = meta->deviceID;

    // The paths the scan meets have the root's links resolved; an exclusion
    // the user wrote below a home reached through a link ("~/VMs" with $HOME a
    // link) names the same folder by another path. Each is compared as
    // written and in both forms a resolved path can take (`KnownFolder`).
    for (const std::string& p : options_.excludedPaths) {
        effectiveExclusions_.insert(p);
        const KnownFolder folder = KnownFolder::of(p);
        if (!folder.asMoved.empty()) effectiveExclusions_.insert(folder.asMoved);
        if (!folder.resolved.empty()) effectiveExclusions_.insert(folder.resolved);
    }
    if (options_.applySystemExclusions)
        for (const std::string& p : ScanOptions::systemExclusions()) effectiveExclusions_.insert(p);
    for (const std::string& p : effectiveExclusions_)
        longestExclusion_ = std::max(longestExclusion_, p.size());

    // The root stays open for the whole walk: every folder below is opened
    // from it or from a held folder below it, never by its absolute path.
    auto rootFd = closer_->openFolder(rootPath_);
    if (!rootFd) return fail(ScanError::rootNotReadable(rootPath_, rootFd.error().errorNumber));
    // The root's own blocks count as every folder's do (du counts them).
    const std::int64_t rootOwnBytes = std::max<std::int64_t>(0, meta->allocatedSize);
    {
        std::lock_guard lock(condition_);
        stats_.totalAllocatedSize = saturatingAdd64(stats_.totalAllocatedSize, rootOwnBytes);
        stats_.totalReclaimableSize = saturatingAdd64(stats_.totalReclaimableSize, rootOwnBytes);
    }
    auto rootHeld = std::make_shared<internal::HeldFolder>();
    rootHeld->fd = *rootFd;
    rootHeld->closer = closer_.get();
    rootHeld->heldCount = &heldFolders_;
    heldFolders_.fetch_add(1, std::memory_order_relaxed);

    tree_ = FileTree::create();
    const std::string rootName = PathUtil::lastComponent(rootPath_);
    const std::string rootExt = PathUtil::fileExtension(rootName);
    const FileCategory rootCategory =
        FileClassifier::classifyDirectoryByNameOrExtension(rootName, rootExt)
            .value_or(FileCategory::folder);
    root_ = internal::TreeBuilding::makeRoot(*tree_, rootPath_, rootCategory);
    root_->setOwnAllocatedSize(rootOwnBytes);

    // The root's item has no parent: it is listed through its base, its own
    // descriptor, which its child folders are then opened from.
    WorkItem rootItem;
    rootItem.name = rootPath_;
    rootItem.pathLength = rootPath_.size();
    rootItem.base = std::move(rootHeld);
    rootItem.id = FileId{meta->deviceID, meta->fileID};
    rootItem.node = buildsTree_ ? root_ : nullptr;
    rootItem.depth = 0;
    rootItem.deviceID = rootDeviceID_;
    rootItem.inheritedCategory = FileClassifier::componentCategory(rootName);
    queue_->push(std::move(rootItem));

    const int processors = platform::activeProcessorCount();
    const int workers = workerCountFor(options_, processors);
    {
        std::lock_guard lock(condition_);
        baseWorkers_ = runnableWorkers_ = startedWorkers_ = workers;
        maximumWorkers_ = maximumWorkerCountFor(options_, processors);
        startedThreads_.reserve(static_cast<std::size_t>(maximumWorkers_ - workers));
    }
    {
        // The calling thread is one of the workers; jthreads join on leaving.
        std::vector<std::jthread> threads;
        threads.reserve(static_cast<std::size_t>(workers - 1));
        for (int i = 1; i < workers; ++i) {
            try {
                threads.emplace_back([this, i] { workerLoop(i); });
            } catch (...) {
                break;  // no more threads to be had: scan with those that started
            }
        }
        workerLoop(0);
    }
    joinStartedWorkers();
    queue_->clear();  // after a stop: lets go of the held folders

    {
        std::lock_guard lock(condition_);
        if (!failure_.empty()) return fail(ScanError::failed(failure_));
    }
    if (cancelled_.load()) return fail(ScanError::cancelled());

    std::int64_t totalSize = 0, totalAllocated = 0, totalReclaimable = 0;
    if (buildsTree_) {
        assignHardlinkOwners(workers);
        std::int64_t folders = 0;
        {
            std::lock_guard lock(condition_);
            folders = stats_.directoryCount;
        }
        if (workers > 1 && folders >= kParallelAggregateFolders)
            aggregateInParallel(*root_, workers);
        else
            aggregate(*root_);
        countNamedFiles();
        totalSize = root_->size();
        totalAllocated = root_->allocatedSize();
        totalReclaimable = root_->reclaimableSize();
    }

    std::lock_guard lock(condition_);
    if (!buildsTree_) {
        totalSize = stats_.totalSize;
        totalAllocated = stats_.totalAllocatedSize;
        totalReclaimable = stats_.totalReclaimableSize;
        // A file with several names frees its bytes only when all of them
        // were met below the root.
        std::lock_guard tablesLock(hardlinks_->lock);
        for (const auto& [key, tally] : hardlinks_->tallies)
            if (tally.met >= tally.linkCount)
                totalReclaimable = saturatingAdd64(totalReclaimable, tally.reclaimable);
    }
    stats_.totalSize = totalSize;
    stats_.totalAllocatedSize = totalAllocated;
    stats_.totalReclaimableSize = totalReclaimable;
    stats_.inaccessibleCount = static_cast<std::int64_t>(inaccessiblePaths_.size());

    const double duration =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - startClock_).count();
    ScanResult result(tree_->rootRef(), stats_, inaccessiblePaths_, duration, startTime_,
                      options_);
    result.inaccessibleErrorNumbers = inaccessibleErrorNumbers_;
    return result;
}

void ScanEngine::startWorkers(int first, int count) {
    std::vector<std::jthread> started;
    try {
        started.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            started.emplace_back([this, index = first + i] { workerLoop(index); });
    } catch (...) {
        // No more threads to be had: the scan goes on with those it has.
    }
    std::lock_guard lock(condition_);
    const int made = static_cast<int>(started.size());
    if (made < count) {
        maximumWorkers_ = std::max(baseWorkers_, first + made);
        runnableWorkers_ = std::min(runnableWorkers_, maximumWorkers_);
    }
    for (std::jthread& t : started) startedThreads_.push_back(std::move(t));  // reserved
    startingWorkers_ -= count;
    if (startingWorkers_ == 0) starting_.notify_all();
}

void ScanEngine::joinStartedWorkers() {
    for (;;) {
        std::vector<std::jthread> started;
        {
            std::unique_lock lock(condition_);
            starting_.wait(lock, [this] { return startingWorkers_ == 0; });
            started.swap(startedThreads_);
        }
        if (started.empty()) return;
        started.clear();  // joins
    }
}

void ScanEngine::workerLoop(int index) {
    WorkerState state;
    std::vector<WorkItem> batch;
    try {
        state.reader = sources_();
        internal::TreeBuilding::shareLargeBlocks(*tree_, state.arena);
        batch.reserve(internal::WorkQueue::kBatchLimit);

        std::unique_lock lock(condition_);
        // Whether the walk may run more workers than it started with: then
        // batches are timed, to learn whether listings wait on the storage.
        const bool adapts = maximumWorkers_ > baseWorkers_;
        // Folders whose counts still wait in `state.local`: they are merged
        // every `kMergeEvery` folders and whenever this worker runs dry, so
        // that the lock is not held for a merge after every folder.
        std::size_t unmerged = 0;
        for (;;) {
            if (index >= runnableWorkers_) {
                // Over the runnable count: wait, counts merged, until
                // listings sleep enough again or the walk ends.
                if (unmerged > 0) {
                    merge(state.local);
                    state.local.reset();
                    unmerged = 0;
                }
                parked_.wait(lock, [&] {
                    return index < runnableWorkers_ ||
                           stopping_.load(std::memory_order_relaxed) ||
                           (queue_->empty() && busyWorkers_ == 0);
                });
            }
            while (queue_->empty()) {
                if (busyWorkers_ < 1 || stopping_.load(std::memory_order_relaxed)) break;
                if (unmerged > 0) {
                    merge(state.local);
                    state.local.reset();
                    unmerged = 0;
                }
                ++waitingWorkers_;
                wake_.wait(lock);
                --waitingWorkers_;
            }
            if (stopping_.load(std::memory_order_relaxed) ||
                (queue_->empty() && busyWorkers_ == 0)) {
                wake_.notify_all();
                parked_.notify_all();
                break;
            }
            batch.clear();
            // When descriptors run short, a parent's waiting child folders go
            // out together, so that its descriptor is let go after one batch.
            queue_->take(batch, heldFolders_.load(std::memory_order_relaxed) >=
                                    kHeldFolderLimit / 2);
            ++busyWorkers_;
            mostBusyWorkers_ = std::max(mostBusyWorkers_, busyWorkers_);
            currentParent_ = batch.front().parent;
            currentName_ = batch.front().name;
            lock.unlock();

            // The first batch is timed, then every batch while listings
            // sleep, else one now and then: a cold tree is noticed at once,
            // and a cached one pays for few readings.
            std::optional<platform::ThreadClockReading> before, after;
            if (adapts && --state.untimedBatches < 0) {
                before = state.reader->threadClock();
                state.untimedBatches = kTimeEveryBatches - 1;
            }
            state.produced.clear();
            const std::size_t listed = processBatch(state, batch);
            if (before) after = state.reader->threadClock();
            unmerged += listed;
            batch.clear();  // lets go of the held folders of this batch
            std::int64_t wall = 0, asleep = 0;
            bool readFromStorage = false;
            if (after) {
                wall = after->wallNanoseconds - before->wallNanoseconds;
                asleep = wall - (after->awakeNanoseconds - before->awakeNanoseconds);
                readFromStorage = before->storageReadBytes >= 0 &&
                                  after->storageReadBytes > before->storageReadBytes;
                const bool sleeping = wall > 0 && static_cast<double>(asleep) >=
                                                     kSleepingShare * static_cast<double>(wall);
                if (sleeping || readFromStorage) state.untimedBatches = 0;
            }

            lock.lock();
            const std::size_t produced = state.produced.size();
            for (WorkItem& child : state.produced) queue_->push(std::move(child));
            state.produced.clear();
            if (after) {
                sleepShare_->add(wall, asleep, readFromStorage);
                const int runnable =
                    runnableWorkerCount(baseWorkers_, maximumWorkers_, sleepShare_->share(),
                                        sleepShare_->readingShare());
                if (runnable > runnableWorkers_) parked_.notify_all();
                runnableWorkers_ = runnable;
                if (runnable > startedWorkers_ && !stopping_.load(std::memory_order_relaxed)) {
                    // Still busy, so that the walk cannot end before they run.
                    const int first = startedWorkers_;
                    const int count = runnable - first;
                    startedWorkers_ = runnable;
                    startingWorkers_ += count;
                    lock.unlock();
                    startWorkers(first, count);
                    lock.lock();
                }
            }
            --busyWorkers_;
            if (unmerged >= kMergeEvery) {
                merge(state.local);
                state.local.reset();
                unmerged = 0;
            }
            if (waitingWorkers_ >= 1 && queue_->empty() && busyWorkers_ == 0)
                wake_.notify_all();
            else
                wakeWaitingWorkers(produced);
        }
        merge(state.local);
        state.local.reset();
    } catch (...) {
        // A worker that leaves in the middle of a batch still counts as busy,
        // so the others would wait for it forever: the whole scan ends, as a
        // failure, never as a cancel nobody asked for.
        recordThrown();
    }
    batch.clear();
    state.produced.clear();
    if (!state.links.nodes.empty() || !state.links.collapsed.empty()) {
        std::lock_guard lock(hardlinks_->lock);
        hardlinks_->handedIn.push_back(std::move(state.links));
    }
    internal::TreeBuilding::absorb(*tree_, std::move(state.arena));
}

Result<int, DirectoryReadError> ScanEngine::openItem(WorkerState& state, const WorkItem& item) {
    // The names from the base down to this folder, opened together without
    // following a link on any of them and without leaving the base: one name
    // unless the descriptor budget ran out above this folder.
    state.chain.clear();
    state.chain.push_back(item.name);
    const FolderLink* up = item.parent.get();
    for (std::uint32_t i = 1; i < item.baseDistance; ++i, up = up->parent.get())
        state.chain.push_back(up->name);
    std::reverse(state.chain.begin(), state.chain.end());
    return state.reader->openFolderBelow(item.base->fd, state.chain);
}

void ScanEngine::makeChildOrigin(const WorkItem& item, int& fd, internal::ChildOrigin& origin) {
    auto link = std::make_shared<FolderLink>();
    link->parent = item.parent;
    link->name = item.name;
    link->id = item.id;
    origin.link = std::move(link);
    if (fd < 0) {
        // The root, listed through its base.
        origin.base = item.base;
        origin.distance = 1;
        return;
    }
    // Keep the descriptor while the budget allows; past it the children are
    // opened from this folder's own base by their chain of names, which
    // costs a longer lookup but keeps the number of descriptors bounded.
    if (heldFolders_.fetch_add(1, std::memory_order_relaxed) < kHeldFolderLimit) {
        auto held = std::make_shared<internal::HeldFolder>();
        held->fd = std::exchange(fd, -1);
        held->closer = closer_.get();
        held->heldCount = &heldFolders_;
        origin.base = std::move(held);
        origin.distance = 1;
    } else {
        heldFolders_.fetch_sub(1, std::memory_order_relaxed);
        origin.base = item.base;
        origin.distance = item.baseDistance + 1;
    }
}

const std::string& ScanEngine::itemPath(WorkerState& state, const WorkItem& item) const {
    if (!state.itemPathBuilt) {
        buildPath(item.parent.get(), item.name, state.itemPath);
        state.itemPathBuilt = true;
    }
    return state.itemPath;
}

std::size_t ScanEngine::processBatch(WorkerState& state, std::vector<WorkItem>& batch) {
    std::size_t listed = 0;
    // The child folder being followed (see below), when there is one.
    WorkItem followed;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        WorkItem* item = &batch[i];
        for (int level = 0;; ++level) {
            const std::size_t before = state.produced.size();
            if (!listFolder(state, *item)) return listed;
            ++listed;
            // A folder with a single child folder to descend into (a link of
            // a chain) hands it straight to this worker: through the queue, a long
            // chain would wait for a turn at every level and be left to
            // list alone at the end of the walk, one read after another.
            // The rest of the batch and the folders found so far go back to
            // the queue first, so that no other worker waits for them.
            if (state.produced.size() != before + 1 || level >= kFollowedLevels) break;
            WorkItem child = std::move(state.produced.back());
            state.produced.pop_back();
            if (i + 1 < batch.size() || !state.produced.empty()) handBack(state, batch, i + 1);
            followed = std::move(child);
            item = &followed;
        }
    }
    return listed;
}

void ScanEngine::handBack(WorkerState& state, std::vector<WorkItem>& batch, std::size_t from) {
    std::lock_guard lock(condition_);
    std::size_t queued = 0;
    // In reverse, so that the queue hands them out again in the batch's order.
    for (std::size_t j = batch.size(); j-- > from; ++queued) queue_->push(std::move(batch[j]));
    batch.erase(batch.begin() + static_cast<std::ptrdiff_t>(from), batch.end());
    for (WorkItem& child : state.produced) queue_->push(std::move(child));
    queued += state.produced.size();
    state.produced.clear();
    wakeWaitingWorkers(queued);
}

void ScanEngine::wakeWaitingWorkers(std::size_t queued) {
    if (waitingWorkers_ < 1) return;
    if (queued >= static_cast<std::size_t>(waitingWorkers_)) {
        wake_.notify_all();
    } else {
        for (std::size_t i = 0; i < queued; ++i) wake_.notify_one();
    }
}

bool ScanEngine::listFolder(WorkerState& state, WorkItem& item) {
    if (stopping_.load(std::memory_order_relaxed)) return false;
    // The root is listed through the descriptor its link holds; every
    // other folder is opened here and owned until a link takes it over.
    const bool isRoot = item.depth == 0;
    state.itemPathBuilt = false;
    // Lets go of the base once this folder is listed (its children may
    // still need it when the budget is spent), so that the base closes as
    // soon as the last of its folders is open.
    struct Release {
        WorkItem& item;
        ~Release() { item.base.reset(); }
    } release{item};
    int fd = -1;
    if (!isRoot) {
        auto opened = openItem(state, item);
        if (!opened) {
            if (item.node) item.node->insertFlags(FileNodeFlags::inaccessible);
            state.local.unreadFolders.push_back(
                {itemPath(state, item), opened.error().errorNumber});
            return true;
        }
        fd = *opened;
    }
    struct Closer {
        DirectoryListingSource& source;
        int& fd;
        ~Closer() {
            if (fd >= 0) source.closeFolder(fd);
        }
    } closer{*state.reader, fd};

    const int listed = isRoot ? item.base->fd : fd;
    internal::ChildOrigin origin;
    const bool makeNodes =
        buildsTree_ && item.collapseTarget == nullptr && item.node != nullptr;
    state.children.clear();
    state.delta = CollapseDelta{};
    state.delta.node = item.collapseTarget;
    // The sink captures two pointers, which std::function holds without
    // an allocation of its own: this runs once per folder.
    struct Listing {
        WorkerState& state;
        const WorkItem& item;
        int& fd;
        internal::ChildOrigin& origin;
        bool makeNodes;
    } listing{state, item, fd, origin, makeNodes};
    const bool complete = state.reader->readEntryRuns(
        listed, item.deviceID, [this, &listing](std::span<const RawDirectoryEntry> run) {
            return processEntries(listing.state, listing.item, listing.fd, listing.origin,
                                  run, listing.makeNodes);
        });
    if (stopping_.load(std::memory_order_relaxed)) return false;
    if (!complete) {
        // Read only in part: the entries that came are used, and the folder is
        // marked so that nobody mistakes it for a small or empty one.
        if (item.node) item.node->insertFlags(FileNodeFlags::inaccessible);
        ++state.local.inaccessibleEntryCount;
    }
    state.local.maximumDepth = std::max(state.local.maximumDepth, item.depth);
    if (makeNodes) state.arena.attachChildren(item.node, state.children);
    if (item.collapseTarget) state.local.collapseDeltas.push_back(state.delta);
    return true;
}

// ---------------------------------------------------------------------------
// The entry pipeline: for each entry, decide what it is and what the options
// make of it, make its node, count it, and queue the folders to descend into.

bool ScanEngine::processEntries(WorkerState& state, const WorkItem& item, int& fd,
                                internal::ChildOrigin& origin,
                                std::span<const RawDirectoryEntry> run, bool makeNodes) {
    for (const RawDirectoryEntry& entry : run) {
        if (stopping_.load(std::memory_order_relaxed)) return false;
        EntryDecision decision = decide(state, item, entry);
        if (decision.action == EntryDecision::Action::skip) continue;
        FileNode* node = makeNodes ? makeNode(state, entry, decision) : nullptr;
        count(state, item, entry, decision, node);
        if (decision.descend) {
            if (!origin.link) makeChildOrigin(item, fd, origin);  // once, for the first child folder
            state.produced.push_back(makeWorkItem(item, entry, decision, node, origin));
        }
    }
    return true;
}

internal::EntryDecision ScanEngine::decide(WorkerState& state, const WorkItem& item,
                                 const RawDirectoryEntry& entry) {
    EntryDecision d;
    const std::string_view name = entry.name;
    if (entry.errorCode != 0) {
        d.action = EntryDecision::Action::unreadable;
        d.flags = FileNodeFlags::inaccessible;
        return d;
    }
    const bool hidden = isHiddenName(name) || (entry.readerFlags & kReaderFlagHidden);
    if (hidden) {
        if (options_.excludeHidden) return d;  // skip
        d.flags.insert(FileNodeFlags::hidden);
    }
    const bool dataless = (entry.readerFlags & kReaderFlagDataless) != 0;
    if (dataless) d.flags.insert(FileNodeFlags::dataless);

    if (entry.objectType == kObjectTypeDirectory) {
        d.action = EntryDecision::Action::folder;
        const std::string_view ext = state.extension.of(name);
        const auto& packages = FileClassifier::packageExtensions();
        const bool isPackage = !ext.empty() && packages.find(ext) != packages.end();
        if (isPackage) d.flags.insert(FileNodeFlags::package);
        d.expand = item.depth < options_.maximumDepth && !(isPackage && !options_.descendIntoPackages);
        d.descend = true;
        if ((!options_.excludedNames.empty() &&
             options_.excludedNames.find(name) != options_.excludedNames.end()) ||
            isExcludedPath(state, item, name)) {
            d.flags.insert(FileNodeFlags::excluded);
            d.descend = false;
        }
        // A mount root (a bind mount of a folder of the same file system
        // included) is a boundary like another device; when boundaries are
        // crossed, a folder that is one of its own ancestors (a bind mount
        // looping back) is still never entered.
        const bool boundary = entry.deviceID != rootDeviceID_ || entry.isMountRoot;
        if ((boundary && !options_.crossFilesystemBoundaries) ||
            (boundary && isOwnAncestor(item, entry))) {
            d.flags.insert(FileNodeFlags::mountPoint);
            d.descend = false;
        }
        d.category = FileClassifier::classifyDirectoryByNameOrExtension(name, ext).value_or(
            item.inheritedCategory.value_or(FileCategory::folder));
        d.inheritedCategory = FileClassifier::componentCategory(name);
        if (!d.inheritedCategory) d.inheritedCategory = item.inheritedCategory;
        if (d.descend && !d.expand && item.collapseTarget == nullptr && buildsTree_)
            d.flags.insert(FileNodeFlags::collapsed);
        // The folder's own entry takes blocks of its own, which du counts;
        // not for a folder left out (its blocks are not this scan's) or on
        // another volume.
        if (d.descend) {
            d.allocated = std::max<std::int64_t>(0, entry.allocatedSize);
            if (!dataless) d.reclaimable = d.allocated;
        }
        return d;
    }

    // Files, symbolic links and special files.
    d.action = EntryDecision::Action::file;
    d.logical = entry.logicalSize;
    d.allocated = entry.allocatedSize;
    if (!dataless)
        d.reclaimable = std::max<std::int64_t>(
            0, entry.reportsPrivateSize ? entry.privateSize : entry.allocatedSize);
    if (entry.objectType == kObjectTypeRegular) {
        d.category = item.inheritedCategory ? *item.inheritedCategory : state.categoryOfFile(name);
        d.hasOtherNames = entry.linkCount > 1;
        // A program: in ~/.local/bin or ~/Applications, an installed one.
        if (entry.isExecutable) d.flags.insert(FileNodeFlags::executable);
    } else if (entry.objectType == kObjectTypeSymlink) {
        // A link is never followed, but its own blocks (a long target on
        // ext4) are on the disk and removing the link frees them.
        d.flags.insert(FileNodeFlags::symlink);
        d.logical = 0;
        d.hasOtherNames = entry.linkCount > 1;
    } else {
        d.flags.insert(FileNodeFlags::special);
        d.logical = d.allocated = d.reclaimable = 0;
    }
    if (d.hasOtherNames) {
        d.linkMember = options_.deduplicateHardlinks;
        d.linkCount = entry.linkCount;
    }
    // A file that is a mount point (a file bind-mounted onto it) shows a file
    // whose name lies elsewhere: removing it is refused and frees nothing,
    // and it is no name of the file its content belongs to.
    if (entry.isMountRoot) {
        d.flags.insert(FileNodeFlags::mountPoint);
        d.reclaimable = 0;
        d.isName = false;
    }
    return d;
}

bool ScanEngine::isOwnAncestor(const WorkItem& item, const RawDirectoryEntry& entry) const {
    const FileId id{entry.deviceID, entry.fileID};
    if (item.id == id) return true;
    for (const FolderLink* up = item.parent.get(); up != nullptr; up = up->parent.get())
        if (up->id == id) return true;
    return false;
}

FileNode* ScanEngine::makeNode(WorkerState& state, const RawDirectoryEntry& entry,
                               const EntryDecision& d) {
    FileNode* node = nullptr;
    switch (d.action) {
        case EntryDecision::Action::skip:
            return nullptr;
        case EntryDecision::Action::unreadable:
            node = state.arena.makeRawNode(
                entry.name.empty() ? kUnreadableName : std::string_view(entry.name), false,
                FileCategory::other, d.flags);
            break;
        case EntryDecision::Action::folder:
            // Its own blocks; the totals pass (or, for a collapsed folder,
            // the deltas of its content) adds what lies below.
            node = state.arena.makeRawNode(entry.name, true, d.category, d.flags);
            node->setOwnAllocatedSize(d.allocated);
            node->setAllocatedSize(d.allocated);
            node->setReclaimableSize(d.reclaimable);
            break;
        case EntryDecision::Action::file:
            node = state.arena.makeRawNode(entry.name, false, d.category, d.flags);
            node->setSize(d.logical);
            node->setAllocatedSize(d.allocated);
            node->setReclaimableSize(d.reclaimable);
            node->setPrivateSize(entry.privateSize);
            node->setReportsPrivateSize(entry.reportsPrivateSize);
            if (d.hasOtherNames) node->setLinkCount(d.linkCount);
            break;
    }
    if (d.action != EntryDecision::Action::unreadable) {
        node->setModificationSeconds(entry.modificationSeconds);
        node->setAccessSeconds(entry.accessSeconds);
        node->setExtFlags(entry.extFlags);
        node->setIncludesSharedCloneBlocks((entry.extFlags & kSharedCloneFlags) != 0);
    }
    state.children.push_back(node);
    return node;
}

void ScanEngine::count(WorkerState& state, const WorkItem& item, const RawDirectoryEntry& entry,
                       EntryDecision& d, FileNode* node) {
    LocalStats& local = state.local;
    CollapseDelta& delta = state.delta;
    switch (d.action) {
        case EntryDecision::Action::skip:
            return;
        case EntryDecision::Action::unreadable:
            ++local.inaccessibleEntryCount;
            return;
        case EntryDecision::Action::folder:
            if (d.flags.contains(FileNodeFlags::package)) ++local.packageCount;
            if (d.flags.contains(FileNodeFlags::mountPoint)) ++local.mountPointCount;
            ++local.directoryCount;
            ++delta.directories;
            // The folder's own blocks: in the totals, and inside a collapsed
            // folder in the delta that folder takes.
            local.totalAllocatedSize = saturatingAdd64(local.totalAllocatedSize, d.allocated);
            local.totalReclaimableSize =
                saturatingAdd64(local.totalReclaimableSize, d.reclaimable);
            delta.allocated = saturatingAdd64(delta.allocated, d.allocated);
            delta.reclaimable = saturatingAdd64(delta.reclaimable, d.reclaimable);
            return;
        case EntryDecision::Action::file:
            break;
    }
    if (d.flags.contains(FileNodeFlags::symlink)) ++local.symlinkCount;
    if (d.flags.contains(FileNodeFlags::mountPoint)) ++local.mountPointCount;

    bool duplicate = false;
    // The running totals of a tree-building walk are for progress only (the
    // tree's totals replace them): there each name of a de-duplicated file
    // counts its share of the bytes, so that no worker waits on another.
    std::int64_t logical = d.logical;
    std::int64_t allocated = d.allocated;
    if (d.hasOtherNames) {
        const FileId key{entry.deviceID, entry.fileID};
        if (buildsTree_) {
            // Kept by the worker and matched up after the walk; in a collapsed
            // folder the name stands without a node, for the folder.
            if (node || item.collapseTarget) {
                internal::WalkLinks& links = state.links;
                if (links.device != key.device && (!links.nodes.empty() || !links.collapsed.empty())) {
                    // A list holds one device's files: this one goes in as it is.
                    std::lock_guard lock(hardlinks_->lock);
                    hardlinks_->handedIn.push_back(std::move(links));
                    links = internal::WalkLinks{};
                }
                links.device = key.device;
                if (node) {
                    links.nodes.push_back({key.inode, node});
                } else {
                    internal::CollapsedRecord record;
                    record.folder = item.collapseTarget;
                    record.linkCount = d.linkCount;
                    record.isName = d.isName;
                    record.hasBytes = true;
                    record.size = d.logical;
                    record.allocated = d.allocated;
                    record.reclaimable = d.reclaimable;
                    const std::string& folder = itemPath(state, item);
                    const char* kept = links.records.keep(
                        record,
                        folder.size() > item.collapsePathLength
                            ? std::string_view(folder).substr(item.collapsePathLength + 1)
                            : std::string_view(),
                        entry.name);
                    links.collapsed.push_back({key.inode, reinterpret_cast<std::uintptr_t>(kept)});
                }
            }
            if (d.linkMember) {
                logical /= d.linkCount;
                allocated /= d.linkCount;
            }
        } else {
            HardlinkTables& tables = *hardlinks_;
            std::lock_guard lock(tables.lock);
            if (d.linkMember) duplicate = !tables.seen.insert(key).second;
            NameTally& tally = tables.tallies[key];
            tally.linkCount = std::max(tally.linkCount, d.linkCount);
            if (d.isName) {
                ++tally.met;
                tally.reclaimable = std::max(tally.reclaimable, d.reclaimable);
            }
        }
        if (duplicate) {
            ++local.hardlinkDuplicateCount;
            local.hardlinkSavedBytes = saturatingAdd64(local.hardlinkSavedBytes, d.logical);
        }
    }

    ++local.fileCount;
    ++delta.files;
    // A file with other names frees its bytes only where all of them go: its
    // reclaimable bytes stay out of every running sum and are added once
    // its names have been counted (`countNamedFiles`, `run`).
    const std::int64_t reclaimable = d.hasOtherNames ? 0 : d.reclaimable;
    if (!duplicate) {
        local.totalSize = saturatingAdd64(local.totalSize, logical);
        local.totalAllocatedSize = saturatingAdd64(local.totalAllocatedSize, allocated);
        local.totalReclaimableSize = saturatingAdd64(local.totalReclaimableSize, reclaimable);
    }
    // Inside a collapsed folder a hard-linked file's bytes wait for the owner
    // choice: they go to whichever folder holds the link with the smallest
    // path, so that they are counted exactly once.
    const bool deferred = item.collapseTarget != nullptr && d.linkMember && buildsTree_;
    if (!duplicate && !deferred) {
        delta.size = saturatingAdd64(delta.size, d.logical);
        delta.allocated = saturatingAdd64(delta.allocated, d.allocated);
        delta.reclaimable = saturatingAdd64(delta.reclaimable, reclaimable);
    }
    if (entry.extFlags & kSharedCloneFlags) delta.sharesClones = true;
}

bool ScanEngine::isExcludedPath(WorkerState& state, const WorkItem& item, std::string_view name) {
    // Paths are built only where an exclusion could match: no longer ones.
    if (effectiveExclusions_.empty() || childPathLength(item, name) > longestExclusion_)
        return false;
    childPath(state.pathBuffer, itemPath(state, item), name);
    return effectiveExclusions_.find(state.pathBuffer) != effectiveExclusions_.end();
}

internal::WorkItem ScanEngine::makeWorkItem(const WorkItem& item,
                                            const RawDirectoryEntry& entry,
                                            const EntryDecision& d, FileNode* node,
                                            const internal::ChildOrigin& origin) const {
    WorkItem child;
    child.name = entry.name;
    child.pathLength = childPathLength(item, entry.name);
    child.parent = origin.link;
    child.base = origin.base;
    child.baseDistance = origin.distance;
    child.id = FileId{entry.deviceID, entry.fileID};
    child.depth = item.depth + 1;
    child.listingSize = entry.logicalSize;
    child.deviceID = entry.deviceID;
    child.inheritedCategory = d.inheritedCategory;
    // Below a collapsed folder everything goes to it; in totals-only mode
    // nothing is made; else an expanded folder takes its children as nodes and
    // a collapsed one becomes the target of everything below it.
    if (item.collapseTarget) {
        child.collapseTarget = item.collapseTarget;
        child.collapsePathLength = item.collapsePathLength;
    } else if (node && d.expand) {
        child.node = node;
    } else if (node) {
        child.collapseTarget = node;
        child.collapsePathLength = child.pathLength;
    }
    return child;
}

void ScanEngine::merge(LocalStats& local) {
    stats_.fileCount = saturatingAdd64(stats_.fileCount, local.fileCount);
    stats_.directoryCount = saturatingAdd64(stats_.directoryCount, local.directoryCount);
    stats_.totalSize = saturatingAdd64(stats_.totalSize, local.totalSize);
    stats_.totalAllocatedSize =
        saturatingAdd64(stats_.totalAllocatedSize, local.totalAllocatedSize);
    stats_.totalReclaimableSize =
        saturatingAdd64(stats_.totalReclaimableSize, local.totalReclaimableSize);
    stats_.symlinkCount = saturatingAdd64(stats_.symlinkCount, local.symlinkCount);
    stats_.packageCount = saturatingAdd64(stats_.packageCount, local.packageCount);
    stats_.hardlinkDuplicateCount =
        saturatingAdd64(stats_.hardlinkDuplicateCount, local.hardlinkDuplicateCount);
    stats_.hardlinkSavedBytes =
        saturatingAdd64(stats_.hardlinkSavedBytes, local.hardlinkSavedBytes);
    stats_.mountPointCount = saturatingAdd64(stats_.mountPointCount, local.mountPointCount);
    stats_.inaccessibleEntryCount =
        saturatingAdd64(stats_.inaccessibleEntryCount, local.inaccessibleEntryCount);
    stats_.maximumDepth = std::max(stats_.maximumDepth, local.maximumDepth);
    for (UnreadFolder& f : local.unreadFolders) {
        inaccessiblePaths_.push_back(std::move(f.path));
        inaccessibleErrorNumbers_.push_back(f.errorNumber);
    }
    for (const CollapseDelta& d : local.collapseDeltas) {
        FileNode* n = d.node;
        n->setSize(saturatingAdd64(n->size(), d.size));
        n->setAllocatedSize(saturatingAdd64(n->allocatedSize(), d.allocated));
        n->setReclaimableSize(saturatingAdd64(n->reclaimableSize(), d.reclaimable));
        n->setFileCount(saturatingAdd32(n->fileCount(), d.files));
        n->setDirectoryCount(saturatingAdd32(n->directoryCount(), d.directories));
        if (d.sharesClones) n->setIncludesSharedCloneBlocks(true);
    }
}

namespace {

// The smallest folder whose subtree holds both `a` and `b`.
FileNode* commonFolder(FileNode* a, FileNode* b) {
    std::size_t da = a->depth(), db = b->depth();
    for (; da > db; --da) a = const_cast<FileNode*>(a->parent());
    for (; db > da; --db) b = const_cast<FileNode*>(b->parent());
    while (a != b) {
        a = const_cast<FileNode*>(a->parent());
        b = const_cast<FileNode*>(b->parent());
    }
    return a;
}

bool keyBefore(const FileId& a, const FileId& b) {
    return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
}

// One name of a file being matched up: its node, or for a name inside a
// collapsed folder where the walk kept its record and the record, read once.
struct Sighting {
    FileNode* node = nullptr;
    const char* kept = nullptr;
    internal::CollapsedRecord record;  // when `kept`
};

// How much of a run is matched before its pages go back to the system, so
// that the tables the matching fills grow as the lists shrink: at least
// `kReleaseBytes`, and few times a run, as giving pages back costs the
// threads of the process a flush of their address caches. A run smaller
// than that goes with its list, after the matching.
constexpr std::ptrdiff_t kReleaseBytes = 64 * 1024;
constexpr std::ptrdiff_t kReleasesPerRun = 32;

// The part of one worker's ordered list that lies in one range of the
// identities, consumed from `at` as the range is matched. What lies behind
// `at` is read no more: from `kept` on it is still in memory.
template <typename S>
struct SightingRun {
    S* at;
    S* end;
    std::uint64_t device = 0;  // of every file in the run
    std::byte* kept = reinterpret_cast<std::byte*>(at);
    std::ptrdiff_t releaseBytes =
        std::max(kReleaseBytes, (end - at) * static_cast<std::ptrdiff_t>(sizeof(S)) / kReleasesPerRun);

    FileId key() const { return {device, at->inode}; }
};

template <typename S>
void releaseMatched(SightingRun<S>& run) {
    const auto matched = reinterpret_cast<std::byte*>(run.at);
    if (matched - run.kept >= run.releaseBytes)
        run.kept = platform::discardPages(run.kept, static_cast<std::size_t>(matched - run.kept));
}

// The owners' bytes one range adds to the collapsed folders they lie in,
// summed by folder.
struct FolderBytes {
    FileNode* folder = nullptr;
    std::int64_t size = 0;
    std::int64_t allocated = 0;
};
class OwnersBytes {
  public:
    void add(FileNode* folder, std::int64_t size, std::int64_t allocated) {
        // The owners of neighbouring files mostly lie in one folder.
        if (last_ >= sums_.size() || sums_[last_].folder != folder) {
            const auto [it, fresh] = at_.try_emplace(folder, sums_.size());
            if (fresh) sums_.push_back({folder, 0, 0});
            last_ = it->second;
        }
        FolderBytes& sum = sums_[last_];
        sum.size = saturatingAdd64(sum.size, size);
        sum.allocated = saturatingAdd64(sum.allocated, allocated);
    }
    std::span<const FolderBytes> sums() const { return sums_; }

  private:
    std::vector<FolderBytes> sums_;
    std::unordered_map<FileNode*, std::size_t> at_;  // where in `sums_`
    std::size_t last_ = 0;                           // the folder added to last
};

// One range of the identities and what matching it yields. Its groups and
// names are written straight into the tree's tables, first at places with
// room for the most it can yield (`groupAt`, `nameAt`), then moved down next
// to the previous range's (`packTables`).
struct MatchedRange {
    std::vector<SightingRun<NodeSighting>> nodeRuns;
    std::vector<SightingRun<CollapsedSighting>> collapsedRuns;
    std::size_t sightings = 0;  // in the runs: at most this many names, half as many groups
    std::size_t groupAt = 0, nameAt = 0;
    std::size_t groupCount = 0, nameCount = 0;
    std::int64_t duplicates = 0;
    std::int64_t savedBytes = 0;
    OwnersBytes ownersBytes;  // inside collapsed folders
};

// One thread's buffers for matching, reused from file to file.
struct MatchScratch {
    std::vector<Sighting> file;
    std::vector<std::string_view> chain;
    std::string best;
    std::string candidate;
};

// Below this many names the files are matched up on the calling thread.
constexpr std::size_t kParallelMatchNames = 16'384;
// The identities sampled from each list for the bounds between ranges.
constexpr std::size_t kSamplesPerList = 256;

// Runs `job(i)` for every i below `count`, on up to `threads` threads (the
// calling one among them).
template <typename Job>
void runShared(std::size_t count, int threads, const Job& job) {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) job(i);
    };
    std::vector<std::jthread> helpers;
    const std::size_t wanted = std::min(count, static_cast<std::size_t>(std::max(threads, 1)));
    for (std::size_t i = 1; i < wanted; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (...) {
            break;  // no more threads to be had: the rest run here
        }
    }
    work();
}

// Sort: every worker's lists ordered by file in place, each on a thread, so
// that the files can be matched up by merging them, no sighting copied.
void sortSightings(std::vector<internal::WalkLinks>& lists, int threads) {
    runShared(lists.size(), threads, [&](std::size_t l) {
        std::sort(lists[l].nodes.begin(), lists[l].nodes.end(),
                  [](const NodeSighting& a, const NodeSighting& b) { return a.inode < b.inode; });
        std::sort(lists[l].collapsed.begin(), lists[l].collapsed.end(),
                  [](const CollapsedSighting& a, const CollapsedSighting& b) { return a.inode < b.inode; });
    });
}

// Bounds: the identities between the ranges the files are matched up in,
// quantiles of a sample of every (ordered) list; none on one thread.
std::vector<FileId> rangeBounds(const std::vector<internal::WalkLinks>& lists, int threads) {
    std::vector<FileId> bounds;
    if (threads <= 1) return bounds;
    std::vector<FileId> sample;
    const auto take = [&sample](const auto& list, const auto& keyOf) {
        const std::size_t n = std::min(kSamplesPerList, list.size());
        for (std::size_t i = 0; i < n; ++i) sample.push_back(keyOf(list[i * list.size() / n]));
    };
    for (const internal::WalkLinks& l : lists) {
        take(l.nodes, [&l](const NodeSighting& s) { return FileId{l.device, s.inode}; });
        take(l.collapsed, [&l](const CollapsedSighting& s) { return FileId{l.device, s.inode}; });
    }
    std::sort(sample.begin(), sample.end(), keyBefore);
    const std::size_t ranges = static_cast<std::size_t>(threads) * 4;
    for (std::size_t r = 1; r < ranges; ++r) {
        const FileId& b = sample[r * sample.size() / ranges];
        if (bounds.empty() || keyBefore(bounds.back(), b)) bounds.push_back(b);
    }
    return bounds;
}

// The ranges between `bounds`, each with the part of every list that lies
// in it, and the places in the tables where each range writes first: room
// for every sighting to be a name, and for half as many groups (every group
// has at least two names). Answers the tables' sizes.
struct TableRoom {
    std::size_t groups = 0, names = 0;
};
TableRoom splitRanges(std::vector<internal::WalkLinks>& lists, std::span<const FileId> bounds,
                      std::vector<MatchedRange>& ranges) {
    ranges.resize(bounds.size() + 1);
    for (internal::WalkLinks& l : lists) {
        const auto split = [&](auto& list, const auto& runsOf, const auto& keyOf) {
            using S = std::remove_reference_t<decltype(*list.data())>;
            const auto below = [&keyOf](const S& s, const FileId& k) { return keyBefore(keyOf(s), k); };
            S* first = list.data();
            S* const last = list.data() + list.size();
            for (std::size_t r = 0; r < ranges.size() && first != last; ++r) {
                S* end = r < bounds.size() ? std::lower_bound(first, last, bounds[r], below) : last;
                if (end != first) runsOf(ranges[r]).push_back({first, end, l.device});
                first = end;
            }
        };
        split(l.nodes, [](MatchedRange& m) -> auto& { return m.nodeRuns; },
              [&l](const NodeSighting& s) { return FileId{l.device, s.inode}; });
        split(l.collapsed, [](MatchedRange& m) -> auto& { return m.collapsedRuns; },
              [&l](const CollapsedSighting& s) { return FileId{l.device, s.inode}; });
    }
    TableRoom room;
    for (MatchedRange& m : ranges) {
        for (const auto& run : m.nodeRuns) m.sightings += static_cast<std::size_t>(run.end - run.at);
        for (const auto& run : m.collapsedRuns) m.sightings += static_cast<std::size_t>(run.end - run.at);
        m.groupAt = room.groups;
        m.nameAt = room.names;
        room.groups += m.sightings / 2;
        room.names += m.sightings;
    }
    return room;
}

// The folder that holds a sighting: its node's parent, or the collapsed
// folder it lies in. The engine owns the tree it builds.
FileNode* folderHolding(const Sighting& s) {
    if (s.node) return const_cast<FileNode*>(s.node->parent());
    return s.record.folder;
}

// The path of a sighting below `folder`, which holds it: compared in place
// of the whole paths, which share everything up to `folder`.
void pathBelow(const Sighting& s, const FileNode* folder, std::vector<std::string_view>& chain,
               std::string& out) {
    out.clear();
    chain.clear();
    for (const FileNode* at = s.node ? s.node : s.record.folder; at != folder; at = at->parent())
        chain.push_back(at->name());
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!out.empty()) out.push_back('/');
        out.append(*it);
    }
    if (s.node == nullptr) {
        for (const std::string_view part : {s.record.head, s.record.name}) {
            if (part.empty()) continue;
            if (!out.empty()) out.push_back('/');
            out.append(part);
        }
    }
}

// The owner of a file: the index of its name with the smallest path.
std::size_t ownerOf(std::span<const Sighting> file, MatchScratch& scratch) {
    const std::size_t k = file.size();
    if (k == 2 && file[0].node && file[1].node && file[0].node->parent() == file[1].node->parent()) {
        // Two names in one folder, the usual case: the names decide.
        return comparePlainText(file[1].node->name(), file[0].node->name()) < 0 ? 1 : 0;
    }
    std::size_t owner = 0;
    if (k < 2) return owner;
    FileNode* common = nullptr;
    for (const Sighting& s : file) {
        FileNode* h = folderHolding(s);
        common = common ? commonFolder(common, h) : h;
    }
    pathBelow(file[0], common, scratch.chain, scratch.best);
    for (std::size_t i = 1; i < k; ++i) {
        pathBelow(file[i], common, scratch.chain, scratch.candidate);
        if (comparePlainText(scratch.candidate, scratch.best) < 0) {
            owner = i;
            scratch.best.swap(scratch.candidate);
        }
    }
    return owner;
}

// Every name but the owner is a duplicate. Inside a collapsed folder the
// walk held the bytes back: the owner's go to that folder (`addOwnersBytes`).
void markDuplicates(std::span<const Sighting> file, std::size_t owner, MatchedRange& out) {
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (FileNode* n = file[i].node) {
            if (i != owner) {
                n->insertFlags(FileNodeFlags::hardlinkDuplicate);
                ++out.duplicates;
                out.savedBytes = saturatingAdd64(out.savedBytes, n->size());
            }
            continue;
        }
        if (i == owner) {
            const internal::CollapsedRecord& r = file[i].record;
            out.ownersBytes.add(r.folder, r.size, r.allocated);
        } else {
            ++out.duplicates;
            out.savedBytes = saturatingAdd64(out.savedBytes, file[i].record.size);
        }
    }
}

// A file whose names all lie in the tree becomes a group, held by the
// smallest folder that holds them all; one with several names in the tree
// and another outside, a group held by none that frees nothing. Written
// into the tables at the range's places; a name inside a collapsed folder
// is written as its record, still where the walk kept it.
void addGroup(std::span<const Sighting> file, MatchedRange& out, HardlinkTables& tables) {
    std::uint32_t links = 0, count = 0;
    std::int64_t reclaimable = 0;
    FileNode* holder = nullptr;
    for (const Sighting& s : file) {
        const FileNode* n = s.node;
        if (n ? n->flags().contains(FileNodeFlags::mountPoint) : !s.record.isName) continue;
        ++count;
        links = std::max(links, n ? n->linkCount() : s.record.linkCount);
        reclaimable = std::max(reclaimable, n ? n->reclaimableSize() : s.record.reclaimable);
        FileNode* h = folderHolding(s);
        if (h == nullptr) return;
        holder = holder == nullptr || holder == h ? h : commonFolder(holder, h);
    }
    // A name outside the tree (or in a place it leaves out) keeps the file:
    // nothing in the tree frees it, and no folder holds it. Its names in the
    // tree still form a group when there are several, so that when the one
    // carrying the bytes moves, another takes them.
    const bool whole = count >= links;
    if (count == 0 || (!whole && count < 2)) return;
    // Every name has a file with at least two (`links`), so a range has at
    // most half as many groups as sightings: its room holds them.
    const auto first = static_cast<std::uint32_t>(out.nameAt + out.nameCount);
    tables.groups[out.groupAt + out.groupCount++] = {whole ? reclaimable : 0,
                                                     whole ? holder : nullptr, first, count};
    std::uintptr_t* names = tables.names.get() + out.nameAt;
    for (const Sighting& s : file) {
        if (const FileNode* n = s.node) {
            if (!n->flags().contains(FileNodeFlags::mountPoint))
                names[out.nameCount++] = reinterpret_cast<std::uintptr_t>(n);
        } else if (s.record.isName) {
            names[out.nameCount++] = reinterpret_cast<std::uintptr_t>(s.kept) | 1;
        }
    }
}

// How far ahead of the merge a list's nodes are fetched into the cache: the
// matching reads every node once, in an order that has nothing to do with
// where the walk put it.
constexpr std::ptrdiff_t kFetchAhead = 8;

// Match: one range of the identities. The lists' runs in it are merged,
// one file at a time: the owner (the name with the smallest path) keeps the
// bytes, and a file whose names all lie in the tree becomes a group.
void matchRange(MatchedRange& range, bool deduplicate, HardlinkTables& tables) {
    MatchScratch scratch;
    for (const SightingRun<NodeSighting>& n : range.nodeRuns)
        for (const NodeSighting* s = n.at; s != n.end && s - n.at < kFetchAhead; ++s)
            __builtin_prefetch(s->node);
    for (;;) {
        FileId key;
        bool any = false;
        for (const SightingRun<NodeSighting>& n : range.nodeRuns) {
            if (n.at != n.end && (!any || keyBefore(n.key(), key))) {
                key = n.key();
                any = true;
            }
        }
        for (const SightingRun<CollapsedSighting>& c : range.collapsedRuns) {
            if (c.at != c.end && (!any || keyBefore(c.key(), key))) {
                key = c.key();
                any = true;
            }
        }
        if (!any) break;
        std::vector<Sighting>& file = scratch.file;
        file.clear();
        for (SightingRun<NodeSighting>& n : range.nodeRuns) {
            if (n.device != key.device) continue;
            for (; n.at != n.end && n.at->inode == key.inode; ++n.at) {
                file.push_back({n.at->node, nullptr, {}});
                if (n.end - n.at > kFetchAhead) __builtin_prefetch(n.at[kFetchAhead].node);
            }
            releaseMatched(n);
        }
        for (SightingRun<CollapsedSighting>& c : range.collapsedRuns) {
            if (c.device != key.device) continue;
            for (; c.at != c.end && c.at->inode == key.inode; ++c.at)
                file.push_back({nullptr, c.at->at(), internal::readCollapsedRecord(c.at->at())});
            releaseMatched(c);
        }
        if (deduplicate) markDuplicates(file, ownerOf(file, scratch), range);
        addGroup(file, range, tables);
    }
}

// Pack: each range's groups and names moved down next to the previous
// range's, the names' indexes moved with them. In order, on one thread: a
// range's entries may move over where the previous range wrote first. Sets
// the tables' counts.
void packTables(const std::vector<MatchedRange>& ranges, HardlinkTables& tables) {
    std::size_t groups = 0, names = 0;
    for (const MatchedRange& m : ranges) {
        const auto shift = static_cast<std::uint32_t>(m.nameAt - names);
        if (groups != m.groupAt || shift != 0) {
            // Forward: the entries move down, never up.
            FileTree::LinkGroup* to = tables.groups.get() + groups;
            const FileTree::LinkGroup* from = tables.groups.get() + m.groupAt;
            for (std::size_t i = 0; i < m.groupCount; ++i) {
                to[i] = from[i];
                to[i].firstName -= shift;
            }
        }
        if (shift != 0)
            std::memmove(tables.names.get() + names, tables.names.get() + m.nameAt,
                         m.nameCount * sizeof(std::uintptr_t));
        groups += m.groupCount;
        names += m.nameCount;
    }
    tables.groupCount = groups;
    tables.nameCount = names;
}

// The owners' bytes inside collapsed folders go to those folders; on one
// thread, as several ranges' owners may share a folder.
void addOwnersBytes(const std::vector<MatchedRange>& ranges) {
    for (const MatchedRange& m : ranges) {
        for (const FolderBytes& sum : m.ownersBytes.sums()) {
            sum.folder->setSize(saturatingAdd64(sum.folder->size(), sum.size));
            sum.folder->setAllocatedSize(saturatingAdd64(sum.folder->allocatedSize(), sum.allocated));
        }
    }
}

}  // namespace

void ScanEngine::assignHardlinkOwners(int workers) {
    std::vector<internal::WalkLinks> lists;
    {
        std::lock_guard lock(hardlinks_->lock);
        lists.swap(hardlinks_->handedIn);
    }
    std::size_t sightings = 0;
    for (const internal::WalkLinks& l : lists) sightings += l.nodes.size() + l.collapsed.size();
    if (sightings == 0) return;
    const int threads = sightings < kParallelMatchNames ? 1 : std::clamp(workers, 1, 16);

    sortSightings(lists, threads);
    std::vector<MatchedRange> ranges;
    const TableRoom room = splitRanges(lists, rangeBounds(lists, threads), ranges);
    internal::HardlinkTables& tables = *hardlinks_;
    // Only the entries written are ever touched: the rest of the room costs
    // no memory.
    tables.groups = std::make_unique_for_overwrite<FileTree::LinkGroup[]>(room.groups);
    tables.names = std::make_unique_for_overwrite<std::uintptr_t[]>(room.names);
    runShared(ranges.size(), threads, [&](std::size_t r) {
        matchRange(ranges[r], options_.deduplicateHardlinks, tables);
    });
    // The collapsed names' records stay where the walk kept them, for the
    // tree; the sightings are done with.
    for (internal::WalkLinks& l : lists) {
        for (std::unique_ptr<char[]>& block : l.records.takeBlocks())
            tables.collapsedRecords.push_back(std::move(block));
    }
    lists.clear();
    packTables(ranges, tables);
    addOwnersBytes(ranges);

    std::int64_t duplicates = 0, saved = 0;
    for (const MatchedRange& m : ranges) {
        duplicates = saturatingAdd64(duplicates, m.duplicates);
        saved = saturatingAdd64(saved, m.savedBytes);
    }
    std::lock_guard lock(condition_);
    stats_.hardlinkDuplicateCount = saturatingAdd64(stats_.hardlinkDuplicateCount, duplicates);
    stats_.hardlinkSavedBytes = saturatingAdd64(stats_.hardlinkSavedBytes, saved);
}

void ScanEngine::countNamedFiles() {
    internal::HardlinkTables& tables = *hardlinks_;  // no worker runs any more
    for (const FileTree::LinkGroup& g : std::span(tables.groups.get(), tables.groupCount)) {
        for (auto* f = const_cast<FileNode*>(g.holder); f != nullptr;
             f = const_cast<FileNode*>(f->parent()))
            f->setReclaimableSize(saturatingAdd64(f->reclaimableSize(), g.reclaimable));
    }
    internal::TreeBuilding::setLinkGroups(
        *tree_, std::move(tables.groups), tables.groupCount, std::move(tables.names),
        tables.nameCount, std::move(tables.collapsedRecords));
}

namespace {

// Orders a folder's children: larger logical size first, then the smaller name in
// plain text comparison; stable. Names that are all ASCII compare bytewise, so the
// normalizer runs only for folders that hold other names.
void sortChildren(std::span<FileNode*> children) {
    bool ascii = true;
    for (const FileNode* c : children)
        if (!isAscii(c->name())) {
            ascii = false;
            break;
        }
    if (ascii) {
        std::stable_sort(children.begin(), children.end(),
                         [](const FileNode* a, const FileNode* b) {
                             if (a->size() != b->size()) return a->size() > b->size();
                             return a->name() < b->name();
                         });
        return;
    }
    struct Keyed {
        FileNode* node;
        std::string key;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(children.size());
    for (FileNode* c : children) {
        const std::string_view n = c->name();
        keyed.push_back({c, isAscii(n) ? std::string(n) : nfcKey(n)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.node->size() != b.node->size()) return a.node->size() > b.node->size();
        return a.key < b.key;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) children[i] = keyed[i].node;
}

// One folder's sums, counts and clone mark from its children, then their order.
// Its child folders must be done already.
void aggregateFolder(FileNode* folder) {
    if (folder->flags().contains(FileNodeFlags::collapsed)) return;
    // Its own entry's blocks first, then everything below it; its logical
    // size is its children's alone.
    std::int64_t size = 0;
    std::int64_t allocated = std::max<std::int64_t>(0, folder->ownAllocatedSize());
    std::int64_t reclaimable = FileNode::reclaimableBytes(
        allocated, 0, false, folder->flags().contains(FileNodeFlags::dataless));
    std::int32_t files = 0, directories = 0;
    bool clones = (folder->extFlags() & kSharedCloneFlags) != 0;
    bool duplicates = false;
    for (const FileNode* child : folder->children()) {
        if (child->isDirectory()) {
            // A folder read only in part is flagged inaccessible but keeps
            // what was read, so its totals count like any folder's.
            size = saturatingAdd64(size, child->size());
            allocated = saturatingAdd64(allocated, child->allocatedSize());
            reclaimable = saturatingAdd64(reclaimable, child->reclaimableSize());
            files = saturatingAdd32(files, child->fileCount());
            directories = saturatingAdd32(directories, std::int64_t{child->directoryCount()} + 1);
        } else {
            const FileNodeFlags flags = child->flags();
            const bool inaccessible = flags.contains(FileNodeFlags::inaccessible);
            if (!inaccessible) files = saturatingAdd32(files, 1);
            if (!inaccessible) {
                size = saturatingAdd64(size, child->countedSize(SizeMode::apparent));
                allocated = saturatingAdd64(allocated, child->countedSize(SizeMode::allocated));
                reclaimable =
                    saturatingAdd64(reclaimable, child->countedSize(SizeMode::reclaimable));
            }
        }
        if (child->includesSharedCloneBlocks()) clones = true;
        if (child->isDirectory() ? child->containsHardlinkDuplicates()
                                 : child->isHardlinkDuplicate())
            duplicates = true;
    }
    folder->setSize(size);
    folder->setAllocatedSize(allocated);
    folder->setReclaimableSize(reclaimable);
    folder->setFileCount(files);
    folder->setDirectoryCount(directories);
    folder->setIncludesSharedCloneBlocks(clones);
    folder->setContainsHardlinkDuplicates(duplicates);
    auto kids = folder->mutableChildren();
    if (kids.size() >= 2) {
        sortChildren(kids);
        folder->renumberChildren();
    }
}

// Appends the child folders of `folder` to `out`.
void appendChildFolders(FileNode* folder, std::vector<FileNode*>& out) {
    for (FileNode* child : folder->mutableChildren())
        if (child->isDirectory()) out.push_back(child);
}

}  // namespace

void ScanEngine::aggregate(FileNode& root) {
    // Breadth-first list of the folders, then visited from the last back to the
    // root, so that every folder comes after all folders below it.
    std::vector<FileNode*> folders{&root};
    for (std::size_t i = 0; i < folders.size(); ++i) appendChildFolders(folders[i], folders);
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) aggregateFolder(*it);
}

void ScanEngine::aggregateInParallel(FileNode& root, int threads) {
    // The pass is bound by memory latency (every node is touched once, in no
    // cache-friendly order), so disjoint subtrees are done on several threads.
    // The folders above a frontier wide enough to share out are done last,
    // deepest level first, on this thread.
    const std::size_t wanted = static_cast<std::size_t>(threads) * 16;
    std::vector<FileNode*> top{&root};
    std::vector<FileNode*> frontier;
    appendChildFolders(&root, frontier);
    while (!frontier.empty() && frontier.size() < wanted) {
        std::vector<FileNode*> next;
        for (FileNode* f : frontier) appendChildFolders(f, next);
        top.insert(top.end(), frontier.begin(), frontier.end());
        frontier.swap(next);
    }
    std::atomic<std::size_t> nextIndex{0};
    auto work = [&] {
        for (std::size_t i = nextIndex++; i < frontier.size(); i = nextIndex++)
            aggregate(*frontier[i]);
    };
    {
        std::vector<std::jthread> helpers;
        for (int i = 1; i < threads && frontier.size() > 1; ++i) {
            try {
                helpers.emplace_back(work);
            } catch (...) {
                break;  // fewer helpers; this thread does the rest
            }
        }
        work();
    }
    for (auto it = top.rbegin(); it != top.rend(); ++it) aggregateFolder(*it);
}

}  // namespace tarnwick

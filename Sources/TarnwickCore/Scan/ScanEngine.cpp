#include "TarnwickCore/Scan/ScanEngine.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <thread>
#include <utility>

#include "TarnwickCore/internal/TreeBuilding.h"
#include "TarnwickCore/Scan/FileClassifier.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Platform/SystemInfo.h"
#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick {

namespace {

constexpr std::uint32_t kCloneFlagsMask = 0x41;
constexpr std::size_t kBatchLimit = 24;
constexpr std::size_t kEntryReserve = 512;
constexpr std::size_t kEntryKeep = 4096;  // entries a worker keeps room for between folders
constexpr std::string_view kUnreadableName = "(unreadable)";
// Below this many folders the bottom-up pass is too short to share out.
constexpr std::int64_t kParallelAggregateFolders = 2048;

bool isAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// NFC of the UTF-8 view of `text`. Byte order of UTF-8 is code point order, so
// comparing two such strings bytewise compares their scalar values.
std::string composed(std::string_view text) {
    const std::string valid = isValidUtf8(text) ? std::string(text) : utf8Lossy(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || nfc == nullptr) return valid;
    std::string out;
    out.reserve(valid.size());
    icu::StringByteSink<std::string> sink(&out);
    nfc->normalizeUTF8(0, icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())), sink,
                       nullptr, status);
    if (U_FAILURE(status)) return valid;
    return out;
}

// The lower-cased extension of a name exactly as PathUtil::fileExtension gives
// it, without allocating when the extension is ASCII (nearly always).
class ExtensionBuffer {
  public:
    std::string_view of(std::string_view name) {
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

  private:
    char ascii_[32];
    std::string slow_;
};

int sign(int value) {
    return (value > 0) - (value < 0);
}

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

std::size_t INodeKeyHash::operator()(const INodeKey& key) const noexcept {
    std::uint64_t h = key.device * 0x9E3779B97F4A7C15ull;
    h ^= key.inode + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h);
}

int comparePlainText(std::string_view a, std::string_view b) {
    if (isAscii(a) && isAscii(b)) return sign(a.compare(b));
    return sign(composed(a).compare(composed(b)));
}

// ---------------------------------------------------------------------------
// Engine records

struct ScanEngine::WorkItem {
    std::string path;
    FileNode* node = nullptr;  // receives the children; null in totals-only mode and when collapsed
    std::int64_t depth = 0;
    std::uint64_t deviceID = 0;
    std::optional<FileCategory> inheritedCategory;
    FileNode* collapseTarget = nullptr;  // the collapsed folder that takes everything below
};

struct ScanEngine::CollapseDelta {
    FileNode* node = nullptr;
    std::int64_t size = 0;
    std::int64_t allocated = 0;
    std::int64_t reclaimable = 0;
    std::int64_t files = 0;
    std::int64_t directories = 0;
    bool sharesClones = false;
};

// One link of a hard-linked regular file: either a node of the tree, or (inside a
// collapsed folder, where no nodes are made) the folder that would take its bytes.
struct ScanEngine::HardlinkMember {
    std::string path;
    FileNode* node = nullptr;
    FileNode* collapseTarget = nullptr;
    std::int64_t size = 0;
    std::int64_t allocated = 0;
    std::int64_t reclaimable = 0;
};

struct ScanEngine::LocalStats {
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
    std::vector<std::string> inaccessiblePaths;
    std::int64_t inaccessibleEntryCount = 0;
    std::vector<CollapseDelta> collapseDeltas;

    void reset() {
        fileCount = directoryCount = 0;
        totalSize = totalAllocatedSize = totalReclaimableSize = 0;
        symlinkCount = packageCount = hardlinkDuplicateCount = hardlinkSavedBytes = 0;
        mountPointCount = maximumDepth = inaccessibleEntryCount = 0;
        inaccessiblePaths.clear();
        collapseDeltas.clear();
    }
};

// Everything one worker owns for its whole life, reused from folder to folder so
// that the hot loop allocates almost nothing.
struct ScanEngine::WorkerState {
    std::unique_ptr<DirectoryListingSource> reader;
    NodeArena arena;
    std::vector<RawDirectoryEntry> entries;
    std::vector<WorkItem> produced;
    std::vector<FileNode*> children;
    std::string pathBuffer;
    ExtensionBuffer extension;
    LocalStats local;
    // Answers of the shared type cache already asked by this worker, so that the
    // shared cache's lock is taken once per extension and worker, not per file.
    std::unordered_map<std::string, FileCategory, StringSetHash, std::equal_to<>> typeCategories;

    // The category of a regular file outside any component folder: the
    // extension tables, else other for no extension, else the type database.
    FileCategory categoryOfFile(std::string_view name) {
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
};

// ---------------------------------------------------------------------------

ScanEngine::ScanEngine(std::string rootPath, ScanOptions options, bool buildsTree,
                       DirectoryListingSourceFactory sources)
    : rootPath_(std::move(rootPath)),
      options_(std::move(options)),
      buildsTree_(buildsTree),
      sources_(sources ? std::move(sources) : DirectoryReader::factory()),
      startClock_(std::chrono::steady_clock::now()),
      startTime_(std::chrono::system_clock::now()) {}

ScanEngine::~ScanEngine() = default;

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

void ScanEngine::cancel() {
    cancelled_.store(true, std::memory_order_relaxed);
    // Taking the lock orders the flag before any waiter's next check, so no
    // worker can miss the wake-up between its check and its wait.
    std::lock_guard lock(condition_);
    wake_.notify_all();
}

ScanProgress ScanEngine::progress() const {
    std::lock_guard lock(condition_);
    ScanProgress p;
    p.fileCount = stats_.fileCount;
    p.directoryCount = stats_.directoryCount;
    p.bytesScanned = stats_.totalSize;
    p.allocatedBytesScanned = stats_.totalAllocatedSize;
    p.reclaimableBytesScanned = stats_.totalReclaimableSize;
    p.currentPath = currentPath_;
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
    startClock_ = std::chrono::steady_clock::now();
    startTime_ = std::chrono::system_clock::now();

    const std::unique_ptr<DirectoryListingSource> checker = sources_();
    const std::optional<PathMetadata> meta = checker->pathMetadata(rootPath_);
    if (!meta) return fail(ScanError::rootNotFound(rootPath_));
    if (!meta->isDirectory || meta->isSymlink) return fail(ScanError::rootNotADirectory(rootPath_));
    rootDeviceID_ = meta->deviceID;

    for (const std::string& p : options_.excludedPaths) effectiveExclusions_.insert(p);
    if (options_.applySystemExclusions)
        for (const std::string& p : ScanOptions::systemExclusions()) effectiveExclusions_.insert(p);

    {
        auto fd = checker->openFolder(rootPath_);
        if (!fd) return fail(ScanError::rootNotReadable(rootPath_, fd.error().errorNumber));
        checker->closeFolder(*fd);
    }

    tree_ = FileTree::create();
    const std::string rootName = PathUtil::lastComponent(rootPath_);
    const std::string rootExt = PathUtil::fileExtension(rootName);
    const FileCategory rootCategory =
        FileClassifier::classifyDirectoryByNameOrExtension(rootName, rootExt)
            .value_or(FileCategory::folder);
    root_ = internal::TreeBuilding::makeRoot(*tree_, rootPath_, rootCategory);

    WorkItem rootItem;
    rootItem.path = rootPath_;
    rootItem.node = buildsTree_ ? root_ : nullptr;
    rootItem.depth = 0;
    rootItem.deviceID = rootDeviceID_;
    rootItem.inheritedCategory = FileClassifier::componentCategory(rootName);
    queue_.push_back(std::move(rootItem));

    const int workers = workerCountFor(options_, platform::activeProcessorCount());
    {
        // The calling thread is one of the workers; jthreads join on leaving.
        std::vector<std::jthread> threads;
        threads.reserve(static_cast<std::size_t>(workers - 1));
        for (int i = 1; i < workers; ++i) {
            try {
                threads.emplace_back([this] { workerLoop(); });
            } catch (...) {
                break;  // no more threads to be had: scan with those that started
            }
        }
        workerLoop();
    }

    if (cancelled_.load()) return fail(ScanError::cancelled());

    std::int64_t totalSize = 0, totalAllocated = 0, totalReclaimable = 0;
    if (buildsTree_) {
        assignHardlinkOwners();
        std::int64_t folders = 0;
        {
            std::lock_guard lock(condition_);
            folders = stats_.directoryCount;
        }
        if (workers > 1 && folders >= kParallelAggregateFolders)
            aggregateInParallel(*root_, workers);
        else
            aggregate(*root_);
        totalSize = root_->size();
        totalAllocated = root_->allocatedSize();
        totalReclaimable = root_->reclaimableSize();
    }

    std::lock_guard lock(condition_);
    if (!buildsTree_) {
        totalSize = stats_.totalSize;
        totalAllocated = stats_.totalAllocatedSize;
        totalReclaimable = stats_.totalReclaimableSize;
    }
    stats_.totalSize = totalSize;
    stats_.totalAllocatedSize = totalAllocated;
    stats_.totalReclaimableSize = totalReclaimable;
    stats_.inaccessibleCount = static_cast<std::int64_t>(inaccessiblePaths_.size());

    const double duration =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - startClock_).count();
    return ScanResult(tree_->rootRef(), stats_, inaccessiblePaths_, duration, startTime_, options_);
}

void ScanEngine::workerLoop() {
    WorkerState state;
    std::vector<WorkItem> batch;
    try {
        state.reader = sources_();
        state.entries.reserve(kEntryReserve);
        batch.reserve(kBatchLimit);

        std::unique_lock lock(condition_);
        for (;;) {
            while (queue_.empty()) {
                if (busyWorkers_ < 1 || cancelled_.load(std::memory_order_relaxed)) break;
                ++waitingWorkers_;
                wake_.wait(lock);
                --waitingWorkers_;
            }
            if (cancelled_.load(std::memory_order_relaxed) ||
                (queue_.empty() && busyWorkers_ == 0)) {
                wake_.notify_all();
                break;
            }
            const std::size_t n = queue_.size();
            std::size_t k = n > 1 ? std::min(n / 2, kBatchLimit) : 1;
            k = std::min(k, n);
            batch.clear();
            const auto first = queue_.end() - static_cast<std::ptrdiff_t>(k);
            std::move(first, queue_.end(), std::back_inserter(batch));
            queue_.erase(first, queue_.end());
            ++busyWorkers_;
            currentPath_ = batch.back().path;
            lock.unlock();

            state.produced.clear();
            state.local.reset();
            processBatch(state, batch);

            lock.lock();
            const std::size_t produced = state.produced.size();
            std::move(state.produced.begin(), state.produced.end(), std::back_inserter(queue_));
            --busyWorkers_;
            merge(state.local);
            if (waitingWorkers_ >= 1) {
                if ((queue_.empty() && busyWorkers_ == 0) ||
                    produced >= static_cast<std::size_t>(waitingWorkers_)) {
                    wake_.notify_all();
                } else {
                    for (std::size_t i = 0; i < produced; ++i) wake_.notify_one();
                }
            }
        }
    } catch (...) {
        // Out of memory or a failing reader: no exception may leave a worker, and
        // a worker that leaves in the middle of a batch still counts as busy, so
        // the others would wait for it forever. Stop the whole scan instead; the
        // caller sees a cancelled scan.
        cancelled_.store(true);
        std::lock_guard relock(condition_);
        wake_.notify_all();
    }
    internal::TreeBuilding::absorb(*tree_, std::move(state.arena));
}

void ScanEngine::processBatch(WorkerState& state, std::vector<WorkItem>& batch) {
    for (WorkItem& item : batch) {
        if (cancelled_.load(std::memory_order_relaxed)) break;
        auto opened = state.reader->openFolder(item.path);
        if (!opened) {
            if (item.node) item.node->insertFlags(FileNodeFlags::inaccessible);
            state.local.inaccessiblePaths.push_back(item.path);
            continue;
        }
        const int fd = *opened;
        struct Closer {
            DirectoryListingSource& source;
            int fd;
            ~Closer() { source.closeFolder(fd); }
        } closer{*state.reader, fd};
        const bool complete = state.reader->readEntries(fd, item.deviceID, state.entries);
        if (!complete) {
            // Read only in part: the entries that came are used, and the folder is
            // marked so that nobody mistakes it for a small or empty one.
            if (item.node) item.node->insertFlags(FileNodeFlags::inaccessible);
            ++state.local.inaccessibleEntryCount;
        }
        state.local.maximumDepth = std::max(state.local.maximumDepth, item.depth);
        processEntries(state, item, state.entries);
        // A very wide folder leaves a large entry array behind; give it back so
        // that every worker does not keep one for the rest of the scan.
        if (state.entries.capacity() > kEntryKeep) {
            std::vector<RawDirectoryEntry>().swap(state.entries);
            state.entries.reserve(kEntryReserve);
        }
    }
}

void ScanEngine::processEntries(WorkerState& state, const WorkItem& item,
                                std::vector<RawDirectoryEntry>& entries) {
    LocalStats& local = state.local;
    const bool collapsed = item.collapseTarget != nullptr;
    const bool makeNodes = buildsTree_ && !collapsed && item.node != nullptr;
    std::vector<FileNode*>& children = state.children;
    children.clear();
    if (makeNodes) children.reserve(entries.size());

    CollapseDelta delta;
    delta.node = item.collapseTarget;

    for (const RawDirectoryEntry& entry : entries) {
        if (cancelled_.load(std::memory_order_relaxed)) return;
        const std::string_view name = entry.name;

        if (entry.errorCode != 0) {
            ++local.inaccessibleEntryCount;
            if (makeNodes) {
                FileNode* node =
                    state.arena.makeRawNode(name.empty() ? kUnreadableName : name, false,
                                            FileCategory::other, FileNodeFlags::inaccessible);
                children.push_back(node);
            }
            continue;
        }

        FileNodeFlags flags{};
        const bool hidden = isHiddenName(name) || (entry.finderFlags & kFinderFlagHidden);
        if (hidden) {
            if (options_.excludeHidden) continue;
            flags.insert(FileNodeFlags::hidden);
        }
        const bool dataless = (entry.finderFlags & kFinderFlagDataless) != 0;
        if (dataless) flags.insert(FileNodeFlags::dataless);

        if (entry.objectType == kObjectTypeDirectory) {
            childPath(state.pathBuffer, item.path, name);
            const std::string_view ext = state.extension.of(name);
            bool isPackage = false;
            const auto& packages = FileClassifier::packageExtensions();
            if (!ext.empty() && packages.find(ext) != packages.end()) {
                flags.insert(FileNodeFlags::package);
                ++local.packageCount;
                isPackage = true;
            }
            bool expand = item.depth < options_.maximumDepth;
            bool descend = true;
            if ((!options_.excludedNames.empty() &&
                 options_.excludedNames.find(name) != options_.excludedNames.end()) ||
                (!effectiveExclusions_.empty() &&
                 effectiveExclusions_.find(state.pathBuffer) != effectiveExclusions_.end())) {
                flags.insert(FileNodeFlags::excluded);
                descend = false;
            }
            if (isPackage && !options_.descendIntoPackages) expand = false;
            if (!options_.crossFilesystemBoundaries && entry.deviceID != rootDeviceID_) {
                flags.insert(FileNodeFlags::mountPoint);
                ++local.mountPointCount;
                descend = false;
            }
            ++local.directoryCount;
            ++delta.directories;

            const FileCategory category =
                FileClassifier::classifyDirectoryByNameOrExtension(name, ext).value_or(
                    item.inheritedCategory.value_or(FileCategory::folder));
            std::optional<FileCategory> inherited = FileClassifier::componentCategory(name);
            if (!inherited) inherited = item.inheritedCategory;

            if (collapsed) {
                if (descend) {
                    WorkItem child;
                    child.path = state.pathBuffer;
                    child.depth = item.depth + 1;
                    child.deviceID = entry.deviceID;
                    child.inheritedCategory = inherited;
                    child.collapseTarget = item.collapseTarget;
                    state.produced.push_back(std::move(child));
                }
                continue;
            }
            if (!buildsTree_) {
                if (descend) {
                    WorkItem child;
                    child.path = state.pathBuffer;
                    child.depth = item.depth + 1;
                    child.deviceID = entry.deviceID;
                    child.inheritedCategory = inherited;
                    state.produced.push_back(std::move(child));
                }
                continue;
            }
            if (descend && !expand) flags.insert(FileNodeFlags::collapsed);
            FileNode* node = state.arena.makeRawNode(name, true, category, flags);
            node->setModificationSeconds(entry.modificationSeconds);
            node->setAccessSeconds(entry.accessSeconds);
            node->setPrivateSize(entry.privateSize);
            node->setReportsPrivateSize(entry.reportsPrivateSize);
            node->setExtFlags(entry.extFlags);
            node->setIncludesSharedCloneBlocks((entry.extFlags & kCloneFlagsMask) != 0);
            children.push_back(node);
            if (descend) {
                WorkItem child;
                child.path = state.pathBuffer;
                child.depth = item.depth + 1;
                child.deviceID = entry.deviceID;
                child.inheritedCategory = inherited;
                if (expand)
                    child.node = node;
                else
                    child.collapseTarget = node;
                state.produced.push_back(std::move(child));
            }
            continue;
        }

        // Files, symbolic links and special files.
        std::int64_t logical = entry.logicalSize;
        std::int64_t allocated = entry.allocatedSize;
        std::int64_t reclaimable = 0;
        if (!dataless)
            reclaimable = std::max<std::int64_t>(
                0, entry.reportsPrivateSize ? entry.privateSize : entry.allocatedSize);
        FileCategory category = FileCategory::other;
        const bool regular = entry.objectType == kObjectTypeRegular;
        if (regular) {
            if (item.inheritedCategory)
                category = *item.inheritedCategory;
            else
                category = state.categoryOfFile(name);
        } else {
            if (entry.objectType == kObjectTypeSymlink) {
                ++local.symlinkCount;
                flags.insert(FileNodeFlags::symlink);
            } else {
                flags.insert(FileNodeFlags::special);
            }
            logical = allocated = reclaimable = 0;
        }

        FileNode* node = nullptr;
        if (makeNodes) {
            node = state.arena.makeRawNode(name, false, category, flags);
            node->setSize(logical);
            node->setAllocatedSize(allocated);
            node->setPrivateSize(entry.privateSize);
            node->setReportsPrivateSize(entry.reportsPrivateSize);
            node->setExtFlags(entry.extFlags);
            node->setReclaimableSize(reclaimable);
            node->setIncludesSharedCloneBlocks((entry.extFlags & kCloneFlagsMask) != 0);
            node->setModificationSeconds(entry.modificationSeconds);
            node->setAccessSeconds(entry.accessSeconds);
            children.push_back(node);
        }

        // Only files with several links touch the shared tables, once each.
        bool duplicate = false;
        const bool linkMember = regular && options_.deduplicateHardlinks && entry.linkCount > 1;
        if (linkMember) {
            const INodeKey key{entry.deviceID, entry.fileID};
            if (buildsTree_) {
                // In a collapsed folder the member stands without a node, for the
                // folder that takes its bytes if it turns out to be the owner.
                HardlinkMember member;
                childPath(member.path, item.path, name);
                member.node = node;
                member.collapseTarget = node ? nullptr : item.collapseTarget;
                member.size = logical;
                member.allocated = allocated;
                member.reclaimable = reclaimable;
                std::lock_guard lock(hardlinkLock_);
                duplicate = !seenINodes_.insert(key).second;
                hardlinkGroups_[key].push_back(std::move(member));
            } else {
                std::lock_guard lock(hardlinkLock_);
                duplicate = !seenINodes_.insert(key).second;
            }
            if (duplicate) {
                ++local.hardlinkDuplicateCount;
                local.hardlinkSavedBytes = saturatingAdd64(local.hardlinkSavedBytes, logical);
                if (node) node->insertFlags(FileNodeFlags::hardlinkDuplicate);
            }
        }

        ++local.fileCount;
        ++delta.files;
        if (!duplicate) {
            local.totalSize = saturatingAdd64(local.totalSize, logical);
            local.totalAllocatedSize = saturatingAdd64(local.totalAllocatedSize, allocated);
            local.totalReclaimableSize = saturatingAdd64(local.totalReclaimableSize, reclaimable);
        }
        // Inside a collapsed folder a hard-linked file's bytes wait for the owner
        // choice: they go to whichever folder holds the link with the smallest
        // path, so that they are counted exactly once.
        const bool deferred = collapsed && linkMember && buildsTree_;
        if (!duplicate && !deferred) {
            delta.size = saturatingAdd64(delta.size, logical);
            delta.allocated = saturatingAdd64(delta.allocated, allocated);
            delta.reclaimable = saturatingAdd64(delta.reclaimable, reclaimable);
        }
        if (entry.extFlags & kCloneFlagsMask) delta.sharesClones = true;
    }

    if (makeNodes) state.arena.attachChildren(item.node, children);
    if (collapsed) local.collapseDeltas.push_back(delta);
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
    for (std::string& p : local.inaccessiblePaths) inaccessiblePaths_.push_back(std::move(p));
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

void ScanEngine::assignHardlinkOwners() {
    std::unordered_map<INodeKey, std::vector<HardlinkMember>, INodeKeyHash> groups;
    {
        std::lock_guard lock(hardlinkLock_);
        groups.swap(hardlinkGroups_);
    }
    for (auto& [key, members] : groups) {
        std::size_t owner = 0;
        for (std::size_t i = 1; i < members.size(); ++i)
            if (comparePlainText(members[i].path, members[owner].path) < 0) owner = i;
        for (std::size_t i = 0; i < members.size(); ++i) {
            HardlinkMember& m = members[i];
            if (m.node) {
                if (members.size() < 2) continue;
                if (i == owner)
                    m.node->removeFlags(FileNodeFlags::hardlinkDuplicate);
                else
                    m.node->insertFlags(FileNodeFlags::hardlinkDuplicate);
            } else if (i == owner && m.collapseTarget) {
                // The owner lies inside a collapsed folder: its bytes, held back
                // during the walk, now go to that folder.
                FileNode* t = m.collapseTarget;
                t->setSize(saturatingAdd64(t->size(), m.size));
                t->setAllocatedSize(saturatingAdd64(t->allocatedSize(), m.allocated));
                t->setReclaimableSize(saturatingAdd64(t->reclaimableSize(), m.reclaimable));
            }
        }
    }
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
        keyed.push_back({c, isAscii(n) ? std::string(n) : composed(n)});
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
    std::int64_t size = 0, allocated = 0, reclaimable = 0;
    std::int32_t files = 0, directories = 0;
    bool clones = (folder->extFlags() & kCloneFlagsMask) != 0;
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
            if (!inaccessible && !flags.contains(FileNodeFlags::hardlinkDuplicate)) {
                size = saturatingAdd64(size, child->size());
                allocated = saturatingAdd64(allocated, child->allocatedSize());
                reclaimable = saturatingAdd64(reclaimable, child->reclaimableSize());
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

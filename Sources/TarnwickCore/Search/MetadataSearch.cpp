#include "TarnwickCore/Search/MetadataSearch.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>
#include <variant>

#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Platform/Mounts.h"
#include "TarnwickCore/Platform/SystemInfo.h"
#include "TarnwickCore/Platform/UserDirectories.h"
#include "TarnwickCore/Scan/FileClassifier.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/System/DiskInfo.h"

namespace tarnwick {

std::vector<std::string> metadataSearchRoots(SearchScope scope, const UserDirectories& directories) {
    if (scope != SearchScope::everywhere) {
        if (const std::optional<std::string> folder = url(scope, directories); folder && !folder->empty()) {
            return {canonicalPath(*folder)};
        }
    }
    std::vector<std::string> roots;
    if (directories.home && !directories.home->empty()) roots.push_back(canonicalPath(*directories.home));
    if (roots.empty() || roots.front() != "/") roots.push_back("/");
    return roots;
}

namespace {

// Whether the predicate can be decided from an entry's name and type alone
// (content types come from those too): then the reader lists names and types
// only, and just the hits are examined for their size and date. A walk
// without a predicate takes every entry, so it has them all examined while
// listing.
bool testsNamesOnly(const MetadataSearchOptions& options) {
    if (!options.predicate) return false;
    // Keys come in the format text or, for "%K", as text arguments; a word
    // that happens to spell a key only costs the lookups.
    const auto namesSizeOrDate = [](std::string_view text) {
        return text.find("kMDItemFSSize") != std::string_view::npos ||
               text.find("kMDItemFSContentChangeDate") != std::string_view::npos;
    };
    const SpotlightPredicate::Compiled& compiled = options.predicate->compiled();
    if (namesSizeOrDate(compiled.format)) return false;
    for (const PredicateArgument& argument : compiled.arguments) {
        const std::string* text = std::get_if<std::string>(&argument);
        if (text != nullptr && namesSizeOrDate(*text)) return false;
    }
    return true;
}

// The walk's listing source. The walk never needs private sizes, so the
// reader leaves out their extent reads.
std::unique_ptr<DirectoryListingSource> makeSource(const MetadataSearchOptions& options) {
    if (options.sources) return options.sources();
    DirectoryReader::Options readerOptions;
    readerOptions.skipPrivateSize = true;
    readerOptions.namesAndTypesOnly = testsNamesOnly(options);
    return std::make_unique<DirectoryReader>(readerOptions);
}

// A folder's place in the breadth-first order: its root's index, its depth,
// then the listing index of each folder from the root down to it. Keys of the
// same depth have the same length, so plain lexicographic order is the
// breadth-first order whatever worker listed what first.
using WalkKey = std::vector<std::uint32_t>;

struct FolderJob {
    std::string path;
    std::uint64_t device = 0;
    std::size_t rootIndex = 0;
    WalkKey key;
};

struct KeyedHit {
    WalkKey key;  // the folder's key followed by the entry's listing index
    MetadataHit hit;
};

// Everything the workers and the waiting caller share. Workers hold it
// through a shared pointer, so a caller that returned after a stop never
// pulls it from under a worker still stuck in a listing.
struct WalkState {
    explicit WalkState(MetadataSearchOptions options) : options(std::move(options)) {}

    const MetadataSearchOptions options;
    std::vector<platform::MountEntry> mounts;
    // Every mount point of `mounts`: how the walk sees a device change at a
    // folder the reader did not examine (whose device it does not know).
    std::unordered_set<std::string> mountPoints;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<FolderJob> queue;
    int listing = 0;         // workers between taking a folder and merging it
    bool halted = false;     // a bound or a stop ended the walk; nothing more is merged
    bool drained = false;    // every folder was listed
    MetadataSearchEnd end = MetadataSearchEnd::complete;
    std::vector<KeyedHit> hits;
    std::uint64_t entryCount = 0;

    // Ends the walk for `why`; the first reason wins. Call with `mutex` held.
    void halt(MetadataSearchEnd why) {
        if (halted || drained) return;
        halted = true;
        end = why;
        changed.notify_all();
    }
};

// Whether a folder lies on a file system the walk never enters: a network
// file system (slow, and not this computer's) or a pseudo one (proc, sysfs,
// tmpfs, ...: no user files, and some of it never ends).
bool isSkippedFileSystem(const WalkState& state, std::string_view path) {
    const platform::MountEntry* mount = platform::mountHolding(state.mounts, path);
    if (mount == nullptr) return false;
    return DiskInfo::isNetworkFileSystemType(mount->fileSystemType) ||
           DiskInfo::isPseudoFileSystemType(mount->fileSystemType);
}

// Whether `path`, met while walking the root `rootIndex`, is an earlier root,
// which was walked already.
bool isEarlierRoot(const WalkState& state, std::size_t rootIndex, std::string_view path) {
    for (std::size_t index = 0; index < rootIndex; ++index) {
        if (state.options.roots[index] == path) return true;
    }
    return false;
}

// What one folder's listing gives before it is merged.
struct FolderYield {
    std::vector<KeyedHit> hits;
    std::vector<FolderJob> folders;
    std::uint64_t entries = 0;
};

// Lists one folder into `yield`. Stops early (answering false) when the walk
// was halted or stopped meanwhile.
bool listFolder(WalkState& state, DirectoryListingSource& source, const FolderJob& job,
                const std::stop_token& stop, FolderYield& yield) {
    const auto opened = source.openFolder(job.path);
    if (!opened) return true;  // unreadable: skipped silently
    const int fd = *opened;
    const MetadataSearchOptions& options = state.options;
    std::uint32_t index = 0;
    const bool namesOnly = testsNamesOnly(options);
    const auto sink = [&](std::span<const RawDirectoryEntry> run) {
        if (stop.stop_requested() || options.budget.stop_requested()) return false;
        for (const RawDirectoryEntry& entry : run) {
            const std::uint32_t place = index++;
            ++yield.entries;
            const bool isDirectory = entry.objectType == kObjectTypeDirectory;
            std::string path;
            MetadataItem item;
            item.name = entry.name;
            item.size = entry.logicalSize;
            item.contentChangeDate = optionalDate(entry.modificationSeconds);
            // An entry listed by name and type only is looked up when the
            // predicate needs its size or date, or when it is a hit: one
            // lstat per hit instead of one per entry. One that vanished or
            // cannot be looked up keeps size 0 and no date, as an entry the
            // reader failed to examine does.
            bool detailed = entry.examined;
            const auto detail = [&] {
                if (detailed) return;
                detailed = true;
                if (path.empty()) path = PathUtil::join(job.path, entry.name);
                if (const std::optional<PathMetadata> metadata = source.pathMetadata(path)) {
                    item.size = metadata->logicalSize;
                    item.contentChangeDate = metadata->modificationDate;
                }
            };
            if (!namesOnly) detail();
            ContentTypes types{};
            if (options.needsContentTypes) {
                path = PathUtil::join(job.path, entry.name);
                types = contentTypes(isDirectory, FileClassifier::classify(entry.name, path, isDirectory));
                item.contentType = types.contentType;
                item.contentTypeTree = types.tree;
            }
            if (!options.predicate || options.predicate->evaluate(item)) {
                if (path.empty()) path = PathUtil::join(job.path, entry.name);
                detail();
                WalkKey key = job.key;
                key.push_back(place);
                yield.hits.push_back(KeyedHit{
                    std::move(key),
                    MetadataHit{path, entry.name, item.size, item.contentChangeDate, isDirectory,
                                std::string(types.contentType)}});
            }
            // Links are listed above and never followed.
            if (!isDirectory) continue;
            if (path.empty()) path = PathUtil::join(job.path, entry.name);
            if (isEarlierRoot(state, job.rootIndex, path)) continue;
            std::uint64_t device = entry.deviceID;
            if (entry.examined) {
                if ((entry.deviceID != job.device || entry.isMountRoot) && isSkippedFileSystem(state, path)) {
                    continue;
                }
            } else if (state.mountPoints.contains(path)) {
                // A mount the reader did not examine: its own device, from the
                // few lookups of mount points.
                if (isSkippedFileSystem(state, path)) continue;
                const std::optional<PathMetadata> metadata = source.pathMetadata(path);
                device = metadata ? metadata->deviceID : job.device;
            } else {
                device = job.device;
            }
            FolderJob child{std::move(path), device, job.rootIndex, job.key};
            child.key[1] += 1;
            child.key.push_back(place);
            yield.folders.push_back(std::move(child));
        }
        return true;
    };
    const bool whole = source.readEntryRuns(fd, job.device, sink);
    source.closeFolder(fd);
    // A folder read only in part still gives what was read.
    return whole || !(stop.stop_requested() || options.budget.stop_requested());
}

// Merges one folder's yield, applying the hit limit and the entry cap.
void merge(WalkState& state, FolderYield& yield) {
    const MetadataSearchOptions& options = state.options;
    if (state.halted) return;
    state.entryCount += yield.entries;
    for (KeyedHit& hit : yield.hits) {
        if (options.limit != 0 && state.hits.size() >= options.limit) break;
        state.hits.push_back(std::move(hit));
    }
    if (options.limit != 0 && state.hits.size() >= options.limit) {
        state.halt(MetadataSearchEnd::limit);
        return;
    }
    if (options.entryCap != 0 && state.entryCount >= options.entryCap) {
        state.halt(MetadataSearchEnd::entryCap);
        return;
    }
    for (FolderJob& folder : yield.folders) state.queue.push_back(std::move(folder));
    state.changed.notify_all();
}

void work(const std::shared_ptr<WalkState>& state, std::stop_token stop) {
    std::unique_ptr<DirectoryListingSource> source;
    try {
        source = makeSource(state->options);
    } catch (...) {
    }
    for (;;) {
        FolderJob job;
        {
            std::unique_lock lock(state->mutex);
            state->changed.wait(lock, [&] {
                return state->halted || state->drained || !state->queue.empty() || state->listing == 0;
            });
            if (state->halted || state->drained) return;
            if (state->queue.empty()) {
                // Nothing queued and nobody listing: the walk is complete.
                state->drained = true;
                state->changed.notify_all();
                return;
            }
            job = std::move(state->queue.front());
            state->queue.pop_front();
            ++state->listing;
        }
        // One check per folder: a stop or a spent budget ends the walk here.
        FolderYield yield;
        bool listed = false;
        if (!stop.stop_requested() && !state->options.budget.stop_requested() && source) {
            try {
                listed = listFolder(*state, *source, job, stop, yield);
            } catch (...) {
                // Out of memory inside one folder: the folder is skipped.
                yield = FolderYield{};
                listed = true;
            }
        }
        std::lock_guard lock(state->mutex);
        --state->listing;
        if (stop.stop_requested()) {
            state->halt(MetadataSearchEnd::stopped);
        } else if (state->options.budget.stop_requested()) {
            state->halt(MetadataSearchEnd::budget);
        } else if (listed) {
            merge(*state, yield);
        }
        state->changed.notify_all();
    }
}

}  // namespace

// The default worker count: one per processor but one, left to the
// interface thread (at least one worker).
int defaultMetadataSearchWorkers() {
    return std::max(1, platform::activeProcessorCount() - 1);
}

MetadataSearchAnswer runMetadataSearch(MetadataSearchOptions options, std::stop_token stop) {
    const int workers = options.workerCount > 0 ? options.workerCount : defaultMetadataSearchWorkers();
    auto state = std::make_shared<WalkState>(std::move(options));
    state->mounts = platform::readMountInfo(state->options.mountInfoPath);
    for (const platform::MountEntry& mount : state->mounts) state->mountPoints.insert(mount.mountPoint);

    // The roots: each looked up once, a root on a skipped file system or one
    // inside an earlier root left out.
    {
        std::unique_ptr<DirectoryListingSource> probe = makeSource(state->options);
        const std::vector<std::string>& roots = state->options.roots;
        for (std::size_t index = 0; index < roots.size(); ++index) {
            bool walked = false;
            for (std::size_t earlier = 0; earlier < index; ++earlier) {
                walked = walked || PathUtil::isAtOrUnder(roots[index], roots[earlier]);
            }
            if (walked || isSkippedFileSystem(*state, roots[index])) continue;
            const std::optional<PathMetadata> metadata = probe->pathMetadata(roots[index]);
            if (!metadata || !metadata->isDirectory) continue;
            state->queue.push_back(FolderJob{roots[index], metadata->deviceID, index,
                                             WalkKey{static_cast<std::uint32_t>(index), 0}});
        }
    }

    std::stop_callback wake(stop, [state] {
        std::lock_guard lock(state->mutex);
        state->changed.notify_all();
    });
    const MetadataSearchOptions& walkOptions = state->options;
    std::optional<std::stop_callback<std::function<void()>>> budgetWake;
    if (walkOptions.budget.stop_possible()) {
        budgetWake.emplace(walkOptions.budget, std::function<void()>([state] {
                               std::lock_guard lock(state->mutex);
                               state->changed.notify_all();
                           }));
    }

    int started = 0;
    for (int index = 0; index < workers; ++index) {
        try {
            std::thread(work, state, stop).detach();
            ++started;
        } catch (...) {
            break;
        }
    }
    if (started == 0) work(state, stop);

    std::unique_lock lock(state->mutex);
    state->changed.wait(lock, [&] {
        return state->halted || state->drained || stop.stop_requested() ||
               state->options.budget.stop_requested();
    });
    if (stop.stop_requested()) {
        state->halt(MetadataSearchEnd::stopped);
    } else if (!state->halted && !state->drained) {
        state->halt(MetadataSearchEnd::budget);
    }
    MetadataSearchAnswer answer;
    answer.end = state->end;
    answer.entryCount = state->entryCount;
    std::vector<KeyedHit> hits = state->hits;
    lock.unlock();

    std::sort(hits.begin(), hits.end(), [](const KeyedHit& a, const KeyedHit& b) { return a.key < b.key; });
    answer.hits.reserve(hits.size());
    for (KeyedHit& hit : hits) answer.hits.push_back(std::move(hit.hit));
    return answer;
}

}  // namespace tarnwick

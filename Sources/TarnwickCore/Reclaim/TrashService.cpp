/*
 * Moves items to the trash folders, counts and measures what lies in them, and empties them. The
 * constructor picks the route a move takes: the freedesktop move fills stoppableBatch_, while a
 * given operation leaves it empty, so its requests go through trashBatch_ instead. Either way
 * results are matched to the request by index and come back as one outcome per item. Counting,
 * summarizing and emptying start from distinctTrashFolders, so they agree on which folders make up
 * the Trash. No method changes the service's fields; the state that matters is on disk.
 */
#include "TarnwickCore/Reclaim/TrashService.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "TarnwickCore/System/DiskInfo.h"
#include "TarnwickCore/Scan/DiskScanner.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Platform/DirectoryEntry.h"
#include "TarnwickCore/Platform/FileIO.h"
#include "TarnwickCore/Platform/TrashFolders.h"
#include "TarnwickCore/Platform/TrashRecords.h"

namespace tarnwick {

// A failed item still gets a key, with an absent value, so a lookup can tell "failed" from "not in
// the list". Assigning through the index operator is what lets a repeated source take its later
// outcome.
std::map<std::string, std::optional<std::string>> TrashOutcome::bySource(
    const std::vector<TrashOutcome>& outcomes) {
    std::map<std::string, std::optional<std::string>> map;
    for (const TrashOutcome& outcome : outcomes) map[outcome.source] = outcome.trashedTo;
    return map;
}

// Success is judged by the failure text alone: an outcome with neither a failure nor a landing
// place counts as moved and is not listed here.
std::vector<TrashOutcome> TrashOutcome::failures(const std::vector<TrashOutcome>& outcomes) {
    std::vector<TrashOutcome> failed;
    for (const TrashOutcome& outcome : outcomes) {
        if (!outcome.succeeded()) failed.push_back(outcome);
    }
    return failed;
}

// Inside the initializers the plain names mean the parameters, not the fields. Only an absent
// reclaimable size falls back: with 4096 allocated, absent gives 4096, but a given 0 stays 0.
TrashSummary::TrashSummary(std::vector<std::string> locations, std::int64_t itemCount,
                           std::int64_t size, std::int64_t allocatedSize,
                           std::optional<std::int64_t> reclaimableSize)
    : locations(std::move(locations)),
      itemCount(itemCount),
      size(size),
      allocatedSize(allocatedSize),
      reclaimableSize(reclaimableSize.value_or(allocatedSize)) {}

// The empty provider makes the next constructor choose the default volume folders. The home path
// is copied rather than moved because the same call also reads it to find the home trash.
TrashService::TrashService(std::string home) : TrashService(home, platform::homeTrashFolder(home), {}) {}

// The parameter userTrash is moved from early on, so the later initializers read the field
// userTrash_. This relies on userTrash_ being declared before the operations in the class, since
// fields are initialized in declaration order.
TrashService::TrashService(std::string home, std::string userTrash, VolumeTrashProvider provider)
    : home_(std::move(home)),
      userTrash_(std::move(userTrash)),
      volumeTrashURLsProvider_(provider ? std::move(provider) : VolumeTrashProvider(&TrashService::defaultVolumeTrashURLs)),
      trashItem_(defaultTrashItem(userTrash_)),
      trashBatch_(defaultTrashBatch(userTrash_)),
      stoppableBatch_([userTrash = userTrash_](const std::vector<platform::TrashRequest>& request,
                                               const std::function<bool(std::size_t)>& proceed,
                                               std::vector<std::optional<platform::MovedItem>>* found) {
          // Uses the lambda's own copy of the folder path, not the service's field, so the
          // operation still works in a copy that outlives this service.
          return platform::moveToTrash(request, userTrash, platform::TrashSystem::real(), proceed, found);
      }) {}

TrashService::TrashService(std::string home, std::string userTrash, VolumeTrashProvider provider,
                           TrashItemOperation trashItem)
    : home_(std::move(home)),
      userTrash_(std::move(userTrash)),
      volumeTrashURLsProvider_(std::move(provider)),
      trashItem_(std::move(trashItem)) {
    // Adapts the one-item operation to a whole request. It captures a copy of the operation
    // instead of the service, so copied services do not refer back to this one. stoppableBatch_
    // stays empty, which sends moves through this adapter.
    trashBatch_ = [item = trashItem_](const std::vector<platform::TrashRequest>& request) {
        std::vector<Result<std::optional<std::string>, std::string>> results;
        results.reserve(request.size());
        for (const platform::TrashRequest& entry : request) {
            if (entry.guard) {
                // The item is not handed to the operation at all, but a result is still recorded:
                // skipping it would shift the later results onto the wrong paths.
                results.push_back(fail(std::string(platform::kKeptLastCopy)));
            } else {
                results.push_back(item(entry.path));
            }
        }
        return results;
    };
}

// Moves use the given batch operation, for single paths too; trashItem_ is set only so that its
// accessor has something to answer.
TrashService::TrashService(std::string home, std::string userTrash, VolumeTrashProvider provider,
                           TrashBatchOperation trashBatch)
    : home_(std::move(home)),
      userTrash_(std::move(userTrash)),
      volumeTrashURLsProvider_(std::move(provider)),
      trashItem_(defaultTrashItem(userTrash_)),
      trashBatch_(std::move(trashBatch)) {}

std::vector<std::string> TrashService::defaultVolumeTrashURLs() {
    std::vector<std::string> topFolders;
    for (const VolumeInfo& volume : DiskInfo::mountedVolumes(false)) {
        // The root volume's trash folders are left out here; trashFolderIdentities adds them
        // separately for its own purpose.
        if (!volume.isRootVolume) topFolders.push_back(volume.path);
    }
    platform::TrashSystem& system = platform::TrashSystem::real();
    return platform::volumeTrashFolders(topFolders, system.userId(), system);
}

TrashService::TrashItemOperation TrashService::defaultTrashItem(std::string userTrash) {
    return [userTrash = std::move(userTrash)](
               const std::string& path) -> Result<std::optional<std::string>, std::string> {
        auto moved = platform::moveToTrash(path, userTrash);
        if (!moved) return fail(moved.error());
        // The move answers a plain path, while the operation type allows for an unknown place,
        // hence the wrapping.
        return std::optional<std::string>(std::move(moved).value());
    };
}

TrashService::TrashBatchOperation TrashService::defaultTrashBatch(std::string userTrash) {
    return [userTrash = std::move(userTrash)](const std::vector<platform::TrashRequest>& request) {
        auto moved = platform::moveToTrash(request, userTrash);
        std::vector<Result<std::optional<std::string>, std::string>> results;
        results.reserve(moved.size());
        // One result is written per result read, in the same order, because the callers pair
        // results with requested items by index.
        for (auto& result : moved) {
            if (result) {
                results.push_back(std::optional<std::string>(std::move(result).value()));
            } else {
                results.push_back(fail(result.error()));
            }
        }
        return results;
    };
}

std::vector<TrashOutcome> TrashService::moveToTrash(const std::vector<std::string>& paths) const {
    std::vector<platform::TrashRequest> request;
    request.reserve(paths.size());
    // Plain paths carry no guard, so the one-item adapter passes them on to its operation.
    for (const std::string& path : paths) request.push_back({path, std::nullopt});
    return moveToTrash(request);
}

// Runs the whole request in one call and joins two parallel lists, the results and what was found
// of each item, by index. An empty proceed is passed on as it is, for a move without stops.
std::vector<TrashOutcome> TrashService::stoppableOutcomes(const std::vector<platform::TrashRequest>& request,
                                                         const std::function<bool(std::size_t)>& proceed) const {
    std::vector<std::optional<platform::MovedItem>> found;
    auto moved = stoppableBatch_(request, proceed, &found);
    std::vector<TrashOutcome> outcomes;
    outcomes.reserve(request.size());
    for (std::size_t i = 0; i < request.size(); ++i) {
        if (i < moved.size() && moved[i]) {
            // A missing entry in the found list does not turn a success into a failure; the
            // outcome just carries no identity. Values are moved out, so each index may be read
            // only once.
            outcomes.push_back(TrashOutcome{request[i].path, std::move(moved[i]).value(), std::nullopt,
                                            i < found.size() ? std::move(found[i]) : std::nullopt});
        } else {
            outcomes.push_back(TrashOutcome{request[i].path, std::nullopt,
                                            i < moved.size() ? moved[i].error() : std::string("Unknown error"),
                                            std::nullopt});
        }
    }
    return outcomes;
}

std::vector<TrashOutcome> TrashService::moveToTrash(
    const std::vector<platform::TrashRequest>& request) const {
    // The freedesktop move also tells what it found of each item.
    if (stoppableBatch_) return stoppableOutcomes(request, {});
    // Reached only with a given operation, which reports no identities, so the last field of these
    // outcomes stays absent.
    const auto moved = trashBatch_(request);
    std::vector<TrashOutcome> outcomes;
    outcomes.reserve(request.size());
    for (std::size_t i = 0; i < request.size(); ++i) {
        const std::string& path = request[i].path;
        // Guards against an operation that answers too few results: with 3 items and 2 results,
        // the third fails with "Unknown error". Surplus results are ignored.
        if (i >= moved.size()) {
            outcomes.push_back(TrashOutcome{path, std::nullopt, std::string("Unknown error"), std::nullopt});
        } else if (moved[i]) {
            outcomes.push_back(TrashOutcome{path, moved[i].value(), std::nullopt, std::nullopt});
        } else {
            outcomes.push_back(TrashOutcome{path, std::nullopt, moved[i].error(), std::nullopt});
        }
    }
    return outcomes;
}

std::vector<TrashOutcome> TrashService::moveToTrash(const std::vector<platform::TrashRequest>& request,
                                                   const std::function<bool(std::size_t)>& proceed) const {
    // Calling an empty std::function throws, so a request without a proceed check takes the form
    // that never asks.
    if (!proceed) return moveToTrash(request);
    std::vector<TrashOutcome> outcomes;
    outcomes.reserve(request.size());
    if (stoppableBatch_) return stoppableOutcomes(request, proceed);
    // A given operation moves a chunk at a time.
    constexpr std::size_t kChunk = platform::kTrashRecordsPerSync;
    for (std::size_t first = 0; first < request.size(); first += kChunk) {
        // Nothing is asked before the first chunk, so that one is always tried. For 2 * kChunk + 1
        // items, proceed is asked twice, with kChunk and then 2 * kChunk, and the last chunk holds
        // one item.
        if (first > 0 && !proceed(first)) {
            // Items not reached still get an outcome, which keeps the list as long as the request
            // and in its order.
            for (std::size_t rest = first; rest < request.size(); ++rest) {
                outcomes.push_back(
                    TrashOutcome{request[rest].path, std::nullopt, std::string(platform::kNotTried), std::nullopt});
            }
            break;
        }
        const std::vector<platform::TrashRequest> chunk(
            request.begin() + static_cast<std::ptrdiff_t>(first),
            request.begin() + static_cast<std::ptrdiff_t>(std::min(request.size(), first + kChunk)));
        // The element type selects the request form, which uses trashBatch_ here because
        // stoppableBatch_ is known to be empty at this point.
        for (TrashOutcome& outcome : moveToTrash(chunk)) outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

TrashOutcome TrashService::moveToTrash(const std::string& path) const {
    // Taking the front is valid because the list form answers exactly one outcome per path, even
    // on failure.
    return moveToTrash(std::vector<std::string>{path}).front();
}

namespace {

// The entries of a trash folder's files/ other than ".DS_Store"; absent when
// it cannot be listed.
std::optional<std::int64_t> countItems(const std::string& trashFolder) {
    auto names = platform::listFolder(PathUtil::join(trashFolder, "files"));
    // Absent is kept apart from 0 so that itemCount can tell an unreadable Trash from an empty
    // one.
    if (!names) return std::nullopt;
    std::int64_t count = 0;
    for (const std::string& name : *names) {
        if (name != ".DS_Store") ++count;
    }
    return count;
}

}  // namespace

std::vector<std::string> TrashService::distinctTrashFolders() const {
    std::vector<std::string> listed;
    // A home Trash that is a symbolic link is not a Trash: emptying refuses
    // it, so it is neither counted nor measured.
    if (const std::optional<PathMetadata> home = PathMetadata::lstat(userTrash_);
        !home || !home->isSymlink) {
        // A home trash whose metadata cannot be read is still listed; only a confirmed symbolic
        // link is dropped.
        listed.push_back(userTrash_);
    }
    for (std::string& folder : volumeTrashURLs()) listed.push_back(std::move(folder));
    std::vector<std::string> folders;
    std::vector<FileId> seen;
    for (std::string& folder : listed) {
        if (const std::vector<FolderIdentity> identity = folderIdentities({folder});
            !identity.empty()) {
            // The first listed path of a folder wins, so the home trash keeps its place when a
            // volume path leads to the same folder. A folder without an identity skips this test
            // and is kept.
            if (std::find(seen.begin(), seen.end(), identity.front().id) != seen.end()) continue;
            seen.push_back(identity.front().id);
        }
        folders.push_back(std::move(folder));
    }
    return folders;
}

std::vector<FolderIdentity> TrashService::trashFolderIdentities() const {
    std::vector<std::string> folders = distinctTrashFolders();
    platform::TrashSystem& system = platform::TrashSystem::real();
    // These are added after the distinct folders and only for recognizing trash folders in a scan;
    // the counts, sizes and emptying do not see them.
    for (std::string& folder : platform::everyVolumeTrashFolder({"/"}, system.userId(), system)) {
        folders.push_back(std::move(folder));
    }
    return folderIdentities(folders);
}

std::optional<std::int64_t> TrashService::itemCount() const {
    const std::vector<std::string> locations = distinctTrashFolders();
    std::optional<std::int64_t> total;
    for (const std::string& location : locations) {
        // The total comes into being with the first folder that can be listed. Folders giving
        // unreadable, 3 and 0 make 3; a single empty folder makes 0; only unreadable ones leave it
        // absent.
        if (auto count = countItems(location)) total = total.value_or(0) + *count;
    }
    return total;
}

TrashSummary TrashService::summary(const MeasureOperation& measure) const {
    const std::vector<std::string> candidates = distinctTrashFolders();
    TrashSummary summary;
    for (const std::string& candidate : candidates) {
        // Checked first so that neither the record cleanup nor the measurement runs on a folder
        // that does not exist.
        if (!platform::pathExists(candidate)) continue;
        // Records left behind by a move that was cut short (a process killed
        // between writing them and moving their items) would show other
        // programs items that are not there; once a run, they go.
        platform::removeStaleTrashRecordsOnce(candidate);
        // The items only: the .trashinfo files and the directorysizes cache
        // are the Trash's own bookkeeping.
        const DirectoryMeasurement measurement = measure(PathUtil::join(candidate, "files"));
        if (measurement.isMissing) continue;
        summary.locations.push_back(candidate);
        summary.size += measurement.logicalSize;
        summary.allocatedSize += measurement.allocatedSize;
        summary.reclaimableSize += measurement.reclaimableSize;
        // A files/ folder that was measured but cannot be listed adds its sizes and no items, so a
        // summary may show bytes with a count of 0.
        summary.itemCount += countItems(candidate).value_or(0);
    }
    return summary;
}

TrashSummary TrashService::summary(const DiskScanner& scanner) const {
    return summary([&scanner](const std::string& path) {
        DirectoryMeasurement measurement = scanner.measure(path, ScanOptions::defaults());
        // Emptying deletes what files/ holds, never files/ itself: its own
        // blocks are not what the Trash frees (an empty Trash frees 0).
        if (measurement.isMissing || measurement.isUnreadable) return measurement;
        if (const std::optional<PathMetadata> folder = PathMetadata::lstat(path);
            folder && folder->isDirectory && !folder->isSymlink) {
            // The folder's own blocks come off both disk sizes, and the floor of 0 prevents a
            // negative result. For example, 12288 measured with 4096 for the folder leaves 8192,
            // and an empty folder measured at 4096 leaves 0. The logical size is left as measured.
            measurement.allocatedSize = std::max<std::int64_t>(measurement.allocatedSize - folder->allocatedSize, 0);
            measurement.reclaimableSize =
                std::max<std::int64_t>(measurement.reclaimableSize - folder->allocatedSize, 0);
        }
        return measurement;
    });
}

EmptyTrashOutcome TrashService::emptyTrash(double timeout) const {
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::time_point::max();
    // Only positive infinity skips this block and keeps the unreachable deadline. Negative
    // infinity, NaN and finite values enter it.
    if (!std::isinf(timeout) || timeout < 0) {
        const double seconds = (std::isnan(timeout) || timeout < 0) ? 0.0 : timeout;
        // Bounded so that the sum cannot overflow the clock.
        const double bounded = std::min(seconds, 1.0e9);
        deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(bounded));
    }

    const std::vector<std::string> folders = distinctTrashFolders();
    std::vector<std::string> failures;
    for (const std::string& folder : folders) {
        // The deadline is a fixed point in time shared by the folders, so a slow first folder
        // leaves less time for the next. A folder with failures does not keep the following ones
        // from being emptied.
        platform::EmptyFolderReport report = platform::emptyTrashFolder(folder, deadline);
        // A time-out outranks failures: those collected so far are dropped. Folders already
        // emptied stay empty and the remaining ones are not touched.
        if (report.timedOut) return EmptyTrashOutcome::timedOut();
        for (std::string& failure : report.failures) failures.push_back(std::move(failure));
    }
    // Also the answer when there was no folder to empty.
    if (failures.empty()) return EmptyTrashOutcome::emptied();

    constexpr std::size_t kShownFailures = 5;
    std::string message =
        failures.size() == 1
            ? std::string("1 item could not be removed from the Trash: ")
            : std::to_string(failures.size()) + " items could not be removed from the Trash: ";
    for (std::size_t i = 0; i < failures.size() && i < kShownFailures; ++i) {
        if (i > 0) message += "; ";
        message += failures[i];
    }
    // The message names at most five failures and counts the rest: 7 failures list five and end
    // with "; and 2 more.", while exactly 5 are listed in full.
    if (failures.size() > kShownFailures) {
        message += "; and " + std::to_string(failures.size() - kShownFailures) + " more";
    }
    message += ".";
    return EmptyTrashOutcome::failed(std::move(message));
}

}  // namespace tarnwick

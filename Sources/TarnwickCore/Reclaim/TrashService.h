// TrashService: the engine's one road by which files leave their place.
//
// Provides `TrashService` (moving items to the Trash one by one, counting and
// summarizing what lies in the Trash, emptying it), `TrashOutcome` (the
// result of moving one item), `TrashSummary` (the measured trash folders) and
// `EmptyTrashOutcome` (what emptying did). The Trash is the freedesktop.org
// trash: the home trash `$XDG_DATA_HOME/Trash` and, on other file systems,
// `$topdir/.Trash/$uid` or `$topdir/.Trash-$uid` (see
// Platform/TrashFolders.h). The service never deletes a file on its own:
// moving is a rename that never copies and never overwrites, and only
// `emptyTrash`, which the user asks for, removes anything, and only inside the
// trash folders.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TarnwickCore/Platform/TrashFolders.h"
#include "TarnwickCore/Reclaim/FolderNodes.h"
#include "TarnwickCore/Support/Result.h"
#include "TarnwickCore/Scan/ScanTypes.h"

namespace tarnwick {

class DiskScanner;

// ---------------------------------------------------------------------------
// TrashOutcome

// The result of moving one item. Equal when all three fields are equal.
struct TrashOutcome {
    std::string source;                    // the path as the caller passed it
    std::optional<std::string> trashedTo;  // where the item landed; absent on failure
    std::optional<std::string> failure;    // why the move failed; absent on success
    // What the freedesktop move found of the item right before it moved it
    // (its identity and its folder's); absent on failure, for an item that
    // moved inside another one of the request, and with a given operation.
    std::optional<platform::MovedItem> moved;

    // True exactly when `failure` is absent.
    bool succeeded() const { return !failure.has_value(); }

    // Each outcome's source mapped to its `trashedTo`; for a source given more
    // than once, the later outcome's value wins.
    static std::map<std::string, std::optional<std::string>> bySource(
        const std::vector<TrashOutcome>& outcomes);
    // The outcomes that carry a failure, in input order.
    static std::vector<TrashOutcome> failures(const std::vector<TrashOutcome>& outcomes);

    bool operator==(const TrashOutcome&) const = default;
};

// ---------------------------------------------------------------------------
// TrashSummary

// The measured trash folders. Equal when the location lists are equal in
// order and the four numbers are equal.
struct TrashSummary {
    std::vector<std::string> locations;  // the home trash first, then volume trash folders
    std::int64_t itemCount = 0;          // items in their files/ folders (".DS_Store" not counted)
    std::int64_t size = 0;               // summed logical bytes
    std::int64_t allocatedSize = 0;      // summed allocated bytes
    std::int64_t reclaimableSize = 0;    // summed reclaimable bytes

    TrashSummary() = default;
    // All fields; an absent reclaimable size takes the allocated size.
    TrashSummary(std::vector<std::string> locations, std::int64_t itemCount, std::int64_t size,
                 std::int64_t allocatedSize, std::optional<std::int64_t> reclaimableSize);

    // No locations, no items, all sizes 0.
    static TrashSummary empty() { return TrashSummary(); }

    bool operator==(const TrashSummary&) const = default;
};

// ---------------------------------------------------------------------------
// EmptyTrashOutcome

// What emptying the Trash did. Equal when the kinds are equal and, for
// `failed`, the messages are equal.
struct EmptyTrashOutcome {
    enum class Kind : std::uint8_t {
        failed,    // something stayed; `message` says what and why
        emptied,   // everything in the trash folders was removed
        timedOut,  // the time-out passed first; what was not reached stays
    };
    Kind kind = Kind::emptied;
    std::string message;  // for `failed` only

    static EmptyTrashOutcome failed(std::string message) {
        return {Kind::failed, std::move(message)};
    }
    static EmptyTrashOutcome emptied() { return {Kind::emptied, {}}; }
    static EmptyTrashOutcome timedOut() { return {Kind::timedOut, {}}; }

    bool operator==(const EmptyTrashOutcome& other) const {
        return kind == other.kind && (kind != Kind::failed || message == other.message);
    }
};

// ---------------------------------------------------------------------------
// TrashService

// A small immutable value built for one home folder; build one on the spot and
// drop it after use. Any thread may build and use it; none of its operations
// shares state with another call. Every operation reads the file system
// afresh.
class TrashService {
  public:
    // Answers the volume trash folders (thread-safe).
    using VolumeTrashProvider = std::function<std::vector<std::string>()>;
    // Moves one item to the Trash and answers where it now lies (absent when
    // unknown) or the reason it was not moved (thread-safe).
    using TrashItemOperation =
        std::function<Result<std::optional<std::string>, std::string>(const std::string& path)>;
    // Moves the items of a request to the Trash, in order, each after its
    // guard's check, and answers one result per item (thread-safe).
    using TrashBatchOperation = std::function<std::vector<Result<std::optional<std::string>, std::string>>(
        const std::vector<platform::TrashRequest>& request)>;
    // Measures one path without building a tree (a scanner's `measure`).
    using MeasureOperation = std::function<DirectoryMeasurement(const std::string& path)>;

    // The service for the home folder `home` (raw bytes, absolute): the home
    // trash from `platform::homeTrashFolder`, `defaultVolumeTrashURLs` and
    // the freedesktop move.
    explicit TrashService(std::string home);

    // The service of `TrashService(home)` (the freedesktop move, which tells
    // what it found of each item) into the home trash `userTrash`, with the
    // volume trash folders `provider` answers (none given: every mounted
    // volume's, as `TrashService(home)`; tests: none at all).
    TrashService(std::string home, std::string userTrash, VolumeTrashProvider provider);

    // The service with every part given (tests, and callers that know
    // better). An operation of one item knows no guards: a guarded item of
    // a request stays, with `platform::kKeptLastCopy`.
    TrashService(std::string home, std::string userTrash, VolumeTrashProvider provider,
                 TrashItemOperation trashItem);
    // The same with the operation of a whole request.
    TrashService(std::string home, std::string userTrash, VolumeTrashProvider provider,
                 TrashBatchOperation trashBatch);

    // The home folder the service was built for.
    const std::string& home() const { return home_; }
    // The home trash folder (with files/ and info/ inside).
    const std::string& userTrashURL() const { return userTrash_; }
    // What the volume trash provider answers.
    std::vector<std::string> volumeTrashURLs() const { return volumeTrashURLsProvider_(); }
    const VolumeTrashProvider& volumeTrashURLsProvider() const { return volumeTrashURLsProvider_; }
    const TrashItemOperation& trashItem() const { return trashItem_; }

    // Moves the items one after the other, in order, through `trashItem`,
    // with the paths unchanged. Answers one outcome per path in input order;
    // a failing item is recorded and the next one is still tried, so once
    // started every path is tried. Never throws. Blocks the calling thread
    // (call it off the user-interface thread).
    [[nodiscard]] std::vector<TrashOutcome> moveToTrash(
        const std::vector<std::string>& paths) const;
    // The list form for one path; its only outcome.
    [[nodiscard]] TrashOutcome moveToTrash(const std::string& path) const;
    // Moves the items of a request as the list form does; a guarded item
    // moves only while its guard holds at its rename (see
    // `platform::TrashGuard`), else it stays with the guard's reason. The
    // outcomes' sources are the requested paths.
    [[nodiscard]] std::vector<TrashOutcome> moveToTrash(
        const std::vector<platform::TrashRequest>& request) const;
    // The same, asking `proceed` between chunks of items with the number
    // handled so far; false stops the request there and the items not
    // reached fail with `platform::kNotTried`. The freedesktop move keeps its
    // whole-request rules (items inside another, guards) across chunks; a
    // given batch operation is called once per chunk.
    [[nodiscard]] std::vector<TrashOutcome> moveToTrash(
        const std::vector<platform::TrashRequest>& request,
        const std::function<bool(std::size_t handled)>& proceed) const;

    // The home trash, then each volume trash folder, in order, each folder
    // once by its (device, inode): a volume whose trash is also reached by
    // another listed path (the same file system mounted twice) counts,
    // and is emptied, once. A home trash that is a symbolic link is not a
    // Trash (emptying would refuse it): it is left out, so that nothing
    // counts, measures or empties it. Folders that cannot be examined are
    // kept as listed. Reads the file system.
    [[nodiscard]] std::vector<std::string> distinctTrashFolders() const;

    // Every trash folder of the user that nothing may be offered from, by
    // identity: those of `distinctTrashFolders`, plus the root file system's
    // (`platform::everyVolumeTrashFolder` of "/", which the Trash's own
    // figures leave out as today), each once. A scan meets them wherever it
    // does (`identifiedFolderNodes`), through a bind mount too. Reads the
    // file system.
    [[nodiscard]] std::vector<FolderIdentity> trashFolderIdentities() const;

    // The number of entries in the files/ folders of `distinctTrashFolders`,
    // names exactly ".DS_Store" left out. A folder that
    // cannot be listed is skipped; absent when none could be listed. Blocks.
    [[nodiscard]] std::optional<std::int64_t> itemCount() const;

    // The folders of `distinctTrashFolders`, in order: skipped when
    // nothing exists there or the measurement of its files/ says missing;
    // otherwise its path joins `locations`, the measured sizes of its files/
    // (the items, without their .trashinfo files) are added and so is its
    // item count (0 when files/ cannot be listed). Never fails; blocks.
    [[nodiscard]] TrashSummary summary(const MeasureOperation& measure) const;
    // `summary` with the scanner's `measure` under the default scan options,
    // less each files/ folder's own blocks, which emptying never frees: an
    // empty Trash measures 0 bytes in every size mode.
    [[nodiscard]] TrashSummary summary(const DiskScanner& scanner) const;

    // Empties each of `distinctTrashFolders` (only what lies in
    // their files/ and info/ folders and the directorysizes cache; links are
    // never followed, other file systems never entered). `timeout` seconds
    // bound the work (infinite: no bound; NaN or negative: 0): `timedOut`
    // when it passed before everything was removed; `failed` with a message
    // naming what stayed; else `emptied`. Call only after the user confirmed.
    // Blocks the calling thread.
    [[nodiscard]] EmptyTrashOutcome emptyTrash(double timeout) const;

    // The trash folders of the real user on every volume that
    // `DiskInfo::mountedVolumes(false)` lists except the root volume, in
    // that order, as `platform::volumeTrashFolders` finds them.
    static std::vector<std::string> defaultVolumeTrashURLs();

    // The freedesktop move with `userTrash` as the home trash.
    static TrashItemOperation defaultTrashItem(std::string userTrash);
    // The freedesktop move of a whole request with `userTrash` as the home
    // trash (`platform::moveToTrash` of a request).
    static TrashBatchOperation defaultTrashBatch(std::string userTrash);

  private:
    std::string home_;
    std::string userTrash_;
    VolumeTrashProvider volumeTrashURLsProvider_;
    TrashItemOperation trashItem_;
    TrashBatchOperation trashBatch_;
    // The freedesktop move with stops between chunks; empty when the batch
    // operation was given.
    std::function<std::vector<Result<std::string, std::string>>(
        const std::vector<platform::TrashRequest>&, const std::function<bool(std::size_t)>&,
        std::vector<std::optional<platform::MovedItem>>*)>
        stoppableBatch_;
    // The outcomes of the freedesktop move of `request`.
    std::vector<TrashOutcome> stoppableOutcomes(const std::vector<platform::TrashRequest>& request,
                                                const std::function<bool(std::size_t)>& proceed) const;
};

}  // namespace tarnwick

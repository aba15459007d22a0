// Scan snapshots, their store and their comparison.
//
// Provides `ScanSnapshot` (the stored shape of a finished scan: its root, its
// totals and every item of at least a minimum size down to a depth),
// `SnapshotStore` (the snapshot folder, one JSON file per snapshot, shared by
// the application and the command-line tool) and `SnapshotDelta` (the
// comparison of two snapshots as grown, shrunk, added, removed and
// below-threshold changes). The file format is described in
// docs/snapshot-format.md.
//
// Paths in a snapshot are text: the UTF-8 view of the scanned names, with
// invalid byte sequences replaced by U+FFFD, so that a snapshot captured in
// memory and one read back from its file compare equal path for path.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>


#include "TarnwickCore/Support/Date.h"
#include "TarnwickCore/System/Locks.h"
#include "TarnwickCore/Support/Result.h"
#include "TarnwickCore/Scan/ScanTypes.h"
#include "TarnwickCore/Support/Uuid.h"

namespace tarnwick {

// ---------------------------------------------------------------------------
// Dates in stored files

// `date` as an ISO 8601 internet date-time in UTC to the whole second
// (fractions dropped, rounding toward the past): "2024-03-15T12:00:00Z". Pure.
[[nodiscard]] std::string iso8601String(Date date);

// The date written in exactly the form of `iso8601String`: "YYYY-MM-DDTHH:MM:SSZ"
// with a valid calendar date and time. Absent for any other form (a fraction
// of a second, an offset other than "Z", a date without a time, blanks) and
// for dates that the engine's `Date` cannot hold (before 1678 or after 2261).
// Pure.
[[nodiscard]] std::optional<Date> parseIso8601(std::string_view text);

// ---------------------------------------------------------------------------
// ScanSnapshot

// The stored shape of a scan. A plain value, identified by `id`; it has no
// equality of its own. A captured snapshot holds exactly one entry with the
// path "" (the root, first), every other entry's `size` is at least
// `minimumSize`, and no path has more components than the capture's maximum
// depth; a snapshot read from a file carries no such guarantee.
struct ScanSnapshot {
    // One recorded item. Equality covers all six fields.
    struct Entry {
        // Path relative to the root: "" for the root itself, a first-level
        // item's bare name, deeper items their names from the first level
        // down joined by "/".
        std::string path;
        std::int64_t size = 0;             // logical bytes
        std::int64_t allocatedSize = 0;    // allocated bytes
        std::int64_t reclaimableSize = 0;  // reclaimable bytes
        std::int64_t fileCount = 0;        // the node's file count
        bool isDirectory = false;

        Entry() = default;
        // The reclaimable size comes last and is optional: absent, it takes
        // the allocated size.
        Entry(std::string path, std::int64_t size, std::int64_t allocatedSize,
              std::int64_t fileCount, bool isDirectory,
              std::optional<std::int64_t> reclaimableSize = std::nullopt);

        // The entry's bytes for a size mode: size, allocatedSize or
        // reclaimableSize for apparent, allocated and reclaimable.
        std::int64_t sizeFor(SizeMode mode) const;

        bool operator==(const Entry&) const = default;
    };

    Uuid id;                                // identity; also names the file
    Date createdAt{};                       // time of capture
    std::string rootPath;                   // absolute path of the scanned root
    std::int64_t totalSize = 0;             // the scan's logical total
    std::int64_t totalAllocatedSize = 0;    // the scan's allocated total
    std::int64_t totalReclaimableSize = 0;  // the scan's reclaimable total
    std::int64_t totalFiles = 0;            // the scan's file count
    std::vector<Entry> entries;             // the root first, in capture order
    std::int64_t minimumSize = 0;           // the capture's minimum; 0 when unknown
    // Not stored: when the snapshot was read from a file, that file's last
    // modification (nanoseconds), which orders snapshots of one second.
    std::optional<Date> writtenAt;

    ScanSnapshot() = default;
    // Every field; the reclaimable total comes last and is optional: absent,
    // it takes the allocated total.
    ScanSnapshot(Uuid id, Date createdAt, std::string rootPath, std::int64_t totalSize,
                 std::int64_t totalAllocatedSize, std::int64_t totalFiles,
                 std::vector<Entry> entries, std::int64_t minimumSize,
                 std::optional<std::int64_t> totalReclaimableSize = std::nullopt);

    // A new snapshot of a finished scan: the root (always) and every node of
    // at least `minimumSize` logical bytes down to `maxDepth` levels below the
    // root, each node before its descendants and siblings in the tree's order.
    // The walk goes on below nodes too small to be recorded. A `maxDepth` of 0
    // or less records the root alone; a `minimumSize` of 0 or less records
    // every node down to the depth. The id is new and random, `createdAt` the
    // time after the walk, the totals and file count the scan's statistics.
    // Only reads the tree; never fails; any thread. A result without a root
    // gives a snapshot without entries.
    static ScanSnapshot capture(const ScanResult& result, int maxDepth, std::int64_t minimumSize);

    // totalSize, totalAllocatedSize or totalReclaimableSize for the mode.
    std::int64_t total(SizeMode mode) const;

    // The snapshot's file form: one JSON object with all nine members, keys
    // sorted, pretty-printed, ending in "\n". Text that is not valid UTF-8 is
    // written with U+FFFD in place of invalid sequences. Never fails.
    std::string encode() const;

    // Reads a snapshot file: any JSON layout and member order, unknown members
    // ignored. Absent when the bytes are not one JSON object of the documented
    // form: a required member missing or null, any member of the wrong JSON
    // type (integers must be whole numbers in the signed 64-bit range), an id
    // that is no UUID, a date in any other form than `iso8601String` writes,
    // or nesting deeper than any snapshot has. Missing "minimumSize" reads as
    // 0, missing "totalReclaimableSize" as the allocated total, and an entry's
    // missing "reclaimableSize" as its allocated size. Never throws.
    static std::optional<ScanSnapshot> decode(std::string_view bytes);
};

// ---------------------------------------------------------------------------
// SnapshotSummary

// What a listing shows of a stored snapshot: every member but the entries,
// and how many entries there are. Read without building the entries.
struct SnapshotSummary {
    Uuid id;
    Date createdAt{};
    std::string rootPath;
    std::int64_t totalSize = 0;
    std::int64_t totalAllocatedSize = 0;
    std::int64_t totalReclaimableSize = 0;
    std::int64_t totalFiles = 0;
    std::int64_t minimumSize = 0;
    std::int64_t entryCount = 0;   // elements of the "entries" array
    std::optional<Date> writtenAt;  // as in ScanSnapshot
    std::string fileName;           // the file's name in the store's folder

    // totalSize, totalAllocatedSize or totalReclaimableSize for the mode.
    std::int64_t total(SizeMode mode) const;

    // The summary of a snapshot file, under `ScanSnapshot::decode`'s rules for
    // every member but the entries, of which only the array's framing is
    // read: elements are counted, not examined, so a file whose entries are
    // malformed has a summary but does not decode in full. Absent otherwise,
    // nesting deeper than any snapshot has included. Never throws.
    static std::optional<SnapshotSummary> decode(std::string_view bytes);
};

// Whether `a` comes before `b` in a listing: the later creation second first;
// within one second the later written file first (a snapshot without a file
// time after those with one), then the later creation time, then the id text
// ascending. Stored dates keep whole seconds only, so the file times tell
// apart two snapshots saved in one second. Works on `ScanSnapshot` and
// `SnapshotSummary`. Pure.
template <typename Snapshot>
bool listedBefore(const Snapshot& a, const Snapshot& b) {
    using std::chrono::floor;
    using std::chrono::seconds;
    const auto secondA = floor<seconds>(a.createdAt);
    const auto secondB = floor<seconds>(b.createdAt);
    if (secondA != secondB) return secondA > secondB;
    if (a.writtenAt != b.writtenAt) return a.writtenAt > b.writtenAt;
    if (a.createdAt != b.createdAt) return a.createdAt > b.createdAt;
    return a.id < b.id;
}

// ---------------------------------------------------------------------------
// SnapshotStore

// A failure of the snapshot store, with the one-line message people see.
struct SnapshotStoreError {
    std::string message;  // e.g. "The snapshot folder /x could not be read: Permission denied."
    int errorNumber = 0;  // the system's error number, 0 when none applies
};

// A ".json" file of the snapshot folder that a listing leaves out, and why.
struct SkippedSnapshotFile {
    std::string fileName;  // the file's name in the folder (raw bytes)
    // Why, as the end of a sentence: "it is larger than the limit of 2.1 GB
    // for a snapshot file (2.5 GB)", "it is not a regular file", "it could
    // not be read", "it is not a snapshot file", "it is a duplicate of
    // <winner name> (snapshot <ID>)".
    std::string reason;
    // For a duplicate: the snapshot's id, which the listed file also carries.
    std::optional<Uuid> duplicateOf;
};

// A listing of the snapshot folder: the summaries of the snapshots it holds
// and every ".json" file it left out.
struct SnapshotListing {
    std::vector<SnapshotSummary> snapshots;  // in the order of `listedBefore`
    std::vector<SkippedSnapshotFile> skipped;  // by file name (byte order)
};

// Done: the value of an operation that succeeded with nothing to answer.
using Done = std::monostate;

// The snapshot folder: one file per snapshot, named by its id's canonical
// text and ".json". It caches nothing: every `list` reads the folder again,
// so files that the other program wrote show up at once.
//
// Threads: the store's lock is held for the whole of each `save`, `list` and
// `deleteSnapshot`, so the operations of one store never interleave; any
// thread may call them. Two stores on one folder (or the two programs) do not
// exclude each other; the atomic file replacement keeps every reader seeing
// either the previous or the complete new file.
class SnapshotStore final {
  public:
    // The largest snapshot file the store writes and reads; `save` refuses a
    // larger one, and listings name larger files as skipped. A capture keeps
    // the root and items of at least 1 MB down to depth 4, so it holds at
    // most 1 + 4 x (logical bytes / 1,000,000) entries: 4 million for a 1 TB
    // disk, 8 million for a 2 TB home. An entry takes about 180 bytes plus
    // its path when written, so the worst case of a 2 TB disk with paths of
    // about 80 bytes fits in 2 GiB; real captures hold far fewer entries
    // (420,000 items made 70 MB). Listings read summaries through a small
    // buffer whatever the size; only a compared snapshot is read whole.
    static constexpr std::size_t kMaximumFileSize = std::size_t{2} * 1024u * 1024u * 1024u;

    // Opens the store at `directory`, or at `defaultDirectory()` when absent,
    // creating the folder and any missing parents with mode 0700 (existing
    // folders are kept as they are). `maximumFileSize` replaces
    // `kMaximumFileSize` (tests use a small one). Fails when the folder
    // cannot be created, when the default folder cannot be determined (no
    // home folder), or when the path exists but is not a folder.
    [[nodiscard]] static Result<std::shared_ptr<SnapshotStore>, SnapshotStoreError> open(
        std::optional<std::string> directory = std::nullopt,
        std::size_t maximumFileSize = kMaximumFileSize);

    // The default snapshot folder: `snapshotsFolder()` (SupportPaths.h),
    // "$XDG_DATA_HOME/Tarnwick/Snapshots" or
    // "~/.local/share/Tarnwick/Snapshots"; empty when no home folder is known.
    static std::string defaultDirectory();

    // The folder this store uses, fixed at opening.
    const std::string& directory() const { return directory_; }

    // Writes one snapshot to its file, atomically (temporary file in the
    // folder, fsync, rename) with mode 0600, replacing an earlier file of the
    // same id. The folder is not created again: a folder removed since opening
    // makes the save fail, and a failed save leaves an earlier file untouched.
    // A snapshot whose file would exceed the maximum file size is refused
    // with "The snapshot is too large to save: <size> is over the limit of
    // <limit> for a snapshot file.", so that nothing is written that a
    // listing would skip.
    [[nodiscard]] Result<Done, SnapshotStoreError> save(const ScanSnapshot& snapshot);

    // The snapshots of `listing()` read in full, in its order; a listed file
    // that does not decode in full is left out. Reads every entry of every
    // file: for tests and tools, never for a screen. Fails only when the
    // folder itself cannot be listed.
    [[nodiscard]] Result<std::vector<ScanSnapshot>, SnapshotStoreError> list();

    // The folder's snapshots as summaries, newest first (`listedBefore`), and
    // the files left out. Only names ending in ".json" (lower case, with a
    // name before it) directly in the folder count; of those, symbolic links,
    // FIFOs, devices, folders, files over the maximum file size, and
    // unreadable and undecodable files are skipped, each named with its
    // reason, so one damaged file never hides the others. A file's name need
    // not match its snapshot's id. Two files of one id: the one named
    // "<ID>.json" is listed, else the one modified last (then the first name
    // in byte order); the other is skipped as a duplicate. Each file is read
    // through one small buffer and no entry is built (see
    // `SnapshotSummary::decode`), so a listing's memory does not grow with
    // the files' sizes. Fails only when the folder itself cannot be listed.
    [[nodiscard]] Result<SnapshotListing, SnapshotStoreError> listing();

    // `listing().snapshots`.
    [[nodiscard]] Result<std::vector<SnapshotSummary>, SnapshotStoreError> summaries();

    // The whole snapshot whose summary `summaries` answered, read again from
    // its file. Fails with "The snapshot <ID> could not be read." when the
    // file is gone, no longer a readable regular file, or does not decode in
    // full as that snapshot (its entries malformed, or another id by now).
    [[nodiscard]] Result<ScanSnapshot, SnapshotStoreError> load(const SnapshotSummary& summary);

    // Removes every file of the snapshot `id`: "<ID>.json" and any other
    // listed or duplicate file whose snapshot has that id. No file is no
    // error; a failed removal is (the others are still removed).
    [[nodiscard]] Result<Done, SnapshotStoreError> deleteSnapshot(const Uuid& id);

    SnapshotStore(const SnapshotStore&) = delete;
    SnapshotStore& operator=(const SnapshotStore&) = delete;

  private:
    SnapshotStore(std::string directory, std::size_t maximumFileSize)
        : directory_(std::move(directory)), maximumFileSize_(maximumFileSize) {}

    // `listing()` without taking the lock.
    Result<SnapshotListing, SnapshotStoreError> readListing() const;

    const std::string directory_;
    const std::size_t maximumFileSize_;
    UnfairLock lock_;
};

// ---------------------------------------------------------------------------
// SnapshotDelta

// The comparison of two snapshots in one size mode against one threshold.
struct SnapshotDelta {
    // One path whose size changed by at least the threshold.
    struct Change {
        enum class Kind : std::uint8_t {
            grew,            // on both sides, delta positive
            shrank,          // on both sides, delta zero or negative
            added,           // only in the after snapshot
            removed,         // only in the before snapshot
            belowThreshold,  // on one side only, but the other side merely did
                             // not record it (its parent kept its file count and
                             // that side was captured with a minimum size)
        };

        std::string path;  // relative to the root; "" is the root
        Kind kind = Kind::grew;
        std::int64_t before = 0;  // bytes in the before snapshot; 0 when absent
        std::int64_t after = 0;   // bytes in the after snapshot; 0 when absent
        std::int64_t delta = 0;   // after - before
        // An enclosing path changed in the same direction by at least 0.8
        // times as much.
        bool isNested = false;

        bool operator==(const Change&) const = default;
    };

    ScanSnapshot before;           // the first argument
    ScanSnapshot after;            // the second argument
    std::vector<Change> changes;   // largest absolute delta first, then by path
    std::int64_t totalChange = 0;  // after total - before total in the mode
    bool rootsMatch = false;       // both snapshots have the same rootPath

    // Compares `before` with `after` (in that order, whatever their dates).
    // A path yields a change when the absolute difference of its values in
    // `sizeMode` is at least `threshold`. Changes are ordered by absolute delta,
    // largest first, and equal ones by path (byte order), so the output is
    // reproducible. The nesting test walks each path's ancestors through a
    // prefix tree, linear in the total length of the changed paths. Differences
    // that would overflow 64 bits saturate. Pure; never fails; any thread.
    static SnapshotDelta compare(const ScanSnapshot& before, const ScanSnapshot& after,
                                 std::int64_t threshold, SizeMode sizeMode);
};

// The stored text of a change kind: "grew", "shrank", "added", "removed" or
// "belowThreshold".
std::string_view rawValue(SnapshotDelta::Change::Kind kind);

}  // namespace tarnwick

// Scan request and result records.
//
// Provides the values that go into and come out of a scan: `ScanOptions`
// (what a scan crosses, skips and descends into), `SizeMode` (which of a
// node's three sizes a total, layout or diff uses), `ScanProgress` (the live
// counters of a running scan), `ScanStats` (the totals of a finished scan),
// `ScanResult` (a finished scan holding its shared tree), `ScanError` (the
// scan's failures with their user-facing texts) and
// `DirectoryMeasurement` (one path's sizes measured without a tree), plus the
// process-wide scan serial number and a saturating counter addition.
//
// All records are plain values: any thread may copy them and pass them on.
// `NodeRef` (a shared reference to a node that keeps its whole tree alive) is
// declared here so that these records can hold one; `FileNode` itself lives
// in FileNode.h.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "TarnwickCore/Support/Date.h"
#include "TarnwickCore/Support/EnumCases.h"
#include "TarnwickCore/Support/Result.h"

namespace tarnwick {

class FileNode;

// A shared, read-only reference to one node of a scanned tree. It is an
// aliasing std::shared_ptr: it points at the node but owns the whole
// `FileTree`, so the node (and every other node of its tree) stays valid while
// any NodeRef to the tree lives. Build one with `FileTree::ref` or, from
// another NodeRef of the same tree, with `NodeRef(anchor, otherNode)`.
using NodeRef = std::shared_ptr<const FileNode>;

// Adds two counters, clamping at the type's limits instead of overflowing.
// Used for file and folder counts, which must never wrap around however large
// a tree grows.
template <std::integral T>
constexpr T saturatingAdd(T a, T b) {
    T sum{};
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    if constexpr (std::is_signed_v<T>) {
        return b < 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    } else {
        return std::numeric_limits<T>::max();
    }
}

// The next process-wide scan serial number: 1 for the first call, then
// strictly increasing. Caches that depend on a tree are keyed by it rather
// than by node addresses. Any thread may call it.
std::uint64_t nextScanSerial();

// Hash for string sets that can be probed with a std::string_view (raw bytes)
// without building a std::string first.
struct StringSetHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

// A set of raw-byte strings (paths or names) with std::string_view lookup.
using StringSet = std::unordered_set<std::string, StringSetHash, std::equal_to<>>;

// ---------------------------------------------------------------------------
// SizeMode

// Which of a node's three sizes a total, layout, diff or finding uses.
enum class SizeMode : std::uint8_t {
    apparent,     // logical bytes, "apparent"
    allocated,    // bytes allocated on disk, "allocated"
    reclaimable,  // bytes that removing the item would free, "reclaimable"
};

// The one of three values that a size mode selects: the logical, the allocated
// or the reclaimable one. Every record with three sizes answers through this.
template <typename T>
constexpr T selectBySizeMode(SizeMode mode, T apparent, T allocated, T reclaimable) {
    switch (mode) {
        case SizeMode::allocated:
            return allocated;
        case SizeMode::reclaimable:
            return reclaimable;
        case SizeMode::apparent:
            break;
    }
    return apparent;
}

// Every mode in declaration order: apparent, allocated, reclaimable.
inline constexpr auto kAllSizeModes = allCases<SizeMode>();

// The stored text of a mode: "apparent", "allocated" or "reclaimable".
std::string_view rawValue(SizeMode mode);

// The mode whose stored text is exactly `raw` (case-sensitive); absent for
// any other text, the empty text included.
std::optional<SizeMode> sizeModeFromRawValue(std::string_view raw);

// The label people see: "Apparent size", "Size on disk" or "Reclaimable".
std::string_view displayName(SizeMode mode);

// JSON form of a mode: its stored text.
void to_json(nlohmann::json& json, SizeMode mode);

// Reads a mode from its JSON text; an error for anything but one of the three
// stored texts.
[[nodiscard]] Result<SizeMode, std::string> sizeModeFromJson(const nlohmann::json& json);

// ---------------------------------------------------------------------------
// ScanOptions

// What a scan crosses, skips and descends into. A plain aggregate: build it
// with all ten fields in order, with designated initializers, or copy
// `ScanOptions::defaults()` and change fields. A default-constructed value
// equals `defaults()`. Equality compares every field (the two sets as sets;
// an absent `workerCount` differs from 0).
struct ScanOptions {
    // Descend into folders on another volume than the root; when false such a
    // folder stays as a node flagged `mountPoint` and is not entered.
    bool crossFilesystemBoundaries = false;
    // Count the bytes of a file with several hard links only once.
    bool deduplicateHardlinks = true;
    // Build nodes inside package folders; when false a package's content is
    // folded into the package node.
    bool descendIntoPackages = true;
    // Absolute paths (raw bytes, exact match) of folders that are not entered;
    // the folder itself stays as a node flagged `excluded`.
    StringSet excludedPaths;
    // Folder names (raw bytes, exact match) not entered wherever they occur.
    StringSet excludedNames;
    // Leave hidden entries (names beginning with ".") out of the tree.
    bool excludeHidden = false;
    // Add `systemExclusions()` to `excludedPaths` for the scan.
    bool applySystemExclusions = true;
    // Depth limit: folders at levels 0 to maximumDepth (root 0) have their
    // content built as nodes; a folder one level deeper is a `collapsed` leaf.
    std::int64_t maximumDepth = std::numeric_limits<std::int64_t>::max();
    // Number of worker threads; absent lets the scanner choose.
    std::optional<int> workerCount;
    // Period of progress reports, in seconds.
    double progressInterval = 0.1;

    // The default options (the values above).
    static const ScanOptions& defaults();

    // The paths excluded when `applySystemExclusions` is on: the Linux
    // pseudo and mount folders "/dev", "/net", "/proc", "/sys", "/run",
    // "/media" and "/mnt" (never "/home"). Built once; any thread may read it.
    static const StringSet& systemExclusions();

    bool operator==(const ScanOptions&) const = default;
};

// ---------------------------------------------------------------------------
// ScanProgress

// The live counters of a running scan. Equality compares every field (the
// application skips unchanged values with it).
struct ScanProgress {
    std::int64_t fileCount = 0;                // files counted so far
    std::int64_t directoryCount = 0;           // folders counted so far
    std::int64_t bytesScanned = 0;             // logical bytes so far
    std::int64_t allocatedBytesScanned = 0;    // allocated bytes so far
    std::int64_t reclaimableBytesScanned = 0;  // reclaimable bytes so far
    // The folder a worker most recently took up (raw bytes); on the last
    // value, the root path.
    std::string currentPath;
    double elapsed = 0;       // seconds since the scan started
    bool isFinished = false;  // true only on the last value of a scan

    // The byte counter for a size mode.
    std::int64_t bytes(SizeMode mode) const;
    // fileCount / elapsed when elapsed > 0, else 0 (also for NaN).
    double filesPerSecond() const;

    bool operator==(const ScanProgress&) const = default;
};

// ---------------------------------------------------------------------------
// ScanStats

// The totals of a finished scan; all zero when default-constructed.
// Equality compares every field.
struct ScanStats {
    std::int64_t totalSize = 0;               // logical bytes of the scan
    std::int64_t totalAllocatedSize = 0;      // allocated bytes
    std::int64_t totalReclaimableSize = 0;    // reclaimable bytes
    std::int64_t fileCount = 0;               // non-folder entries counted
    std::int64_t directoryCount = 0;          // folders below the root
    std::int64_t symlinkCount = 0;            // symbolic links
    std::int64_t packageCount = 0;            // package folders
    std::int64_t hardlinkDuplicateCount = 0;  // further links to a file already counted
    std::int64_t hardlinkSavedBytes = 0;      // logical bytes not counted twice
    std::int64_t inaccessibleCount = 0;       // folders that failed to open
    std::int64_t inaccessibleEntryCount = 0;  // unreadable entries + folders read in part
    std::int64_t mountPointCount = 0;         // folders on another volume not entered
    std::int64_t maximumDepth = 0;            // deepest folder level read (root 0)

    // totalSize, totalAllocatedSize or totalReclaimableSize for the mode.
    std::int64_t total(SizeMode mode) const;

    // One JSON object whose keys are exactly the thirteen field names, each a
    // plain JSON integer.
    nlohmann::json toJson() const;
    // Reads the form of `toJson`. Every one of the thirteen keys is required
    // and must hold an integer in the 64-bit range; otherwise an error text
    // naming the key. Unknown keys are ignored. Never throws.
    [[nodiscard]] static Result<ScanStats, std::string> fromJson(const nlohmann::json& json);

    bool operator==(const ScanStats&) const = default;
};

// JSON encoding hook for nlohmann::json (the form of `ScanStats::toJson`).
void to_json(nlohmann::json& json, const ScanStats& stats);

// ---------------------------------------------------------------------------
// ScanError

// One of the scan's failures, with its user-facing text. Equality compares
// the kind and its values.
struct ScanError {
    enum class Kind : std::uint8_t {
        rootNotFound,       // path
        rootNotADirectory,  // path
        rootNotReadable,    // path and errorNumber
        cancelled,          // no values: someone asked the scan to stop
        failed,             // message: the scan could not go on (out of memory, an internal error)
    };

    Kind kind = Kind::cancelled;
    std::string path;     // the normalized root path (raw bytes); empty for `cancelled`, `failed`
    int errorNumber = 0;  // the system's error number, for `rootNotReadable` only
    std::string message;  // what went wrong, for `failed` only

    static ScanError rootNotFound(std::string path);
    static ScanError rootNotADirectory(std::string path);
    static ScanError rootNotReadable(std::string path, int errorNumber);
    static ScanError cancelled();
    static ScanError failed(std::string message);

    // The message: the path + " does not exist."; the path + " is not a
    // folder."; the path + " could not be opened (" + the C library's message
    // for the error number + "). Tarnwick may need Full Disk Access.";
    // "The scan was cancelled."; or "The scan failed: " + the message + ".".
    // Thread-safe.
    std::string errorDescription() const;

    bool operator==(const ScanError&) const = default;
};

// ---------------------------------------------------------------------------
// DirectoryMeasurement

// Sizes and counts of one path measured without building a tree. Equality
// compares every field.
struct DirectoryMeasurement {
    std::int64_t logicalSize = 0;
    std::int64_t allocatedSize = 0;
    std::int64_t reclaimableSize = 0;
    std::int64_t fileCount = 0;
    std::int64_t directoryCount = 0;
    bool isMissing = false;  // the measured path did not exist
    // The measured folder exists but could not be opened: its sizes are its
    // own entry's blocks alone (as a scan's tree counts such a folder) and
    // say "not read", not "empty". False for a folder read in part.
    bool isUnreadable = false;

    DirectoryMeasurement() = default;
    // All fields; an absent `reclaimableSize` takes the value of
    // `allocatedSize`.
    DirectoryMeasurement(std::int64_t logicalSize, std::int64_t allocatedSize,
                         std::int64_t fileCount, std::int64_t directoryCount, bool isMissing,
                         std::optional<std::int64_t> reclaimableSize = std::nullopt);

    // All sizes and counts 0 and `isMissing` true.
    static DirectoryMeasurement missing();

    // logicalSize, allocatedSize or reclaimableSize for the mode.
    std::int64_t size(SizeMode mode) const;

    // One JSON object with the six field names above `isUnreadable` as keys,
    // plus "isUnreadable": true only when that flag is set.
    nlohmann::json toJson() const;
    // Reads the form of `toJson`; the six keys are required (integers, and a
    // boolean for "isMissing"), "isUnreadable" is optional (a boolean, false
    // when absent); otherwise an error text. Never throws.
    [[nodiscard]] static Result<DirectoryMeasurement, std::string> fromJson(
        const nlohmann::json& json);

    bool operator==(const DirectoryMeasurement&) const = default;
};

// JSON encoding hook for nlohmann::json (the form of `toJson`).
void to_json(nlohmann::json& json, const DirectoryMeasurement& measurement);

// ---------------------------------------------------------------------------
// ScanResult

// A finished scan. Copies share the same tree (through `root`). `serial` is
// the scan's process-wide serial number (see `nextScanSerial`), the same as
// the tree's (`FileNode::scanSerial()` of any of its nodes); copies keep it,
// so caches keyed by it stay valid for every copy.
struct ScanResult {
    NodeRef root;  // the tree's root; its name is the normalized root path
    ScanStats stats;
    std::vector<std::string> inaccessiblePaths;  // folders that failed to open, as reported
    // The errno of each folder of `inaccessiblePaths`, in the same order
    // (0 where the source gave none).
    std::vector<int> inaccessibleErrorNumbers;
    double duration = 0;                         // wall time of the scan, seconds
    Date startedAt{};                            // when the scan started
    ScanOptions options;                         // the options the scan ran with
    std::uint64_t serial = 0;

    // The six fields in order; without a serial, the serial of the root's
    // tree, or a fresh one when the root belongs to no tree.
    ScanResult(NodeRef root, ScanStats stats, std::vector<std::string> inaccessiblePaths,
               double duration, Date startedAt, ScanOptions options,
               std::optional<std::uint64_t> serial = std::nullopt);

    // The root node's path, that is its name unchanged (raw bytes); empty when
    // there is no root.
    std::string rootPath() const;

    // Lets go of the tree: `root` becomes a lone copy of the root (same
    // name, sizes, counts and serial; no children) in a tree of its own. The
    // shared tree itself is never changed, so other copies of this result and
    // everything else holding it (`NodeRef`s) keep reading the whole tree; its
    // memory goes back when the last of them lets go, at once when this
    // result was the only holder. Writes only this result: call it on the
    // thread that owns this copy.
    void releaseTree();

    // A lookup from a path to the scanned node at that place, callable from
    // any thread and keeping the tree alive as long as it lives. The path is
    // normalized as a scan root is (`canonicalPath`: symbolic links resolved,
    // trailing "/" removed); the answer is null when the normalized path is
    // not in the tree, and also when the node found is flagged `mountPoint`,
    // `inaccessible` or `excluded` (its content was never read).
    std::function<NodeRef(const std::string& path)> treeLookup() const;
};

}  // namespace tarnwick

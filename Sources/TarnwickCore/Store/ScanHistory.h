// ScanHistory: the remembered scans (`ScanHistoryEntry`) and the capped
// history file "scan-history.json" in the support folder
// (`ScanHistoryStore`), newest first.
//
// The file is one JSON array of entry objects (docs/history-format.md). A
// missing or undecodable file reads as an empty history; it is never silently
// replaced: before a write over a file that does not decode, that file is kept
// aside under a new name, and a file that cannot be read at all is not written
// over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "TarnwickCore/Support/Date.h"
#include "TarnwickCore/Scan/FileCategory.h"
#include "TarnwickCore/System/Locks.h"
#include "TarnwickCore/Support/Result.h"
#include "TarnwickCore/Scan/ScanTypes.h"
#include "TarnwickCore/Support/Uuid.h"

namespace tarnwick {

// One top-level child of a remembered scan. Equality compares every field.
struct ScanHistoryChild {
    std::string name;                // the child's name (UTF-8 in the file)
    std::int64_t size = 0;           // logical bytes
    std::int64_t allocatedSize = 0;  // allocated bytes
    bool isDirectory = false;
    FileCategory category = FileCategory::other;

    bool operator==(const ScanHistoryChild&) const = default;
};

// The total and available bytes of the volume that held a scanned root.
struct VolumeCapacity {
    std::int64_t totalCapacity = 0;
    std::int64_t availableCapacity = 0;
};

// Finds the volume figures for a path; absent when no volume holds it.
using VolumeCapacityLookup = std::function<std::optional<VolumeCapacity>(const std::string& path)>;

// The lookup of the running system: the total and available capacity of
// `DiskInfo::volumeContaining(path)`.
VolumeCapacityLookup systemVolumeCapacityLookup();

// One remembered scan. Identified by `id`; equality compares every field.
struct ScanHistoryEntry {
    Uuid id;                              // identity; written as upper-case text
    std::string rootPath;                 // the scanned root's path
    Date date{};                          // when the scan started
    double duration = 0;                  // seconds
    std::int64_t totalSize = 0;           // root's logical bytes
    std::int64_t totalAllocatedSize = 0;  // root's allocated bytes
    std::int64_t fileCount = 0;
    std::int64_t directoryCount = 0;
    std::int64_t inaccessibleCount = 0;
    std::int64_t inaccessibleEntryCount = 0;
    std::vector<ScanHistoryChild> topLevel;               // first children, largest first
    std::map<FileCategory, std::int64_t> categoryTotals;  // logical bytes
    std::optional<std::int64_t> volumeTotalCapacity;
    std::optional<std::int64_t> volumeAvailableCapacity;

    // The entry of a finished scan: a new random id, the root node's path and
    // sizes, the scan's start time, duration and counts, the first
    // `topLevelLimit` children of the root in its order (0 gives none), the
    // root's category breakdown by logical size and, with
    // `includeVolumeInfo`, the figures `lookup` answers for the root path
    // (both absent when it answers nothing). A result without a root gives an
    // entry with an empty path and zero sizes.
    static ScanHistoryEntry make(const ScanResult& result, std::size_t topLevelLimit,
                                 bool includeVolumeInfo,
                                 const VolumeCapacityLookup& lookup = systemVolumeCapacityLookup());

    // This entry's `totalSize` minus `other`'s (positive when the root grew).
    std::int64_t delta(const ScanHistoryEntry& since) const;

    // The stored object (keys sorted when dumped; dates to the whole second in
    // UTC, fractions dropped; absent volume figures left out; texts that are
    // not valid UTF-8 written with U+FFFD in place of the invalid bytes).
    nlohmann::json toJson() const;

    // Reads one stored object; an error text for any element that breaks the
    // format. Never throws.
    [[nodiscard]] static Result<ScanHistoryEntry, std::string> fromJson(const nlohmann::json& json);

    bool operator==(const ScanHistoryEntry&) const = default;
};

// Why a history file operation failed.
struct HistoryError {
    int errorNumber = 0;  // the system's error number
    std::string message;  // "Could not save the scan history (...)." and the like
};

// The history file in one folder. Every operation reads the file anew, so
// entries written by another store or program are seen at the next read. Any
// thread: each operation holds the store's lock for its whole file access,
// and a read-modify-write (append, clear) also holds an advisory file lock
// ("scan-history.json.lock" in the folder), so concurrent appends from
// threads, stores or programs never lose an entry.
class ScanHistoryStore {
  public:
    static constexpr std::string_view kFileName = "scan-history.json";
    static constexpr std::size_t kApplicationMaximumEntries = 200;

    // The support folder (SupportPaths.h), where the application keeps it.
    static std::string defaultDirectory();

    // A store over `directory` keeping at most `maximumEntries`. Touches no
    // file.
    ScanHistoryStore(std::string directory, std::size_t maximumEntries);
    ScanHistoryStore(const ScanHistoryStore&) = delete;
    ScanHistoryStore& operator=(const ScanHistoryStore&) = delete;

    const std::string& directory() const { return directory_; }
    std::size_t maximumEntries() const { return maximumEntries_; }
    // `directory` + "/scan-history.json".
    std::string filePath() const;

    // Every entry, newest first (a stable sort by date, so equal dates keep
    // the file's order). Empty when the file is missing, unreadable or any
    // element does not decode. Never fails.
    std::vector<ScanHistoryEntry> load();

    // The entries of `load()` whose root path equals `rootPath` exactly.
    std::vector<ScanHistoryEntry> entries(std::string_view rootPath);

    // The first of `entries(rootPath)`, or absent.
    std::optional<ScanHistoryEntry> mostRecent(std::string_view rootPath);

    // Puts `entry` first, drops an older entry with the same id, cuts the list
    // to `maximumEntries` and writes the file (folder created 0700, file
    // 0600). Answers the list as written. A file that does not decode is
    // first moved aside (kept as "scan-history.json.corrupt-<UTC time>"); a
    // file that exists but cannot be read fails the append and stays as it
    // is; a failed write leaves the old file untouched.
    [[nodiscard]] Result<std::vector<ScanHistoryEntry>, HistoryError> append(
        const ScanHistoryEntry& entry);

    // Builds the entry of `result` with volume figures from `lookup` (the
    // system's volumes by default), appends it and answers it. The
    // application passes 25 as the limit.
    [[nodiscard]] Result<ScanHistoryEntry, HistoryError> record(
        const ScanResult& result, std::size_t topLevelLimit,
        const VolumeCapacityLookup& lookup = systemVolumeCapacityLookup());

    // Deletes the history file; a missing file is no error. The folder stays.
    [[nodiscard]] Result<std::monostate, HistoryError> clear();

  private:
    std::string directory_;
    std::size_t maximumEntries_;
    UnfairLock lock_;
};

}  // namespace tarnwick

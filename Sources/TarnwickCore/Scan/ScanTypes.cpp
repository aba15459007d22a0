/*
 * Implements the value records of a scan: their stored and displayed texts, their JSON forms and
 * the by-mode choice among three sizes. JSON goes both ways through two tables of keys and member
 * pointers, so writing and reading share one list of numeric fields, and the readers stop at the
 * first bad key and return its error text. A finished result takes its serial from the caller,
 * else from its root's tree, else from the shared process-wide counter. Its path lookup holds its
 * own reference to the tree, so it works independently of the result that made it.
 */
#include "TarnwickCore/Scan/ScanTypes.h"

#include <atomic>
#include <cmath>

#include <nlohmann/json.hpp>

#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Scan/internal/TreeBuilding.h"
#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Platform/SystemError.h"

namespace tarnwick {

std::uint64_t nextScanSerial() {
    // Starting at 0 and adding 1 to the value `fetch_add` returns makes the first serial 1.
    // Relaxed ordering is enough because callers need only distinct, rising numbers; the counter
    // publishes no other data between threads.
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// ---------------------------------------------------------------------------
// SizeMode

std::string_view rawValue(SizeMode mode) {
    switch (mode) {
        case SizeMode::apparent:
            return "apparent";
        case SizeMode::allocated:
            return "allocated";
        case SizeMode::reclaimable:
            return "reclaimable";
    }
    // Reached only when the value is none of the enumerators, for example after a cast.
    // `selectBySizeMode` falls back to the apparent size too, so text and number still agree.
    return "apparent";
}

// Searches by way of `rawValue` instead of keeping a second table, so a changed stored text is
// recognised here without another edit.
std::optional<SizeMode> sizeModeFromRawValue(std::string_view raw) {
    for (SizeMode mode : kAllSizeModes) {
        if (rawValue(mode) == raw) return mode;
    }
    return std::nullopt;
}

// These labels are for display alone: the JSON functions go through `rawValue`, so rewording a
// label leaves stored data readable.
std::string_view displayName(SizeMode mode) {
    switch (mode) {
        case SizeMode::apparent:
            return "Apparent size";
        case SizeMode::allocated:
            return "Size on disk";
        case SizeMode::reclaimable:
            return "Reclaimable";
    }
    return "Apparent size";
}

void to_json(nlohmann::json& json, SizeMode mode) {
    json = std::string(rawValue(mode));
}

Result<SizeMode, std::string> sizeModeFromJson(const nlohmann::json& json) {
    if (!json.is_string()) return fail(std::string("a size mode must be a string"));
    // The string check above has to come first, since `get_ref` throws when the JSON value holds
    // another type. The reference points into `json`, which outlives its use here.
    const auto& text = json.get_ref<const std::string&>();
    if (auto mode = sizeModeFromRawValue(text)) return *mode;
    return fail("unknown size mode \"" + text + "\"");
}

// ---------------------------------------------------------------------------
// ScanOptions

const ScanOptions& ScanOptions::defaults() {
    // Never destroyed: job threads may still read it while the program exits.
    static const ScanOptions& options = *new ScanOptions();
    return options;
}

const StringSet& ScanOptions::systemExclusions() {
    // Kernel and pseudo file systems and the usual mount folders. "/home"
    // holds the users' files on Linux and is never excluded.
    // Never destroyed: job threads may still read it while the program exits.
    static const StringSet& paths =
        *new StringSet({"/dev", "/net", "/proc", "/sys", "/run", "/media", "/mnt"});
    return paths;
}

// ---------------------------------------------------------------------------
// ScanProgress

std::int64_t ScanProgress::bytes(SizeMode mode) const {
    // The three counters share one type, so the compiler would accept them in any order; they must
    // stay in the order apparent, allocated, reclaimable.
    return selectBySizeMode(mode, bytesScanned, allocatedBytesScanned, reclaimableBytesScanned);
}

double ScanProgress::filesPerSecond() const {
    // `elapsed > 0` is false for NaN too, so a broken clock reading never
    // turns into a NaN rate.
    if (!(elapsed > 0)) return 0;
    // For example, 500 files after 2.0 seconds give 250.
    return static_cast<double>(fileCount) / elapsed;
}

// ---------------------------------------------------------------------------
// JSON helpers

namespace {

// Reads a required 64-bit integer member. JSON numbers written as integers
// are taken as they are; a floating-point number is taken only when it is
// integral and inside the 64-bit range.
Result<std::int64_t, std::string> requiredInteger(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return fail(std::string("missing key \"") + key + "\"");
    // In nlohmann::json, `is_number_integer` is true for unsigned values as well, and the parser
    // stores non-negative integers as unsigned. A parsed -5 is therefore answered here, while a
    // parsed 5 goes on to the range check below.
    if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        // Without this bound, 9223372036854775808 (2^63) would turn negative in the cast. Such a
        // value falls through to the error at the end instead.
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(value);
        }
    } else if (it->is_number_float()) {
        // 3.0 is accepted as 3, while 3.5 fails the `trunc` comparison. The range test must
        // precede the cast, because converting an out-of-range double to an integer is undefined
        // behaviour. The lower bound is inclusive since -2^63 is itself a valid 64-bit value.
        const double value = it->get<double>();
        // 2^63 is exactly representable; anything at or above it is out of range.
        if (std::isfinite(value) && std::trunc(value) == value && value >= -9223372036854775808.0 &&
            value < 9223372036854775808.0) {
            return static_cast<std::int64_t>(value);
        }
    }
    return fail(std::string("key \"") + key + "\" is not a 64-bit integer");
}

// Accepts only JSON true or false; 0, 1 and null are errors, not converted.
Result<bool, std::string> requiredBool(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return fail(std::string("missing key \"") + key + "\"");
    if (!it->is_boolean()) return fail(std::string("key \"") + key + "\" is not a boolean");
    return it->get<bool>();
}

// The fields of ScanStats with their JSON keys, in field order.
struct StatsField {
    const char* key;
    std::int64_t ScanStats::*member;
};
constexpr StatsField kStatsFields[] = {
    {"totalSize", &ScanStats::totalSize},
    {"totalAllocatedSize", &ScanStats::totalAllocatedSize},
    {"totalReclaimableSize", &ScanStats::totalReclaimableSize},
    {"fileCount", &ScanStats::fileCount},
    {"directoryCount", &ScanStats::directoryCount},
    {"symlinkCount", &ScanStats::symlinkCount},
    {"packageCount", &ScanStats::packageCount},
    {"hardlinkDuplicateCount", &ScanStats::hardlinkDuplicateCount},
    {"hardlinkSavedBytes", &ScanStats::hardlinkSavedBytes},
    {"inaccessibleCount", &ScanStats::inaccessibleCount},
    {"inaccessibleEntryCount", &ScanStats::inaccessibleEntryCount},
    {"mountPointCount", &ScanStats::mountPointCount},
    {"maximumDepth", &ScanStats::maximumDepth},
};

// The same pairing for measurements. It covers the integer fields only; the two flags are booleans
// and are handled by name in `toJson` and `fromJson`.
struct MeasurementField {
    const char* key;
    std::int64_t DirectoryMeasurement::*member;
};
constexpr MeasurementField kMeasurementFields[] = {
    {"logicalSize", &DirectoryMeasurement::logicalSize},
    {"allocatedSize", &DirectoryMeasurement::allocatedSize},
    {"reclaimableSize", &DirectoryMeasurement::reclaimableSize},
    {"fileCount", &DirectoryMeasurement::fileCount},
    {"directoryCount", &DirectoryMeasurement::directoryCount},
};
constexpr const char* kIsMissingKey = "isMissing";
constexpr const char* kIsUnreadableKey = "isUnreadable";

}  // namespace

// ---------------------------------------------------------------------------
// ScanStats

std::int64_t ScanStats::total(SizeMode mode) const {
    return selectBySizeMode(mode, totalSize, totalAllocatedSize, totalReclaimableSize);
}

nlohmann::json ScanStats::toJson() const {
    nlohmann::json json = nlohmann::json::object();
    for (const StatsField& field : kStatsFields) json[field.key] = this->*field.member;
    return json;
}

Result<ScanStats, std::string> ScanStats::fromJson(const nlohmann::json& json) {
    if (!json.is_object()) return fail(std::string("scan statistics must be a JSON object"));
    ScanStats stats;
    // Table order decides which key is named when several are bad. An early return discards the
    // partly filled `stats`, so a caller gets a complete value or an error.
    for (const StatsField& field : kStatsFields) {
        auto value = requiredInteger(json, field.key);
        if (!value) return fail(value.error());
        stats.*field.member = *value;
    }
    return stats;
}

void to_json(nlohmann::json& json, const ScanStats& stats) {
    json = stats.toJson();
}

// ---------------------------------------------------------------------------
// ScanError

ScanError ScanError::rootNotFound(std::string path) {
    // The values follow the field order kind, path, errorNumber, message. Fields a kind does not
    // use stay 0 or empty, which keeps two errors of the same kind and values equal under the
    // field-by-field comparison.
    return ScanError{Kind::rootNotFound, std::move(path), 0, {}};
}

ScanError ScanError::rootNotADirectory(std::string path) {
    return ScanError{Kind::rootNotADirectory, std::move(path), 0, {}};
}

ScanError ScanError::rootNotReadable(std::string path, int errorNumber) {
    return ScanError{Kind::rootNotReadable, std::move(path), errorNumber, {}};
}

ScanError ScanError::cancelled() {
    return ScanError{Kind::cancelled, std::string(), 0, {}};
}

ScanError ScanError::failed(std::string message) {
    return ScanError{Kind::failed, std::string(), 0, std::move(message)};
}

std::string ScanError::errorDescription() const {
    switch (kind) {
        case Kind::rootNotFound:
            return path + " does not exist.";
        case Kind::rootNotADirectory:
            return path + " is not a folder.";
        case Kind::rootNotReadable:
            // The system text is looked up from the stored number when the description is asked
            // for, so the error itself carries only the number.
            return path + " could not be opened (" + platform::errorText(errorNumber) +
                   "). Tarnwick may need Full Disk Access.";
        case Kind::cancelled:
            return "The scan was cancelled.";
        case Kind::failed:
            return "The scan failed: " + message + ".";
    }
    // Covers a `kind` outside the enumerators and matches the default kind, `cancelled`.
    return "The scan was cancelled.";
}

// ---------------------------------------------------------------------------
// DirectoryMeasurement

DirectoryMeasurement::DirectoryMeasurement(std::int64_t logicalSize, std::int64_t allocatedSize,
                                           std::int64_t fileCount, std::int64_t directoryCount,
                                           bool isMissing,
                                           std::optional<std::int64_t> reclaimableSize)
    : logicalSize(logicalSize),
      allocatedSize(allocatedSize),
      reclaimableSize(reclaimableSize.value_or(allocatedSize)),
      fileCount(fileCount),
      directoryCount(directoryCount),
      isMissing(isMissing) {}

DirectoryMeasurement DirectoryMeasurement::missing() {
    // `isUnreadable` keeps its default of false: a path that does not exist is reported as
    // missing, not as unreadable.
    return DirectoryMeasurement(0, 0, 0, 0, true, 0);
}

std::int64_t DirectoryMeasurement::size(SizeMode mode) const {
    return selectBySizeMode(mode, logicalSize, allocatedSize, reclaimableSize);
}

nlohmann::json DirectoryMeasurement::toJson() const {
    nlohmann::json json = nlohmann::json::object();
    for (const MeasurementField& field : kMeasurementFields) json[field.key] = this->*field.member;
    json[kIsMissingKey] = isMissing;
    // Written only when set, so that the usual form keeps its six keys.
    if (isUnreadable) json[kIsUnreadableKey] = true;
    return json;
}

Result<DirectoryMeasurement, std::string> DirectoryMeasurement::fromJson(
    const nlohmann::json& json) {
    if (!json.is_object()) return fail(std::string("a measurement must be a JSON object"));
    DirectoryMeasurement measurement;
    for (const MeasurementField& field : kMeasurementFields) {
        auto value = requiredInteger(json, field.key);
        if (!value) return fail(value.error());
        measurement.*field.member = *value;
    }
    auto missing = requiredBool(json, kIsMissingKey);
    if (!missing) return fail(missing.error());
    measurement.isMissing = *missing;
    // `toJson` omits this key when the flag is false, so absence leaves the default false. A key
    // that is present must still hold a boolean; null, for instance, is an error.
    if (json.contains(kIsUnreadableKey)) {
        auto unreadable = requiredBool(json, kIsUnreadableKey);
        if (!unreadable) return fail(unreadable.error());
        measurement.isUnreadable = *unreadable;
    }
    return measurement;
}

void to_json(nlohmann::json& json, const DirectoryMeasurement& measurement) {
    json = measurement.toJson();
}

// ---------------------------------------------------------------------------
// ScanResult

ScanResult::ScanResult(NodeRef root, ScanStats stats, std::vector<std::string> inaccessiblePaths,
                       double duration, Date startedAt, ScanOptions options,
                       std::optional<std::uint64_t> serial)
    : root(std::move(root)),
      stats(stats),
      inaccessiblePaths(std::move(inaccessiblePaths)),
      duration(duration),
      startedAt(startedAt),
      options(std::move(options)),
      serial(serial ? *serial : (this->root && this->root->tree() != nullptr)
                                    ? this->root->scanSerial()
                                    : nextScanSerial()) {}

std::string ScanResult::rootPath() const {
    return root ? root->path() : std::string();
}

// Does nothing without a root. The childless copy is complete before the assignment drops the old
// reference, so the node being copied is still alive while it is read. Lookups obtained earlier
// from `treeLookup` hold their own reference and go on seeing the full tree.
void ScanResult::releaseTree() {
    if (!root) return;
    // The shared tree is never written: other holders (copies of this result,
    // models, background jobs) may still read it. This result lets go of it
    // and keeps a lone copy of the root, so the tree's memory goes back as soon
    // as the last other holder lets go too.
    root = internal::TreeBuilding::childlessCopy(*root);
}

std::function<NodeRef(const std::string&)> ScanResult::treeLookup() const {
    // Captures a copy of the root reference rather than `this`, so the function may outlive this
    // result and is unaffected by a later `releaseTree`.
    return [root = this->root](const std::string& path) -> NodeRef {
        if (!root) return nullptr;
        const FileNode* node = root->node(canonicalPath(path));
        // One matching flag is enough to answer null, even though the node itself exists in the
        // tree.
        if (node == nullptr || node->flags().intersects(kUnreadContentFlags)) return nullptr;
        // The aliasing constructor shares ownership with `root` while pointing at `node`. Building
        // a reference from the raw pointer alone would start a second owner, which would try to
        // delete a node that belongs to the tree.
        return NodeRef(root, node);
    };
}

}  // namespace tarnwick

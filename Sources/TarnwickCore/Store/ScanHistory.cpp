/*
 * Turns finished scans into history entries, converts those to and from JSON, and keeps them in
 * one capped file. A new scan goes from record through make to append, which reads the file again,
 * puts the entry in front, cuts the list and replaces the file. Lookups go through load, which
 * shares its reader with append. Decoding is all or nothing: one bad element makes the whole file
 * undecodable, which load shows as an empty history and append answers by moving the file aside.
 * The store keeps no entries in memory between calls, so the file is the shared state and the
 * locks guard access to it.
 */
#include "TarnwickCore/Store/ScanHistory.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <mutex>

#include <nlohmann/json.hpp>

#include "TarnwickCore/System/DiskInfo.h"
#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Store/internal/JsonValues.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Platform/FileContent.h"
#include "TarnwickCore/Platform/FileIO.h"
#include "TarnwickCore/Platform/SystemError.h"
#include "TarnwickCore/Platform/FileLock.h"
#include "TarnwickCore/Store/Snapshots.h"
#include "TarnwickCore/Store/SupportPaths.h"
#include "TarnwickCore/Support/Utf8.h"
#include "TarnwickCore/Platform/RandomBytes.h"

namespace tarnwick {

namespace {

// The history lists paths and names from the user's folders, so both modes grant access to the
// owner alone.
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// `what` has to read well between "Could not" and "the scan history": "create the folder of" gives
// "Could not create the folder of the scan history (...)."
HistoryError historyError(int errorNumber, std::string_view what) {
    return {errorNumber, "Could not " + std::string(what) + " the scan history (" +
                             platform::errorText(errorNumber) + ")."};
}

// Reads a required integer member into `target`; false when it is missing or
// not a whole number in range.
bool readRequiredInteger(const nlohmann::json& object, const char* key, std::int64_t& target) {
    const auto found = object.find(key);
    if (found == object.end()) return false;
    const auto value = jsonInteger(*found);
    if (!value) return false;
    // Written on success only, so after a false return the caller's field still holds its earlier
    // value.
    target = *value;
    return true;
}

// The answer has two layers, and callers test both: a failure means the member has the wrong type,
// while success with an absent value means the key is missing or null.
Result<std::optional<std::int64_t>, std::string> readOptionalInteger(const nlohmann::json& object,
                                                                     const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::optional<std::int64_t>();
    if (const auto value = jsonInteger(*found)) return std::optional<std::int64_t>(*value);
    return fail(std::string("\"") + key + "\" is not an integer.");
}

// Each member's presence and type are checked before `get` is called, because `get` throws on a
// mismatched type and decoding must report faults as error texts.
Result<ScanHistoryChild, std::string> childFromJson(const nlohmann::json& json) {
    if (!json.is_object()) return fail(std::string("A top-level child is not an object."));
    ScanHistoryChild child;
    const auto name = json.find("name");
    const auto isDirectory = json.find("isDirectory");
    const auto category = json.find("category");
    if (name == json.end() || !name->is_string()) {
        return fail(std::string("A top-level child has no name."));
    }
    if (isDirectory == json.end() || !isDirectory->is_boolean()) {
        return fail(std::string("A top-level child has no \"isDirectory\"."));
    }
    if (category == json.end()) return fail(std::string("A top-level child has no category."));
    auto decoded = decodeFileCategory(*category);
    if (!decoded) return fail(decoded.error().message);
    if (!readRequiredInteger(json, "size", child.size) ||
        !readRequiredInteger(json, "allocatedSize", child.allocatedSize)) {
        return fail(std::string("A top-level child lacks its sizes."));
    }
    child.name = name->get<std::string>();
    child.isDirectory = isDirectory->get<bool>();
    child.category = *decoded;
    return child;
}

// Undecodable, as opposed to missing or unreadable: the difference decides
// whether a writer may go ahead (after keeping the file aside) or must stop.
enum class FileState { missing, decoded, undecodable, unreadable };

struct ReadOutcome {
    FileState state = FileState::missing;
    std::vector<ScanHistoryEntry> entries;  // in file order
    int errorNumber = 0;                    // for `unreadable`
};

// Sorts what is on disk into one of the four states; `entries` is filled only for `decoded`. Text
// that is "[]" decodes to an empty list, while empty text is not JSON and counts as undecodable.
ReadOutcome readFile(const std::string& path) {
    ReadOutcome outcome;
    auto content = platform::readWholeFile(path);
    if (!content) {
        // "No such file" while the name still leads to one is a failed read
        // like any other: a writer must not replace what it could not read.
        const bool missing = content.error() == ENOENT && !platform::fileStamp(path);
        outcome.state = missing ? FileState::missing : FileState::unreadable;
        // Set for a missing file too (ENOENT); append uses it only when the state is `unreadable`.
        outcome.errorNumber = content.error();
        return outcome;
    }
    // The last argument turns exceptions off: a syntax error yields a discarded value, which the
    // next check catches together with valid JSON that is no array.
    const nlohmann::json parsed = nlohmann::json::parse(*content, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) {
        outcome.state = FileState::undecodable;
        return outcome;
    }
    for (const auto& element : parsed) {
        auto entry = ScanHistoryEntry::fromJson(element);
        if (!entry) {
            outcome.state = FileState::undecodable;
            // Drops what was decoded so far: if the third of three elements is bad, the caller
            // gets no entries, not two. A partial list would let append write back a shortened
            // history as if it were complete.
            outcome.entries.clear();
            return outcome;
        }
        outcome.entries.push_back(std::move(entry).value());
    }
    outcome.state = FileState::decoded;
    return outcome;
}

// Stability matters because stored dates have whole seconds: two scans begun within the same
// second tie after a reload, and their order in the file, where append puts the newer one first,
// then decides.
void sortNewestFirst(std::vector<ScanHistoryEntry>& entries) {
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const ScanHistoryEntry& a, const ScanHistoryEntry& b) { return a.date > b.date; });
}

}  // namespace

VolumeCapacityLookup systemVolumeCapacityLookup() {
    return [](const std::string& path) -> std::optional<VolumeCapacity> {
        const auto volume = DiskInfo::volumeContaining(path);
        if (!volume) return std::nullopt;
        return VolumeCapacity{volume->totalCapacity, volume->availableCapacity};
    };
}

ScanHistoryEntry ScanHistoryEntry::make(const ScanResult& result, std::size_t topLevelLimit,
                                        bool includeVolumeInfo,
                                        const VolumeCapacityLookup& lookup) {
    ScanHistoryEntry entry;
    entry.id = platform::randomUuid();
    entry.date = result.startedAt;
    entry.duration = result.duration;
    entry.fileCount = result.stats.fileCount;
    entry.directoryCount = result.stats.directoryCount;
    entry.inaccessibleCount = result.stats.inaccessibleCount;
    entry.inaccessibleEntryCount = result.stats.inaccessibleEntryCount;
    const FileNode* root = result.root.get();
    // The id, date, duration and counts are already set here, so a scan without a root still keeps
    // them; the lookup is not called for it.
    if (root == nullptr) return entry;
    entry.rootPath = root->path();
    entry.totalSize = root->size();
    entry.totalAllocatedSize = root->allocatedSize();
    const auto children = root->children();
    // With a limit of 25, a root with 40 children gives 25 and one with 3 gives 3. Nothing is
    // sorted here: which children count as first depends on the order the tree already has.
    const std::size_t count = std::min(topLevelLimit, children.size());
    entry.topLevel.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        const FileNode* child = children[index];
        // The name is copied into a string of its own, so the entry stays valid after the scan
        // tree is gone.
        entry.topLevel.push_back({std::string(child->name()), child->size(), child->allocatedSize(),
                                  child->isDirectory(), child->category()});
    }
    entry.categoryTotals = root->categoryBreakdown(false);
    // An empty `std::function` tests false; calling one would throw, so without a lookup the
    // figures just stay absent.
    if (includeVolumeInfo && lookup) {
        if (const auto volume = lookup(entry.rootPath)) {
            entry.volumeTotalCapacity = volume->totalCapacity;
            entry.volumeAvailableCapacity = volume->availableCapacity;
        }
    }
    return entry;
}

// For 700 bytes here and 1,000 in `since`, the unsigned difference wraps to 2^64 - 300, which the
// cast back to signed turns into -300.
std::int64_t ScanHistoryEntry::delta(const ScanHistoryEntry& since) const {
    // Wrapping arithmetic through unsigned keeps absurd inputs defined.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(totalSize) -
                                     static_cast<std::uint64_t>(since.totalSize));
}

nlohmann::json ScanHistoryEntry::toJson() const {
    nlohmann::json object = nlohmann::json::object();
    nlohmann::json totals = nlohmann::json::array();
    // The map becomes one flat array of alternating category and byte count: 500 bytes in category
    // 2 and 70 in category 5 give [2, 500, 5, 70]. fromJson relies on this pairing.
    for (const auto& [category, bytes] : categoryTotals) {
        totals.push_back(rawValue(category));
        totals.push_back(bytes);
    }
    object["categoryTotals"] = std::move(totals);
    object["date"] = iso8601String(date);
    object["directoryCount"] = directoryCount;
    // JSON has no NaN or infinity (they would be written as null and make the
    // whole file unreadable); a duration that is not finite is written as 0.
    object["duration"] = std::isfinite(duration) ? duration : 0.0;
    object["fileCount"] = fileCount;
    object["id"] = id.text();
    object["inaccessibleCount"] = inaccessibleCount;
    object["inaccessibleEntryCount"] = inaccessibleEntryCount;
    // `dump` throws on invalid UTF-8 with its default settings, and file names on Linux may hold
    // any bytes, so one odd name could otherwise make the whole append fail.
    object["rootPath"] = utf8Lossy(rootPath);
    nlohmann::json children = nlohmann::json::array();
    for (const ScanHistoryChild& child : topLevel) {
        children.push_back({{"allocatedSize", child.allocatedSize},
                            {"category", rawValue(child.category)},
                            {"isDirectory", child.isDirectory},
                            {"name", utf8Lossy(child.name)},
                            {"size", child.size}});
    }
    object["topLevel"] = std::move(children);
    object["totalAllocatedSize"] = totalAllocatedSize;
    object["totalSize"] = totalSize;
    if (volumeAvailableCapacity) object["volumeAvailableCapacity"] = *volumeAvailableCapacity;
    if (volumeTotalCapacity) object["volumeTotalCapacity"] = *volumeTotalCapacity;
    return object;
}

// Stops at the first fault and answers its text; unknown keys are ignored. readFile uses only the
// fact of the failure, so a single bad member here costs the whole file its decoding.
Result<ScanHistoryEntry, std::string> ScanHistoryEntry::fromJson(const nlohmann::json& json) {
    if (!json.is_object()) return fail(std::string("A history entry is not an object."));
    ScanHistoryEntry entry;

    const auto id = json.find("id");
    if (id == json.end() || !id->is_string()) return fail(std::string("An entry has no id."));
    const auto canonicalId = Uuid::parse(id->get_ref<const std::string&>());
    if (!canonicalId) return fail(std::string("An entry's id is not a UUID."));
    entry.id = *canonicalId;

    const auto rootPath = json.find("rootPath");
    if (rootPath == json.end() || !rootPath->is_string()) {
        return fail(std::string("An entry has no \"rootPath\"."));
    }
    entry.rootPath = rootPath->get<std::string>();

    const auto date = json.find("date");
    if (date == json.end() || !date->is_string()) return fail(std::string("An entry has no date."));
    const auto parsedDate = parseIso8601(date->get_ref<const std::string&>());
    if (!parsedDate) return fail(std::string("An entry's date is not an internet date-time."));
    entry.date = *parsedDate;

    const auto duration = json.find("duration");
    // Whole numbers pass as well, so 12 and 12.0 both read; null does not, which is why toJson
    // never writes a duration that is not finite.
    if (duration == json.end() || !duration->is_number()) {
        return fail(std::string("An entry has no duration."));
    }
    entry.duration = duration->get<double>();

    if (!readRequiredInteger(json, "totalSize", entry.totalSize) ||
        !readRequiredInteger(json, "totalAllocatedSize", entry.totalAllocatedSize) ||
        !readRequiredInteger(json, "fileCount", entry.fileCount) ||
        !readRequiredInteger(json, "directoryCount", entry.directoryCount) ||
        !readRequiredInteger(json, "inaccessibleCount", entry.inaccessibleCount)) {
        return fail(std::string("An entry lacks one of its totals or counts."));
    }
    auto inaccessibleEntries = readOptionalInteger(json, "inaccessibleEntryCount");
    if (!inaccessibleEntries) return fail(inaccessibleEntries.error());
    // Unlike the other counts, this one may be missing and then reads as 0, so an entry without
    // the key still decodes. A value of the wrong type still fails.
    entry.inaccessibleEntryCount = inaccessibleEntries->value_or(0);

    const auto topLevel = json.find("topLevel");
    if (topLevel == json.end() || !topLevel->is_array()) {
        return fail(std::string("An entry has no \"topLevel\"."));
    }
    for (const auto& element : *topLevel) {
        auto child = childFromJson(element);
        if (!child) return fail(child.error());
        entry.topLevel.push_back(std::move(child).value());
    }

    const auto totals = json.find("categoryTotals");
    // The even length keeps `index + 1` in the loop below within bounds: four elements are read at
    // 0 and 2. An empty array is valid and gives no totals.
    if (totals == json.end() || !totals->is_array() || totals->size() % 2 != 0) {
        return fail(std::string("An entry's \"categoryTotals\" is not a list of pairs."));
    }
    for (std::size_t index = 0; index < totals->size(); index += 2) {
        auto category = decodeFileCategory((*totals)[index]);
        const auto bytes = jsonInteger((*totals)[index + 1]);
        if (!category || !bytes) return fail(std::string("A category total does not decode."));
        // If a category appears twice, the later pair wins.
        entry.categoryTotals[*category] = *bytes;
    }

    auto total = readOptionalInteger(json, "volumeTotalCapacity");
    if (!total) return fail(total.error());
    auto available = readOptionalInteger(json, "volumeAvailableCapacity");
    if (!available) return fail(available.error());
    entry.volumeTotalCapacity = *total;
    entry.volumeAvailableCapacity = *available;
    return entry;
}

std::string ScanHistoryStore::defaultDirectory() {
    return supportFolder();
}

ScanHistoryStore::ScanHistoryStore(std::string directory, std::size_t maximumEntries)
    : directory_(std::move(directory)), maximumEntries_(maximumEntries) {}

std::string ScanHistoryStore::filePath() const {
    return PathUtil::join(directory_, std::string(kFileName));
}

std::vector<ScanHistoryEntry> ScanHistoryStore::load() {
    // Readers need no file lock: writers replace the file atomically.
    std::vector<ScanHistoryEntry> entries =
        lock_.withLock([&] { return readFile(filePath()).entries; });
    // Sorts a private copy, so the lock is no longer needed.
    sortNewestFirst(entries);
    return entries;
}

// Erasing keeps the order of what remains, so the result is still newest first, which mostRecent
// relies on. Paths are compared as text: "/data" and "/data/" are different roots.
std::vector<ScanHistoryEntry> ScanHistoryStore::entries(std::string_view rootPath) {
    std::vector<ScanHistoryEntry> all = load();
    std::erase_if(all, [&](const ScanHistoryEntry& entry) { return entry.rootPath != rootPath; });
    return all;
}

std::optional<ScanHistoryEntry> ScanHistoryStore::mostRecent(std::string_view rootPath) {
    std::vector<ScanHistoryEntry> matching = entries(rootPath);
    if (matching.empty()) return std::nullopt;
    return matching.front();
}

// The steps that can fail without touching the history file (folder, lock, read, encode) all come
// before the ones that change it, so an error in any of them leaves the file as it was.
Result<std::vector<ScanHistoryEntry>, HistoryError> ScanHistoryStore::append(
    const ScanHistoryEntry& entry) {
    // The read, the new list and the write happen under one hold of the
    // store's lock and of the file lock: an append that read before another
    // one wrote would otherwise write back a list without the other's entry.
    std::lock_guard guard(lock_);
    // Has to come before the file lock, whose lock file lies in this folder.
    if (const int error = platform::makeDirectories(directory_, kFolderMode); error != 0) {
        return fail(historyError(error, "create the folder of"));
    }
    const std::string path = filePath();
    // The lock sits on a file of its own because each save replaces the history file; a lock on
    // that file would stay with the replaced one.
    auto fileLock = platform::FileLock::acquire(path + ".lock");
    if (!fileLock) return fail(historyError(fileLock.error(), "lock"));

    ReadOutcome current = readFile(path);
    if (current.state == FileState::unreadable) {
        // Entries we cannot see may be in there: leave the file alone.
        return fail(historyError(current.errorNumber, "read"));
    }
    // Sorting before the cut below makes it drop the oldest scans by date, whatever order the file
    // had.
    sortNewestFirst(current.entries);

    std::vector<ScanHistoryEntry> list;
    list.reserve(std::min(current.entries.size() + 1, maximumEntries_ + 1));
    list.push_back(entry);
    for (ScanHistoryEntry& older : current.entries) {
        // Appending an entry whose id is already stored replaces the stored one instead of adding
        // a second.
        if (older.id != entry.id) list.push_back(std::move(older));
    }
    // With a limit of 200 and 200 older entries, the list has 201 and loses its last, the oldest.
    // A limit of 0 drops the new entry as well.
    if (list.size() > maximumEntries_) list.resize(maximumEntries_);

    std::string text;
    try {
        nlohmann::json array = nlohmann::json::array();
        for (const ScanHistoryEntry& item : list) array.push_back(item.toJson());
        text = array.dump();
    } catch (const nlohmann::json::exception&) {
        // A JSON exception carries no system error number, so EINVAL stands in for one.
        return fail(historyError(EINVAL, "encode"));
    }
    // Done only once the new text is ready, so a failed encoding leaves the file under its own
    // name. ENOENT means the file has vanished since the read and there is nothing to keep; any
    // other error stops before the write could replace it.
    if (current.state == FileState::undecodable) {
        if (auto aside = platform::moveAside(path); !aside && aside.error() != ENOENT) {
            return fail(historyError(aside.error(), "keep aside"));
        }
    }
    if (const int error =
            platform::writeFileAtomicallyThroughLinks(directory_, std::string(kFileName), text, kFileMode);
        error != 0) {
        return fail(historyError(error, "save"));
    }
    // In file order: the new entry comes first even if its date is older than others, whereas load
    // sorts by date.
    return list;
}

// The entry, volume figures included, is built before append takes any lock, so a slow lookup does
// not hold up other users of the store.
Result<ScanHistoryEntry, HistoryError> ScanHistoryStore::record(
    const ScanResult& result, std::size_t topLevelLimit, const VolumeCapacityLookup& lookup) {
    ScanHistoryEntry entry = ScanHistoryEntry::make(result, topLevelLimit, true, lookup);
    auto written = append(entry);
    if (!written) return fail(written.error());
    return entry;
}

Result<std::monostate, HistoryError> ScanHistoryStore::clear() {
    std::lock_guard guard(lock_);
    const std::string path = filePath();
    // Only take the file lock when there is a folder to hold its lock file;
    // clearing a history that was never written must create nothing.
    std::optional<platform::FileLock> fileLock;
    if (platform::fileStamp(directory_)) {
        auto acquired = platform::FileLock::acquire(path + ".lock");
        // Moved into the optional declared outside this block, so that the lock is still held
        // during the removal below.
        if (acquired) fileLock.emplace(std::move(acquired).value());
    }
    // Removes the history file alone; undecodable files that append kept aside remain in the
    // folder.
    if (const int error = platform::removeFile(directory_, std::string(kFileName));
        error != 0 && error != ENOENT) {
        return fail(historyError(error, "delete"));
    }
    return std::monostate{};
}

}  // namespace tarnwick

/*
 * Keeps the fixed table of space-saver kinds, converts kinds and groups to and from their JSON
 * strings, and turns the output of the Time Machine tool into snapshot records. Lookups by kind go
 * through one constexpr table, so a kind's raw string, group and screen place cannot drift apart
 * between functions. Reading JSON reports bad input as an error value, while looking up an
 * out-of-range enum value falls back to a default. For snapshots, control runs from the shell call
 * through the line parser to the stamp parser; the delete functions only build command text and
 * run nothing.
 */
#include "TarnwickCore/Reclaim/SpaceSavers.h"

#include <cmath>
#include <ctime>
#include <limits>

#include <nlohmann/json.hpp>

#include "TarnwickCore/Support/WallClockTime.h"
#include "TarnwickCore/System/Shell.h"

namespace tarnwick {

namespace {

struct KindEntry {
    SpaceSaverKind kind;
    std::string_view raw;
    SpaceSaverGroup group;
    SpaceSaverPlace place;
};

using G = SpaceSaverGroup;
using K = SpaceSaverKind;
using P = SpaceSaverPlace;

// Indexed by the kind's number, one row per kind (checked below). `group` is
// what JSON stores; `place` is where the screen shows the kind, which groups
// differently (`nodeModules` is developer junk but a build artifact there).
constexpr std::array<KindEntry, kSpaceSaverKindCount> kKinds = {{
    {K::xcodeDerivedData, "xcodeDerivedData", G::developer, P::caches},
    {K::xcodeArchives, "xcodeArchives", G::developer, P::caches},
    {K::xcodeDeviceSupport, "xcodeDeviceSupport", G::developer, P::caches},
    {K::xcodeCaches, "xcodeCaches", G::developer, P::caches},
    {K::simulatorCaches, "simulatorCaches", G::developer, P::caches},
    {K::simulatorDevices, "simulatorDevices", G::developer, P::caches},
    {K::homebrewCache, "homebrewCache", G::developer, P::caches},
    {K::npmCache, "npmCache", G::developer, P::caches},
    {K::yarnCache, "yarnCache", G::developer, P::caches},
    {K::pnpmStore, "pnpmStore", G::developer, P::caches},
    {K::pipCache, "pipCache", G::developer, P::caches},
    {K::cocoaPodsCache, "cocoaPodsCache", G::developer, P::caches},
    {K::gradleCache, "gradleCache", G::developer, P::caches},
    {K::cargoRegistry, "cargoRegistry", G::developer, P::caches},
    {K::goModuleCache, "goModuleCache", G::developer, P::caches},
    {K::dockerData, "dockerData", G::developer, P::caches},
    {K::androidSystemImages, "androidSystemImages", G::developer, P::caches},
    {K::androidVirtualDevices, "androidVirtualDevices", G::developer, P::caches},
    {K::nodeModules, "nodeModules", G::developer, P::buildArtifacts},
    {K::deviceBackups, "deviceBackups", G::backups, P::caches},
    {K::mailDownloads, "mailDownloads", G::system, P::caches},
    {K::userCaches, "userCaches", G::system, P::caches},
    {K::userLogs, "userLogs", G::system, P::caches},
    {K::trash, "trash", G::system, P::caches},
    {K::downloadsClutter, "downloadsClutter", G::files, P::caches},
    {K::installerArchives, "installerArchives", G::files, P::caches},
    {K::largeFiles, "largeFiles", G::files, P::largeFiles},
    {K::oldLargeFiles, "oldLargeFiles", G::files, P::largeFiles},
    {K::cleanupRule, "cleanupRule", G::files, P::rules},
    {K::timeMachineSnapshots, "timeMachineSnapshots", G::backups, P::snapshots},
    {K::applicationCaches, "applicationCaches", G::system, P::caches},
}};

// entry() reads rows by position, so a new kind needs its row at the position of its number. With
// two rows swapped, each of those kinds would report the other's raw string, group and place.
static_assert(hasOneRowPerCase(kKinds, &KindEntry::kind));

// A number past the end of the table falls back to row 0, xcodeDerivedData, instead of reading out
// of bounds. A negative value becomes a huge one in the cast to size_t and takes the same path.
// The reference points into static data, so callers may keep it.
const KindEntry& entry(SpaceSaverKind kind) {
    const auto index = static_cast<std::size_t>(kind);
    return kKinds[index < kKinds.size() ? index : 0];
}

constexpr std::string_view kSnapshotPrefix = "com.apple.TimeMachine.";
constexpr std::string_view kLocalSuffix = ".local";
// The trailing space belongs to the constant, because both command builders append their argument
// straight after it.
constexpr std::string_view kDeleteCommand = "tmutil deletelocalsnapshots ";

// "yyyy-MM-dd-HHmmss" in the local time zone, read strictly, so that a stamp
// of another shape gives no date rather than a wrong one.
std::optional<Date> parseStamp(std::string_view stamp) {
    const std::optional<WallClockTime> time = parseWallClockTime(stamp, "YYYY-MM-DD-hhmmss");
    if (!time) return std::nullopt;
    // Must be a modifiable copy, since mktime normalises the structure it is given. mktime also
    // reads the fields as local time, which is what the stamps hold.
    std::tm parts = time->calendarParts();
    const std::time_t seconds = std::mktime(&parts);
    // mktime signals failure with -1. That number also stands for the second just before the Unix
    // epoch, so that one moment gives no date either.
    if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
    return dateFromUnixSeconds(static_cast<double>(seconds));
}

// Returns a view into the caller's text, so it is valid only as long as that text. Only spaces and
// tabs are removed: "  ab " has begin 2 and end 3, giving the two characters "ab".
std::string_view trimBlanks(std::string_view text) {
    const std::size_t begin = text.find_first_not_of(" \t");
    // Text that is empty or all blanks stops here; going on would call substr with npos, which
    // throws.
    if (begin == std::string_view::npos) return {};
    const std::size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// SpaceSaverGroup

std::string_view rawValue(SpaceSaverGroup group) {
    switch (group) {
        case SpaceSaverGroup::developer:
            return "developer";
        case SpaceSaverGroup::system:
            return "system";
        case SpaceSaverGroup::backups:
            return "backups";
        case SpaceSaverGroup::files:
            return "files";
    }
    // Reached only by a value outside the named cases, such as one made by a cast. Without it the
    // function would run off its end, which is undefined.
    return "developer";
}

// Inverts rawValue by trying each listed group, so the strings are written in one place only. The
// match is exact and case-sensitive, and a group left out of kAllSpaceSaverGroups would not be
// recognised.
std::optional<SpaceSaverGroup> spaceSaverGroupFromRawValue(std::string_view raw) {
    for (SpaceSaverGroup group : kAllSpaceSaverGroups) {
        if (rawValue(group) == raw) return group;
    }
    return std::nullopt;
}

// Text for the screen, kept apart from rawValue, so wording can change here without altering
// stored JSON.
std::string_view displayName(SpaceSaverGroup group) {
    switch (group) {
        case SpaceSaverGroup::developer:
            return "Developer Junk";
        case SpaceSaverGroup::system:
            return "Caches & Logs";
        case SpaceSaverGroup::backups:
            return "Backups & Snapshots";
        case SpaceSaverGroup::files:
            return "Big & Forgotten Files";
    }
    return "Developer Junk";
}

// nlohmann::json finds this by argument-dependent lookup, so it has to stay in the enum's
// namespace. Without it the library would store the group as its number.
void to_json(nlohmann::json& json, SpaceSaverGroup group) {
    json = std::string(rawValue(group));
}

Result<SpaceSaverGroup, std::string> spaceSaverGroupFromJson(const nlohmann::json& json) {
    // The type is checked first because get_ref throws when the value is not a string.
    if (!json.is_string()) return fail(std::string("A space-saver group must be a string."));
    const auto& text = json.get_ref<const std::string&>();
    if (auto group = spaceSaverGroupFromRawValue(text)) return *group;
    return fail("Unknown space-saver group \"" + text + "\".");
}

// ---------------------------------------------------------------------------
// SpaceSaverKind

const std::array<SpaceSaverKind, kSpaceSaverKindCount>& allSpaceSaverKinds() {
    // Never destroyed: job threads may still read it while the program exits.
    static const std::array<SpaceSaverKind, kSpaceSaverKindCount>& kinds =
        *new std::array<SpaceSaverKind, kSpaceSaverKindCount>([] {
            std::array<SpaceSaverKind, kSpaceSaverKindCount> list{};
            // Copying from the table gives the list the table's order and picks up new rows by
            // itself.
            for (std::size_t i = 0; i < kKinds.size(); ++i) list[i] = kKinds[i].kind;
            return list;
        }());
    return kinds;
}

std::string_view rawValue(SpaceSaverKind kind) {
    return entry(kind).raw;
}

std::optional<SpaceSaverKind> spaceSaverKindFromRawValue(std::string_view raw) {
    for (const KindEntry& candidate : kKinds) {
        if (candidate.raw == raw) return candidate.kind;
    }
    return std::nullopt;
}

SpaceSaverGroup group(SpaceSaverKind kind) {
    return entry(kind).group;
}

SpaceSaverPlace screenPlace(SpaceSaverKind kind) {
    return entry(kind).place;
}

void to_json(nlohmann::json& json, SpaceSaverKind kind) {
    json = std::string(rawValue(kind));
}

// Unlike entry(), an unknown name is an error here and does not fall back to the first kind; the
// message quotes the text that failed.
Result<SpaceSaverKind, std::string> spaceSaverKindFromJson(const nlohmann::json& json) {
    if (!json.is_string()) return fail(std::string("A space-saver kind must be a string."));
    const auto& text = json.get_ref<const std::string&>();
    if (auto kind = spaceSaverKindFromRawValue(text)) return *kind;
    return fail("Unknown space-saver kind \"" + text + "\".");
}

// ---------------------------------------------------------------------------
// SpaceSaverAction and SpaceSaverFinding

std::string_view SpaceSaverAction::title() const {
    switch (kind) {
        case Kind::runCommand:
            return "Show Command";
        case Kind::trash:
            return "Move to Trash";
        case Kind::openLocation:
            return "Show in File Manager";
        case Kind::emptyTrash:
            return "Empty Trash";
        case Kind::evict:
            return "Remove Download";
    }
    return "Show in File Manager";
}

// When reclaimableSize is absent it takes allocatedSize: with 4096 allocated and no value given it
// becomes 4096, whereas an explicit 0 stays 0.
SpaceSaverFinding::SpaceSaverFinding(
    std::string id, SpaceSaverKind kind, std::string title, std::string subtitle,
    std::string explanation, std::vector<std::string> paths, std::int64_t size,
    std::int64_t allocatedSize, std::optional<std::int64_t> reclaimableSize, std::int64_t itemCount,
    CleanupSafety safety, SpaceSaverAction action, FileCategory category, bool sizeIsKnown)
    : id(std::move(id)),
      kind(kind),
      title(std::move(title)),
      subtitle(std::move(subtitle)),
      explanation(std::move(explanation)),
      paths(std::move(paths)),
      size(size),
      allocatedSize(allocatedSize),
      reclaimableSize(reclaimableSize.value_or(allocatedSize)),
      itemCount(itemCount),
      safety(safety),
      action(std::move(action)),
      category(category),
      sizeIsKnown(sizeIsKnown) {}

// ---------------------------------------------------------------------------
// TimeMachineSnapshots

namespace TimeMachineSnapshots {

std::vector<LocalSnapshot> list(const std::string& volume) {
    // No time-out: the listing is awaited to its end, as the tool is expected
    // to answer quickly. On Linux the tool is absent and nothing starts.
    const std::optional<CommandResult> result =
        Shell::run(std::string(kToolPath), {"listlocalsnapshots", volume},
                   std::numeric_limits<double>::infinity());
    // An empty list therefore means either no snapshots or a failed listing, and callers cannot
    // tell which.
    if (!result || result->exitCode != 0) return {};
    return parse(result->standardOutput);
}

std::vector<LocalSnapshot> parse(std::string_view standardOutput) {
    std::vector<LocalSnapshot> snapshots;
    std::size_t start = 0;
    // The test is <= so that start may equal the size; text ending in a newline then yields one
    // last empty piece, which is skipped.
    while (start <= standardOutput.size()) {
        std::size_t end = standardOutput.find('\n', start);
        if (end == std::string_view::npos) end = standardOutput.size();
        const std::string_view piece = standardOutput.substr(start, end - start);
        // Has to come before the continue statements below, or a skipped line would be read again
        // forever.
        start = end + 1;
        if (piece.empty()) continue;
        const std::string_view line = trimBlanks(piece);
        // Drops headings and other lines that do not name a snapshot.
        if (!line.starts_with(kSnapshotPrefix)) continue;
        std::string_view stamp = line.substr(kSnapshotPrefix.size());
        // The suffix is optional. "com.apple.TimeMachine.X.local" and "com.apple.TimeMachine.X"
        // both give the stamp "X".
        if (stamp.ends_with(kLocalSuffix)) stamp.remove_suffix(kLocalSuffix.size());
        // The full trimmed line is kept beside the bare stamp. A stamp that cannot be read as a
        // date still gets its entry, with the date left empty.
        snapshots.push_back({std::string(line), std::string(stamp), parseStamp(stamp)});
    }
    return snapshots;
}

// Takes the stamp, without prefix or suffix, to name a single snapshot.
std::string deleteCommand(const LocalSnapshot& snapshot) {
    return std::string(kDeleteCommand) + snapshot.stamp;
}

// Same command as for one snapshot, but with a volume in place of the stamp.
std::string deleteAllCommand(std::string_view volume) {
    return std::string(kDeleteCommand) + std::string(volume);
}

}  // namespace TimeMachineSnapshots

}  // namespace tarnwick

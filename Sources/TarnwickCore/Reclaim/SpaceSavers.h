// The vocabulary of the space savers.
//
// Provides `SpaceSaverKind` (the 31 kinds of reclaimable space),
// `SpaceSaverGroup` (the four groups they are stored in), `SpaceSaverPlace`
// (where the Space Savers screen shows them), `SpaceSaverAction`
// (what the user can do about a finding), `SpaceSaverFinding` (one finding),
// `LocalSnapshot` and `TimeMachineSnapshots` (the listing of local Time
// Machine snapshots through `tmutil`, which Linux does not have: the listing
// is then empty).
//
// Nothing here deletes or moves a file: the command texts a finding carries
// are shown to the user and never run. All types are plain values; any thread
// may copy and read them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "TarnwickCore/Reclaim/CleanupSafety.h"
#include "TarnwickCore/Support/Date.h"
#include "TarnwickCore/Support/EnumCases.h"
#include "TarnwickCore/Scan/FileCategory.h"
#include "TarnwickCore/Support/Result.h"
#include "TarnwickCore/Scan/ScanTypes.h"

namespace tarnwick {

// ---------------------------------------------------------------------------
// SpaceSaverGroup

// The four groups the findings are shown in, in display order.
enum class SpaceSaverGroup : std::uint8_t {
    developer,  // "developer", "Developer Junk"
    system,     // "system", "Caches & Logs"
    backups,    // "backups", "Backups & Snapshots"
    files,      // "files", "Big & Forgotten Files"
};

// Every group in declaration order.
inline constexpr auto kAllSpaceSaverGroups = allCases<SpaceSaverGroup>();

// The stored text: "developer", "system", "backups" or "files".
std::string_view rawValue(SpaceSaverGroup group);
// The group with exactly that stored text; absent for any other text.
std::optional<SpaceSaverGroup> spaceSaverGroupFromRawValue(std::string_view raw);
// The heading people see, such as "Developer Junk".
std::string_view displayName(SpaceSaverGroup group);
// JSON form: the stored text.
void to_json(nlohmann::json& json, SpaceSaverGroup group);
// Reads a group from its JSON text; an error for anything else. Never throws.
[[nodiscard]] Result<SpaceSaverGroup, std::string> spaceSaverGroupFromJson(
    const nlohmann::json& json);

// ---------------------------------------------------------------------------
// SpaceSaverPlace

// Where the Space Savers screen shows the findings of a kind: each kind has
// exactly one place, a column of the kind table. It groups differently from
// `SpaceSaverGroup` and is never stored.
enum class SpaceSaverPlace : std::uint8_t {
    caches,          // "Caches & developer junk"; the Trash is its trailing row
    buildArtifacts,  // "Build artifacts in the scanned folder"
    largeFiles,      // "Large files untouched for 1+ month"
    snapshots,       // the local snapshots card
    rules,           // the cleanup rules' list (rule findings)
};

// ---------------------------------------------------------------------------
// SpaceSaverKind

// The 31 kinds of reclaimable space, in declaration order. The stored text of
// a kind is its case name ("xcodeDerivedData").
enum class SpaceSaverKind : std::uint8_t {
    xcodeDerivedData,
    xcodeArchives,
    xcodeDeviceSupport,
    xcodeCaches,
    simulatorCaches,
    simulatorDevices,
    homebrewCache,
    npmCache,
    yarnCache,
    pnpmStore,
    pipCache,
    cocoaPodsCache,
    gradleCache,
    cargoRegistry,
    goModuleCache,
    dockerData,
    androidSystemImages,
    androidVirtualDevices,
    nodeModules,
    deviceBackups,
    mailDownloads,
    userCaches,
    userLogs,
    trash,
    downloadsClutter,
    installerArchives,
    largeFiles,
    oldLargeFiles,
    cleanupRule,
    timeMachineSnapshots,
    applicationCaches,
};

// The number of kinds, counted by the compiler.
inline constexpr std::size_t kSpaceSaverKindCount = caseCount<SpaceSaverKind>;

// Every kind in declaration order.
const std::array<SpaceSaverKind, kSpaceSaverKindCount>& allSpaceSaverKinds();

// The stored text: the case name, such as "trash".
std::string_view rawValue(SpaceSaverKind kind);
// The kind whose stored text is exactly `raw` (case-sensitive: "Trash" gives
// none); absent for any other text.
std::optional<SpaceSaverKind> spaceSaverKindFromRawValue(std::string_view raw);
// The group a kind is stored in (its JSON "group").
SpaceSaverGroup group(SpaceSaverKind kind);
// The one place of the screen that shows a kind.
SpaceSaverPlace screenPlace(SpaceSaverKind kind);
// JSON form: the stored text.
void to_json(nlohmann::json& json, SpaceSaverKind kind);
// Reads a kind from its JSON text; an error for anything else. Never throws.
[[nodiscard]] Result<SpaceSaverKind, std::string> spaceSaverKindFromJson(
    const nlohmann::json& json);

// ---------------------------------------------------------------------------
// SpaceSaverAction

// What the screen offers for a finding. Two actions are equal when they are
// the same kind and, for `runCommand`, their command texts are equal.
struct SpaceSaverAction {
    enum class Kind : std::uint8_t {
        runCommand,    // "Show Command": a command the user runs in a terminal
        trash,         // "Move to Trash"
        openLocation,  // "Show in File Manager": only shown for review
        emptyTrash,    // "Empty Trash": the finding is the Trash itself
        evict,         // "Remove Download": a downloaded cloud copy
    };

    Kind kind = Kind::openLocation;
    // The command of `runCommand`: text shown to the user, never run by the
    // system. Empty for the other kinds.
    std::string command;

    static SpaceSaverAction runCommand(std::string command) {
        return {Kind::runCommand, std::move(command)};
    }
    static SpaceSaverAction trash() { return {Kind::trash, {}}; }
    static SpaceSaverAction openLocation() { return {Kind::openLocation, {}}; }
    static SpaceSaverAction emptyTrash() { return {Kind::emptyTrash, {}}; }
    static SpaceSaverAction evict() { return {Kind::evict, {}}; }

    // The button title, such as "Move to Trash".
    std::string_view title() const;

    bool operator==(const SpaceSaverAction& other) const {
        return kind == other.kind && (kind != Kind::runCommand || command == other.command);
    }
};

// ---------------------------------------------------------------------------
// SpaceSaverFinding

// What lies under one path of a finding: its sizes and its item count.
struct SpaceSaverPathSizes {
    std::int64_t size = 0;
    std::int64_t allocatedSize = 0;
    std::int64_t reclaimableSize = 0;
    std::int64_t itemCount = 0;
    // Where the scanned tree holds the path when it names it otherwise (a
    // home scanned through a bind mount: the place found by its identity);
    // empty when the tree names it as the path does, or does not hold it.
    // Findings are counted together by their places. Initialized, so that
    // the sizes written alone leave it empty, unwarned.
    std::string place{};

    bool operator==(const SpaceSaverPathSizes&) const = default;
};

// One reclaimable-space finding. Equal when all fields are equal (paths in
// order).
struct SpaceSaverFinding {
    std::string id;  // the kind's stored text for the probes' findings
    SpaceSaverKind kind = SpaceSaverKind::largeFiles;
    std::string title;                 // heading
    std::string subtitle;              // one-line summary, usually with a count
    std::string explanation;           // why the space can or cannot be reclaimed safely
    std::vector<std::string> paths;    // the items the action applies to (raw bytes)
    std::int64_t size = 0;             // logical bytes
    std::int64_t allocatedSize = 0;    // bytes allocated on disk
    std::int64_t reclaimableSize = 0;  // bytes removing the items would free
    std::int64_t itemCount = 0;        // the items the finding stands for
    CleanupSafety safety = CleanupSafety::reviewNeeded;
    SpaceSaverAction action;
    FileCategory category = FileCategory::other;
    bool sizeIsKnown = true;  // false when the system cannot measure the finding
    // What lies under each of `paths`, in their order, so that findings can
    // be counted together without counting a byte twice. Empty when the
    // finding does not know it path by path (the Trash). A path's sizes are
    // the whole of what lies under it, even where the finding's own totals
    // leave part of it to other findings (the user caches).
    std::vector<SpaceSaverPathSizes> pathSizes;
    // The items the totals cover beyond `paths` (a list cut at its limit),
    // with their sizes in `unlistedPathSizes`.
    std::vector<std::string> unlistedPaths;
    std::vector<SpaceSaverPathSizes> unlistedPathSizes;

    SpaceSaverFinding() = default;
    // All fields in order; an absent reclaimable size takes the allocated size.
    SpaceSaverFinding(std::string id, SpaceSaverKind kind, std::string title, std::string subtitle,
                      std::string explanation, std::vector<std::string> paths, std::int64_t size,
                      std::int64_t allocatedSize, std::optional<std::int64_t> reclaimableSize,
                      std::int64_t itemCount, CleanupSafety safety, SpaceSaverAction action,
                      FileCategory category, bool sizeIsKnown);

    // `size`, `allocatedSize` or `reclaimableSize` for the mode (named
    // `sizeFor` because `size` is the logical-size field).
    std::int64_t sizeFor(SizeMode mode) const {
        return selectBySizeMode(mode, size, allocatedSize, reclaimableSize);
    }

    bool operator==(const SpaceSaverFinding&) const = default;
};

// ---------------------------------------------------------------------------
// Local snapshots

// One local Time Machine snapshot. Identified by `name`; equal when all three
// fields are equal.
struct LocalSnapshot {
    std::string name;          // the whole snapshot name as listed (trimmed)
    std::string stamp;         // the date part of the name
    std::optional<Date> date;  // the stamp read as a local time; absent when unreadable

    bool operator==(const LocalSnapshot&) const = default;
};

namespace TimeMachineSnapshots {

// The listing tool's path, "/usr/bin/tmutil".
inline constexpr std::string_view kToolPath = "/usr/bin/tmutil";

// The local snapshots of the volume at `volume`: runs the tool with
// "listlocalsnapshots" and the path (an argument vector, never a shell) and
// parses its standard output when it exits with 0. A tool that is missing (as
// on Linux), fails to start or exits otherwise gives an empty list, which
// stands for "none or unknown". Blocks the calling thread until the tool
// ends; any thread except a user-interface thread.
std::vector<LocalSnapshot> list(const std::string& volume);

// The snapshots named in the tool's standard output, in its order: each line
// (split at line feeds, empty pieces dropped) trimmed of spaces and tabs that
// begins with "com.apple.TimeMachine."; the stamp is the rest of the line
// without a final ".local"; its date is read with the pattern
// "yyyy-MM-dd-HHmmss" in the local time zone, and is absent when the stamp
// does not have that shape. Other lines are skipped. Pure apart from the time
// zone; any thread.
std::vector<LocalSnapshot> parse(std::string_view standardOutput);

// "tmutil deletelocalsnapshots " + the snapshot's stamp (text shown to the
// user, never run).
std::string deleteCommand(const LocalSnapshot& snapshot);

// "tmutil deletelocalsnapshots " + the volume path (text shown to the user,
// never run).
std::string deleteAllCommand(std::string_view volume);

}  // namespace TimeMachineSnapshots

}  // namespace tarnwick

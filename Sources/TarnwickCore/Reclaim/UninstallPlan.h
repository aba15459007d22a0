// The uninstall plan of an application bundle: the bundle and what the
// application left in the Library folders, each measured and graded.
//
// Provides `LeftoverKind` (the 15 kinds of item an uninstall covers, each with
// its label and safety grade), `LeftoverItem` (one file or folder an uninstall
// would move), `AppBundleInfo` (the facts of a bundle's Contents/Info.plist),
// `AppUninstallPlan` (the facts and the items, with their totals) and
// `AppUninstaller` (reads the facts, lists the candidate locations and builds
// the plan). Nothing here deletes or moves anything: the plan only lists what
// the Trash request path may then move.
//
// Bundle names and identifiers come from files anyone can write, so they are
// checked before they become part of a path: each must be one path component,
// and every candidate stays inside the Library folder it was looked up in.
// Matching in the folders that all vendors share (per-host preferences, group
// containers, launch agents and daemons, privileged helpers) needs an
// identifier of at least three dot-separated parts.
//
// Paths are raw bytes. All values are plain; any thread may use them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "TarnwickCore/Reclaim/CleanupSafety.h"
#include "TarnwickCore/Scan/DiskScanner.h"

namespace tarnwick {

// ---------------------------------------------------------------------------
// LeftoverKind

// What a plan item is; the stored text is the case name.
enum class LeftoverKind : std::uint8_t {
    bundle,              // "Application", safe
    applicationSupport,  // "Application Support", review needed
    caches,              // "Caches", safe
    preferences,         // "Preferences", review needed
    savedState,          // "Saved State", safe
    container,           // "Container", review needed
    groupContainer,      // "Group Container", caution
    httpStorage,         // "HTTP Storage", safe
    webKit,              // "WebKit Data", safe
    logs,                // "Logs", safe
    launchAgent,         // "Launch Agent", caution
    launchDaemon,        // "Launch Daemon", caution
    applicationScripts,  // "Application Scripts", review needed
    cookies,             // "Cookies", safe
    receipts,            // "Installer Receipts", caution (never produced by a plan)
};

// Every kind in declaration order.
inline constexpr auto kAllLeftoverKinds = allCases<LeftoverKind>();

// The stored text: the case name ("bundle", "applicationSupport", ...).
std::string_view rawValue(LeftoverKind kind);
// The kind whose stored text is exactly `raw`; absent for any other text.
std::optional<LeftoverKind> leftoverKindFromRawValue(std::string_view raw);
// The label of the kind ("Application", "Caches", ...).
std::string_view displayName(LeftoverKind kind);
// The grade every item of the kind carries.
CleanupSafety safety(LeftoverKind kind);
// JSON form: the stored text.
void to_json(nlohmann::json& json, LeftoverKind kind);

// ---------------------------------------------------------------------------
// Records

// One file or folder an uninstall would move. Equal when all fields are equal.
struct LeftoverItem {
    std::string path;  // absolute path (raw bytes)
    LeftoverKind kind = LeftoverKind::bundle;
    std::int64_t size = 0;           // logical bytes (for a folder, its content)
    std::int64_t allocatedSize = 0;  // bytes allocated on disk
    bool isDirectory = false;        // a real folder (never a symbolic link)
    // Found by a name alone, with no identifier to match: the user checks it
    // before it goes, whatever its kind.
    bool startsUnchecked = false;

    const std::string& id() const { return path; }
    CleanupSafety safety() const { return tarnwick::safety(kind); }

    bool operator==(const LeftoverItem&) const = default;
};

// The facts of one application bundle. Equal when all fields are equal.
struct AppBundleInfo {
    std::string path;  // the bundle folder's path
    std::string name;  // CFBundleName, or the folder name without its extension
    std::optional<std::string> bundleIdentifier;      // CFBundleIdentifier
    std::optional<std::string> version;               // CFBundleShortVersionString
    std::optional<std::string> buildVersion;          // CFBundleVersion
    std::optional<std::string> iconPath;              // an existing icon file in the bundle
    std::optional<std::string> minimumSystemVersion;  // LSMinimumSystemVersion

    bool operator==(const AppBundleInfo&) const = default;
};

// One candidate location of a leftover, whether or not anything is there.
struct LeftoverCandidate {
    std::string path;
    LeftoverKind kind = LeftoverKind::applicationSupport;

    bool operator==(const LeftoverCandidate&) const = default;
};

// An application's facts and the items an uninstall covers, in plan order
// (the bundle first, then size on disk descending, then path). Equal when
// both are.
struct AppUninstallPlan {
    AppBundleInfo app;
    std::vector<LeftoverItem> items;

    // The items that are not the bundle, in order.
    std::vector<LeftoverItem> leftovers() const;
    // The paths of all items, in order.
    std::vector<std::string> paths() const;
    // Sums over all items, the bundle included (saturating): their logical
    // sizes, and their sizes on disk, what uninstalling frees (the figure the
    // Applications screen shows and orders by).
    std::int64_t totalSize() const;
    std::int64_t totalAllocatedSize() const;
    // The worst grade among the items; safe without items.
    CleanupSafety overallSafety() const;
    // Whether a protected-application rule covers the identifier.
    bool isProtected() const;
    // The reason of that rule, or absent.
    std::optional<std::string> protectedReason() const;

    bool operator==(const AppUninstallPlan&) const = default;
};

// Resolves a folder with every symbolic link followed, as realpath(3) does;
// absent when it cannot.
using FolderResolver = std::function<std::optional<std::string>(const std::string&)>;

// Whether the leftover at `path` may go with an application: the item the
// Trash move would act on (its folder with the symbolic links followed, its
// last name as written, so a link is the link: `trashItemPath`) lies inside
// `baseFolder` with its links followed too, and is not that folder itself. A
// folder linked to elsewhere above the leftover (~/Library/Logs pointing into
// Documents) takes it out of the base; a base that is itself a link (a
// ~/.config kept in a dotfiles folder) keeps what lies inside it. False when
// either side cannot be resolved. Every kind of application asks this of each
// leftover, with the folder it was found in as the base. `resolve` empty:
// realpath(3). Reads the file system; any thread.
[[nodiscard]] bool leftoverLiesInside(const std::string& path, const std::string& baseFolder,
                                      const FolderResolver& resolve = {});

// Gives `item` (its path set) the sizes an uninstall plan shows, from the
// lstat `metadata` of its path: a symbolic link its own sizes; a file or
// folder those of `scanner.measure` with default options, as a scan counts
// them. Sets `isDirectory` for a real folder. Blocks while measuring.
void measurePlanItem(LeftoverItem& item, const PathMetadata& metadata, const DiskScanner& scanner);

// Sorts stably into plan order: the bundle (or application) first, then size
// on disk descending, then path ascending.
void sortPlanItems(std::vector<LeftoverItem>& items);

// ---------------------------------------------------------------------------
// AppUninstaller

// Reads bundle facts, lists leftover locations and builds uninstall plans.
// A plain value: the user's home folder (its "Library" is the user's
// Library) and the system Library folder (the application passes "/Library").
// Every member may be called from any thread.
class AppUninstaller {
  public:
    // The fewest dot-separated parts an identifier needs before it is matched
    // against the entries of the folders all vendors share.
    static constexpr int kMinimumSharedMatchParts = 3;

    AppUninstaller(std::string home, std::string systemLibrary);

    const std::string& home() const { return home_; }
    const std::string& systemLibrary() const { return systemLibrary_; }

    // The facts of the bundle at `bundlePath`, from its Contents/Info.plist
    // (XML or binary, at most 1 MiB, a regular file; a top-level dictionary).
    // Without readable facts only `path` and the fallback name (the last path
    // component without its extension) are set. `name` is CFBundleName when
    // that is a non-empty text; the other texts are taken only when they are
    // texts (an empty identifier stays empty); `iconPath` is
    // Contents/Resources/ + CFBundleIconFile (".icns" appended unless it ends
    // so) when a file is there and the icon name stays inside the bundle
    // (`isSafeLeftoverComponent`).
    [[nodiscard]] AppBundleInfo bundleInfo(const std::string& bundlePath) const;

    // `bundleInfo(bundlePath).bundleIdentifier`.
    [[nodiscard]] std::optional<std::string> bundleIdentifier(const std::string& bundlePath) const;

    // The candidate locations for the facts, in order: Application Support,
    // Caches and Logs for the identifier, then for the name; then, with an
    // identifier, its preferences, saved state, container, HTTP storages,
    // WebKit data, application scripts and cookies; then the matching entries
    // of Preferences/ByHost, Group Containers and LaunchAgents of the user's
    // Library and of LaunchAgents, LaunchDaemons and PrivilegedHelperTools of
    // the system Library (only for identifiers of `kMinimumSharedMatchParts`
    // parts or more). A name or identifier that is not one safe path
    // component (`isSafeComponent`) contributes no location at all. Lists the
    // shared folders; changes nothing.
    [[nodiscard]] std::vector<LeftoverCandidate> leftoverCandidates(
        const AppBundleInfo& info) const;

    // The plan for the bundle at `bundlePath`: the bundle itself (kind bundle)
    // when `includeBundle`, then the candidates; a path seen before, where
    // nothing exists (lstat, links not followed), or that does not lie inside
    // the Library it was found in once links are followed
    // (`leftoverLiesInside`), is skipped; items are measured one after the
    // other by `measurePlanItem` (folders and files with `scanner.measure`, a
    // symbolic link by its own lstat sizes) and sorted by `sortPlanItems`.
    // Blocks the calling thread while measuring. Never fails.
    [[nodiscard]] AppUninstallPlan plan(const std::string& bundlePath, bool includeBundle,
                                        const DiskScanner& scanner) const;

    // Whether `text` is one usable path component: not empty, no "/", no NUL
    // byte, not "." or "..".
    [[nodiscard]] static bool isSafeComponent(std::string_view text);

    // The guard of a path relative to a Library folder: not empty, not
    // beginning with "/", and none of its "/"-separated pieces (empty pieces
    // kept) empty, "." or "..".
    [[nodiscard]] static bool isSafeLeftoverComponent(std::string_view relative);

    // Whether the entry name holds the identifier (ASCII case ignored) at a
    // place bounded on each side by the name's start or end or by ".".
    [[nodiscard]] static bool entryMatches(std::string_view entryName, std::string_view identifier);

    // The entries of `folder` that match the identifier, sorted by name (byte
    // order), as full paths; none when the folder cannot be listed or the
    // identifier is empty.
    [[nodiscard]] static std::vector<std::string> entries(const std::string& folder,
                                                          std::string_view identifier);

  private:
    std::string home_;
    std::string systemLibrary_;
};

}  // namespace tarnwick

/*
 * Works out what removing an application bundle would take with it and how much space that covers,
 * without moving or deleting anything itself. `plan` drives the work: it reads the facts from the
 * bundle's Info.plist, turns identifier and name into candidate Library paths, drops those that do
 * not exist or that links lead elsewhere, then measures and sorts the rest. Text from the plist is
 * stored as read and is checked only where it becomes part of a path. A constant table gives each
 * kind its stored text, label and grade, and the plan's totals and worst grade are computed from
 * the items on every call. The uninstaller holds just two folder paths, which its const members
 * read and never change.
 */
#include "TarnwickCore/Reclaim/UninstallPlan.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "TarnwickCore/Reclaim/CloudStorage.h"
#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Scan/DirectoryReader.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Platform/FolderNames.h"
#include "TarnwickCore/Platform/PropertyList.h"
#include "TarnwickCore/Platform/TrashFolders.h"
#include "TarnwickCore/Support/PlainText.h"

namespace tarnwick {

namespace {

// The texts are views of string literals, so what `rawValue` and `displayName` return stays valid
// for the whole run of the program.
struct KindRow {
    LeftoverKind kind;
    std::string_view raw;
    std::string_view display;
    CleanupSafety safety;
};

// One row per kind, in declaration order (checked below).
constexpr std::array<KindRow, caseCount<LeftoverKind>> kKindRows = {{
    {LeftoverKind::bundle, "bundle", "Application", CleanupSafety::safe},
    {LeftoverKind::applicationSupport, "applicationSupport", "Application Support",
     CleanupSafety::reviewNeeded},
    {LeftoverKind::caches, "caches", "Caches", CleanupSafety::safe},
    {LeftoverKind::preferences, "preferences", "Preferences", CleanupSafety::reviewNeeded},
    {LeftoverKind::savedState, "savedState", "Saved State", CleanupSafety::safe},
    {LeftoverKind::container, "container", "Container", CleanupSafety::reviewNeeded},
    {LeftoverKind::groupContainer, "groupContainer", "Group Container", CleanupSafety::caution},
    {LeftoverKind::httpStorage, "httpStorage", "HTTP Storage", CleanupSafety::safe},
    {LeftoverKind::webKit, "webKit", "WebKit Data", CleanupSafety::safe},
    {LeftoverKind::logs, "logs", "Logs", CleanupSafety::safe},
    {LeftoverKind::launchAgent, "launchAgent", "Launch Agent", CleanupSafety::caution},
    {LeftoverKind::launchDaemon, "launchDaemon", "Launch Daemon", CleanupSafety::caution},
    {LeftoverKind::applicationScripts, "applicationScripts", "Application Scripts",
     CleanupSafety::reviewNeeded},
    {LeftoverKind::cookies, "cookies", "Cookies", CleanupSafety::safe},
    {LeftoverKind::receipts, "receipts", "Installer Receipts", CleanupSafety::caution},
}};

// `rowOf` finds a row by position, so two swapped rows would give each kind the other's text and
// grade. A missing last row would be no compile error by itself either: the array would fill it
// with zeros, which reads as a bundle row with empty texts. This check stops the build instead.
static_assert(hasOneRowPerCase(kKindRows, &KindRow::kind));

// The index is not checked here, so `kind` must be a declared case. Text from outside becomes a
// kind through `leftoverKindFromRawValue`, which can answer with nothing.
const KindRow& rowOf(LeftoverKind kind) {
    return kKindRows[caseIndex(kind)];
}

// The number of non-empty dot-separated parts: "com.vendor.app" has three,
// "com.vendor" and "com..vendor" two.
int identifierParts(std::string_view identifier) {
    int parts = 0;
    std::size_t start = 0;
    // The `<=` lets the loop see the empty piece after a final dot, and `start = end + 1` then
    // passes the size and ends it. For "com..vendor" the pieces are [0,3), [4,4) and [5,11); the
    // middle one is empty, so the result is 2. An empty identifier gives 0.
    while (start <= identifier.size()) {
        std::size_t end = identifier.find('.', start);
        if (end == std::string_view::npos) end = identifier.size();
        if (end > start) ++parts;
        start = end + 1;
    }
    return parts;
}

// Only a missing key gives an absent result. A key with an empty text gives a present, empty
// value, so callers that need real text must test for that too.
std::optional<std::string> textValue(const platform::PropertyListDictionary& dictionary,
                                     const std::string& key) {
    const auto found = dictionary.find(key);
    if (found == dictionary.end()) return std::nullopt;
    return found->second;
}

// The folder name without its extension: "Foo.app" gives "Foo"; a name
// whose only dot is its first byte keeps it.
std::string fallbackName(const std::string& bundlePath) {
    std::string last = PathUtil::lastComponent(bundlePath);
    // The search runs from the end, so only the last extension goes: "Foo 2.1.app" gives "Foo
    // 2.1".
    const std::size_t dot = last.rfind('.');
    if (dot != std::string::npos && dot > 0) last.resize(dot);
    return last;
}

}  // namespace

std::string_view rawValue(LeftoverKind kind) {
    return rowOf(kind).raw;
}

// The comparison is exact, including case: "caches" is found, while the label "Caches" is not.
// Stored texts must therefore stay as they are in the table, or values saved earlier no longer map
// to a kind.
std::optional<LeftoverKind> leftoverKindFromRawValue(std::string_view raw) {
    for (const KindRow& row : kKindRows) {
        if (row.raw == raw) return row.kind;
    }
    return std::nullopt;
}

std::string_view displayName(LeftoverKind kind) {
    return rowOf(kind).display;
}

CleanupSafety safety(LeftoverKind kind) {
    return rowOf(kind).safety;
}

// The JSON library finds this overload by the enum's namespace. Without it the enum would be
// written as its number, which would change meaning whenever a case is inserted.
void to_json(nlohmann::json& json, LeftoverKind kind) {
    json = std::string(rawValue(kind));
}

// ---------------------------------------------------------------------------
// AppUninstallPlan

std::vector<LeftoverItem> AppUninstallPlan::leftovers() const {
    std::vector<LeftoverItem> result;
    for (const LeftoverItem& item : items) {
        if (item.kind != LeftoverKind::bundle) result.push_back(item);
    }
    return result;
}

std::vector<std::string> AppUninstallPlan::paths() const {
    std::vector<std::string> result;
    result.reserve(items.size());
    for (const LeftoverItem& item : items) result.push_back(item.path);
    return result;
}

// The sum saturates because overflowing a signed 64-bit integer is undefined behaviour; a huge
// total stays at the limit and does not turn negative.
std::int64_t AppUninstallPlan::totalSize() const {
    std::int64_t total = 0;
    for (const LeftoverItem& item : items) total = saturatingAdd(total, item.size);
    return total;
}

std::int64_t AppUninstallPlan::totalAllocatedSize() const {
    std::int64_t total = 0;
    for (const LeftoverItem& item : items) total = saturatingAdd(total, item.allocatedSize);
    return total;
}

// `std::max` compares the enum's numeric values, so this relies on the grades being declared from
// mildest to worst. Caches (safe) together with a group container (caution) make the whole plan
// caution.
CleanupSafety AppUninstallPlan::overallSafety() const {
    CleanupSafety worst = CleanupSafety::safe;
    for (const LeftoverItem& item : items) worst = std::max(worst, item.safety());
    return worst;
}

// The rule is looked up by the identifier from the plist, not by path or name. `plan` does not
// consult it and fills in the items either way, so a caller that wants to hold back protected
// applications has to ask here.
bool AppUninstallPlan::isProtected() const {
    return ProtectedApplications::isProtected(app.bundleIdentifier);
}

std::optional<std::string> AppUninstallPlan::protectedReason() const {
    const ProtectedApplicationRule* rule = ProtectedApplications::match(app.bundleIdentifier);
    if (rule == nullptr) return std::nullopt;
    return rule->reason;
}

// ---------------------------------------------------------------------------
// AppUninstaller

AppUninstaller::AppUninstaller(std::string home, std::string systemLibrary)
    : home_(std::move(home)), systemLibrary_(std::move(systemLibrary)) {}

// A slash would add a folder level, ".." would climb one, and a NUL byte would end the path early
// once it is handed to a C function.
bool AppUninstaller::isSafeComponent(std::string_view text) {
    return !text.empty() && text != "." && text != ".." &&
           text.find('/') == std::string_view::npos && text.find('\0') == std::string_view::npos;
}

// Unlike `isSafeComponent`, this accepts several levels, such as "Caches/Foo", and checks each
// piece. A NUL byte is refused as well.
bool AppUninstaller::isSafeLeftoverComponent(std::string_view relative) {
    if (relative.empty() || relative.starts_with('/')) return false;
    if (relative.find('\0') != std::string_view::npos) return false;
    std::size_t start = 0;
    // The `<=` matters for a trailing slash: in "Logs/" the second round starts at 5, equal to the
    // size, finds an empty piece and refuses the path.
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        const std::string_view piece = relative.substr(start, end - start);
        if (piece.empty() || piece == "." || piece == "..") return false;
        start = end + 1;
    }
    return true;
}

// The dots on both sides keep similar identifiers apart. With "com.vendor.app", the entry
// "group.com.vendor.app.shared" matches: it is found at 6 after a dot, and byte 20 is a dot. In
// "com.vendor.apple" the text ends at 14, where an "l" follows, so that occurrence does not count.
bool AppUninstaller::entryMatches(std::string_view entryName, std::string_view identifier) {
    // An empty text would be found at 0 without moving `from` forward, so the loop below might
    // never end.
    if (identifier.empty()) return false;
    const std::string name = asciiLowercased(entryName);
    const std::string wanted = asciiLowercased(identifier);
    std::size_t from = 0;
    while (from <= name.size()) {
        const std::size_t at = name.find(wanted, from);
        if (at == std::string::npos) return false;
        const std::size_t after = at + wanted.size();
        const bool startOk = at == 0 || name[at - 1] == '.';
        const bool endOk = after == name.size() || name[after] == '.';
        if (startOk && endOk) return true;
        from = after;
    }
    return false;
}

std::vector<std::string> AppUninstaller::entries(const std::string& folder,
                                                 std::string_view identifier) {
    std::vector<std::string> result;
    if (identifier.empty()) return result;
    auto names = platform::listFolderNames(folder);
    // A folder that is missing or cannot be read counts as one without matches, so one unreadable
    // shared folder does not stop the plan.
    if (!names.ok()) return result;
    std::vector<std::string> matching;
    for (std::string& name : names.value()) {
        if (entryMatches(name, identifier)) matching.push_back(std::move(name));
    }
    // Sorting makes the result independent of the order in which the file system lists the names.
    std::sort(matching.begin(), matching.end());
    result.reserve(matching.size());
    for (const std::string& name : matching) result.push_back(PathUtil::join(folder, name));
    return result;
}

AppBundleInfo AppUninstaller::bundleInfo(const std::string& bundlePath) const {
    AppBundleInfo info;
    info.path = bundlePath;
    // Path and fallback name are set before the plist is read, so the early return below still
    // hands back a usable record.
    info.name = fallbackName(bundlePath);
    const std::string contents = PathUtil::join(bundlePath, "Contents");
    const auto dictionary = platform::readPropertyListDictionary(contents, "Info.plist");
    if (!dictionary.has_value()) return info;

    if (auto name = textValue(*dictionary, "CFBundleName"); name.has_value() && !name->empty()) {
        info.name = std::move(*name);
    }
    // The identifier is kept exactly as the plist has it, even if empty or containing slashes.
    // `leftoverCandidates` checks it before building a path, and any other code that makes a path
    // from it must do the same.
    info.bundleIdentifier = textValue(*dictionary, "CFBundleIdentifier");
    info.version = textValue(*dictionary, "CFBundleShortVersionString");
    info.buildVersion = textValue(*dictionary, "CFBundleVersion");
    info.minimumSystemVersion = textValue(*dictionary, "LSMinimumSystemVersion");

    if (auto icon = textValue(*dictionary, "CFBundleIconFile"); icon.has_value()) {
        std::string file = std::move(*icon);
        // The test is case-sensitive: "AppIcon" becomes "AppIcon.icns", and "AppIcon.ICNS" becomes
        // "AppIcon.ICNS.icns".
        if (!file.ends_with(".icns")) file += ".icns";
        // The icon is a file of this bundle: a name that climbs out of
        // Resources would let a bundle point at any file on the disk.
        if (isSafeLeftoverComponent(file)) {
            const std::string iconPath =
                PathUtil::join(PathUtil::join(contents, "Resources"), file);
            if (PathMetadata::lstat(iconPath).has_value()) info.iconPath = iconPath;
        }
    }
    return info;
}

// Each call reads and parses the plist again; a caller that already holds an `AppBundleInfo` can
// use its field.
std::optional<std::string> AppUninstaller::bundleIdentifier(const std::string& bundlePath) const {
    return bundleInfo(bundlePath).bundleIdentifier;
}

// The fixed locations are only composed as text, without asking whether anything is there; the
// shared folders are really listed. The same path can appear twice, for instance when name and
// identifier are equal, and `plan` removes the repeat.
std::vector<LeftoverCandidate> AppUninstaller::leftoverCandidates(const AppBundleInfo& info) const {
    std::vector<LeftoverCandidate> candidates;
    const std::string userLibrary = PathUtil::join(home_, "Library");
    const std::string standardLibrary = standardizedPath(userLibrary);

    // A location below the user's Library, kept only when its relative part
    // passes the guard and the standardized result is still below the Library.
    const auto addRelative = [&](const std::string& relative, LeftoverKind kind) {
        if (!isSafeLeftoverComponent(relative)) return;
        const std::string candidate = PathUtil::join(userLibrary, relative);
        const std::string standard = standardizedPath(candidate);
        // Both sides are standardized so that like is compared with like. The added slash keeps
        // "/Users/a/Library2" from passing as part of "/Users/a/Library"; a base of "/" already
        // ends in one, and "//" would match nothing.
        if (!standard.starts_with(standardLibrary == "/" ? standardLibrary
                                                         : standardLibrary + "/")) {
            return;
        }
        candidates.push_back(LeftoverCandidate{candidate, kind});
    };

    // A name or identifier from the plist must be exactly one component, so
    // that "Foo/../../Other App" cannot aim the plan at another application.
    const std::optional<std::string> identifier =
        info.bundleIdentifier.has_value() && isSafeComponent(*info.bundleIdentifier)
            ? info.bundleIdentifier
            : std::nullopt;
    const bool nameUsable = isSafeComponent(info.name);

    const auto addPerName = [&](const std::string& n) {
        addRelative("Application Support/" + n, LeftoverKind::applicationSupport);
        addRelative("Caches/" + n, LeftoverKind::caches);
        addRelative("Logs/" + n, LeftoverKind::logs);
    };
    if (identifier.has_value()) addPerName(*identifier);
    if (nameUsable) addPerName(info.name);
    // Without an identifier the list ends here with at most three entries, since the locations
    // below are derived from the identifier alone.
    if (!identifier.has_value()) return candidates;

    const std::string& id = *identifier;
    addRelative("Preferences/" + id + ".plist", LeftoverKind::preferences);
    addRelative("Saved Application State/" + id + ".savedState", LeftoverKind::savedState);
    addRelative("Containers/" + id, LeftoverKind::container);
    addRelative("HTTPStorages/" + id, LeftoverKind::httpStorage);
    addRelative("HTTPStorages/" + id + ".binarycookies", LeftoverKind::httpStorage);
    addRelative("WebKit/" + id, LeftoverKind::webKit);
    addRelative("Application Scripts/" + id, LeftoverKind::applicationScripts);
    addRelative("Cookies/" + id + ".binarycookies", LeftoverKind::cookies);

    // Folders every vendor shares: a short identifier such as "com.vendor"
    // would claim everybody's entries there.
    if (identifierParts(id) < kMinimumSharedMatchParts) return candidates;
    // These paths skip `addRelative` because their last part is an entry name read from the
    // folder, not text from the plist. `plan` still tests where each one really lies.
    const auto addMatching = [&](const std::string& folder, LeftoverKind kind) {
        for (std::string& path : entries(folder, id)) {
            candidates.push_back(LeftoverCandidate{std::move(path), kind});
        }
    };
    addMatching(PathUtil::join(PathUtil::join(userLibrary, "Preferences"), "ByHost"),
                LeftoverKind::preferences);
    addMatching(PathUtil::join(userLibrary, "Group Containers"), LeftoverKind::groupContainer);
    addMatching(PathUtil::join(userLibrary, "LaunchAgents"), LeftoverKind::launchAgent);
    addMatching(PathUtil::join(systemLibrary_, "LaunchAgents"), LeftoverKind::launchAgent);
    addMatching(PathUtil::join(systemLibrary_, "LaunchDaemons"), LeftoverKind::launchDaemon);
    // Helper tools have no kind of their own and share the launch daemon's label and caution
    // grade.
    addMatching(PathUtil::join(systemLibrary_, "PrivilegedHelperTools"),
                LeftoverKind::launchDaemon);
    return candidates;
}

// Both sides must be resolved in the same way before they are compared. On macOS "/var" is a link
// to "/private/var", so a resolved item would never appear to lie under an unresolved base.
bool leftoverLiesInside(const std::string& path, const std::string& baseFolder,
                        const FolderResolver& resolve) {
    const std::optional<std::string> item = platform::trashItemPath(path, resolve);
    if (!item) return false;
    const std::optional<std::string> base =
        resolve ? resolve(baseFolder) : platform::TrashSystem::real().realPath(baseFolder);
    if (!base) return false;
    // `isAtOrUnder` also accepts the base itself; the second test rules that out, so a whole
    // Library folder can never count as a leftover.
    return PathUtil::isAtOrUnder(*item, *base) &&
           PathUtil::normalizedPathKey(*item) != PathUtil::normalizedPathKey(*base);
}

AppUninstallPlan AppUninstaller::plan(const std::string& bundlePath, bool includeBundle,
                                      const DiskScanner& scanner) const {
    AppUninstallPlan result;
    result.app = bundleInfo(bundlePath);

    std::vector<LeftoverCandidate> candidates;
    // The bundle goes in first, so if a leftover candidate had the same path, the `seen` check
    // would keep the entry with the bundle kind.
    if (includeBundle) candidates.push_back(LeftoverCandidate{bundlePath, LeftoverKind::bundle});
    for (LeftoverCandidate& candidate : leftoverCandidates(result.app)) {
        candidates.push_back(std::move(candidate));
    }

    // Each candidate is a path joined to one of the two Library folders; the
    // links on the way decide whether it still lies there.
    const std::string userLibrary = PathUtil::join(home_, "Library");
    // This compares the paths as written and only picks which Library to test against, the user's
    // before the system's. The links are judged afterwards by `leftoverLiesInside`, and a path
    // under neither folder is skipped.
    const auto baseOf = [&](const std::string& path) -> std::optional<std::string> {
        for (const std::string* library : {&userLibrary, &systemLibrary_}) {
            if (PathUtil::isAtOrUnder(path, *library)) return *library;
        }
        return std::nullopt;
    };

    std::unordered_set<std::string> seen;
    for (const LeftoverCandidate& candidate : candidates) {
        // Without this, an application whose name equals its identifier would have its caches
        // listed and counted twice.
        if (seen.contains(candidate.path)) continue;
        // `lstat` does not follow a final link, so a link whose target is gone is still found and
        // listed.
        const std::optional<PathMetadata> metadata = PathMetadata::lstat(candidate.path);
        if (!metadata.has_value()) continue;
        // The bundle is exempt because it normally lies outside both Library folders, for example
        // in /Applications, and would otherwise be dropped.
        if (candidate.kind != LeftoverKind::bundle) {
            const std::optional<std::string> base = baseOf(candidate.path);
            if (!base || !leftoverLiesInside(candidate.path, *base)) continue;
        }
        seen.insert(candidate.path);
        LeftoverItem item{candidate.path, candidate.kind};
        measurePlanItem(item, *metadata, scanner);
        result.items.push_back(std::move(item));
    }
    // Sorting has to wait until all items are measured, because the order depends on their
    // allocated sizes.
    sortPlanItems(result.items);
    return result;
}

// `metadata` must come from an `lstat` of `item.path`. With metadata that follows links, a link
// would look like its target and be measured as a whole folder.
void measurePlanItem(LeftoverItem& item, const PathMetadata& metadata, const DiskScanner& scanner) {
    item.isDirectory = metadata.isDirectory && !metadata.isSymlink;
    if (metadata.isSymlink) {
        // A link goes as the link: its own blocks are what its move frees.
        item.size = metadata.logicalSize;
        item.allocatedSize = metadata.allocatedSize;
        return;
    }
    // Files too, so that each is counted as a scan counts it (a sparse file by
    // the blocks it holds, a hard-linked one by what deleting it frees).
    const DirectoryMeasurement measured = scanner.measure(item.path, ScanOptions::defaults());
    item.size = measured.logicalSize;
    item.allocatedSize = measured.allocatedSize;
}

void sortPlanItems(std::vector<LeftoverItem>& items) {
    // The comparison looks at the bundle first, whatever its size: a bundle of 10 bytes precedes
    // caches of 900, which precede logs of 40. Equal sizes fall back to the path in byte order, so
    // the same items give the same list each time.
    std::stable_sort(items.begin(), items.end(), [](const LeftoverItem& a, const LeftoverItem& b) {
        const bool aBundle = a.kind == LeftoverKind::bundle;
        const bool bBundle = b.kind == LeftoverKind::bundle;
        if (aBundle != bBundle) return aBundle;
        if (a.allocatedSize != b.allocatedSize) return a.allocatedSize > b.allocatedSize;
        return a.path < b.path;
    });
}

}  // namespace tarnwick

#include "TarnwickCore/Reclaim/LinuxUninstallPlan.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>

#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Platform/FolderNames.h"
#include "TarnwickCore/Platform/KnownFolder.h"
#include "TarnwickCore/Platform/TrashFolders.h"
#include "TarnwickCore/Scan/DirectoryReader.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Support/PlainText.h"

namespace tarnwick {

namespace {

// Entries the desktop shares among programs: stored passwords (both
// desktops' wallets), the desktop's settings, services, autostart, keys,
// sound, fonts, themes, file types, menus, the portals, container storage,
// the version-control settings and the Trash. Whatever an application is
// called, these are never its own.
constexpr std::array<std::string_view, 27> kSharedDesktopEntries = {
    "keyrings",   "kwalletd",      "kwalletrc",      "kdeglobals",   "dconf",
    "systemd",    "autostart",     "gnupg",          "pulse",        "fontconfig",
    "gtk-2.0",    "gtk-3.0",       "gtk-4.0",        "mimeapps.list", "user-dirs.dirs",
    "menus",      "applications",  "icons",          "fonts",        "themes",
    "mime",       "sounds",        "xdg-desktop-portal", "containers", "git",
    "Trash",      "recently-used.xbel"};

std::string withoutSpaces(std::string_view name) {
    std::string result;
    for (char c : name) {
        if (c != ' ') result += c;
    }
    return result;
}

// Where leftovers are looked for: the folder, the kind found there, and
// whether entries there are desktop entries (files "<key>.desktop") rather
// than folders named by the key.
struct Place {
    std::string folder;
    LeftoverKind kind;
    bool desktopEntries = false;
    bool idOnly = false;
};

}  // namespace

bool isSharedDesktopEntry(std::string_view entry) {
    return std::any_of(kSharedDesktopEntries.begin(), kSharedDesktopEntries.end(),
                       [entry](std::string_view shared) { return equalsIgnoringAsciiCase(entry, shared); });
}

LinuxUninstaller::LinuxUninstaller(LinuxAppFolders folders, FolderResolver resolve)
    : folders_(std::move(folders)), resolve_(std::move(resolve)) {}

std::optional<std::string> LinuxUninstaller::resolveFully(const std::string& path) const {
    return resolve_ ? resolve_(path) : platform::TrashSystem::real().realPath(path);
}

std::vector<LeftoverItem> LinuxUninstaller::leftovers(const InstalledApp& app) const {
    std::vector<LeftoverItem> found;
    if (app.kind == ApplicationKind::bundle) return found;
    const bool flatpak = app.kind == ApplicationKind::flatpak;

    // The keys an entry's name is compared with. A Flatpak's id is the strong
    // one; an AppImage has only its name.
    const std::string id = flatpak ? app.bundleIdentifier.value_or("") : std::string();
    const std::string name = withoutSpaces(app.name);
    if (id.empty() && name.empty()) return found;
    enum class Match { none, byId, byName };
    const auto named = [&](std::string_view stem, bool idOnly) {
        if (!id.empty() && equalsIgnoringAsciiCase(stem, id)) return Match::byId;
        if (!idOnly && !name.empty() && equalsIgnoringAsciiCase(stem, name)) return Match::byName;
        return Match::none;
    };

    std::vector<Place> places = {
        {folders_.configHome, LeftoverKind::preferences},
        {folders_.dataHome, LeftoverKind::applicationSupport},
        {folders_.cacheHome, LeftoverKind::caches},
        {folders_.stateHome, LeftoverKind::savedState},
    };
    if (flatpak) places.push_back({folders_.flatpakAppData(), LeftoverKind::container, false, true});
    places.push_back({PathUtil::join(folders_.dataHome, "applications"), LeftoverKind::applicationScripts, true});
    places.push_back({PathUtil::join(folders_.configHome, "autostart"), LeftoverKind::launchAgent, true});

    // Folders no application's leftover may be or hold, whatever it is named:
    // the home, the places searched, Flatpak's own, the Trash and the user
    // folders (a name like "Documents" must never reach the user's documents).
    std::vector<std::string> keptFolders = {folders_.home,
                                            folders_.userFlatpak(),
                                            PathUtil::join(folders_.dataHome, "Trash"),
                                            PathUtil::join(folders_.home, ".var")};
    for (const Place& place : places) keptFolders.push_back(place.folder);
    keptFolders.insert(keptFolders.end(), folders_.userFolders.begin(), folders_.userFolders.end());
    // Each compared by its path and by where its links lead, in both forms
    // (`KnownFolder`): ~/Documents may be a link into the very folder an
    // application's name finds, and a home reached through a link names its
    // folders by two paths.
    const KnownFolder::RealPath realPath = [this](const std::string& path) { return resolveFully(path); };
    std::vector<std::string> kept;
    const auto addForms = [&realPath](std::vector<std::string>& forms, const std::string& path) {
        const KnownFolder known = KnownFolder::of(path, realPath);
        for (const std::string* form : {&path, &known.asMoved, &known.resolved}) {
            if (form->empty()) continue;
            std::string normal = standardizedPath(*form);
            if (std::find(forms.begin(), forms.end(), normal) == forms.end()) forms.push_back(std::move(normal));
        }
    };
    for (const std::string& folder : keptFolders) addForms(kept, folder);
    const auto holdsKeptFolder = [&](const std::string& path) {
        std::vector<std::string> forms;
        addForms(forms, path);
        return std::any_of(kept.begin(), kept.end(), [&forms](const std::string& folder) {
            return std::any_of(forms.begin(), forms.end(),
                               [&folder](const std::string& form) { return PathUtil::isAtOrUnder(folder, form); });
        });
    };

    const std::string home = standardizedPath(folders_.home);
    for (const Place& place : places) {
        // A place outside the home (an XDG variable set to /etc) holds
        // nothing of the user's applications that could be moved.
        const std::string folder = standardizedPath(place.folder);
        if (folder == home || !PathUtil::isAtOrUnder(folder, home)) continue;
        auto names = platform::listFolderNames(place.folder);
        if (!names.ok()) continue;
        std::sort(names.value().begin(), names.value().end());
        for (const std::string& entry : names.value()) {
            if (isSharedDesktopEntry(entry)) continue;
            std::string_view stem = entry;
            if (place.desktopEntries) {
                if (stem.size() <= 8 || !equalsIgnoringAsciiCase(stem.substr(stem.size() - 8), ".desktop")) continue;
                stem.remove_suffix(8);
            }
            const Match match = named(stem, place.idOnly);
            if (match == Match::none) continue;
            const std::string path = PathUtil::join(place.folder, entry);
            const std::optional<PathMetadata> metadata = PathMetadata::lstat(path);
            if (!metadata) continue;
            // Desktop entries are files; the others folders (or links, moved as links).
            if (place.desktopEntries ? metadata->isDirectory : !(metadata->isDirectory || metadata->isSymlink))
                continue;
            if (holdsKeptFolder(path) || !leftoverLiesInside(path, place.folder, resolve_)) continue;
            // A link moves as the link, but one that leads out of the folder
            // (into Documents, into another application's data) is the
            // user's arrangement, not something the application left.
            if (metadata->isSymlink) {
                const std::optional<std::string> target = resolveFully(path);
                if (!target || !leftoverLiesInside(*target, place.folder, resolve_) || holdsKeptFolder(*target))
                    continue;
            }
            LeftoverItem item;
            item.path = path;
            item.kind = place.kind;
            item.isDirectory = metadata->isDirectory;
            item.size = metadata->logicalSize;
            item.allocatedSize = metadata->allocatedSize;
            // A name is weak evidence: `nvim` names the user's own settings,
            // and a Flatpak named "Steam" finds the native Steam's data. What
            // an id names (and ~/.var/app/<id>) is the application's own.
            item.startsUnchecked = match == Match::byName;
            found.push_back(std::move(item));
        }
    }
    return found;
}

AppUninstallPlan LinuxUninstaller::plan(const InstalledApp& app, bool includeApp, const DiskScanner& scanner) const {
    AppUninstallPlan result;
    result.app.path = app.path;
    result.app.name = app.name;
    result.app.bundleIdentifier = app.bundleIdentifier;
    result.app.version = app.version;
    result.app.iconPath = app.iconPath;

    std::unordered_set<std::string> seen;
    if (includeApp) {
        LeftoverItem item;
        item.path = app.path;
        item.kind = LeftoverKind::bundle;
        if (app.kind == ApplicationKind::flatpak) {
            item.isDirectory = true;
            item.size = app.size;
            item.allocatedSize = app.allocatedSize;
            if (item.size == 0 && app.flatpakDeployment) {
                const DirectoryMeasurement measured = scanner.measure(*app.flatpakDeployment, ScanOptions::defaults());
                item.size = measured.logicalSize;
                item.allocatedSize = measured.allocatedSize;
            }
            result.items.push_back(std::move(item));
            seen.insert(app.path);
        } else if (const std::optional<PathMetadata> metadata = PathMetadata::lstat(app.path)) {
            measurePlanItem(item, *metadata, scanner);
            result.items.push_back(std::move(item));
            seen.insert(app.path);
        }
    }
    for (LeftoverItem& item : leftovers(app)) {
        if (!seen.insert(item.path).second) continue;
        if (const std::optional<PathMetadata> metadata = PathMetadata::lstat(item.path)) {
            measurePlanItem(item, *metadata, scanner);
        }
        result.items.push_back(std::move(item));
    }
    sortPlanItems(result.items);
    return result;
}

}  // namespace tarnwick

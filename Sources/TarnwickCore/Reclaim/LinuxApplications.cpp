/*
 * Finds AppImage files and Flatpak applications, and works out which nodes of a scanned tree are
 * installed programs. `LinuxAppFolders` settles the folders from the home folder and the
 * environment, and `LinuxApplications` searches them and measures what it finds.
 * `scanAllApplications` merges that result into every list of the bundle search. Separately,
 * `installedProgramLinkTargets` collects what links in application folders lead to, and
 * `InstalledProgramNodes` maps folders and targets to nodes of one tree and answers whether a node
 * belongs to them. The nodes are plain pointers into that tree, which must outlive them.
 */
#include "TarnwickCore/Reclaim/LinuxApplications.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Platform/FolderNames.h"
#include "TarnwickCore/Platform/Mounts.h"
#include "TarnwickCore/Platform/Process.h"
#include "TarnwickCore/Platform/UserDirectories.h"
#include "TarnwickCore/Platform/UserHome.h"
#include "TarnwickCore/Reclaim/FlatpakInstallation.h"
#include "TarnwickCore/Reclaim/FolderNodes.h"
#include "TarnwickCore/Scan/DirectoryReader.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Support/PlainText.h"

namespace tarnwick {

namespace {

constexpr std::string_view kAppImageExtension = ".appimage";

// Compares whole tokens, ignoring ASCII case, so "Linux" is dropped but "linuxtool" is kept. The
// "x86_64" entry can match only because `appImageName` joins that pair again first.
bool namesArchitectureOrSystem(std::string_view token) {
    static constexpr std::array<std::string_view, 9> kDropped = {
        "x86_64", "amd64", "x64", "aarch64", "arm64", "armhf", "i386", "i686", "linux"};
    for (std::string_view dropped : kDropped) {
        if (equalsIgnoringAsciiCase(token, dropped)) return true;
    }
    return false;
}

// Accepts a leading digit, or a "v" directly followed by one: "1.5" and "v2" start a version,
// "vlc" and a lone "v" do not.
bool startsVersion(std::string_view token) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (token.empty()) return false;
    if (digit(token.front())) return true;
    return token.size() >= 2 && (token.front() == 'v' || token.front() == 'V') && digit(token[1]);
}

}  // namespace

// ---------------------------------------------------------------------------
// Folders

std::string LinuxAppFolders::userFlatpak() const { return PathUtil::join(dataHome, "flatpak"); }

std::string LinuxAppFolders::flatpakAppData() const { return PathUtil::join(home, ".var/app"); }

// The installed-program folders come first, then desktop and downloads. `appImages` searches in
// this order, so it also decides which folder is recorded for a path reached twice.
std::vector<std::string> LinuxAppFolders::appImageFolders() const {
    std::vector<std::string> folders = installedAppImageFolders(home);
    folders.push_back(desktop);
    folders.push_back(downloads);
    return folders;
}

std::vector<std::string> LinuxAppFolders::installedAppImageFolders(const std::string& home) {
    return {PathUtil::join(home, "Applications"), PathUtil::join(home, ".local/bin")};
}

LinuxAppFolders LinuxAppFolders::forHome(const std::string& home,
                                         const std::function<std::optional<std::string>(const char*)>& environment) {
    // A caller can supply its own environment; an empty function falls back to that of the
    // process.
    const auto variable = [&](const char* name) {
        return environment ? environment(name) : platform::environmentValue(name);
    };
    const platform::BaseFolders base = platform::BaseFolders::forHome(home, variable);
    LinuxAppFolders folders;
    folders.home = home;
    folders.configHome = base.configHome;
    folders.dataHome = base.dataHome;
    folders.cacheHome = base.cacheHome;
    folders.stateHome = base.stateHome;
    // Needs `configHome` from above, since the file with the user's folder names is read from
    // there. Folders it does not name fall back to the usual names in the home folder.
    const UserDirectories user = UserDirectories::load(home, PathUtil::join(folders.configHome, "user-dirs.dirs"));
    folders.desktop = user.desktop.value_or(PathUtil::join(home, "Desktop"));
    folders.downloads = user.downloads.value_or(PathUtil::join(home, "Downloads"));
    folders.userFolders = user.standardFolders();
    // Without a PATH the search text is empty and no program is found, which makes `flatpaks`
    // answer an empty list.
    folders.flatpakProgram = findProgram("flatpak", variable("PATH").value_or(""));
    return folders;
}

// Returns the first executable file of that name, in the order of the search path. A name
// containing a slash is refused because it would be a path, not a name to look up.
std::optional<std::string> findProgram(std::string_view program, std::string_view searchPath) {
    if (program.empty() || program.find('/') != std::string_view::npos) return std::nullopt;
    std::size_t start = 0;
    // In "/usr/bin::bin:/opt/bin" the empty and the relative entry are skipped, leaving "/usr/bin"
    // and "/opt/bin". The last entry sets `start` one past the length, which ends the loop.
    while (start <= searchPath.size()) {
        std::size_t end = searchPath.find(':', start);
        if (end == std::string_view::npos) end = searchPath.size();
        const std::string_view folder = searchPath.substr(start, end - start);
        start = end + 1;
        if (folder.empty() || folder.front() != '/') continue;
        std::string path = PathUtil::join(folder, program);
        if (platform::isExecutableFile(path)) return path;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// AppImage names

bool isAppImageFileName(std::string_view fileName) {
    // The name must be longer than the extension, so a file called just ".appimage" does not
    // count. This also keeps the `substr` offset from wrapping below zero.
    return fileName.size() > kAppImageExtension.size() &&
           equalsIgnoringAsciiCase(fileName.substr(fileName.size() - kAppImageExtension.size()), kAppImageExtension);
}

bool isInstalledProgramFile(const FileNode& node) {
    // Folders are ruled out first, so one named like an AppImage or carrying the executable flag
    // is no program file.
    if (node.isDirectory()) return false;
    return isAppImageFileName(node.name()) || node.flags().contains(FileNodeFlags::executable);
}

// Walks the folders to any depth with a stack instead of recursion and collects the resolved
// targets of the links found. Only links yield a target; regular files are passed over. Folders
// that cannot be listed are skipped.
std::vector<std::string> installedProgramLinkTargets(const std::vector<std::string>& folders) {
    std::vector<std::string> targets;
    std::unordered_set<std::string> seen;
    // Folders in or below the application folders, by their paths as
    // written: a linked folder is listed as a link, never entered, so a loop
    // of folders cannot hold the walk.
    std::vector<std::string> pending;
    for (const std::string& folder : folders) {
        // Relative and empty folders are dropped, as they would depend on the current directory.
        if (!folder.empty() && folder.front() == '/') pending.push_back(folder);
    }
    while (!pending.empty()) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        auto listed = platform::listFolderNames(folder);
        if (!listed.ok()) continue;
        for (const std::string& name : listed.value()) {
            const std::string path = PathUtil::join(folder, name);
            const std::optional<PathMetadata> metadata = PathMetadata::lstat(path);
            if (!metadata) continue;
            // The metadata is from lstat, so a link to a folder is not a directory here and goes
            // on to the link branch.
            if (metadata->isDirectory) {
                pending.push_back(path);
                continue;
            }
            if (!metadata->isSymlink) continue;
            // realpath follows the whole chain and reads a relative target
            // from the link's own folder; a dangling or looping link fails.
            std::optional<std::string> target = platform::resolvedPath(path);
            if (!target) continue;
            // A folder is kept too: its programs are installed, and the tree
            // tells what lies below it (it is never listed here).
            if (seen.insert(*target).second) targets.push_back(std::move(*target));
        }
    }
    return targets;
}

// Maps targets to nodes in two passes: first by path, then by folder identity for absolute targets
// the tree does not know under that path. Targets found in neither pass are left out.
std::vector<const FileNode*> installedProgramTargetNodes(const FileNode& root,
                                                         const std::vector<std::string>& targets) {
    std::vector<const FileNode*> nodes;
    const auto add = [&](const FileNode* node) {
        // Different targets can lead to the same node; this keeps each node once, in the order
        // found.
        if (node != nullptr && std::find(nodes.begin(), nodes.end(), node) == nodes.end()) nodes.push_back(node);
    };
    std::vector<std::string> missing;
    const std::string rootPath = standardizedPath(root.path());
    for (const std::string& target : targets) {
        // A linked folder that holds the whole tree (a scan of ~/opt/suite/lib).
        if (PathUtil::isAtOrUnder(rootPath, target)) {
            add(&root);
        } else if (const FileNode* node = root.node(target); node != nullptr) {
            add(node);
        } else if (!target.empty() && target.front() == '/') {
            missing.push_back(target);
        }
    }
    // The identity search is needed only for targets that the paths did not settle.
    if (missing.empty()) return nodes;
    // The tree names the target otherwise (a bind mount): a folder target is
    // found by what it is, a file as the child of its folder found so.
    std::vector<std::string> wanted;
    for (const std::string& target : missing) {
        // At this point it is not known whether a target is a folder or a file, so both it and its
        // parent are looked up.
        wanted.emplace_back(PathUtil::parentPath(target));
        wanted.push_back(target);  // skipped unless a folder
    }
    const std::vector<FolderIdentity> identities = folderIdentities(wanted);
    const std::unordered_map<FileId, const FileNode*> found = foldersByIdentity(root, identities);
    const auto foundFolder = [&](const std::string& path) -> const FileNode* {
        // Its identity only: the names the mount table adds came with `identities`.
        const std::vector<FolderIdentity> own = folderIdentities({path}, "");
        if (own.empty()) return nullptr;
        const auto folder = found.find(own.front().id);
        return folder != found.end() ? folder->second : nullptr;
    };
    for (const std::string& target : missing) {
        // The target itself is tried as a folder first; only if that fails is it taken as a file
        // in its parent.
        if (const FileNode* folder = foundFolder(target); folder != nullptr) {
            add(folder);
            continue;
        }
        const FileNode* folder = foundFolder(std::string(PathUtil::parentPath(target)));
        if (folder == nullptr) continue;
        const std::string name = PathUtil::lastComponent(target);
        for (const FileNode* child : folder->children()) {
            // Only files match here, since a folder is to be found by its own identity above.
            if (child->name() == name && !child->isDirectory()) {
                add(child);
                break;
            }
        }
    }
    return nodes;
}

// Combines the nodes of the given folders with those of the link targets. Target folders join the
// folder list unless already there, so what lies below them is judged by the same test; target
// files are kept singly.
InstalledProgramNodes InstalledProgramNodes::find(const FileNode& root, const std::vector<std::string>& folders,
                                                  const std::vector<std::string>& targets) {
    InstalledProgramNodes installed;
    installed.folders = folderNodes(root, folders);
    for (const FileNode* node : installedProgramTargetNodes(root, targets)) {
        if (!node->isDirectory()) {
            installed.files.push_back(node);
        } else if (std::find(installed.folders.begin(), installed.folders.end(), node) == installed.folders.end()) {
            installed.folders.push_back(node);
        }
    }
    return installed;
}

// A node counts in two ways. Inside an installed folder it must look like a program, so a text
// file there does not count. A link's target file counts whatever its name or flags, but is
// compared by address, so the node must come from the tree given to `find`.
bool InstalledProgramNodes::holds(const FileNode& node) const {
    return (isInstalledProgramFile(node) && liesInAny(node, folders)) ||
           std::find(files.begin(), files.end(), &node) != files.end();
}

// Splits a file name into a readable name and a version. "My_Tool-1.5.3-beta-x86_64.AppImage"
// loses its extension, gives the tokens My, Tool, 1.5.3, beta and x86_64, drops the last one, and
// ends as the name "My Tool" with the version "1.5.3-beta".
AppImageName appImageName(std::string_view fileName) {
    std::string_view stem = fileName;
    if (isAppImageFileName(stem)) stem.remove_suffix(kAppImageExtension.size());

    // Tokens with the offset each starts at, so that the version keeps the
    // separators it was written with.
    struct Token {
        std::string_view text;
        std::size_t offset;
    };
    std::vector<Token> tokens;
    std::size_t start = 0;
    while (start <= stem.size()) {
        std::size_t end = stem.find_first_of("-_", start);
        if (end == std::string_view::npos) end = stem.size();
        // Neighbouring separators enclose no text and add no token, so "a--b" gives just two.
        if (end > start) tokens.push_back({stem.substr(start, end - start), start});
        start = end + 1;
    }
    // "x86_64" is split at its own "_": join such pairs back before dropping.
    std::vector<Token> joined;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        // The offset check requires exactly one character between the two parts: in "Tool-x86_64"
        // they start at 5 and 9. With a doubled separator they stay apart.
        if (i + 1 < tokens.size() && equalsIgnoringAsciiCase(tokens[i].text, "x86") && tokens[i + 1].text == "64" &&
            tokens[i + 1].offset == tokens[i].offset + 4) {
            joined.push_back({stem.substr(tokens[i].offset, 6), tokens[i].offset});
            ++i;
            continue;
        }
        joined.push_back(tokens[i]);
    }

    AppImageName result;
    std::vector<std::string_view> nameParts;
    std::vector<Token> versionParts;
    for (const Token& token : joined) {
        if (namesArchitectureOrSystem(token.text)) continue;
        // The first token that looks like a version ends the name. Later tokens join the version
        // even when they are words, which is how "beta" gets there.
        if (versionParts.empty() && !startsVersion(token.text)) {
            nameParts.push_back(token.text);
            continue;
        }
        versionParts.push_back(token);
    }
    for (std::size_t i = 0; i < nameParts.size(); ++i) {
        if (i > 0) result.name += ' ';
        result.name += nameParts[i];
    }
    if (!versionParts.empty()) {
        // The version's tokens keep the separator each was written after
        // ("1.5.3-beta").
        std::string version(versionParts.front().text);
        for (std::size_t i = 1; i < versionParts.size(); ++i) {
            // The character just before a token is its separator. Tokens after the first start at
            // offset 1 or later, so the index is valid. If a token between was dropped,
            // "1.5-x86_64_beta" becomes "1.5_beta".
            version += stem[versionParts[i].offset - 1];
            version += versionParts[i].text;
        }
        result.version = std::move(version);
    }
    // A name made only of version and architecture, such as "1.2-x86_64", would leave nothing to
    // show, so the whole stem is used and the version "1.2" is kept as well.
    if (result.name.empty()) result.name = std::string(stem);
    return result;
}

// ---------------------------------------------------------------------------
// Discovery

LinuxApplications::LinuxApplications(LinuxAppFolders folders) : folders_(std::move(folders)) {}

std::vector<InstalledApp> LinuxApplications::appImages(const DiskScanner& scanner) const {
    std::vector<InstalledApp> apps;
    std::unordered_set<std::string> seen;
    for (const std::string& folder : folders_.appImageFolders()) {
        auto listed = platform::listFolderNames(folder);
        if (!listed.ok()) continue;
        std::vector<std::string> names = std::move(listed.value());
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            if (!isAppImageFileName(name)) continue;
            const std::string path = PathUtil::join(folder, name);
            if (seen.contains(path)) continue;
            const std::optional<PathMetadata> metadata = PathMetadata::lstat(path);
            // Only entries that are neither folders nor links are listed. An AppImage linked from
            // one of these folders is therefore not counted a second time through its link.
            if (!metadata || metadata->isDirectory || metadata->isSymlink) continue;
            seen.insert(path);
            AppImageName parsed = appImageName(name);
            InstalledApp app;
            app.path = path;
            app.name = std::move(parsed.name);
            app.version = std::move(parsed.version);
            // As the disk holds it: a sparse image holds far less than its
            // length, and removing it frees what the measurement counts.
            const DirectoryMeasurement measured = scanner.measure(path, ScanOptions::defaults());
            app.size = measured.logicalSize;
            app.allocatedSize = measured.allocatedSize;
            app.searchPath = folder;
            app.kind = ApplicationKind::appImage;
            apps.push_back(std::move(app));
        }
    }
    return apps;
}

// Lists the user's installation first, then the system one. Without the flatpak program the answer
// is empty, even if installation folders exist on disk.
std::vector<InstalledApp> LinuxApplications::flatpaks(const DiskScanner& scanner, std::stop_token stop) const {
    std::vector<InstalledApp> apps;
    if (!folders_.flatpakProgram) return apps;
    ScanOptions options = ScanOptions::defaults();
    options.workerCount = 2;
    options.applySystemExclusions = false;
    for (const auto& [installation, system] :
         {std::pair{folders_.userFlatpak(), false}, std::pair{folders_.systemFlatpak, true}}) {
        for (FlatpakApp& found : Flatpak::readInstallation(installation)) {
            // Checked before each application; those already measured are still returned.
            if (stop.stop_requested()) return apps;
            InstalledApp app;
            app.path = found.appFolder;
            app.name = found.name;
            app.bundleIdentifier = found.id;
            app.version = found.version;
            app.iconPath = found.iconPath;
            // Marking the system installation this way makes `isUninstallable` answer false for
            // its applications.
            app.isSystemApp = system;
            app.searchPath = installation;
            app.kind = ApplicationKind::flatpak;
            app.flatpakRef = found.ref();
            app.flatpakDeployment = found.deployment;
            // The size covers the deployment folder, while `path` names the application's folder,
            // so the two must not be taken for the same place.
            const DirectoryMeasurement measured = scanner.measure(found.deployment, options, stop);
            app.size = measured.logicalSize;
            app.allocatedSize = measured.allocatedSize;
            apps.push_back(std::move(app));
        }
    }
    return apps;
}

std::vector<InstalledApp> LinuxApplications::discover(const DiskScanner& scanner, std::stop_token stop) const {
    std::vector<InstalledApp> apps = appImages(scanner);
    for (InstalledApp& app : flatpaks(scanner, stop)) apps.push_back(std::move(app));
    InstalledApps::sortForDisplay(apps);
    return apps;
}

// Finishes the Linux search before the bundle search begins, so the Linux applications appear in
// each interim list with the sizes already measured. Bundles are always measured here. After a
// stop request the merged list holds whatever both searches had gathered.
std::vector<InstalledApp> scanAllApplications(const InstalledApps& bundles, const LinuxApplications& linux,
                                              bool includeLastOpened, const DiskScanner& scanner,
                                              const InstalledApps::TreeLookup& treeLookup,
                                              const InstalledApps::PartialResults& partialResults,
                                              std::stop_token stop) {
    const std::vector<InstalledApp> found = linux.discover(scanner, stop);
    // Takes its list by value and copies from `found`, because the same Linux applications are
    // added anew to each interim list and to the final one. Sorting again is needed since the
    // appended entries break the order.
    const auto withLinux = [&found](std::vector<InstalledApp> apps) {
        apps.insert(apps.end(), found.begin(), found.end());
        InstalledApps::sortForDisplay(apps);
        return apps;
    };
    // Left empty when the caller wants no interim lists, so the bundle search does not copy and
    // sort lists for nobody.
    InstalledApps::PartialResults partial;
    if (partialResults) {
        // Captures by reference, which holds because `scan` calls it on this thread and returns
        // before the captured variables go away.
        partial = [&](const std::vector<InstalledApp>& apps) { partialResults(withLinux(apps)); };
    }
    return withLinux(bundles.scan(true, includeLastOpened, scanner, treeLookup, partial, std::move(stop)));
}

}  // namespace tarnwick

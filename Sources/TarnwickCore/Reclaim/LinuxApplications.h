// The applications a Linux user installed without the package manager and can
// remove alone: AppImage files and Flatpak applications.
//
// Provides `LinuxAppFolders` (every place the discovery and the leftovers look
// in, computed once from the environment or given by tests), the AppImage name
// rule (`appImageName`), the discovery of both kinds (`LinuxApplications`) and
// `scanAllApplications`, which adds them to the application bundles that
// `InstalledApps` finds.
//
// AppImages are files ending in ".AppImage" (any case) directly in
// ~/Applications, ~/.local/bin, the Desktop and the Downloads folder. Flatpak
// applications are read from the installations' folders (FlatpakInstallation.h);
// without a `flatpak` program none are listed, since none could be removed.
// Paths are raw bytes. Everything here only reads the file system; values are
// plain and any thread may use them.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "TarnwickCore/Reclaim/InstalledApplications.h"
#include "TarnwickCore/Scan/DiskScanner.h"
#include "TarnwickCore/Scan/FileNode.h"

namespace tarnwick {

// The folders of one user that the Linux applications and their leftovers are
// looked for in. Equal when all fields are equal.
struct LinuxAppFolders {
    std::string home;
    std::string configHome;  // $XDG_CONFIG_HOME, default ~/.config
    std::string dataHome;    // $XDG_DATA_HOME, default ~/.local/share
    std::string cacheHome;   // $XDG_CACHE_HOME, default ~/.cache
    std::string stateHome;   // $XDG_STATE_HOME, default ~/.local/state
    std::string desktop;     // the Desktop user folder, default ~/Desktop
    std::string downloads;   // the Downloads user folder, default ~/Downloads
    // Every user folder (Desktop, Downloads, Documents, ...) as the
    // user-directories file names it or by its default: never a leftover,
    // nor held by one.
    std::vector<std::string> userFolders;
    // The system-wide Flatpak installation ("/var/lib/flatpak").
    std::string systemFlatpak = "/var/lib/flatpak";
    // The `flatpak` program; absent when it is not installed, and then no
    // Flatpak application is listed.
    std::optional<std::string> flatpakProgram;

    // The per-user Flatpak installation: dataHome + "/flatpak".
    std::string userFlatpak() const;
    // ~/.var/app, where Flatpak applications keep their data.
    std::string flatpakAppData() const;
    // The folders AppImages are found in, in search order: ~/Applications,
    // ~/.local/bin, the Desktop, the Downloads folder.
    std::vector<std::string> appImageFolders() const;
    // The folders of `home` whose programs (in them or below; AppImages and
    // every other executable file, `isInstalledProgramFile`) are installed
    // applications and nothing else: ~/Applications and ~/.local/bin, the
    // first two of `appImageFolders`. An AppImage in the Desktop or the
    // Downloads folder is also an installer; a program here is never offered
    // by a card or a rule that does not name the folder as its place (the
    // Applications screen removes the AppImages).
    static std::vector<std::string> installedAppImageFolders(const std::string& home);

    // The folders for `home`: each XDG variable read through `environment`
    // counts when it is usable (`platform::usableXdgBaseValue`: not relative, "/" or the home itself),
    // else its default below `home`; the
    // Desktop and Downloads folders from the user-directories file
    // (UserDirectories); `flatpak` looked for in the `PATH` from
    // `environment`. `environment` answers a variable's value or absent;
    // empty reads the process environment. Reads the user-directories file
    // and the PATH folders.
    static LinuxAppFolders forHome(
        const std::string& home,
        const std::function<std::optional<std::string>(const char*)>& environment = {});

    bool operator==(const LinuxAppFolders&) const = default;
};

// The path of the executable file `program` in the first folder of the
// colon-separated `searchPath` that holds one (absolute folders only; empty
// entries and relative ones skipped); absent when none does.
[[nodiscard]] std::optional<std::string> findProgram(std::string_view program,
                                                     std::string_view searchPath);

// An AppImage's name and version read from its file name.
struct AppImageName {
    std::string name;
    std::optional<std::string> version;

    bool operator==(const AppImageName&) const = default;
};

// Whether `fileName` ends with ".AppImage", any letter case.
[[nodiscard]] bool isAppImageFileName(std::string_view fileName);

// Whether `node`, met in or below one of
// `LinuxAppFolders::installedAppImageFolders` (~/Applications, ~/.local/bin),
// is an installed program there: a file named like an AppImage, or any
// regular file with an execute bit, whatever its name (an AppImage renamed
// to its command, a program the user put on PATH). No card offers one, and
// no rule does unless its place is that folder or lies inside it. Pure.
[[nodiscard]] bool isInstalledProgramFile(const FileNode& node);

// The targets of the symbolic links in or below `folders`
// (`LinuxAppFolders::installedAppImageFolders`: ~/Applications,
// ~/.local/bin), each with every link resolved (a chain of links, a target
// written relative to the link's folder), each once, in the order met: an
// AppImage in ~/opt or in the download folder that a launcher there names is
// an installed application too, wherever it lies, and so are the programs in
// or below a folder one names (~/.local/bin/tools -> ~/opt/toolsdir), whose
// path is among the targets. A dangling link and a looping one name nothing;
// linked folders are not entered (what lies below them is found in a scanned
// tree, `InstalledProgramNodes`). Reads the file system (the folders'
// listings, one realpath per link): call it off the user-interface thread.
[[nodiscard]] std::vector<std::string> installedProgramLinkTargets(const std::vector<std::string>& folders);

// The nodes of the tree under `root` that are one of `targets` (absolute
// paths with every link resolved, as `installedProgramLinkTargets` gives
// them), files and folders alike, each once: found by path as the tree names
// it (`root` itself for a folder that holds the whole tree), else, where the tree names the target otherwise (a home scanned
// through a bind mount), by identity (`foldersByIdentity`): a folder itself,
// a file as the child of its folder. Reads the file system only for targets
// not found by path; the tree is only read. Any thread.
[[nodiscard]] std::vector<const FileNode*> installedProgramTargetNodes(const FileNode& root,
                                                                       const std::vector<std::string>& targets);

// Where the installed programs of one scanned tree lie: the folders whose
// programs are installed, and the files a link names. Plain pointers into
// the tree: whoever keeps one keeps the tree alive.
struct InstalledProgramNodes {
    // Folders whose programs (`isInstalledProgramFile`), in them or below,
    // are installed applications: the application folders
    // (`LinuxAppFolders::installedAppImageFolders`) and every folder a link
    // in or below them names, wherever it lies.
    std::vector<const FileNode*> folders;
    // The files a link there names: installed whatever they are
    // (~/opt/x.appimage, executable or not).
    std::vector<const FileNode*> files;

    // The nodes in the tree under `root` of the application folders
    // `folders` (found as written and resolved, `folderNodes`) and of the
    // link targets `targets` (`installedProgramLinkTargets`, found as
    // `installedProgramTargetNodes` finds them). No disk is walked: what lies
    // below a linked folder is what the tree holds. Reads the file system
    // only to resolve the folders and for targets not found by path. Any
    // thread.
    [[nodiscard]] static InstalledProgramNodes find(const FileNode& root, const std::vector<std::string>& folders,
                                                    const std::vector<std::string>& targets);

    // Whether `node` is an installed program: one of `files`, or an
    // installed program file at or below one of `folders`. Pure.
    [[nodiscard]] bool holds(const FileNode& node) const;
};

// The name rule: the file name without its extension split at "-" and "_";
// tokens naming an architecture (x86_64, amd64, x64, aarch64, arm64, armhf,
// i386, i686) or "Linux" (any case) dropped; the version is the first token
// that starts with a digit (or "v" and a digit) with every token after it,
// joined as they stood in the name; the name is the tokens before it joined
// with spaces. "Obsidian-1.5.3.AppImage" gives Obsidian 1.5.3. A name left
// empty (the file name starts with the version) is the file name without its
// extension. Pure.
[[nodiscard]] AppImageName appImageName(std::string_view fileName);

// Finds the Linux applications of one user.
class LinuxApplications {
  public:
    explicit LinuxApplications(LinuxAppFolders folders);

    const LinuxAppFolders& folders() const { return folders_; }

    // The AppImages: for each folder of `appImageFolders()` (one level), the
    // regular files (lstat; a link is not listed) named like an AppImage, in
    // byte order of their names, each path once. Name and version from the
    // name rule; `size` and `allocatedSize` (the file's size on disk, which
    // the list shows and orders by) from `scanner.measure`; `searchPath` the
    // folder; no identifier and no icon.
    [[nodiscard]] std::vector<InstalledApp> appImages(const DiskScanner& scanner = DiskScanner()) const;

    // The Flatpak applications of the user installation, then of the system
    // installation (system apps), each read as FlatpakInstallation.h says and
    // its deployment measured with `scanner` (two workers, no system
    // exclusions). None at all without a `flatpak` program. A stop request
    // ends the listing between applications.
    [[nodiscard]] std::vector<InstalledApp> flatpaks(const DiskScanner& scanner,
                                                     std::stop_token stop = {}) const;

    // Both, AppImages first, in the order `InstalledApps::sortForDisplay` gives.
    [[nodiscard]] std::vector<InstalledApp> discover(const DiskScanner& scanner,
                                                     std::stop_token stop = {}) const;

  private:
    LinuxAppFolders folders_;
};

// `bundles.scan(true, includeLastOpened, ...)` with the Linux applications of
// `linux` added to every list it hands out (the interim lists too), sorted for
// display. The Linux applications are found first.
[[nodiscard]] std::vector<InstalledApp> scanAllApplications(
    const InstalledApps& bundles, const LinuxApplications& linux, bool includeLastOpened,
    const DiskScanner& scanner, const InstalledApps::TreeLookup& treeLookup = {},
    const InstalledApps::PartialResults& partialResults = {}, std::stop_token stop = {});

}  // namespace tarnwick

// Flatpak applications as their installation folders show them, and their
// removal through the `flatpak` program.
//
// An installation (the user's $XDG_DATA_HOME/flatpak, the system's
// /var/lib/flatpak) keeps each application in app/<id>: "current" links to
// "<arch>/<branch>", whose "active" links to the deployed commit; the commit
// holds "metadata" (an ini file whose [Application] name is the id), the
// exported desktop entry export/share/applications/<id>.desktop (Name=,
// Icon=), icons under export/share/icons/hicolor, and the release list in
// files/share/metainfo/<id>.metainfo.xml (or files/share/appdata/<id>.appdata.xml).
//
// Ids, architectures and branches come from folder names and links anyone who
// can write the installation may set; they become an argument of `flatpak`, so
// each is checked against Flatpak's own rules before it is used, and an
// application whose metadata names another id is not listed.
//
// Reading only reads the file system; the removal runs the program with an
// argument vector, never a shell. Values are plain; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/System/Shell.h"

namespace tarnwick {

// One deployed Flatpak application. Equal when all fields are equal.
struct FlatpakApp {
    std::string id;          // "org.example.App"
    std::string arch;        // "x86_64"
    std::string branch;      // "stable"
    std::string appFolder;   // <installation>/app/<id>
    std::string deployment;  // <installation>/app/<id>/<arch>/<branch>/<commit>
    std::string name;        // the desktop entry's Name=, else the id
    std::optional<std::string> version;   // the newest release's version
    std::optional<std::string> iconPath;  // the icon file in the hicolor theme

    // "app/<id>/<arch>/<branch>", the ref `flatpak` removes exactly this
    // deployment by (the bare id would match every branch).
    std::string ref() const;

    bool operator==(const FlatpakApp&) const = default;
};

namespace Flatpak {

// The system-wide installation.
inline constexpr std::string_view kSystemInstallation = "/var/lib/flatpak";

// The installations a user's files may hold: `dataHome` + "/flatpak" (the
// user's, `dataHome` being the data folder of `platform::BaseFolders`) and
// `systemInstallation` (the system's: `kSystemInstallation`, which tests
// replace with a fixture). Nothing in them is a space saver: Flatpak
// sets every modification time there to 0, so all of it looks untouched for
// decades, and moving its files breaks the applications. Pure.
[[nodiscard]] std::vector<std::string> installationFolders(
    const std::string& dataHome, std::string_view systemInstallation = kSystemInstallation);

// The nodes of the tree under `root` that are installation folders of
// `installationFolders(dataHome, systemInstallation)`, each found as written
// and resolved (`folderNodes`: a data folder reached through a link is the
// same folder); just `root` when the root itself lies at or inside one (then
// the whole tree is inside). A walk that lists nothing of an installation
// leaves these nodes' subtrees out. Reads the file system to resolve the
// folders; any thread.
[[nodiscard]] std::vector<const FileNode*> installationNodes(
    const FileNode& root, const std::string& dataHome, std::string_view systemInstallation = kSystemInstallation);

// Whether `id` is an application id as Flatpak accepts it: at most 255
// bytes, at least two "."-separated elements, each non-empty and made of
// ASCII letters, digits, "_" and "-", none beginning with a digit or "-".
[[nodiscard]] bool isValidId(std::string_view id);
// Whether `text` is an architecture or branch name: non-empty, at most 255
// bytes of ASCII letters, digits, "_", "-" and ".", not beginning with "-"
// or ".".
[[nodiscard]] bool isValidRefPart(std::string_view text);

// The application at `<installation>/app/<folderName>`, or absent when it is
// not a complete, valid deployment: the folder name a valid id, "current" a
// link to "<arch>/<branch>" (both valid parts), "active" a link to one plain
// name, "metadata" naming the same id. Reads links and small files.
[[nodiscard]] std::optional<FlatpakApp> readApp(const std::string& installation,
                                                const std::string& folderName);

// The applications of an installation (the entries of its "app" folder in
// byte order that `readApp` accepts); none when it cannot be listed.
[[nodiscard]] std::vector<FlatpakApp> readInstallation(const std::string& installation);

// The value of `key` in the group `[group]` of an ini or desktop-entry text
// (the first such line; surrounding blanks dropped; localized keys such as
// "Name[de]" are other keys). Absent when there is none. Pure.
[[nodiscard]] std::optional<std::string> iniValue(std::string_view text, std::string_view group,
                                                  std::string_view key);

// The version of the release with the newest date (the "date" attribute,
// YYYY-MM-DD..., or the "timestamp" attribute in Unix seconds) among the
// <release> elements of an AppStream text; releases without a date count as
// oldest, and the first of equally new ones wins. Absent without a release
// that has a version. Pure.
[[nodiscard]] std::optional<std::string> newestReleaseVersion(std::string_view metainfo);

// Runs a program: its path, its arguments (the program not included) and
// the time-out in seconds; answers as `Shell::run` does.
using CommandRunner = std::function<std::optional<CommandResult>(
    const std::string& path, const std::vector<std::string>& arguments, double timeout)>;

// How long `flatpak uninstall` may take before it is stopped.
inline constexpr double kUninstallTimeout = 120.0;

// Whether `ref` is "app/<id>/<arch>/<branch>" with a valid id, architecture
// and branch (so it can be no option and match no other deployment).
[[nodiscard]] bool isValidAppRef(std::string_view ref);

// The arguments that remove one user-installed deployment:
// "uninstall", "--user", "--noninteractive", the ref.
[[nodiscard]] std::vector<std::string> uninstallArguments(std::string_view ref);

// What a removal answered: success, or the text to show as its failure.
struct UninstallOutcome {
    bool succeeded = false;
    std::string errorText;  // empty on success

    bool operator==(const UninstallOutcome&) const = default;
};

// Removes the deployment `ref` with `program` run through `runner` (empty:
// `Shell::run`) under `kUninstallTimeout`. Success is exit status 0. A
// failure's text is the program's standard error without surrounding blank
// lines (its standard output when that is empty, else "flatpak ended with
// status N."); a time-out reads "flatpak did not finish within 120 seconds.";
// a program that could not be started, "flatpak could not be started.". An
// invalid ref is refused without running anything. Blocks; any thread.
[[nodiscard]] UninstallOutcome uninstall(const std::string& program, std::string_view ref,
                                         const CommandRunner& runner = {});

}  // namespace Flatpak

}  // namespace tarnwick

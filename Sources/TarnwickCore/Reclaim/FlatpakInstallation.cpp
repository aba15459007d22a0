/*
 * Finds the applications deployed in a Flatpak installation by reading its folders directly, and
 * uninstalls one by running the flatpak command. Listing goes from readInstallation to readApp,
 * which follows two symbolic links to the active deployment and then reads its metadata, desktop
 * entry, icon and release list. Names and link targets found on the disk pass isValidId or
 * isValidRefPart before they become part of a path. A failed check on the links, the deployment
 * folder or the metadata drops the application, while a missing name, icon or version only leaves
 * that detail at its fallback. The functions share no state.
 */
#include "TarnwickCore/Reclaim/FlatpakInstallation.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Platform/FileContent.h"
#include "TarnwickCore/Platform/FolderNames.h"
#include "TarnwickCore/Platform/SymbolicLinks.h"
#include "TarnwickCore/Reclaim/FolderNodes.h"
#include "TarnwickCore/Scan/DirectoryReader.h"
#include "TarnwickCore/Support/PathUtil.h"

namespace tarnwick {

namespace {

// Metadata, desktop entries and release lists are small; anything larger is
// not what it claims to be.
constexpr std::size_t kMaximumTextBytes = 1u << 20;

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// `text` without spaces, tabs and line ends at either end.
std::string_view withoutBlankEnds(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    // The result is a view into the caller's characters, so it must not outlive them.
    return text;
}

// The text of the file at `path`, or absent when it is missing, a link, a folder or unreadable.
// Callers treat all of these alike.
std::optional<std::string> readText(const std::string& path) {
    const std::optional<PathMetadata> metadata = PathMetadata::lstat(path);
    // A link could lead the reader anywhere on the disk.
    if (!metadata || metadata->isSymlink || metadata->isDirectory) return std::nullopt;
    auto text = platform::readWholeFile(path, kMaximumTextBytes);
    if (!text.ok()) return std::nullopt;
    return std::move(text.value());
}

// Where the symbolic link at `path` points, or absent for anything else. The target is only text
// here: readApp checks it before building a path from it.
std::optional<std::string> linkTarget(const std::string& path) {
    platform::PathEntry entry = platform::examinePath(path);
    if (entry.kind != platform::PathEntry::Kind::symbolicLink) return std::nullopt;
    return std::move(entry.linkTarget);
}

// The icon named `icon` in the hicolor theme below `iconsRoot`: the scalable
// form first, then the largest fixed size.
std::optional<std::string> findIcon(const std::string& iconsRoot, const std::string& icon) {
    // The name comes from a desktop entry and becomes part of a file name below, so a slash or a
    // dot name, which could lead out of the theme, gives no icon. An icon given as an absolute
    // path is refused by the same test.
    if (icon.empty() || icon.find('/') != std::string::npos || icon == "." || icon == "..") return std::nullopt;
    const std::string theme = PathUtil::join(iconsRoot, "hicolor");
    const auto regularFile = [](const std::string& path) {
        const std::optional<PathMetadata> metadata = PathMetadata::lstat(path);
        return metadata && !metadata->isDirectory && !metadata->isSymlink;
    };
    for (const char* extension : {".svg", ".svgz"}) {
        const std::string path = theme + "/scalable/apps/" + icon + extension;
        if (regularFile(path)) return path;
    }
    auto sizes = platform::listFolderNames(theme);
    if (!sizes.ok()) return std::nullopt;
    int bestSize = 0;
    std::optional<std::string> best;
    for (const std::string& folder : sizes.value()) {
        // "128x128", "64x64@2"
        int size = 0;
        // Parsing stops at the first character that is not a digit: "128x128" gives 128 with `end`
        // at the 'x', and "scalable" gives an error. The end of the name is tested before `*end`
        // is read, so a folder called "128" is skipped.
        const auto [end, error] = std::from_chars(folder.data(), folder.data() + folder.size(), size);
        if (error != std::errc() || end == folder.data() + folder.size() || *end != 'x') continue;
        const std::string path = theme + "/" + folder + "/apps/" + icon + ".png";
        // The size is compared first, so the disk is asked only about folders that could win. Of
        // two folders with the same leading number, such as "64x64" and "64x64@2", the first
        // listed with the icon stays.
        if (size > bestSize && regularFile(path)) {
            bestSize = size;
            best = path;
        }
    }
    return best;
}

// Seconds since 1970 of "YYYY-MM-DD..." (the date part alone), or absent.
std::optional<std::int64_t> dateSeconds(std::string_view text) {
    // The length test comes first because the fixed positions read below need ten characters.
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    int year = 0, month = 0, day = 0;
    if (std::from_chars(text.data(), text.data() + 4, year).ec != std::errc() ||
        std::from_chars(text.data() + 5, text.data() + 7, month).ec != std::errc() ||
        std::from_chars(text.data() + 8, text.data() + 10, day).ec != std::errc())
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // Refuses days the calendar does not have, such as 2023-02-30.
    if (!date.ok()) return std::nullopt;
    // Counts whole days to midnight UTC: 1970-01-02 is day 1, which gives 86400.
    return std::chrono::sys_days(date).time_since_epoch().count() * std::int64_t{86400};
}

// The value of attribute `name` in the text of one start tag, or absent.
std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
    std::size_t from = 0;
    while (from < tag.size()) {
        const std::size_t at = tag.find(name, from);
        if (at == std::string_view::npos) return std::nullopt;
        // Moves past this match before any test, so that every `continue` below makes progress.
        from = at + name.size();
        // A blank must stand before the name, or "version" would also match the end of
        // "x-version". A match at position 0 is refused too; newestReleaseVersion passes the tag
        // from just after "<release", so its attributes follow a blank.
        if (at == 0 || (tag[at - 1] != ' ' && tag[at - 1] != '\t' && tag[at - 1] != '\n' && tag[at - 1] != '\r'))
            continue;
        std::size_t i = from;
        while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t')) ++i;
        if (i >= tag.size() || tag[i] != '=') continue;
        ++i;
        while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t')) ++i;
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
        const char quote = tag[i];
        // The value ends at the same kind of quote that opened it, so the other kind may appear
        // inside.
        const std::size_t close = tag.find(quote, i + 1);
        if (close == std::string_view::npos) return std::nullopt;
        return std::string(tag.substr(i + 1, close - i - 1));
    }
    return std::nullopt;
}

}  // namespace

std::string FlatpakApp::ref() const { return "app/" + id + "/" + arch + "/" + branch; }

namespace Flatpak {

// Accepts dot-separated elements of ASCII letters, digits, '_' and '-', at least two of them, none
// starting with a digit or '-'. A slash or ".." cannot pass, so a valid id is a single folder
// name.
bool isValidId(std::string_view id) {
    if (id.empty() || id.size() > 255) return false;
    int elements = 0;
    std::size_t start = 0;
    // `<=` lets a trailing dot be seen: for "a.b." the last round starts at 4, the size, finds an
    // empty element and refuses the id.
    while (start <= id.size()) {
        std::size_t end = id.find('.', start);
        if (end == std::string_view::npos) end = id.size();
        const std::string_view element = id.substr(start, end - start);
        if (element.empty() || isAsciiDigit(element.front()) || element.front() == '-') return false;
        for (char c : element) {
            if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '_' && c != '-') return false;
        }
        ++elements;
        start = end + 1;
    }
    return elements >= 2;
}

// An architecture, branch or commit as one path component. Refusing a leading '.' rules out "."
// and "..", while dots further in, as in "23.08", are allowed.
bool isValidRefPart(std::string_view text) {
    if (text.empty() || text.size() > 255 || text.front() == '-' || text.front() == '.') return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return isAsciiLetter(c) || isAsciiDigit(c) || c == '_' || c == '-' || c == '.';
    });
}

bool isValidAppRef(std::string_view ref) {
    if (!ref.starts_with("app/")) return false;
    ref.remove_prefix(4);
    const std::size_t first = ref.find('/');
    if (first == std::string_view::npos) return false;
    const std::size_t second = ref.find('/', first + 1);
    if (second == std::string_view::npos) return false;
    // The last part runs to the end of the text, so a fourth part would leave a slash in it, which
    // isValidRefPart refuses.
    return isValidId(ref.substr(0, first)) && isValidRefPart(ref.substr(first + 1, second - first - 1)) &&
           isValidRefPart(ref.substr(second + 1));
}

// The first value of `key` inside `[group]`, or absent. A key with nothing after its '=' gives an
// empty string instead, so callers must tell the two apart.
std::optional<std::string> iniValue(std::string_view text, std::string_view group, std::string_view key) {
    bool inGroup = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = withoutBlankEnds(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Every header decides anew, so a later group such as "[Desktop Action new]" cannot
            // supply its own Name for "Desktop Entry". The 2 counts the brackets.
            inGroup = line.size() == group.size() + 2 && line.back() == ']' && line.substr(1, group.size()) == group;
            continue;
        }
        if (!inGroup) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        // The whole key must match, so "Name[de]" is not taken for "Name". Only the first '='
        // splits the line; later ones belong to the value.
        if (withoutBlankEnds(line.substr(0, equals)) == key)
            return std::string(withoutBlankEnds(line.substr(equals + 1)));
    }
    return std::nullopt;
}

// Scans the text for release tags rather than parsing the XML. Releases without a version are
// passed over.
std::optional<std::string> newestReleaseVersion(std::string_view metainfo) {
    std::optional<std::string> best;
    std::optional<std::int64_t> bestTime;
    std::size_t from = 0;
    while (from < metainfo.size()) {
        const std::size_t at = metainfo.find("<release", from);
        if (at == std::string_view::npos) break;
        const std::size_t after = at + 8;
        from = after;
        // "<releases>" is the list, not a release.
        if (after >= metainfo.size() || (metainfo[after] != ' ' && metainfo[after] != '\t' &&
                                         metainfo[after] != '\n' && metainfo[after] != '\r' &&
                                         metainfo[after] != '/' && metainfo[after] != '>'))
            continue;
        const std::size_t close = metainfo.find('>', after);
        if (close == std::string_view::npos) break;
        const std::string_view tag = metainfo.substr(after, close - after);
        from = close + 1;
        std::optional<std::string> version = attribute(tag, "version");
        if (!version || withoutBlankEnds(*version).empty()) continue;
        std::optional<std::int64_t> time;
        if (auto timestamp = attribute(tag, "timestamp")) {
            std::int64_t seconds = 0;
            const std::string_view digits = withoutBlankEnds(*timestamp);
            if (std::from_chars(digits.data(), digits.data() + digits.size(), seconds).ec == std::errc())
                time = seconds;
        }
        // The date counts only when there is no timestamp that can be read as a number.
        if (!time) {
            if (auto date = attribute(tag, "date")) time = dateSeconds(withoutBlankEnds(*date));
        }
        // The first release with a version is taken even when undated. After that only a dated one
        // replaces it, when the best so far is undated or older. With 2024-01-10, 2024-03-02 and
        // an undated release in that order, the second wins; on equal times the earlier entry
        // stays.
        const bool newer = !best || (time && (!bestTime || *time > *bestTime));
        if (newer) {
            best = std::string(withoutBlankEnds(*version));
            bestTime = time;
        }
    }
    return best;
}

std::optional<FlatpakApp> readApp(const std::string& installation, const std::string& folderName) {
    if (!isValidId(folderName)) return std::nullopt;
    FlatpakApp app;
    app.id = folderName;
    app.appFolder = PathUtil::join(PathUtil::join(installation, "app"), folderName);

    // current -> <arch>/<branch>
    const std::optional<std::string> current = linkTarget(PathUtil::join(app.appFolder, "current"));
    if (!current) return std::nullopt;
    // "x86_64/stable" splits into its two parts. An absolute target gives an empty architecture,
    // and a second slash ends up in the branch; both fail the check below.
    const std::size_t slash = current->find('/');
    if (slash == std::string::npos) return std::nullopt;
    app.arch = current->substr(0, slash);
    app.branch = current->substr(slash + 1);
    if (!isValidRefPart(app.arch) || !isValidRefPart(app.branch)) return std::nullopt;

    // <arch>/<branch>/active -> <commit>
    const std::string branchFolder = app.appFolder + "/" + app.arch + "/" + app.branch;
    const std::optional<std::string> commit = linkTarget(PathUtil::join(branchFolder, "active"));
    // The commit must be a single component, which keeps the deployment path directly inside the
    // branch folder.
    if (!commit || !isValidRefPart(*commit)) return std::nullopt;
    app.deployment = PathUtil::join(branchFolder, *commit);
    const std::optional<PathMetadata> deployment = PathMetadata::lstat(app.deployment);
    if (!deployment || !deployment->isDirectory) return std::nullopt;

    const std::optional<std::string> metadata = readText(PathUtil::join(app.deployment, "metadata"));
    // The metadata must name the same application as the folder. An absent name compares unequal
    // to the id, so it is refused as well.
    if (!metadata || iniValue(*metadata, "Application", "name") != app.id) return std::nullopt;

    // The id stands in as the name until a desktop entry gives one that is not empty.
    app.name = app.id;
    const std::string exported = PathUtil::join(app.deployment, "export/share");
    if (auto entry = readText(exported + "/applications/" + app.id + ".desktop")) {
        if (auto name = iniValue(*entry, "Desktop Entry", "Name"); name && !name->empty()) app.name = *name;
        if (auto icon = iniValue(*entry, "Desktop Entry", "Icon")) app.iconPath = findIcon(exported + "/icons", *icon);
    }
    const std::string files = PathUtil::join(app.deployment, "files/share");
    std::optional<std::string> releases = readText(files + "/metainfo/" + app.id + ".metainfo.xml");
    // Tried only when the first file cannot be read; a metainfo file that lists no usable release
    // still decides, and leaves the version absent.
    if (!releases) releases = readText(files + "/appdata/" + app.id + ".appdata.xml");
    if (releases) app.version = newestReleaseVersion(*releases);
    return app;
}

std::vector<FlatpakApp> readInstallation(const std::string& installation) {
    std::vector<FlatpakApp> apps;
    auto names = platform::listFolderNames(PathUtil::join(installation, "app"));
    if (!names.ok()) return apps;
    // Sorting makes the result independent of the order in which the folder was listed.
    std::sort(names.value().begin(), names.value().end());
    for (const std::string& name : names.value()) {
        if (auto app = readApp(installation, name)) apps.push_back(std::move(*app));
    }
    return apps;
}

// The arguments stay separate strings, with the reference last. `--user` limits the command to the
// user's own installation, and `--noninteractive` keeps it from asking questions nobody would
// answer.
std::vector<std::string> uninstallArguments(std::string_view ref) {
    return {"uninstall", "--user", "--noninteractive", std::string(ref)};
}

UninstallOutcome uninstall(const std::string& program, std::string_view ref, const CommandRunner& runner) {
    // Checked before anything is started, so a malformed reference never reaches the command line.
    if (!isValidAppRef(ref)) return {false, "This application's Flatpak reference is not valid."};
    const std::vector<std::string> arguments = uninstallArguments(ref);
    // An empty `runner` means the real shell; a given one takes its place with the same arguments
    // and time limit.
    const std::optional<CommandResult> result =
        runner ? runner(program, arguments, kUninstallTimeout) : Shell::run(program, arguments, kUninstallTimeout);
    if (!result) return {false, "flatpak could not be started."};
    // Tested ahead of the general failure below, so that a timeout gets its own message instead of
    // a bare status number.
    if (result->exitCode == Shell::timedOutExitCode) {
        return {false, "flatpak did not finish within " + std::to_string(static_cast<int>(kUninstallTimeout)) +
                           " seconds."};
    }
    if (result->succeeded()) return {true, {}};
    // The message is the error output, else the normal output, else the exit status, so a failure
    // never comes back without text.
    std::string text = std::string(withoutBlankEnds(result->standardError));
    if (text.empty()) text = std::string(withoutBlankEnds(result->standardOutput));
    if (text.empty()) text = "flatpak ended with status " + std::to_string(result->exitCode) + ".";
    return {false, std::move(text)};
}

// The user's installation comes first, then the system one.
std::vector<std::string> installationFolders(const std::string& dataHome, std::string_view systemInstallation) {
    return {PathUtil::join(dataHome, "flatpak"), std::string(systemInstallation)};
}

// Looks up the same folders that installationFolders names, so the tree and the disk paths cannot
// drift apart.
std::vector<const FileNode*> installationNodes(const FileNode& root, const std::string& dataHome,
                                               std::string_view systemInstallation) {
    return folderNodes(root, installationFolders(dataHome, systemInstallation));
}

}  // namespace Flatpak

}  // namespace tarnwick

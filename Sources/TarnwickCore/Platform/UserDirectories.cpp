#include "TarnwickCore/Platform/UserDirectories.h"

#include "TarnwickCore/Platform/KnownFolder.h"

#include <string_view>
#include <vector>

#include "TarnwickCore/Platform/FileContent.h"
#include "TarnwickCore/Platform/UserHome.h"
#include "TarnwickCore/Support/PathUtil.h"

namespace tarnwick {

namespace {

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Reads a shell-quoted value: "..." with backslash escapes, or a bare word.
std::string unquote(std::string_view value) {
    std::string out;
    if (!value.empty() && value.front() == '"') {
        for (std::size_t i = 1; i < value.size(); ++i) {
            const char c = value[i];
            if (c == '"') break;
            if (c == '\\' && i + 1 < value.size()) {
                out += value[++i];
                continue;
            }
            out += c;
        }
        return out;
    }
    const std::size_t end = value.find_first_of(" \t#");
    return std::string(value.substr(0, end));
}

// Resolves a value against the home folder; empty when it is not usable.
std::string resolve(const std::string& value, const std::string& home) {
    constexpr std::string_view kHome = "$HOME";
    if (value.starts_with(kHome)) {
        const std::string_view rest = std::string_view(value).substr(kHome.size());
        if (!rest.empty() && rest.front() != '/') return {};
        if (home.empty()) return {};
        const std::string base = home == "/" ? std::string() : withoutTrailingSlashes(home);
        return withoutTrailingSlashes(base + std::string(rest));
    }
    if (!value.empty() && value.front() == '/') return withoutTrailingSlashes(value);
    return {};
}

}  // namespace

UserDirectories UserDirectories::load(const std::string& home, const std::string& userDirsFile) {
    UserDirectories dirs;
    if (!home.empty()) dirs.home = withoutTrailingSlashes(home);

    struct Key {
        std::string_view name;
        std::optional<std::string> UserDirectories::*member;
    };
    const Key keys[] = {
        {"XDG_DESKTOP_DIR", &UserDirectories::desktop},
        {"XDG_DOWNLOAD_DIR", &UserDirectories::downloads},
        {"XDG_DOCUMENTS_DIR", &UserDirectories::documents},
        {"XDG_PICTURES_DIR", &UserDirectories::pictures},
        {"XDG_MUSIC_DIR", &UserDirectories::music},
        {"XDG_VIDEOS_DIR", &UserDirectories::videos},
        {"XDG_TEMPLATES_DIR", &UserDirectories::templates},
        {"XDG_PUBLICSHARE_DIR", &UserDirectories::publicShare},
    };

    // Read as the settings file is: an open that never waits (a FIFO planted
    // under the name would hold the caller for good), regular files only (a
    // link to /dev/zero never ends), and a small cap, since the real file is
    // a few hundred bytes. Anything else reads as absent: the default folders.
    std::string content;
    if (!userDirsFile.empty()) {
        auto read = platform::readWholeFile(userDirsFile, kMaximumFileBytes);
        if (read.ok()) content = std::move(read).value();
    }
    std::string_view text = content;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view rest = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        if (rest.empty() || rest.front() == '#') continue;
        const std::size_t eq = rest.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view name = rest.substr(0, eq);
        for (const Key& key : keys) {
            if (name != key.name) continue;
            const std::string path = resolve(unquote(rest.substr(eq + 1)), home);
            // A later line for the same key wins, as when the file is sourced.
            if (!path.empty()) dirs.*key.member = path;
        }
    }

    const std::pair<std::optional<std::string> UserDirectories::*, const char*> fallbacks[] = {
        {&UserDirectories::desktop, "/Desktop"},
        {&UserDirectories::downloads, "/Downloads"},
        {&UserDirectories::documents, "/Documents"},
        {&UserDirectories::pictures, "/Pictures"},
        {&UserDirectories::music, "/Music"},
        {&UserDirectories::videos, "/Videos"},
        {&UserDirectories::templates, "/Templates"},
        {&UserDirectories::publicShare, "/Public"},
    };
    for (const auto& [member, suffix] : fallbacks) {
        if (!(dirs.*member) && dirs.home)
            dirs.*member = (*dirs.home == "/" ? "" : *dirs.home) + suffix;
    }
    return dirs;
}

std::vector<std::string> UserDirectories::standardFolders() const {
    std::vector<std::string> folders;
    for (const auto* folder : {&desktop, &downloads, &documents, &pictures, &music, &videos,
                               &templates, &publicShare}) {
        if (*folder) folders.push_back(**folder);
    }
    return folders;
}

std::optional<std::string> UserDirectories::insideHome(const std::optional<std::string>& folder) const {
    if (!home || !folder || folder->empty()) return std::nullopt;
    const KnownFolder own = KnownFolder::of(*home);
    const KnownFolder candidate = KnownFolder::of(*folder);
    const bool inside = own.holds(candidate.asMoved) || own.holds(candidate.resolved);
    const bool isHome = own.is(candidate.asMoved) || own.is(candidate.resolved);
    const bool holdsHome = candidate.contains(own.asMoved) || candidate.contains(own.resolved);
    if (!inside || isHome || holdsHome) return std::nullopt;
    return folder;
}

std::string UserDirectories::userDirsFilePath(const std::string& home) {
    // The folder set's configuration folder: a relative value, "/" or the
    // home itself counts as unset (the one XDG rule).
    const std::string config = platform::BaseFolders::forHome(home).configHome;
    if (config.empty() || config.front() != '/') return {};
    return PathUtil::join(config, "user-dirs.dirs");
}

UserDirectories UserDirectories::forHome(const std::string& home) {
    return load(home, userDirsFilePath(home));
}

UserDirectories UserDirectories::current() { return forHome(platform::currentUserHome().value_or(std::string())); }

}  // namespace tarnwick

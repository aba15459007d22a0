/*
 * Finds a user's home folder and derives the XDG base folders from it. The home comes from $HOME
 * or the user database, and both database lookups share one helper that retries with a larger
 * buffer. Each base-folder variable passes through a single filter, which refuses values that
 * would cover the home; a refused value gives way to a default under the home. The set is built as
 * plain values and nothing is cached, so each call reads the environment again.
 */
#include "TarnwickCore/Platform/UserHome.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Support/PathUtil.h"

namespace tarnwick::platform {

namespace {

// Calls getpwuid_r or getpwnam_r (through `lookup`) with a buffer that grows
// while the entry does not fit.
template <typename Lookup>
std::optional<std::string> homeFromDatabase(Lookup&& lookup) {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it has no limit to suggest, so the size then starts at 1024. Each
    // ERANGE multiplies it by four: 1024, 4096, 16384 and so on, and the eighth and last try has
    // 16 MiB.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
    for (int attempt = 0; attempt < 8; ++attempt) {
        passwd entry{};
        passwd* found = nullptr;
        const int error = lookup(&entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        // A lookup that finds no entry can still return 0, with `found` left null, so both are
        // checked.
        if (error != 0 || !found || !found->pw_dir || found->pw_dir[0] == '\0') return std::nullopt;
        // The entry's strings lie inside `buffer`, so the path is copied out before the buffer
        // goes.
        return std::string(found->pw_dir);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> usableXdgBaseValue(const std::optional<std::string>& value, std::string_view home) {
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    const std::string normal = lexicallyNormalPath(*value);
    // Tested after normalising, so that "//" or "/a/.." is refused as well.
    if (normal == "/") return std::nullopt;
    if (home.empty() || home.front() != '/') return normal;
    // A home reached through a link is named by two paths: the value and the
    // home are each compared as written and resolved, so that the home's real
    // path, or a folder holding it, is refused as the written one is.
    const std::string homeNormal = lexicallyNormalPath(home);
    const std::string homeResolved = canonicalPath(homeNormal);
    const std::string valueResolved = canonicalPath(normal);
    // With home "/home/ana", the value "/home" is refused because the home lies under it, while
    // "/home/ana/.config" passes.
    for (const std::string* folder : {&normal, &valueResolved}) {
        if (PathUtil::isAtOrUnder(homeNormal, *folder) ||
            PathUtil::isAtOrUnder(homeResolved, *folder)) {
            return std::nullopt;
        }
    }
    // The answer keeps its links as written; the resolved forms serve only the comparison.
    return normal;
}

std::string xdgBaseFolderFrom(const std::optional<std::string>& value, const std::string& home,
                              std::string_view fallback) {
    if (std::optional<std::string> usable = usableXdgBaseValue(value, home)) return std::move(*usable);
    return PathUtil::join(home, fallback);
}

BaseFolders BaseFolders::forHome(const std::string& home, const Environment& environment) {
    const auto folder = [&](const char* name, std::string_view fallback) {
        return xdgBaseFolderFrom(environment ? environment(name) : environmentValue(name), home, fallback);
    };
    BaseFolders folders;
    folders.home = home;
    folders.configHome = folder("XDG_CONFIG_HOME", ".config");
    folders.dataHome = folder("XDG_DATA_HOME", ".local/share");
    folders.cacheHome = folder("XDG_CACHE_HOME", ".cache");
    folders.stateHome = folder("XDG_STATE_HOME", ".local/state");
    const std::string dataDirs =
        (environment ? environment("XDG_DATA_DIRS") : environmentValue("XDG_DATA_DIRS"))
            .value_or(std::string());
    // "/a::b:/a/" gives just "/a": the empty and the relative entry are refused, and the last
    // equals the first once normalised.
    for (std::string_view rest = dataDirs; !rest.empty();) {
        const std::size_t colon = rest.find(':');
        const std::string entry(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        std::optional<std::string> usable = usableXdgBaseValue(entry, home);
        if (usable && std::find(folders.dataDirs.begin(), folders.dataDirs.end(), *usable) ==
                          folders.dataDirs.end()) {
            folders.dataDirs.push_back(std::move(*usable));
        }
    }
    if (folders.dataDirs.empty()) folders.dataDirs = {"/usr/local/share", "/usr/share"};
    return folders;
}

BaseFolders BaseFolders::current() { return forHome(currentUserHome().value_or(std::string())); }

std::optional<std::string> currentUserHome() {
    if (auto home = environmentValue("HOME"); home && !home->empty() && home->front() == '/')
        return home;
    const uid_t uid = ::getuid();
    return homeFromDatabase([uid](passwd* entry, char* buffer, std::size_t size, passwd** found) {
        return ::getpwuid_r(uid, entry, buffer, size, found);
    });
}

std::optional<std::string> homeOfUser(std::string_view userName) {
    // A NUL byte would end the C string early, so another, shorter name would be looked up.
    if (userName.empty() || userName.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string name(userName);
    return homeFromDatabase([&name](passwd* entry, char* buffer, std::size_t size, passwd** found) {
        return ::getpwnam_r(name.c_str(), entry, buffer, size, found);
    });
}

}  // namespace tarnwick::platform

// The user's standard folders: home, Desktop, Downloads, Documents, Pictures,
// Music, Videos, Templates, Public.
//
// Provides `UserDirectories`, read from the XDG user-directories file
// ($XDG_CONFIG_HOME/user-dirs.dirs, by default ~/.config/user-dirs.dirs)
// with the conventional folders under the home folder as fallback. The
// file's path and the home folder are passed in, so tests can point them at
// fixtures. The values are plain; any thread may read or load them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// The user's standard folders as absolute paths. A folder is absent only when
// the home folder is unknown and the user-directories file names none.
class UserDirectories {
  public:
    std::optional<std::string> home;
    std::optional<std::string> desktop;
    std::optional<std::string> downloads;
    std::optional<std::string> documents;
    std::optional<std::string> pictures;
    std::optional<std::string> music;
    std::optional<std::string> videos;
    std::optional<std::string> templates;
    std::optional<std::string> publicShare;

    // The standard folders that are known (the home folder not included), in
    // the order of the members above.
    std::vector<std::string> standardFolders() const;

    // `folder` (one of the members above) as a place of its own to look in:
    // the folder when it lies inside the home folder; absent when it is the
    // home folder itself (user-dirs.dirs allows XDG_DOWNLOAD_DIR="$HOME/"),
    // holds it or lies outside it, and when either is unknown. Both are
    // compared as written (their folders resolved) and with every link
    // resolved (`KnownFolder`), so a home reached through a link keeps its
    // folders. The Downloads cards and the Downloads rule preset look only in
    // such a folder; reads the file system.
    std::optional<std::string> insideHome(const std::optional<std::string>& folder) const;

    // The largest user-directories file that is read (the real one is a few
    // hundred bytes); a larger one reads as absent.
    static constexpr std::size_t kMaximumFileBytes = 64u << 10;

    // Reads the user-directories file at `userDirsFile` (shell-style lines
    // such as XDG_DESKTOP_DIR="$HOME/Desktop"; comments and unknown keys are
    // ignored; a value is either "$HOME" followed by nothing or by "/..." and
    // then stands under `home`, or an absolute path; any other value, and a
    // "$HOME" value while the home folder is unknown, is ignored; trailing
    // "/" characters are dropped). Folders the file does not name fall back
    // to `home` + "/Desktop", "/Downloads", "/Documents", "/Pictures",
    // "/Music", "/Videos", "/Templates" and "/Public". The file is read
    // without ever waiting (`platform::readWholeFile`): a missing or
    // unreadable file, one that is not a regular file (a FIFO, a link to
    // /dev/zero) or one over `kMaximumFileBytes` reads as empty. An empty
    // `home` means the home folder is unknown.
    static UserDirectories load(const std::string& home, const std::string& userDirsFile);

    // The folders of the user whose home folder is `home`, from the file at
    // `userDirsFilePath(home)`: the one reading of user-dirs.dirs for every
    // place that looks in a user folder. Reads the environment and the file
    // on every call.
    static UserDirectories forHome(const std::string& home);

    // The current user's folders: the home folder of
    // `platform::currentUserHome`, the file from `userDirsFilePath`. Reads the
    // environment and the file on every call.
    static UserDirectories current();

    // "user-dirs.dirs" in the configuration folder of
    // `platform::BaseFolders::forHome(home)` ($XDG_CONFIG_HOME by the one
    // XDG rule, else `home` + "/.config"); empty when that is not absolute.
    static std::string userDirsFilePath(const std::string& home);

    friend bool operator==(const UserDirectories&, const UserDirectories&) = default;
};

}  // namespace tarnwick

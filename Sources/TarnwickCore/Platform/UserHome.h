// UserHome: the home folders of the current user and of other users, and the
// environment variables that locate per-user data.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::platform {

// The value of the environment variable `name`, or absent when it is not set.
// Reads the process environment afresh on every call; any thread, as long as
// nobody changes the environment meanwhile.
[[nodiscard]] std::optional<std::string> environmentValue(const char* name);

// The one rule by which an XDG base-folder variable ($XDG_CONFIG_HOME,
// $XDG_DATA_HOME, $XDG_CACHE_HOME, $XDG_STATE_HOME) is read, wherever one is
// read: its value in lexical normal form (`lexicallyNormalPath`: repeated
// "/", "." and ".." and trailing "/" taken out) when it is an absolute path other
// than "/", the home folder `home` or a folder holding the home; absent when
// it is unset, empty, relative (invalid by the base-directory rules), "/",
// the home or a folder above it ("/home"). The value and the home are each
// compared as written and with their links resolved (`canonicalPath`), so a
// home reached through a link is refused by its real path too. A settings
// folder that is the whole disk or the whole home would make every folder
// there a candidate for whatever is looked for by name in it. Reads the file
// system to resolve links; any thread.
[[nodiscard]] std::optional<std::string> usableXdgBaseValue(const std::optional<std::string>& value,
                                                            std::string_view home);

// An XDG base folder: `usableXdgBaseValue` of `value` when there is one,
// else `home` joined with `fallback` (such as ".cache"). Reads the file system as
// `usableXdgBaseValue` does; any thread.
[[nodiscard]] std::string xdgBaseFolderFrom(const std::optional<std::string>& value,
                                            const std::string& home, std::string_view fallback);

// A lookup of an environment variable: its value, or absent when unset.
using Environment = std::function<std::optional<std::string>(const char* name)>;

// The XDG base folders of one user, read once: the one reader of
// $XDG_CONFIG_HOME, $XDG_DATA_HOME, $XDG_CACHE_HOME, $XDG_STATE_HOME and
// $XDG_DATA_DIRS. Everything that looks in one of them (the settings file,
// the support folder, the home Trash, user-dirs.dirs, the space-saver tables,
// the applications and their leftovers, the Trash policy, the autostart
// entry, the desktop's appearance, the icon themes) takes it from a set made here, once per run or
// per request, and never reads the variable at the call. Values are plain.
struct BaseFolders {
    std::string home;        // as given (raw bytes); empty when unknown
    std::string configHome;  // $XDG_CONFIG_HOME, default ~/.config
    std::string dataHome;    // $XDG_DATA_HOME, default ~/.local/share
    std::string cacheHome;   // $XDG_CACHE_HOME, default ~/.cache
    std::string stateHome;   // $XDG_STATE_HOME, default ~/.local/state
    // $XDG_DATA_DIRS, most important first: each ":"-separated entry by
    // `usableXdgBaseValue` (a relative one, "/" or the home is left out),
    // each once; "/usr/local/share" and "/usr/share" when the variable is
    // unset or gives no usable entry.
    std::vector<std::string> dataDirs;

    // The folders of the user whose home is `home`: each variable read once
    // through `environment` (empty: the process environment) by
    // `xdgBaseFolderFrom`. Any thread, as long as nobody changes the
    // environment meanwhile.
    [[nodiscard]] static BaseFolders forHome(const std::string& home, const Environment& environment = {});
    // `forHome(currentUserHome())` (empty home when there is none).
    [[nodiscard]] static BaseFolders current();

    bool operator==(const BaseFolders&) const = default;
};

// The current user's home folder: $HOME when it is an absolute path, else the
// home folder of the user database entry of the real user id; absent when
// neither gives one. The one reader of the home folder for the whole program:
// everything that needs the home asks here. Any thread.
[[nodiscard]] std::optional<std::string> currentUserHome();

// The home folder of the user named `userName` in the user database, or
// absent for an unknown user (or an empty name). Any thread.
[[nodiscard]] std::optional<std::string> homeOfUser(std::string_view userName);

}  // namespace tarnwick::platform

// UserHome: the home folders of the current user and of other users, and the
// environment variables that locate per-user data.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::platform {

// The value of the environment variable `name`, or absent when it is not set.
// Reads the process environment afresh on every call; any thread, as long as
// nobody changes the environment meanwhile.
[[nodiscard]] std::optional<std::string> environmentValue(const char* name);

// An XDG base folder: the value of the variable `name` when it is an absolute
// path (a relative one is invalid by the base-directory rules and ignored),
// else `home` joined with `fallback` (such as ".cache"). Reads the
// environment on every call; any thread.
[[nodiscard]] std::string xdgBaseFolder(const char* name, const std::string& home,
                                        std::string_view fallback);

// The current user's home folder: $HOME when it is an absolute path, else the
// home folder of the user database entry of the real user id; absent when
// neither gives one. Any thread.
[[nodiscard]] std::optional<std::string> currentUserHome();

// The home folder of the user named `userName` in the user database, or
// absent for an unknown user (or an empty name). Any thread.
[[nodiscard]] std::optional<std::string> homeOfUser(std::string_view userName);

}  // namespace tarnwick::platform

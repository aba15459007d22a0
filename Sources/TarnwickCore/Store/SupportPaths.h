// SupportPaths: where Tarnwick keeps its own files for the user.
//
// The support folder is "$XDG_DATA_HOME/Tarnwick", or
// "~/.local/share/Tarnwick" when XDG_DATA_HOME is unset, empty or not an
// absolute path (the XDG base-directory rules). It holds the folder
// "Snapshots", shared by the application and the command-line tool, and the
// application's scan history. Both programs compute it with these functions
// only, so they always agree.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// The support folder from explicit values of XDG_DATA_HOME and of the home
// folder: `xdgDataHome` + "/Tarnwick" when it is an absolute path, else
// `home` + "/.local/share/Tarnwick" when the home folder is an absolute path,
// else the empty text (no place for user data is known). One trailing "/" of
// either value is not doubled. Pure; any thread.
[[nodiscard]] std::string supportFolder(const std::optional<std::string>& xdgDataHome,
                                        const std::optional<std::string>& home);

// The support folder of the current process: `supportFolder` of the
// environment's XDG_DATA_HOME and the current user's home folder ($HOME, or
// the user database when HOME is unset or relative). Empty when no home
// folder is known at all. Reads the environment on every call; nothing is
// created. Any thread.
[[nodiscard]] std::string supportFolder();

// The snapshot folder: `supportFolder()` + "/Snapshots"; empty when the
// support folder is. Nothing is created here (the snapshot store creates it).
[[nodiscard]] std::string snapshotsFolder();

}  // namespace tarnwick

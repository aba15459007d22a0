// SupportPaths: where Tarnwick keeps its own files for the user.
//
// The support folder is "$XDG_DATA_HOME/Tarnwick" when XDG_DATA_HOME is an
// absolute path, else "$HOME/.local/share/Tarnwick". It holds the application's
// scan history and the folder "Snapshots" shared by both programs; both compute
// it with these functions only, so they always agree.
#pragma once

#include <string>

namespace tarnwick {

// The support folder of the current process, from the environment read afresh
// on every call. Nothing is created. Any thread.
[[nodiscard]] std::string supportFolder();

// `supportFolder()` + "/Snapshots". Nothing is created. Any thread.
[[nodiscard]] std::string snapshotsFolder();

}  // namespace tarnwick

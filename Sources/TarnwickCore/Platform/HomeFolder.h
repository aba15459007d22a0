// HomeFolder: the current user's home folder, for "~" expansion and for the
// default locations of the engine's files.
#pragma once

#include <string>

namespace tarnwick::platform {

// $HOME when it is an absolute path, else the home folder of the real user
// id's entry in the user database; empty when neither gives an absolute path.
// Reads afresh on every call; any thread (as long as nobody changes the
// environment meanwhile).
[[nodiscard]] std::string homeFolderPath();

}  // namespace tarnwick::platform

// HomeFolder: the current user's home folder with the application's two
// answers for a user without one (no $HOME and no user database entry).
#pragma once

#include <string>

#include "TarnwickCore/Platform/UserHome.h"

namespace tarnwick {

// The home folder, else "/": for a place to go (a scan of the home folder,
// where a folder panel opens, the root of scheduled snapshots, the Trash and
// file actions' home), where the file system's root is the sensible stand-in.
inline std::string homeFolderOrRoot() { return platform::currentUserHome().value_or("/"); }

// The home folder, else "": for rules that are relative to the home folder
// (a "~" in an exclusion, the home Trash left out of the duplicate search,
// the applications and settings under the home folder), which then match
// nothing rather than the whole file system.
inline std::string homeFolderOrNothing() { return platform::currentUserHome().value_or(std::string()); }

}  // namespace tarnwick

// LinkedFiles: a file of the user's whose name is a symbolic link, as dotfile
// managers make them, for the tests of the stores that write such files: the
// shapes of link they make, and the check that a write went through the link.
#pragma once

#include <string>
#include <sys/types.h>

#include "Support/TempDir.h"

namespace tarnwick::testing {

// How the name leads to the file.
enum class LinkShape {
    absolute,  // name -> /…/dotfiles/<name>
    relative,  // name -> ../dotfiles/<name>, read from the link's folder
    chain,     // name -> ../dotfiles/<name> -> real/<name>: the second target read from its own link's folder
    dangling,  // name -> ../dotfiles/missing: no file at the end
};

// A name in a fixture that leads to a file elsewhere.
struct LinkedFile {
    std::string link;      // the name the program writes (the first link)
    std::string linkText;  // what that link holds
    std::string target;    // the regular file at the end of the chain (absent for `dangling`)
};

// Makes, under `root`, the link `linkFolder`/`name` (`linkFolder` relative to
// the root) of the shape `shape`, leading into the folder "dotfiles" beside
// `linkFolder`, and (but for `dangling`) the file at its end with `contents`
// and the permission bits `mode`. Aborts the test process on failure.
LinkedFile makeLinkedFile(const TempDir& root, const std::string& linkFolder, const std::string& name,
                          LinkShape shape, const std::string& contents, mode_t mode);

// The empty text when `file`'s link still holds what it held and, unless it
// dangles, leads to a regular file of permission bits `mode` holding
// `contents`, with no other file left beside that file; else what differs.
std::string checkWrittenThroughLink(const LinkedFile& file, const std::string& contents, mode_t mode);

// The whole content of `path` (links followed), or the empty text.
std::string readWhole(const std::string& path);

}  // namespace tarnwick::testing

// SymbolicLinks: the calls behind installing a symbolic link that replaces
// only what it may: what stands at a path (without following a link there),
// whether a folder may be written, and an atomic link replacement that never
// puts the link inside a folder.
//
// Every function may be called from any thread and keeps no state.
#pragma once

#include <string>

namespace tarnwick::platform {

// What stands at a path, the last component not followed.
struct PathEntry {
    enum class Kind { missing, symbolicLink, directory, other };
    Kind kind = Kind::missing;
    // For a symbolic link, its target as written in the link (raw bytes).
    std::string linkTarget;
};

// lstat(2) of `path`, with readlink(2) for a link. An entry that cannot be
// examined for another reason than its absence reads as `other`.
[[nodiscard]] PathEntry examinePath(const std::string& path);

// Whether `path` is a folder (links followed) this process may create entries
// in (access(2) with W_OK).
[[nodiscard]] bool isWritableDirectory(const std::string& path);

// Makes `linkPath` a symbolic link to `target`: a link made under a temporary
// name in the same folder, then renamed over `linkPath`, so that a reader sees
// the old entry or the new link, and a folder at `linkPath` is never entered
// (rename fails on it instead). Answers 0 or the errno of the failing step; the
// temporary link is removed on failure.
[[nodiscard]] int replaceWithSymbolicLink(const std::string& target, const std::string& linkPath);

}  // namespace tarnwick::platform

// PathOpen: opening and examining paths of any length, with or without
// following symbolic links on the way.
//
// The kernel refuses a path of PATH_MAX (4,096) bytes or more as a whole, so
// these calls open such a path piece by piece, each piece shorter than the
// limit and opened relative to the one before. With `LinkPolicy::never` no
// component of the path may be a symbolic link (openat2 with
// RESOLVE_NO_SYMLINKS, or one component at a time with O_NOFOLLOW where
// openat2 is not available), so that a folder swapped for a link cannot lead
// a read somewhere else. Stateless; any thread. Failures carry the positive errno.
#pragma once

#include <sys/stat.h>

#include <string_view>

#include "TarnwickCore/Platform/SystemError.h"
#include "TarnwickCore/Support/Result.h"

namespace tarnwick::platform {

// Whether symbolic links met on the way to the last component are followed.
// The last component itself follows `flags` (O_NOFOLLOW or not), except under
// `never`, where it is never followed either.
enum class LinkPolicy {
    followOnTheWay,  // as open(2) does
    never,           // no component may be a symbolic link (ELOOP)
};

// Opens `path` (absolute, or relative to the working folder) with `flags`
// (O_CLOEXEC is added). Any length. The descriptor, or the errno: ENAMETOOLONG
// only for a single component longer than NAME_MAX, EINVAL for a path holding
// a NUL byte, ELOOP for a link under `LinkPolicy::never`.
[[nodiscard]] Result<int, SystemError> openPath(std::string_view path, int flags, LinkPolicy links);

// Opens `relative` (one or more components, no leading "/", no "..")
// inside the open folder `dirFd` with `flags` (O_CLOEXEC added) without
// following a symbolic link anywhere and without leaving `dirFd`. Any length.
[[nodiscard]] Result<int, SystemError> openBeneath(int dirFd, std::string_view relative, int flags);

// lstat of a path of any length (the last component is not followed; links on
// the way are). 0, or the errno.
[[nodiscard]] int lstatPath(std::string_view path, struct stat& status);

}  // namespace tarnwick::platform

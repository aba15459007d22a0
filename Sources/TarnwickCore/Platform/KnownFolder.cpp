/*
 * Computes the two spellings of a folder once, so that the later comparisons are plain text work
 * without file access.
 */
#include "TarnwickCore/Platform/KnownFolder.h"

#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Platform/Mounts.h"
#include "TarnwickCore/Platform/TrashFolders.h"

namespace tarnwick {

namespace {

// The byte after the prefix must be a slash: "/a/b" passes for "/a", while "/ab" has 'b' there and
// fails.
bool isAtOrBelow(std::string_view path, std::string_view folder) {
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) &&
                              path[folder.size()] == '/');
}

}  // namespace

KnownFolder KnownFolder::of(std::string_view path, const RealPath& realPath) {
    KnownFolder folder;
    if (path.empty()) return folder;
    const std::string text(path);
    const std::optional<std::string> moved = platform::trashItemPath(text, realPath);
    folder.asMoved = standardizedPath(moved ? *moved : text);
    const std::optional<std::string> resolved =
        realPath ? realPath(text) : platform::resolvedPath(text);
    folder.resolved = resolved ? standardizedPath(*resolved) : folder.asMoved;
    return folder;
}

bool KnownFolder::is(std::string_view p) const {
    return !asMoved.empty() && (p == asMoved || p == resolved);
}

bool KnownFolder::contains(std::string_view p) const {
    // The emptiness test matters: an empty folder is a prefix of every path, so "/x" would
    // otherwise count as inside an unknown folder.
    return !asMoved.empty() && (isAtOrBelow(p, asMoved) || isAtOrBelow(p, resolved));
}

}  // namespace tarnwick

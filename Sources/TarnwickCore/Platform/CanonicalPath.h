// Canonical paths of scan roots and lookups.
//
// Provides the one normalization that the scanner applies to a scan root and
// that a tree lookup applies to the path it is asked for, so that both agree
// on where a node lives: symbolic links resolved, "." and ".." removed,
// trailing "/" removed, "/" for the file-system root; and the one lexical
// form in which paths are compared as keys everywhere else (the Trash road,
// cloud roots, the screens' records of what moved). Paths are raw bytes.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// The canonical form of `path`: realpath(3) of it (symbolic links resolved,
// "." and ".." removed, repeated "/" merged) when the path exists; otherwise,
// e.g. for a path that no longer exists, `lexicallyNormalPath(path)`. A
// relative path is resolved against the current folder when it exists. The
// empty path gives "/". Any thread may call it; it reads the file system but
// never changes it.
std::string canonicalPath(const std::string& path);

// `path` normalized by text alone: repeated "/" merged, "." components
// dropped, each ".." removing the component before it (a ".." at the top of
// an absolute path is dropped, one at the top of a relative path is kept),
// and trailing "/" removed. An empty result is "/" for an absolute or empty
// path and "." for a relative one. Pure; any thread.
std::string lexicallyNormalPath(std::string_view path);

// The form in which paths are compared as keys: `lexicallyNormalPath(path)`,
// except that the empty path stays empty (an empty key must not read as "/",
// under which every path lies). Scanned paths are already in this form.
// Pure; any thread.
[[nodiscard]] std::string standardizedPath(std::string_view path);

}  // namespace tarnwick

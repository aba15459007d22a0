// KnownFolder: a folder the user names (the home folder, an XDG folder, a
// user folder, a rule's location) in the two forms a path of the disk can
// meet it.
//
// Scanned paths are resolved (a scan root's symbolic links are followed), and
// a move to the Trash acts on a path whose folder is resolved and whose last
// name is kept. A folder reached through a link (a home folder that is a link
// to another disk) is found in either only after it is resolved the same way,
// so it is compared in both forms: `asMoved` and `resolved`. Paths are raw
// bytes; values are plain and any thread may use them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

struct KnownFolder {
    // Resolves every symbolic link of a path (realpath), or absent.
    using RealPath = std::function<std::optional<std::string>(const std::string&)>;

    // The folder as a move names it: its folder part resolved, its last name
    // as written (`platform::trashItemPath`), lexically normalized; the
    // normalized text when its folder cannot be resolved. Empty for an
    // unknown folder.
    std::string asMoved;
    // The folder with every link resolved; `asMoved` when it cannot be
    // resolved (it does not exist).
    std::string resolved;

    // Both forms of `path`, resolved by `realPath` (empty: realpath(3)). An
    // empty path gives an unknown folder. Reads the file system.
    [[nodiscard]] static KnownFolder of(std::string_view path, const RealPath& realPath = {});

    // `p` is this folder. An unknown folder matches nothing.
    bool is(std::string_view p) const;
    // `p` is this folder or lies inside it ("/ab" is not inside "/a"; the
    // root "/" holds nothing but itself).
    bool contains(std::string_view p) const;
    // `p` lies inside this folder.
    bool holds(std::string_view p) const { return contains(p) && !is(p); }

    bool operator==(const KnownFolder&) const = default;
};

}  // namespace tarnwick

// Database file families: a database file and its "-wal", "-shm" and
// "-journal" side files.
//
// Provides `SQLiteSidecarFiles`, the operations that tell a database's side
// files apart, find the existing members of a family and name the requested
// paths that would split a family. The Trash request planner warns with
// `reviewReason` about such paths; the duplicate finder never offers a side
// file. Paths are raw bytes. Nothing here writes to disk; every operation may
// be called from any thread.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::SQLiteSidecarFiles {

// Answers whether something exists at a path (symbolic links followed, as a
// file manager's existence test does). Must be safe to call from the caller's
// thread; the default is `existsOnDisk`.
using ExistenceTest = std::function<bool(const std::string& path)>;

// The lowercase extensions that make a file a database: "db", "sqlite",
// "sqlite3".
inline constexpr std::array<std::string_view, 3> databaseExtensions = {"db", "sqlite", "sqlite3"};

// The side-file suffixes in the order every operation tries them.
inline constexpr std::array<std::string_view, 3> sidecarSuffixes = {"-wal", "-shm", "-journal"};

// "Database with write-ahead log — remove the .db, -wal and -shm files
// together" (an em dash; 78 bytes).
extern const std::string_view reviewReason;

// Whether the path ends with "-wal", "-shm" or "-journal" (case-sensitive).
bool isSidecarFile(std::string_view path);

// False for a side file; otherwise whether the lowercased extension of the
// path (`PathUtil::fileExtension`) is a database extension.
bool isDatabaseFile(std::string_view path);

// The three side-file paths of a database path, in suffix order (no
// existence test).
std::array<std::string, 3> sidecarPaths(std::string_view databasePath);

// Those of `sidecarPaths` for which `exists` answers true, order kept.
std::vector<std::string> existingSidecars(std::string_view databasePath,
                                          const ExistenceTest& exists);

// The database path of a side file (the first matching suffix cut off);
// absent when the path is not a side file.
std::optional<std::string> databasePath(std::string_view sidecarPath);

// The requested paths that belong to a family of which the request holds
// some but not all existing members (a family: a database path and its
// existing side files, at least two members). Requested paths are expected
// in standardized form (`standardizedPath`, CanonicalPath.h); a family is examined once,
// with at most four existence tests.
std::set<std::string> incompleteFamilyPaths(const std::set<std::string>& requested,
                                            const ExistenceTest& exists);

// A family as found on disk: its database path and its existing members
// (the database and its side files), standardized.
struct Family {
    std::string database;
    std::vector<std::string> members;

    bool operator==(const Family&) const = default;
};

// The database path of the family `path` belongs to (`databasePath` of a
// side file, else the path itself), standardized: the key that two members
// of one family share.
std::string familyKey(std::string_view path);

// The family whose database path is `database` (a `familyKey`), with at most
// four existence tests.
Family familyOf(const std::string& database, const ExistenceTest& exists);

// `incompleteFamilyPaths` of families already found: those among `families`
// (each at least two members; one family may come more than once) of which
// `requested` holds some but not all members name their requested members.
std::set<std::string> incompleteFamilyPaths(const std::set<std::string>& requested,
                                            const std::vector<Family>& families);

// `stat(2)` succeeds for the path (a dangling link does not exist).
bool existsOnDisk(const std::string& path);

}  // namespace tarnwick::SQLiteSidecarFiles

// ReferenceCount: an independent count of a real folder tree, for checking the
// scanner's totals against.
//
// It walks the tree with nftw(3) and lstat(2) -- never with the engine's reader --
// and adds up, for the root and for every folder below it, the logical and
// allocated bytes and the file and folder counts the way a finished scan tree
// holds them, as du counts them: a folder's own blocks count in its allocated
// bytes (not for a mount point or an excluded folder), symbolic links count as
// files of 0 logical bytes with their own blocks, special files as files of 0
// bytes, and a file or link with several hard links (same device and inode)
// has its bytes counted once, in the folder of its link with the smallest
// path (byte order).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tarnwick {
class FileNode;
}

namespace tarnwick::testing {

// The sums of one folder's subtree (the folder itself not counted as a folder).
struct ReferenceTotals {
    std::int64_t size = 0;
    std::int64_t allocated = 0;
    std::int64_t files = 0;
    std::int64_t directories = 0;

    friend bool operator==(const ReferenceTotals&, const ReferenceTotals&) = default;
};

// What the count leaves out, mirroring the scan options that change totals.
struct ReferenceOptions {
    bool deduplicateHardlinks = true;
    bool crossFilesystemBoundaries = false;
    bool excludeHidden = false;
    std::set<std::string> excludedNames;  // folder names that are counted but not entered
    std::set<std::string> excludedPaths;  // full folder paths counted but not entered
};

struct ReferenceCount {
    ReferenceTotals total;                           // the root's subtree
    std::map<std::string, ReferenceTotals> folders;  // every folder, the root included, by path
    std::int64_t symlinks = 0;
    std::int64_t hardlinkDuplicates = 0;  // further links of a file already counted
    std::int64_t hardlinkSavedBytes = 0;
    std::int64_t mountPoints = 0;        // folders on another device, not entered
    std::int64_t unreadableFolders = 0;  // folders that could not be listed
};

// Counts the tree at `root` (an absolute path without a trailing "/"). Not
// thread-safe: nftw's callback has no context argument, so one count runs at a time.
ReferenceCount countTree(const std::string& root, const ReferenceOptions& options = {});

// Compares every folder node of a scanned tree (the root included) with the
// count: logical and allocated bytes, file and folder counts. Answers one line
// per difference (empty when all agree), and one per folder of the count that
// the tree lacks although its parent was entered.
std::vector<std::string> differencesFromTree(const FileNode& root, const ReferenceCount& count);

std::ostream& operator<<(std::ostream& out, const ReferenceTotals& totals);

}  // namespace tarnwick::testing

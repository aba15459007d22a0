/*
 * Counts a folder tree in two stages. The nftw callback `visit` records each entry and sets aside
 * files with several links; only after the walk does `countTree` add the entries to their
 * ancestors and give each linked file's bytes to one owner. The callback reaches its state through
 * `gWalk`, which points at a local of `countTree` and is valid only during that call.
 * `differencesFromTree` then compares the sums with a scanned tree in both directions.
 */
#include "Support/ReferenceCount.h"

#include <ftw.h>
#include <sys/stat.h>

#include <ostream>
#include <sstream>

#include <utility>
#include <vector>
#include "TarnwickCore/Scan/FileNode.h"

namespace tarnwick::testing {

namespace {

struct Member {
    std::string path;
    std::int64_t size = 0;
    std::int64_t allocated = 0;
};

struct Walk {
    const ReferenceOptions* options = nullptr;
    std::string root;
    dev_t rootDevice = 0;
    ReferenceCount* count = nullptr;
    // Regular files with more than one link, by (device, inode).
    std::map<std::pair<dev_t, ino_t>, std::vector<Member>> linked;
    // Plain files and folders, to be added to their ancestors afterwards.
    std::vector<std::pair<std::string, ReferenceTotals>> items;
};

Walk* gWalk = nullptr;

// The path must contain a slash: "/t/a" gives "/t", and "/t" gives "/", as does "/" itself.
std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Adds `totals` to every folder from the parent of `path` up to the root.
void addToAncestors(const std::string& path, const ReferenceTotals& totals) {
    Walk& w = *gWalk;
    std::string folder = path;
    // With the root "/t", the path "/t/a/b.txt" adds to "/t/a" and then to "/t". The root itself
    // has no ancestors here and adds nothing.
    while (folder != w.root) {
        folder = parentOf(folder);
        ReferenceTotals& t = w.count->folders[folder];
        t.size += totals.size;
        t.allocated += totals.allocated;
        t.files += totals.files;
        t.directories += totals.directories;
        // The parent of "/" is "/" again, so without this stop a path outside the root would loop
        // forever.
        if (folder == "/") break;
    }
}

int visit(const char* fpath, const struct stat* sb, int typeflag, struct FTW* ftwbuf) {
    Walk& w = *gWalk;
    const std::string path = fpath;
    // A folder's own entry takes blocks, as du counts them.
    const std::int64_t blocks = static_cast<std::int64_t>(sb->st_blocks) * 512;
    // The root's own blocks go straight to its entry. Returning here keeps it out of the folder
    // counts and exempts it from the hidden and excluded rules.
    if (ftwbuf->level == 0) {
        w.count->folders[path].allocated += blocks;
        return FTW_CONTINUE;
    }
    // `base` is the offset of the last path component: 5 for "/t/a/b.txt".
    const std::string name = path.substr(static_cast<std::size_t>(ftwbuf->base));
    const bool hidden = !name.empty() && name[0] == '.';
    const bool isFolder = typeflag == FTW_D || typeflag == FTW_DNR;
    // A hidden folder takes its whole subtree with it, unlike an excluded one, which is still
    // counted as a folder.
    if (hidden && w.options->excludeHidden) return isFolder ? FTW_SKIP_SUBTREE : FTW_CONTINUE;
    if (typeflag == FTW_NS) return FTW_CONTINUE;  // unreadable entry: not counted

    if (isFolder) {
        // Excluded folders and mount points are counted as folders, but
        // their blocks are not this tree's.
        const bool excluded =
            w.options->excludedNames.count(name) || w.options->excludedPaths.count(path);
        const bool mountPoint =
            !w.options->crossFilesystemBoundaries && sb->st_dev != w.rootDevice;
        const std::int64_t own = excluded || mountPoint ? 0 : blocks;
        // The folder's own entry gets its blocks here, its ancestors get them through the item
        // below. `addToAncestors` starts at the parent, so nothing is added twice.
        w.count->folders[path].allocated += own;
        w.items.push_back({path, ReferenceTotals{0, own, 0, 1}});
        // Exclusion is tested first, so an excluded folder on another device does not raise
        // `mountPoints`.
        if (excluded) return FTW_SKIP_SUBTREE;
        if (mountPoint) {
            ++w.count->mountPoints;
            return FTW_SKIP_SUBTREE;
        }
        if (typeflag == FTW_DNR) {
            ++w.count->unreadableFolders;
            return FTW_CONTINUE;
        }
        return FTW_CONTINUE;
    }

    if (S_ISREG(sb->st_mode) || S_ISLNK(sb->st_mode)) {
        // A link is a file of no logical bytes whose own blocks (a long
        // target) count; hard links to it count once, like a file's.
        Member m{path, S_ISREG(sb->st_mode) ? sb->st_size : 0, blocks};
        if (S_ISLNK(sb->st_mode)) ++w.count->symlinks;
        if (w.options->deduplicateHardlinks && sb->st_nlink > 1) {
            w.linked[{sb->st_dev, sb->st_ino}].push_back(std::move(m));
            // Each link counts as one file in its own folder at once; the bytes wait until all
            // links of the inode within the walk are known.
            w.items.push_back({path, ReferenceTotals{0, 0, 1, 0}});
        } else {
            w.items.push_back({path, ReferenceTotals{m.size, m.allocated, 1, 0}});
        }
        return FTW_CONTINUE;
    }
    w.items.push_back({path, ReferenceTotals{0, 0, 1, 0}});
    return FTW_CONTINUE;
}

}  // namespace

ReferenceCount countTree(const std::string& root, const ReferenceOptions& options) {
    ReferenceCount count;
    struct stat rootStat {};
    // A root that cannot be examined gives a count of zeros with no folders, not an error.
    if (::lstat(root.c_str(), &rootStat) != 0) return count;

    Walk walk;
    walk.options = &options;
    walk.root = root;
    walk.rootDevice = rootStat.st_dev;
    walk.count = &count;
    gWalk = &walk;
    ::nftw(root.c_str(), visit, 64, FTW_PHYS | FTW_ACTIONRETVAL);

    for (const auto& [path, totals] : walk.items) addToAncestors(path, totals);
    for (auto& [key, members] : walk.linked) {
        // The smallest path owns the bytes, whatever order the walk met the links in. For "/t/b"
        // and "/t/a/x" of 100 bytes, "/t/a/x" owns them: "/t/a" and "/t" each gain 100, with 1
        // duplicate and 100 saved bytes. The file count added is 0 because `visit` already counted
        // each link.
        const Member* owner = &members.front();
        for (const Member& m : members)
            if (m.path < owner->path) owner = &m;
        addToAncestors(owner->path, ReferenceTotals{owner->size, owner->allocated, 0, 0});
        count.hardlinkDuplicates += static_cast<std::int64_t>(members.size()) - 1;
        count.hardlinkSavedBytes += owner->size * (static_cast<std::int64_t>(members.size()) - 1);
    }
    gWalk = nullptr;
    // Read only after both loops above, when the root's entry has received everything below it.
    count.total = count.folders[root];
    return count;
}

std::vector<std::string> differencesFromTree(const FileNode& root, const ReferenceCount& count) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    // An explicit stack replaces recursion, so the depth of the tree does not use up the thread's
    // stack.
    std::vector<const FileNode*> stack{&root};
    while (!stack.empty()) {
        const FileNode* node = stack.back();
        stack.pop_back();
        if (!node->isDirectory()) continue;
        const std::string path = node->path();
        seen.insert(path);
        const ReferenceTotals actual{node->size(), node->allocatedSize(), node->fileCount(),
                                     node->directoryCount()};
        const auto it = count.folders.find(path);
        if (it == count.folders.end()) {
            out.push_back("folder not in the count: " + path);
        } else if (!(it->second == actual)) {
            std::ostringstream line;
            line << path << ": tree " << actual << ", count " << it->second;
            out.push_back(line.str());
        }
        for (const FileNode* child : node->children()) stack.push_back(child);
    }
    // Folders of the count below an entered (not collapsed) folder of the tree
    // must be nodes themselves.
    for (const auto& [path, totals] : count.folders) {
        // Only the topmost missing folder is reported: if "/t/a" is absent, "/t/a/b" is passed
        // over because its parent was never seen. Folders below a collapsed node are not expected
        // to be nodes.
        if (seen.count(path)) continue;
        const auto slash = path.rfind('/');
        const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
        const FileNode* p = root.node(parent);
        if (p && p->isDirectory() && !p->flags().contains(FileNodeFlags::collapsed) &&
            seen.count(parent))
            out.push_back("folder missing from the tree: " + path);
    }
    return out;
}

std::ostream& operator<<(std::ostream& out, const ReferenceTotals& t) {
    return out << "{size " << t.size << ", allocated " << t.allocated << ", files " << t.files
               << ", directories " << t.directories << "}";
}

}  // namespace tarnwick::testing

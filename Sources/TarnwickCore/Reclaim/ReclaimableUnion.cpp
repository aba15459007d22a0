/*
 * Adds up the bytes that removing several things at once frees. Findings become path entries that
 * are sorted and reduced in one pass to the outermost paths, so nested or repeated ones count
 * once; tree nodes are summed as given. Both routes then add, from the tree's link index, what
 * files with several names free only when the items go together.
 */
#include "TarnwickCore/Reclaim/ReclaimableUnion.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Scan/LinkIndex.h"

namespace tarnwick {

namespace {

struct Entry {
    std::string key;  // the path in `sortKey` form
    std::int64_t size = 0;
};

// The path with every "/" made a NUL byte, which no name holds: in plain byte
// order a folder is then followed directly by everything inside it ("a",
// "a/b", "a-b"), so one pass that remembers the last counted path finds every
// nested one, and sorting compares with memcmp.
std::string sortKey(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\0');
    return path;
}

// `compare` treats bytes as unsigned, so the NUL separator sorts below every byte a name can hold.
bool folderOrder(const Entry& a, const Entry& b) {
    if (const int order = a.key.compare(b.key); order != 0) return order < 0;
    return a.size > b.size;  // of equal paths, the largest size is counted
}

// Whether `key` is `folder` or lies inside it, both in `sortKey` form.
bool isAtOrInside(std::string_view key, std::string_view folder) {
    if (key == folder) return true;
    // The root's key is a lone NUL that already ends in the separator, so the general test below
    // would look one byte too far: for "/a" it would meet "a". The explicit length keeps the
    // literal from being read as empty.
    if (folder == std::string_view("\0", 1)) return key.starts_with('\0');
    // The byte after the prefix must be the separator, else "/a-b" would pass as lying inside
    // "/a".
    return key.size() > folder.size() && key.starts_with(folder) && key[folder.size()] == '\0';
}

// `sizes` must be at least as long as `paths`, being read by the same index. Where a place is
// given it stands in for the path, so two paths with one place get equal keys and count once.
void addEntries(std::vector<Entry>& entries, const std::vector<std::string>& paths,
                const std::vector<SpaceSaverPathSizes>& sizes) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& place = sizes[i].place.empty() ? paths[i] : sizes[i].place;
        entries.push_back({sortKey(standardizedPath(place)), sizes[i].reclaimableSize});
    }
}

}  // namespace

std::int64_t bytesFreedTogether(const FileTree& tree, std::span<const FileNode* const> items,
                                const RemovedNodes& removed) {
    // A lone item has no partner to free a file with, and without link groups there is no such
    // file, so the index is not asked for.
    if (items.size() < 2 || tree.linkGroups().empty()) return 0;
    return tree.linkIndex().bytesFreedTogether(items, removed);
}

std::int64_t bytesFreedTogether(const FileTree& tree, std::span<const std::string> items,
                                const RemovedNodes& removed) {
    if (items.size() < 2 || tree.linkGroups().empty()) return 0;
    return tree.linkIndex().bytesFreedTogether(items, removed);
}

SpaceSaverPathSizes remainingPathSizes(const FileNode& node, const RemovedNodes& removed) {
    const DirectoryMeasurement left = removed.remainingMeasurement(node);
    return {left.logicalSize, left.allocatedSize, left.reclaimableSize, std::max<std::int64_t>(left.fileCount, 1)};
}

// Nested or repeated items are not filtered out here, so the caller must pass separate ones. An
// empty `linksReady` lets every tree's index be used; when it answers false, that tree's joint
// bytes are missing from the sum and `linksLeftOut` reports it.
std::int64_t bytesFreedByMoving(std::span<const FileNode* const> items, const RemovedNodes& removed,
                                const LinkIndexReady& linksReady, bool* linksLeftOut) {
    if (linksLeftOut != nullptr) *linksLeftOut = false;
    std::int64_t freed = 0;
    // The items of each tree with files of several names, for the files they
    // free only together.
    std::map<const FileTree*, std::vector<const FileNode*>> itemsOfTree;
    for (const FileNode* item : items) {
        if (item == nullptr || removed.contains(*item)) continue;
        freed = saturatingAdd(freed, removed.remainingSize(*item, SizeMode::reclaimable));
        if (const FileTree* tree = item->tree(); tree != nullptr && !tree->linkGroups().empty())
            itemsOfTree[tree].push_back(item);
    }
    for (const auto& [tree, treeItems] : itemsOfTree) {
        if (linksReady && !linksReady(*tree)) {
            if (linksLeftOut != nullptr) *linksLeftOut = true;
            continue;
        }
        freed = saturatingAdd(freed, bytesFreedTogether(*tree, treeItems, removed));
    }
    return freed;
}

std::int64_t reclaimableUnion(const std::vector<const SpaceSaverFinding*>& findings) {
    return reclaimableUnion(findings, nullptr, RemovedNodes::none());
}

std::int64_t reclaimableUnion(const std::vector<const SpaceSaverFinding*>& findings,
                              const FileTree* tree, const RemovedNodes& removed) {
    std::vector<Entry> entries;
    std::size_t paths = 0;
    for (const SpaceSaverFinding* finding : findings) {
        if (finding != nullptr) paths += finding->paths.size() + finding->unlistedPaths.size();
    }
    entries.reserve(paths);
    std::int64_t total = 0;
    for (const SpaceSaverFinding* finding : findings) {
        // A finding of unknown size enters no paths either, so it cannot cover those of another
        // finding.
        if (finding == nullptr || !finding->sizeIsKnown) continue;
        if (finding->paths.empty() && finding->unlistedPaths.empty()) {
            total += finding->reclaimableSize;
        } else if (finding->pathSizes.size() == finding->paths.size() &&
                   finding->unlistedPathSizes.size() == finding->unlistedPaths.size()) {
            addEntries(entries, finding->paths, finding->pathSizes);
            addEntries(entries, finding->unlistedPaths, finding->unlistedPathSizes);
        } else {
            // Without a size for each path, the first path over both lists carries the whole size:
            // 900 bytes on /x and /y become entries of 900 and 0.
            bool first = true;
            for (const auto* list : {&finding->paths, &finding->unlistedPaths}) {
                for (const std::string& path : *list) {
                    entries.push_back({sortKey(standardizedPath(path)), first ? finding->reclaimableSize : 0});
                    first = false;
                }
            }
        }
    }
    std::sort(entries.begin(), entries.end(), folderOrder);
    // One remembered entry is enough because a folder's contents follow it directly. With /a 100,
    // /a/b 40 and /a-b 7, the second is skipped and the total is 107. The pointer stays valid
    // since `entries` no longer changes.
    const Entry* counted = nullptr;
    std::vector<std::string> items;
    for (const Entry& entry : entries) {
        // An empty key, once counted, would seem to hold every absolute path, as their keys begin
        // with NUL.
        if (entry.key.empty()) continue;
        if (counted != nullptr && isAtOrInside(entry.key, counted->key)) continue;
        counted = &entry;
        total += entry.size;
        if (tree != nullptr && !tree->linkGroups().empty()) {
            std::string path = entry.key;
            std::replace(path.begin(), path.end(), '\0', '/');
            items.push_back(std::move(path));
        }
    }
    if (tree != nullptr) total = saturatingAdd(total, bytesFreedTogether(*tree, items, removed));
    return total;
}

}  // namespace tarnwick

#include "TarnwickCore/Reclaim/ReclaimableUnion.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "TarnwickCore/Platform/CanonicalPath.h"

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

bool folderOrder(const Entry& a, const Entry& b) {
    if (const int order = a.key.compare(b.key); order != 0) return order < 0;
    return a.size > b.size;  // of equal paths, the largest size is counted
}

// Whether `key` is `folder` or lies inside it, both in `sortKey` form.
bool isAtOrInside(std::string_view key, std::string_view folder) {
    if (key == folder) return true;
    if (folder == std::string_view("\0", 1)) return key.starts_with('\0');
    return key.size() > folder.size() && key.starts_with(folder) && key[folder.size()] == '\0';
}

void addEntries(std::vector<Entry>& entries, const std::vector<std::string>& paths,
                const std::vector<SpaceSaverPathSizes>& sizes) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
        entries.push_back({sortKey(standardizedPath(paths[i])), sizes[i].reclaimableSize});
    }
}

// `bytesFreedTogether` over items already in `sortKey` form.
std::int64_t bytesFreedTogetherByKey(std::vector<std::string> keys,
                                     const std::vector<FileTree::LinkGroup>& linkGroups) {
    if (keys.size() < 2 || linkGroups.empty()) return 0;
    std::sort(keys.begin(), keys.end());
    // The item holding `key`: in this order the items inside a folder follow
    // it directly, and no item lies inside another, so the only candidate is
    // the last item that does not come after the path.
    const auto holder = [&keys](const std::string& key) -> std::ptrdiff_t {
        const auto after = std::upper_bound(keys.begin(), keys.end(), key);
        if (after == keys.begin()) return -1;
        const auto at = std::prev(after);
        return isAtOrInside(key, *at) ? at - keys.begin() : -1;
    };
    std::int64_t total = 0;
    for (const FileTree::LinkGroup& group : linkGroups) {
        std::ptrdiff_t first = -1;
        bool all = !group.paths.empty(), several = false;
        for (const std::string& path : group.paths) {
            const std::ptrdiff_t at = holder(sortKey(path));
            if (at < 0) {
                all = false;
                break;
            }
            if (first < 0) first = at;
            several = several || at != first;
        }
        if (all && several) total = saturatingAdd(total, group.reclaimable);
    }
    return total;
}

}  // namespace

std::int64_t bytesFreedTogether(std::vector<std::string> items,
                               const std::vector<FileTree::LinkGroup>& linkGroups) {
    if (items.size() < 2 || linkGroups.empty()) return 0;
    for (std::string& item : items) item = sortKey(std::move(item));
    return bytesFreedTogetherByKey(std::move(items), linkGroups);
}

std::int64_t reclaimableUnion(const std::vector<const SpaceSaverFinding*>& findings,
                              const std::vector<FileTree::LinkGroup>* linkGroups) {
    std::vector<Entry> entries;
    std::size_t paths = 0;
    for (const SpaceSaverFinding* finding : findings) {
        if (finding != nullptr) paths += finding->paths.size() + finding->unlistedPaths.size();
    }
    entries.reserve(paths);
    std::int64_t total = 0;
    for (const SpaceSaverFinding* finding : findings) {
        if (finding == nullptr || !finding->sizeIsKnown) continue;
        if (finding->paths.empty() && finding->unlistedPaths.empty()) {
            total += finding->reclaimableSize;
        } else if (finding->pathSizes.size() == finding->paths.size() &&
                   finding->unlistedPathSizes.size() == finding->unlistedPaths.size()) {
            addEntries(entries, finding->paths, finding->pathSizes);
            addEntries(entries, finding->unlistedPaths, finding->unlistedPathSizes);
        } else {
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
    const Entry* counted = nullptr;
    std::vector<std::string> items;
    for (const Entry& entry : entries) {
        if (entry.key.empty()) continue;
        if (counted != nullptr && isAtOrInside(entry.key, counted->key)) continue;
        counted = &entry;
        total += entry.size;
        if (linkGroups != nullptr && !linkGroups->empty()) items.push_back(entry.key);
    }
    if (linkGroups != nullptr)
        total = saturatingAdd(total, bytesFreedTogetherByKey(std::move(items), *linkGroups));
    return total;
}

}  // namespace tarnwick

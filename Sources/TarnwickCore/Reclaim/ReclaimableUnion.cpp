#include "TarnwickCore/Reclaim/ReclaimableUnion.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "TarnwickCore/Platform/CanonicalPath.h"

namespace tarnwick {

namespace {

struct Entry {
    std::string path;
    std::int64_t size = 0;
};

// Byte order, except that "/" comes before every other byte: a folder is
// then followed directly by everything inside it ("a", "a/b", "a-b"), so one
// pass that remembers the last counted path finds every nested one.
bool pathOrder(std::string_view a, std::string_view b) {
    const auto key = [](char c) {
        return c == '/' ? 0 : static_cast<int>(static_cast<unsigned char>(c)) + 1;
    };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&key](char x, char y) { return key(x) < key(y); });
}

bool folderOrder(const Entry& a, const Entry& b) {
    if (pathOrder(a.path, b.path)) return true;
    if (a.path != b.path) return false;
    return a.size > b.size;  // of equal paths, the largest size is counted
}

bool isAtOrInside(std::string_view path, std::string_view folder) {
    if (path == folder) return true;
    if (folder == "/") return path.starts_with('/');
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

void addEntries(std::vector<Entry>& entries, const std::vector<std::string>& paths,
                const std::vector<SpaceSaverPathSizes>& sizes) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
        entries.push_back({standardizedPath(paths[i]), sizes[i].reclaimableSize});
    }
}

}  // namespace

std::int64_t bytesFreedTogether(std::vector<std::string> items,
                               const std::vector<FileTree::LinkGroup>& linkGroups) {
    if (items.size() < 2 || linkGroups.empty()) return 0;
    std::sort(items.begin(), items.end(), pathOrder);
    // The item holding `path`: in this order the items inside a folder follow
    // it directly, and no item lies inside another, so the only candidate is
    // the last item that does not come after the path.
    const auto holder = [&items](std::string_view path) -> std::ptrdiff_t {
        const auto after = std::upper_bound(
            items.begin(), items.end(), path,
            [](std::string_view p, const std::string& item) { return pathOrder(p, item); });
        if (after == items.begin()) return -1;
        const auto at = std::prev(after);
        return isAtOrInside(path, *at) ? at - items.begin() : -1;
    };
    std::int64_t total = 0;
    for (const FileTree::LinkGroup& group : linkGroups) {
        std::ptrdiff_t first = -1;
        bool all = !group.paths.empty(), several = false;
        for (const std::string& path : group.paths) {
            const std::ptrdiff_t at = holder(path);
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

std::int64_t reclaimableUnion(const std::vector<const SpaceSaverFinding*>& findings,
                              const std::vector<FileTree::LinkGroup>* linkGroups) {
    std::vector<Entry> entries;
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
                    entries.push_back({standardizedPath(path), first ? finding->reclaimableSize : 0});
                    first = false;
                }
            }
        }
    }
    std::sort(entries.begin(), entries.end(), folderOrder);
    const Entry* counted = nullptr;
    std::vector<std::string> items;
    for (const Entry& entry : entries) {
        if (entry.path.empty()) continue;
        if (counted != nullptr && isAtOrInside(entry.path, counted->path)) continue;
        counted = &entry;
        total += entry.size;
        if (linkGroups != nullptr) items.push_back(entry.path);
    }
    if (linkGroups != nullptr)
        total = saturatingAdd(total, bytesFreedTogether(std::move(items), *linkGroups));
    return total;
}

}  // namespace tarnwick

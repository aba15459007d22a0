#include "TarnwickCore/Reclaim/ReclaimableUnion.h"

#include <algorithm>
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
bool folderOrder(const Entry& a, const Entry& b) {
    const auto key = [](char c) {
        return c == '/' ? 0 : static_cast<int>(static_cast<unsigned char>(c)) + 1;
    };
    const bool less = std::lexicographical_compare(
        a.path.begin(), a.path.end(), b.path.begin(), b.path.end(),
        [&key](char x, char y) { return key(x) < key(y); });
    if (less) return true;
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

std::int64_t reclaimableUnion(const std::vector<const SpaceSaverFinding*>& findings) {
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
    for (const Entry& entry : entries) {
        if (entry.path.empty()) continue;
        if (counted != nullptr && isAtOrInside(entry.path, counted->path)) continue;
        counted = &entry;
        total += entry.size;
    }
    return total;
}

}  // namespace tarnwick

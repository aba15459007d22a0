#include "TarnwickCore/Reclaim/CloudStorage.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "TarnwickCore/Support/ByteFormatter.h"
#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Platform/FolderNames.h"
#include "TarnwickCore/Support/PlainText.h"

namespace tarnwick {

namespace {

struct ProviderRow {
    CloudProvider provider;
    std::string_view raw;
    std::string_view display;
};

// One row per provider, in declaration order (checked below).
constexpr std::array<ProviderRow, caseCount<CloudProvider>> kProviderRows = {{
    {CloudProvider::iCloudDrive, "iCloudDrive", "iCloud Drive"},
    {CloudProvider::dropbox, "dropbox", "Dropbox"},
    {CloudProvider::oneDrive, "oneDrive", "OneDrive"},
    {CloudProvider::googleDrive, "googleDrive", "Google Drive"},
    {CloudProvider::other, "other", "File Provider"},
}};

static_assert(hasOneRowPerCase(kProviderRows, &ProviderRow::provider));

const ProviderRow& rowOf(CloudProvider provider) {
    return kProviderRows[caseIndex(provider)];
}

CloudProvider providerForFolderName(std::string_view name) {
    const std::string lowered = asciiLowercased(name);
    if (lowered.starts_with("dropbox")) return CloudProvider::dropbox;
    if (lowered.starts_with("onedrive")) return CloudProvider::oneDrive;
    if (lowered.starts_with("googledrive")) return CloudProvider::googleDrive;
    return CloudProvider::other;
}

bool isEvictable(const FileNode& node) {
    constexpr FileNodeFlags kNotEvictable{FileNodeFlags::symlink, FileNodeFlags::hardlinkDuplicate,
                                          FileNodeFlags::special, FileNodeFlags::dataless};
    return !node.isDirectory() && !node.flags().intersects(kNotEvictable) && node.size() >= 1 &&
           node.allocatedSize() >= 1;
}

// Visits every evictable file below (and including) `start` with its root.
template <typename Visit>
void forEachEvictable(const FileNode& start, const std::vector<SyncedRoots::PreparedRoot>& prepared,
                      Visit&& visit) {
    if (prepared.empty()) return;
    std::vector<const FileNode*> stack{&start};
    while (!stack.empty()) {
        const FileNode* node = stack.back();
        stack.pop_back();
        if (isEvictable(*node)) {
            const std::string path = node->path();
            if (const SyncedRoot* root = SyncedRoots::rootContaining(path, prepared)) {
                visit(*node, path, *root);
            }
        }
        for (const FileNode* child : node->children()) stack.push_back(child);
    }
}

}  // namespace

std::string_view rawValue(CloudProvider provider) {
    return rowOf(provider).raw;
}

std::optional<CloudProvider> cloudProviderFromRawValue(std::string_view raw) {
    for (const ProviderRow& row : kProviderRows) {
        if (row.raw == raw) return row.provider;
    }
    return std::nullopt;
}

std::string_view displayName(CloudProvider provider) {
    return rowOf(provider).display;
}

std::string SyncedRoot::id() const {
    return standardizedPath(path);
}

namespace SyncedRoots {

std::vector<std::string> pathComponents(std::string_view path) {
    if (path.size() >= 2 && path.ends_with('/')) path.remove_suffix(1);
    std::vector<std::string> components;
    if (path.empty() || path == "/") return components;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) components.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

std::vector<SyncedRoot> discover(const std::string& home, const FileExists& fileExists,
                                 const SubdirectoryNames& subdirectoryNames) {
    std::vector<SyncedRoot> roots;
    std::unordered_set<std::string> taken;
    const auto consider = [&](const std::string& path, CloudProvider provider) {
        if (!fileExists || !fileExists(path)) return;
        if (!taken.insert(standardizedPath(path)).second) return;
        roots.push_back(SyncedRoot{provider, path});
    };

    const std::string library = PathUtil::join(home, "Library");
    consider(PathUtil::join(PathUtil::join(library, "Mobile Documents"), "com~apple~CloudDocs"),
             CloudProvider::iCloudDrive);

    const std::string cloudStorage = PathUtil::join(library, "CloudStorage");
    if (!fileExists || !fileExists(cloudStorage)) return roots;
    std::vector<std::string> listed =
        subdirectoryNames ? subdirectoryNames(cloudStorage) : liveSubdirectoryNames(cloudStorage);

    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    for (std::string& name : listed) {
        // "." and ".." begin with "." too.
        if (name.empty() || name.starts_with('.')) continue;
        // A name is one folder of CloudStorage; anything with a slash or a
        // NUL byte would reach outside it.
        if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) continue;
        if (!seen.insert(name).second) continue;
        names.push_back(std::move(name));
    }
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(names.size());
    for (std::string& name : names) keyed.emplace_back(asciiLowercased(name), std::move(name));
    std::stable_sort(keyed.begin(), keyed.end());

    for (const auto& [lowered, name] : keyed) {
        consider(PathUtil::join(cloudStorage, name), providerForFolderName(name));
    }
    return roots;
}

std::vector<SyncedRoot> discoverOnThisSystem(const std::string& /*home*/) {
    return {};
}

std::vector<std::string> liveSubdirectoryNames(const std::string& path) {
    std::vector<std::string> names;
    auto entries = platform::listFolderEntries(path);
    if (!entries.ok()) return names;
    for (platform::FolderEntry& entry : entries.value()) {
        if (!entry.typeKnown || !entry.isDirectory || entry.name.starts_with('.')) continue;
        names.push_back(std::move(entry.name));
    }
    return names;
}

std::vector<PreparedRoot> prepare(const std::vector<SyncedRoot>& roots) {
    std::vector<PreparedRoot> prepared;
    prepared.reserve(roots.size());
    for (const SyncedRoot& root : roots) {
        prepared.push_back(PreparedRoot{root, pathComponents(standardizedPath(root.path))});
    }
    return prepared;
}

const SyncedRoot* rootContaining(std::string_view path, const std::vector<PreparedRoot>& prepared) {
    const std::vector<std::string> components = pathComponents(path);
    const PreparedRoot* best = nullptr;
    for (const PreparedRoot& candidate : prepared) {
        if (components.size() < candidate.components.size()) continue;
        if (!std::equal(candidate.components.begin(), candidate.components.end(),
                        components.begin()))
            continue;
        if (best == nullptr || candidate.components.size() > best->components.size()) {
            best = &candidate;
        }
    }
    return best != nullptr ? &best->root : nullptr;
}

bool contains(std::string_view path, const std::vector<SyncedRoot>& roots) {
    return rootContaining(path, prepare(roots)) != nullptr;
}

}  // namespace SyncedRoots

EvictionSummary::EvictionSummary(std::vector<EvictableItem> list) : items(std::move(list)) {
    itemCount = static_cast<std::int64_t>(items.size());
    for (const EvictableItem& item : items) bytes = saturatingAdd(bytes, item.allocatedSize);
}

const EvictionSummary& EvictionSummary::empty() {
    static const EvictionSummary kEmpty;
    return kEmpty;
}

std::string EvictionSummary::upperBoundAmount(std::int64_t bytes) {
    return "Up to " + ByteFormatter::string(bytes, "0 bytes");
}

std::string EvictionSummary::upperBoundLabel(std::int64_t bytes) {
    return upperBoundAmount(bytes) + " in downloaded cloud files";
}

namespace CloudEviction {

EvictionSummary evictableSummary(const ScanResult& scan, const std::vector<SyncedRoot>& roots) {
    if (!scan.root) return EvictionSummary{};
    const auto prepared = SyncedRoots::prepare(roots);
    std::vector<EvictableItem> items;
    forEachEvictable(*scan.root, prepared,
                     [&](const FileNode& node, const std::string& path, const SyncedRoot& root) {
                         items.push_back(EvictableItem{path, node.displayName(),
                                                       node.allocatedSize(), root.provider});
                     });
    std::stable_sort(items.begin(), items.end(),
                     [](const EvictableItem& a, const EvictableItem& b) {
                         if (a.allocatedSize != b.allocatedSize)
                             return a.allocatedSize > b.allocatedSize;
                         return a.path < b.path;
                     });
    return EvictionSummary(std::move(items));
}

std::int64_t evictableAllocatedBytes(const FileNode& node, const std::vector<SyncedRoot>& roots) {
    const auto prepared = SyncedRoots::prepare(roots);
    std::int64_t total = 0;
    forEachEvictable(node, prepared,
                     [&](const FileNode& file, const std::string&, const SyncedRoot&) {
                         total = saturatingAdd(total, file.allocatedSize());
                     });
    return total;
}

}  // namespace CloudEviction

}  // namespace tarnwick

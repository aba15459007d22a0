/*
 * Decides which nodes the enabled highlight filters mark. A table built on first use holds the
 * filters; HighlightIndex copies the enabled ones from it, lowercases a node's name once and asks
 * each filter in turn until one matches. The answers are kept by node address and hold only for
 * one tree and one list of filters, so a change of either drops them. Until update has enabled a
 * filter, nothing is highlighted.
 */
#include "Tarnwick/Models/HighlightFilter.h"

#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Support/PathUtil.h"

#include <QString>

#include <algorithm>

namespace tarnwick {
namespace {

// Goes through QString because lowercasing byte by byte would miss letters outside ASCII. Table
// entries and node names must both pass through here, or equal names would not compare equal.
std::string lowercased(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

HighlightFilter makeFilter(std::string id, std::string title, std::string symbol,
                           std::vector<std::string> names, std::vector<std::string> prefixes,
                           std::vector<std::string> extensions,
                           std::set<FileCategory> categories) {
    // The braces follow the field order of HighlightFilter; the three empty ones are names,
    // prefixes and extensions, filled below in lowercase.
    HighlightFilter filter{std::move(id), std::move(title), std::move(symbol), {}, {}, {},
                           std::move(categories)};
    for (const auto& name : names) filter.names.insert(lowercased(name));
    for (const auto& prefix : prefixes) filter.prefixes.push_back(lowercased(prefix));
    for (const auto& extension : extensions) filter.extensions.insert(lowercased(extension));
    return filter;
}

}  // namespace

// Linux makes no Xcode or iOS backup folders: those filters are left out,
// and a stored choice of them matches nothing.
const std::vector<HighlightFilter>& HighlightFilter::all() {
    static const std::vector<HighlightFilter> filters{
        makeFilter("node", "Node.js", "shippingbox",
                   {"node_modules", ".npm", ".pnpm-store", ".yarn"}, {}, {}, {}),
        makeFilter("build", "Build Artifacts", "wrench.and.screwdriver",
                   {".next", "dist", "build", "out", ".nuxt", ".output", "__pycache__", ".cache",
                    ".turbo", ".parcel-cache", ".dart_tool", "target", ".pytest_cache"},
                   {}, {}, {}),
        makeFilter("android", "Android", "candybarphone",
                   {".gradle", ".android", "android studio", "avd"}, {"android studio"}, {}, {}),
        makeFilter("docker", "Docker", "cube.box",
                   {"docker.raw", "com.docker.docker", ".colima", ".orbstack", "docker.qcow2"}, {},
                   {}, {}),
        makeFilter("videos", "Videos", "film", {}, {}, {}, {FileCategory::video}),
        makeFilter("diskimages", "Disk Images", "opticaldiscdrive", {}, {},
                   {"dmg", "iso", "img", "sparseimage", "sparsebundle"}, {}),
        makeFilter("archives", "Archives", "shippingbox.fill", {}, {}, {},
                   {FileCategory::archives}),
        makeFilter("vms", "Virtual Machines", "macwindow.on.rectangle",
                   {"parallels", "virtualbox vms", ".utm"}, {},
                   {"vmdk", "vdi", "vhd", "vmwarevm", "pvm", "utm", "qcow2"},
                   {FileCategory::virtualMachines}),
        makeFilter("largemedia", "Large Media", "photo.stack", {}, {},
                   {"psd", "ai", "indd", "raw", "cr2", "nef", "dng", "arw", "orf", "tiff", "tif"},
                   {}),
        makeFilter("logscaches", "Logs & Caches", "clock.arrow.circlepath",
                   {"caches", "logs", "crashreporter", "diagnosticreports"}, {}, {"log"},
                   {FileCategory::caches, FileCategory::logs}),
    };
    return filters;
}

// Takes the name already lowercased so that one conversion serves all filters. Names match whole:
// "out" is build output, "output" is not.
bool HighlightFilter::matches(const FileNode& node, const std::string& lowercasedName) const {
    if (categories.contains(node.category())) return true;
    if (names.contains(lowercasedName)) return true;
    for (const auto& prefix : prefixes) {
        // A prefix also catches longer names: "android studio" matches "android studio preview".
        // An empty prefix would match every node.
        if (lowercasedName.starts_with(prefix)) return true;
    }
    // Most filters list no extensions, and the check spares them the extraction and lowercasing.
    if (!extensions.empty()) {
        const std::string extension = lowercased(PathUtil::fileExtension(node.name()));
        if (!extension.empty() && extensions.contains(extension)) return true;
    }
    return false;
}

void HighlightIndex::update(const std::set<std::string>& enabledIDs) {
    std::vector<HighlightFilter> enabled;
    for (const auto& filter : HighlightFilter::all()) {
        if (enabledIDs.contains(filter.id)) enabled.push_back(filter);
    }
    // Comparing ids is enough, since both lists are copies from the same table in the same order;
    // this form of std::equal also compares the lengths. Going from {"node"} to {"node", "bogus"}
    // yields the same list and keeps the answers.
    const bool same = std::equal(enabled.begin(), enabled.end(), active_.begin(), active_.end(),
                                 [](const auto& a, const auto& b) { return a.id == b.id; });
    if (same) return;
    active_ = std::move(enabled);
    clearCache();
}

bool HighlightIndex::isHighlighted(const NodeRef& node) {
    if (active_.empty() || !node) return false;
    // Neither pointer ordering before the other means that both share one control block. After
    // clearCache the weak pointer is empty, so the next node takes the branch below.
    const bool sameTree = !cacheTree_.owner_before(node) && !node.owner_before(cacheTree_);
    if (!sameTree) {
        clearCache();
        // Must follow clearCache, which resets cacheTree_.
        cacheTree_ = node;
    }
    if (const auto found = cache_.find(node.get()); found != cache_.end()) return found->second;

    const std::string name = lowercased(node->name());
    const bool answer = std::any_of(active_.begin(), active_.end(), [&](const auto& filter) {
        return filter.matches(*node, name);
    });
    // Empties only the map. Calling clearCache would also reset cacheTree_, and the next call
    // would take the node for one of another tree and drop the answer stored here.
    if (cache_.size() >= kCacheLimit) cache_.clear();
    cache_.emplace(node.get(), answer);
    return answer;
}

void HighlightIndex::clearCache() {
    cache_.clear();
    cacheTree_.reset();
}

}  // namespace tarnwick

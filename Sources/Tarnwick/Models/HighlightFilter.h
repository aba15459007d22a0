// HighlightFilter: the fixed table of ten highlight filters (package
// folders, developer tool data, build output, disk images, archives, ...) and
// HighlightIndex, which answers whether a node matches one of the enabled ones.
#pragma once

#include "TarnwickCore/Scan/FileCategory.h"
#include "TarnwickCore/Scan/ScanTypes.h"

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarnwick {

// One filter. Names, prefixes and extensions are held in lowercase.
struct HighlightFilter {
    std::string id;                    // the stable key kept in the enabled set
    std::string title;                 // shown to the user
    std::string symbol;                // the symbol name shown beside the title
    std::set<std::string> names;       // whole item names that match
    std::vector<std::string> prefixes; // name beginnings that match, tried in order
    std::set<std::string> extensions;  // extensions (without the dot) that match
    std::set<FileCategory> categories; // categories that match

    bool operator==(const HighlightFilter&) const = default;

    // The ten filters, in table order; built once, on first use, from any thread.
    static const std::vector<HighlightFilter>& all();

    // Whether `node` matches: its category, then its lowercased name among
    // `names`, then among `prefixes`, then its extension. `lowercasedName` is
    // the node's name lowercased (full Unicode lowercasing).
    bool matches(const FileNode& node, const std::string& lowercasedName) const;
};

// Which nodes the enabled filters light up, with the answers remembered per
// node. GUI thread only; no lock.
class HighlightIndex {
public:
    // The bound of the remembered answers: storing one more empties them first.
    static constexpr std::size_t kCacheLimit = 40'001;

    // Makes the enabled filters those of `HighlightFilter::all()` whose ids are
    // in `enabledIDs` (unknown ids ignored, order irrelevant). Forgets the
    // remembered answers only when that list changes.
    void update(const std::set<std::string>& enabledIDs);

    // Whether an enabled filter matches the node itself (its name and category,
    // never its path). False at once, remembering nothing, while no filter is
    // enabled. The answer is remembered per node; answers for nodes of another
    // tree than the remembered ones are forgotten first, so a freed tree's
    // address never answers for a new one.
    bool isHighlighted(const NodeRef& node);

    // Forgets every remembered answer (the model does so at a scan's start and end).
    void clearCache();

    // The enabled filters, in table order.
    const std::vector<HighlightFilter>& active() const { return active_; }
    // How many answers are remembered.
    std::size_t cacheSize() const { return cache_.size(); }

private:
    std::vector<HighlightFilter> active_;
    std::unordered_map<const FileNode*, bool> cache_;
    // The tree whose answers are remembered; weak, so that its control block,
    // and with it the identity, cannot be reused while it is remembered.
    std::weak_ptr<const FileNode> cacheTree_;
};

}  // namespace tarnwick

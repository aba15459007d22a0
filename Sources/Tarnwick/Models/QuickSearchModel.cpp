#include "Tarnwick/Models/QuickSearchModel.h"

#include <QPointer>

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>

#include "Tarnwick/Models/NodeResolver.h"
#include "TarnwickCore/Scan/DiskScanner.h"
#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Search/NameMatcher.h"
#include "TarnwickCore/Support/PathUtil.h"

namespace tarnwick {

std::string QuickSearchModel::rawValue(SizeFilter filter) {
    switch (filter) {
        case SizeFilter::over10MB:
            return "over10MB";
        case SizeFilter::over100MB:
            return "over100MB";
        case SizeFilter::over1GB:
            return "over1GB";
    }
    return {};
}

std::string QuickSearchModel::title(SizeFilter filter) {
    switch (filter) {
        case SizeFilter::over10MB:
            return ">10 MB";
        case SizeFilter::over100MB:
            return ">100 MB";
        case SizeFilter::over1GB:
            return ">1 GB";
    }
    return {};
}

std::int64_t QuickSearchModel::minimumSize(SizeFilter filter) {
    switch (filter) {
        case SizeFilter::over10MB:
            return 10'000'000;
        case SizeFilter::over100MB:
            return 100'000'000;
        case SizeFilter::over1GB:
            return 1'000'000'000;
    }
    return 0;
}

QuickSearchModel::QuickSearchModel(NodeRef scanRoot, Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      scanRoot_(std::move(scanRoot)),
      treeTask_(this, services_.pool) {
    if (!services_.clock) services_.clock = std::make_shared<SystemClock>();
    if (!services_.spotlight.clock) services_.spotlight.clock = services_.clock;
    if (!services_.scopeFolder) {
        services_.scopeFolder = [](SearchScope scope) { return url(scope); };
    }
    spotlight_ = std::make_unique<SpotlightSearchService>(services_.spotlight);
}

QuickSearchModel::~QuickSearchModel() {
    // The file search's waiter is failed while this model is still whole;
    // its answer is stale by then and changes nothing.
    cancelSearch();
}

// --- State ---------------------------------------------------------------------

void QuickSearchModel::setText(const std::string& value) {
    if (text_ == value) return;
    text_ = value;
    emit textChanged();
}

void QuickSearchModel::setSelectedIndex(int value) {
    if (selectedIndex_ == value) return;
    selectedIndex_ = value;
    emit selectedIndexChanged();
}

void QuickSearchModel::setResults(QuickSearchResultList value) {
    // Rows compare by id only, so compare the nodes too: the same paths from
    // a new tree are new rows.
    const bool same = value.size() == results_.size() &&
                      std::equal(value.begin(), value.end(), results_.begin(), [](const auto& a, const auto& b) {
                          return a.id == b.id && a.scanNode == b.scanNode && a.size == b.size;
                      });
    results_ = std::move(value);
    if (!same) emit resultsChanged();
}

void QuickSearchModel::setIsSearching(bool value) {
    if (isSearching_ == value) return;
    isSearching_ = value;
    emit isSearchingChanged();
}

bool QuickSearchModel::hasActiveFilters() const {
    return !selectedKinds_.empty() || selectedScope_ != SearchScope::everywhere || selectedSizeFilter_.has_value() ||
           selectedSince_.has_value();
}

SearchQuery QuickSearchModel::buildQuery() const {
    SearchQuery query = SearchQuery::parse(text_);
    query.kinds.insert(selectedKinds_.begin(), selectedKinds_.end());
    if (selectedScope_ != SearchScope::everywhere) query.scope = selectedScope_;
    if (selectedSizeFilter_) query.minSize = minimumSize(*selectedSizeFilter_);
    if (selectedSince_) query.since = selectedSince_;
    return query;
}

// --- Actions ---------------------------------------------------------------------

void QuickSearchModel::toggleKind(SearchKind kind) {
    if (!selectedKinds_.erase(kind)) selectedKinds_.insert(kind);
    emit selectedKindsChanged();
    scheduleSearch(false);
}

void QuickSearchModel::toggleScope(SearchScope scope) {
    selectedScope_ = selectedScope_ == scope ? SearchScope::everywhere : scope;
    emit selectedScopeChanged();
    scheduleSearch(false);
}

void QuickSearchModel::toggleSizeFilter(SizeFilter filter) {
    if (selectedSizeFilter_ == filter) {
        selectedSizeFilter_.reset();
    } else {
        selectedSizeFilter_ = filter;
    }
    emit selectedSizeFilterChanged();
    scheduleSearch(false);
}

void QuickSearchModel::toggleSince(SearchSince since) {
    if (selectedSince_ == since) {
        selectedSince_.reset();
    } else {
        selectedSince_ = since;
    }
    emit selectedSinceChanged();
    scheduleSearch(false);
}

void QuickSearchModel::updateScanRoot(NodeRef root) {
    if (root.get() == scanRoot_.get()) return;
    scanRoot_ = std::move(root);
    scheduleSearch(false);
}

void QuickSearchModel::scheduleSearch(bool debounced) {
    debounce_.reset();
    setSelectedIndex(0);
    if (!hasActiveFilters() && buildQuery().isEmpty()) {
        // Clearing overtakes whatever runs: nothing older may publish over
        // the start view.
        ++searchGeneration_;
        treeTask_.stop();
        spotlight_->cancelActiveSearch();
        treeHits_.reset();
        spotlightHits_.reset();
        setResults({});
        setIsSearching(false);
        return;
    }
    if (!debounced) {
        performSearch();
        return;
    }
    QPointer<QuickSearchModel> self(this);
    debounce_ = services_.clock->singleShot(kDebounce, [self] {
        if (!self) return;
        // The timer is done; the handle goes before the search starts.
        self->debounce_.reset();
        self->performSearch();
    });
}

void QuickSearchModel::cancelSearch() {
    debounce_.reset();
    ++searchGeneration_;
    treeTask_.stop();
    if (spotlight_) spotlight_->cancelActiveSearch();
    treeHits_.reset();
    spotlightHits_.reset();
    setIsSearching(false);
}

// --- One search --------------------------------------------------------------------

void QuickSearchModel::performSearch() {
    const std::uint64_t generation = ++searchGeneration_;
    const SearchQuery query = buildQuery();
    treeHits_.reset();
    spotlightHits_.reset();
    setIsSearching(true);

    if (scanRoot_) {
        const Date now = services_.clock->now();
        RemovedNodes::Snapshot removed = services_.removedNodes ? services_.removedNodes() : nullptr;
        treeTask_.start(
            [root = scanRoot_, query, now, scopeFolder = services_.scopeFolder,
             removed = std::move(removed)](std::stop_token stop) {
                return scanTreeResults(root, query, now, scopeFolder(query.scope), kTreeHitCap, stop,
                                       RemovedNodes::orNone(removed));
            },
            [this, generation](QuickSearchResultList hits) { treeAnswered(generation, std::move(hits)); });
    } else {
        treeTask_.stop();
        treeHits_ = QuickSearchResultList{};
    }
    QPointer<QuickSearchModel> self(this);
    spotlight_->search(query, kSpotlightLimit, [self, generation](SearchOutcome outcome) {
        if (self) self->spotlightAnswered(generation, std::move(outcome));
    });
}

void QuickSearchModel::dropRemoved(const RemovedNodes& removed) {
    if (removed.isEmpty()) return;
    const auto gone = [&removed](const QuickSearchResult& hit) {
        return hit.scanNode && removed.contains(*hit.scanNode);
    };
    if (treeHits_) std::erase_if(*treeHits_, gone);
    if (std::none_of(results_.begin(), results_.end(), gone)) return;
    QuickSearchResultList kept = results_;
    std::erase_if(kept, gone);
    setResults(std::move(kept));
    if (selectedIndex_ >= static_cast<int>(results_.size())) setSelectedIndex(std::max(0, static_cast<int>(results_.size()) - 1));
}

void QuickSearchModel::treeAnswered(std::uint64_t generation, QuickSearchResultList hits) {
    if (generation != searchGeneration_) return;
    // A move answered while the walk ran is left out too.
    if (services_.removedNodes) {
        if (const RemovedNodes::Snapshot removed = services_.removedNodes()) {
            std::erase_if(hits, [&removed](const QuickSearchResult& hit) {
                return hit.scanNode && removed->contains(*hit.scanNode);
            });
        }
    }
    treeHits_ = std::move(hits);
    // The tree walk ends in tens of milliseconds where the file search walks
    // the disk up to its time budget: the scan's hits are shown at once and
    // the file search's are added below them when it ends.
    if (!spotlightHits_) {
        QuickSearchResultList shown = *treeHits_;
        if (shown.size() > kCombinedResultCap) shown.resize(kCombinedResultCap);
        setResults(std::move(shown));
        return;
    }
    publishIfComplete(generation);
}

void QuickSearchModel::spotlightAnswered(std::uint64_t generation, SearchOutcome outcome) {
    if (generation != searchGeneration_) return;
    // A failed or cancelled file search contributes no hits.
    spotlightHits_ = outcome.cancelled ? std::vector<SearchResult>{} : std::move(outcome.results);
    publishIfComplete(generation);
}

void QuickSearchModel::publishIfComplete(std::uint64_t generation) {
    if (generation != searchGeneration_ || !treeHits_ || !spotlightHits_) return;
    QuickSearchResultList merged = std::move(*treeHits_);
    std::unordered_set<std::string> seen;
    for (const QuickSearchResult& hit : merged) seen.insert(hit.id);
    // A file-search hit inside the scanned tree (the file search ignores
    // accents, the tree's matcher does not) carries its node, so that it is
    // marked as in the scan and can be shown there.
    std::optional<NodeResolver> resolver;
    if (scanRoot_) resolver.emplace(scanRoot_);
    for (SearchResult& hit : *spotlightHits_) {
        if (!seen.insert(hit.id).second) continue;
        NodeRef node = resolver ? resolver->node(hit.id) : nullptr;
        merged.push_back(QuickSearchResult{std::move(hit.id), std::move(hit.url), std::move(hit.name), hit.size,
                                           hit.modified, hit.isDirectory, std::move(node)});
    }
    if (merged.size() > kCombinedResultCap) merged.resize(kCombinedResultCap);
    treeHits_.reset();
    spotlightHits_.reset();
    setResults(std::move(merged));
    setIsSearching(false);
}

// --- The tree search -------------------------------------------------------------------

QuickSearchResultList QuickSearchModel::scanTreeResults(const NodeRef& root, const SearchQuery& query, Date now,
                                                        const std::optional<std::string>& scopeFolder,
                                                        std::size_t cap, std::stop_token stop,
                                                        const RemovedNodes& removed) {
    QuickSearchResultList hits;
    if (!root) return hits;

    const NameMatcher matcher(query.text);
    // A date and its flag, not an optional date, which GCC at -O3 took for
    // possibly unset in the loop below (-Wmaybe-uninitialized).
    const bool bySince = query.since.has_value();
    const Date since = bySince ? startDate(*query.since, now) : Date{};

    // The scope: its node when the tree holds it. A folder that is not a
    // node holds no node either (a node's folders are all in the tree), so
    // no part of the tree can lie in it.
    const FileNode* start = root.get();
    if (scopeFolder) {
        const std::string scopePath = DiskScanner::normalize(*scopeFolder);
        if (!PathUtil::isAtOrUnder(scopePath, root->path())) return hits;
        start = root->node(scopePath);
        if (start == nullptr) return hits;
    }

    // A scope inside a folder that moved holds nothing any more.
    if (!removed.isEmpty() && removed.contains(*start)) return hits;
    const bool checkRemoved = !removed.isEmpty();
    std::vector<const FileNode*> stack{start};
    std::size_t visited = 0;
    while (!stack.empty()) {
        if (hits.size() >= cap) break;
        if ((++visited & 0xFFF) == 0 && stop.stop_requested()) break;
        const FileNode* node = stack.back();
        stack.pop_back();
        for (const FileNode* child : node->children()) {
            if (!checkRemoved || !removed.containsExactly(*child)) stack.push_back(child);
        }
        if (node == start) continue;
        if (!matcher.isEmpty() && !matcher.matches(node->name())) continue;
        if (!query.kinds.empty()) {
            bool any = false;
            for (SearchKind kind : query.kinds) any = any || matches(kind, node->isDirectory(), node->category());
            if (!any) continue;
        }
        if (query.minSize && node->size() < *query.minSize) continue;
        if (query.maxSize && node->size() > *query.maxSize) continue;
        if (bySince) {
            const std::optional<Date> modified = node->modificationDate();
            if (!modified || *modified < since) continue;
        }
        std::string path = node->path();
        hits.push_back(QuickSearchResult{path, FileURL{path, node->isDirectory()}, node->displayName(), node->size(),
                                         node->modificationDate(), node->isDirectory(), NodeRef(root, node)});
    }
    return hits;
}

}  // namespace tarnwick

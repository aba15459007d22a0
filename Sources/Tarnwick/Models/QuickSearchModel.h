// QuickSearchModel: the state and the search driver behind the quick-search
// panel. It holds the typed text and the filter chips, turns them into one
// `SearchQuery`, and runs each search twice at once: a walk of the scanned
// tree and a file search of the disk (`SpotlightSearchService`). The tree
// hits are published as soon as the tree walk ends; when the file search
// ends its hits are merged below them, into at most 150 `QuickSearchResult`
// rows. The searching flag stays on until both have ended.
//
// Typing is debounced by 200 ms on the injected clock; chips, example
// queries and a new scan root search at once. Every search raises a
// generation, and only the newest publishes; clearing the query raises it
// too, so a search that was running when the field was emptied publishes
// nothing.
//
// Threads: the model lives on the GUI thread and is touched only there. The
// tree walk runs on the long-work pool, holding the scan's `NodeRef`; its stop
// token is set when its search is overtaken.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "Tarnwick/Services/Clock.h"
#include "Tarnwick/Services/SpotlightSearchService.h"
#include "Tarnwick/Support/BackgroundTask.h"
#include "Tarnwick/Support/FileURL.h"
#include "TarnwickCore/Scan/RemovedNodes.h"
#include "TarnwickCore/Scan/ScanTypes.h"
#include "TarnwickCore/Search/SearchQuery.h"

namespace tarnwick {

// One row of the quick-search panel. Two results are equal exactly when
// their ids are.
struct QuickSearchResult {
    std::string id;                // the item's absolute path (raw bytes)
    FileURL url;                   // that path, marked as a folder for folders
    std::string name;              // the name people see
    std::int64_t size = 0;         // logical size in bytes
    std::optional<Date> modified;  // last modification
    bool isDirectory = false;
    NodeRef scanNode;              // the node of the scanned tree; null for file-search hits

    bool operator==(const QuickSearchResult& other) const { return id == other.id; }
};

using QuickSearchResultList = std::vector<QuickSearchResult>;
using SearchKindSet = std::set<SearchKind>;

class QuickSearchModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::string text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(tarnwick::SearchKindSet selectedKinds READ selectedKinds NOTIFY selectedKindsChanged)
    Q_PROPERTY(tarnwick::SearchScope selectedScope READ selectedScope NOTIFY selectedScopeChanged)
    Q_PROPERTY(tarnwick::QuickSearchResultList results READ results NOTIFY resultsChanged)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY isSearchingChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY selectedIndexChanged)

  public:
    // The size chips; each sets the query's minimum size (decimal units).
    enum class SizeFilter { over10MB, over100MB, over1GB };

    // The size chips in order.
    static constexpr SizeFilter kSizeFilters[] = {SizeFilter::over10MB, SizeFilter::over100MB, SizeFilter::over1GB};
    // "over10MB", "over100MB", "over1GB".
    static std::string rawValue(SizeFilter filter);
    // ">10 MB", ">100 MB", ">1 GB".
    static std::string title(SizeFilter filter);
    // 10,000,000, 100,000,000, 1,000,000,000 bytes.
    static std::int64_t minimumSize(SizeFilter filter);

    // The wait after a keystroke before the search runs.
    static constexpr Clock::Duration kDebounce = std::chrono::milliseconds(200);
    // The most tree hits, file-search hits and merged rows of one search.
    static constexpr std::size_t kTreeHitCap = 50;
    static constexpr int kSpotlightLimit = 100;
    static constexpr std::size_t kCombinedResultCap = 150;

    // The folder of a scope; absent for `everywhere` and unknown folders.
    // Called on a worker thread.
    using ScopeFolder = std::function<std::optional<std::string>(SearchScope scope)>;

    struct Services {
        // Time and the debounce timer. Null: the system clock.
        std::shared_ptr<Clock> clock;
        // The file search's services; its clock defaults to `clock`.
        SpotlightSearchService::Services spotlight;
        // Default: `url(scope)` with the current user's folders.
        ScopeFolder scopeFolder;
        // Where the tree walk runs. Default: `longWorkPool()`.
        QThreadPool* pool = nullptr;
        // The shown tree's removed set as it is now (what moved to the
        // Trash since the scan), read when a search starts. Empty: nothing
        // counts as removed.
        std::function<RemovedNodes::Snapshot()> removedNodes;
    };

    // A model over the tree of `scanRoot` (null: no tree hits). Starts no
    // search.
    QuickSearchModel(NodeRef scanRoot, Services services, QObject* parent = nullptr);
    ~QuickSearchModel() override;

    // --- State -------------------------------------------------------------------

    const std::string& text() const { return text_; }
    // Sets the text only; the panel schedules the search.
    void setText(const std::string& value);
    const SearchKindSet& selectedKinds() const { return selectedKinds_; }
    SearchScope selectedScope() const { return selectedScope_; }
    std::optional<SizeFilter> selectedSizeFilter() const { return selectedSizeFilter_; }
    std::optional<SearchSince> selectedSince() const { return selectedSince_; }
    const QuickSearchResultList& results() const { return results_; }
    bool isSearching() const { return isSearching_; }
    int selectedIndex() const { return selectedIndex_; }
    void setSelectedIndex(int value);
    const NodeRef& scanRoot() const { return scanRoot_; }
    // Whether a debounced search is waiting for its timer.
    bool isSearchScheduled() const { return debounce_ != nullptr; }
    SpotlightSearchService& spotlight() { return *spotlight_; }

    // True when any chip is on.
    bool hasActiveFilters() const;
    // The query of the text and the chips: the parsed text, the chip kinds
    // added, the scope chip replacing a typed scope, the size chip replacing
    // a typed minimum (the maximum stays), the date chip replacing a typed
    // date.
    SearchQuery buildQuery() const;

    // --- Actions -----------------------------------------------------------------

    void toggleKind(SearchKind kind);
    void toggleScope(SearchScope scope);
    void toggleSizeFilter(SizeFilter filter);
    void toggleSince(SearchSince since);
    // Does nothing for the same root object; otherwise keeps it and searches
    // at once.
    void updateScanRoot(NodeRef root);
    // Something moved to the Trash: the shown scan hits that `removed`
    // counts as removed (it or a folder above it moved) leave the results
    // at once, the selection kept in range. A search in flight reads the set
    // again when its walk is answered.
    void dropRemoved(const RemovedNodes& removed);
    // Cancels the waiting search, resets the selection to 0, and either
    // clears the results (no chip and an empty query: the generation moves
    // and running walks stop, so nothing older publishes) or schedules a
    // search, after `kDebounce` when `debounced`, else at once.
    void scheduleSearch(bool debounced);
    // Cancels the waiting search and stops the running walks (the panel
    // calls it when it closes); nothing publishes afterwards.
    void cancelSearch();

    // The tree search: the nodes below the start node (the scope's node, or
    // the root) that pass the query's filters, in the walk order of an
    // explicit stack (children pushed in stored order, so the last is
    // visited next), at most `cap`. `scopeFolder` is the scope's folder
    // (absent: the whole tree). A scope folder that is not in the tree gives
    // no hits. Ends early, with what it has, when `stop` is stopped. A node
    // that `removed` holds is skipped with everything below it. Reads the
    // file system (to normalize the scope folder); any thread.
    static QuickSearchResultList scanTreeResults(const NodeRef& root, const SearchQuery& query, Date now,
                                                 const std::optional<std::string>& scopeFolder,
                                                 std::size_t cap = kTreeHitCap, std::stop_token stop = {},
                                                 const RemovedNodes& removed = RemovedNodes::none());

  signals:
    void textChanged();
    void selectedKindsChanged();
    void selectedScopeChanged();
    void selectedSizeFilterChanged();
    void selectedSinceChanged();
    void resultsChanged();
    void isSearchingChanged();
    void selectedIndexChanged();

  private:
    void performSearch();
    void treeAnswered(std::uint64_t generation, QuickSearchResultList hits);
    void spotlightAnswered(std::uint64_t generation, SearchOutcome outcome);
    void publishIfComplete(std::uint64_t generation);
    void setResults(QuickSearchResultList value);
    void setIsSearching(bool value);

    Services services_;
    NodeRef scanRoot_;
    std::unique_ptr<SpotlightSearchService> spotlight_;
    BackgroundTask treeTask_;
    std::unique_ptr<ClockTimer> debounce_;

    std::string text_;
    SearchKindSet selectedKinds_;
    SearchScope selectedScope_ = SearchScope::everywhere;
    std::optional<SizeFilter> selectedSizeFilter_;
    std::optional<SearchSince> selectedSince_;
    QuickSearchResultList results_;
    bool isSearching_ = false;
    int selectedIndex_ = 0;
    std::uint64_t searchGeneration_ = 0;

    // The parts of the search in flight.
    std::optional<QuickSearchResultList> treeHits_;
    std::optional<std::vector<SearchResult>> spotlightHits_;
};

}  // namespace tarnwick

// SpotlightSearchService: the file search of quick search. It answers a
// `SearchQuery` with files and folders found on the disk by the engine's
// bounded walk (`runMetadataSearch`), one search at a time: a new search
// stops the previous walk and fails its waiter. Answers are ordered (names
// that begin with the typed text first, then larger items first, then walk
// order), cut to the caller's limit and kept in a small cache of recent
// queries.
//
// Threads: the service lives on the GUI thread and is touched only there; the
// walk runs on the long-work pool and its answer comes back as a queued call
// that is dropped when the service is gone or a newer search started.
#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Tarnwick/Services/Clock.h"
#include "Tarnwick/Support/FileURL.h"
#include "TarnwickCore/Search/MetadataSearch.h"
#include "TarnwickCore/Search/SearchQuery.h"
#include "TarnwickCore/Support/Date.h"

namespace tarnwick {

// One hit of the file search.
struct SearchResult {
    std::string id;                          // the item's path (raw bytes)
    FileURL url;                             // a file URL of that path
    std::string name;                        // the file-system name
    std::int64_t size = 0;                   // logical size in bytes
    std::optional<Date> modified;            // last content change
    std::optional<Date> lastUsed;            // never known on Linux: always absent
    std::optional<std::string> contentType;  // present when the walk classified items
    bool isDirectory = false;
    std::string kind;                        // the kind text people see

    bool operator==(const SearchResult&) const = default;
};

// What a search answers: the results, or that it was cancelled (superseded,
// stopped by `cancelActiveSearch`, or the service went away).
struct SearchOutcome {
    bool cancelled = false;
    std::vector<SearchResult> results;
};

class SpotlightSearchService final : public QObject {
    Q_OBJECT
  public:
    // What one walk is asked.
    struct WalkRequest {
        SearchQuery query;
        MetadataPredicate predicate;
        std::size_t limit = 0;
        std::size_t entryCap = 0;
    };
    // Starts one walk and calls `finish` exactly once with its answer, on any
    // thread, unless the walk is stopped (then it may or may not call it).
    // `stop` ends the walk for good (its answer is dropped); `budget` asks it
    // to answer with what it has. Must not block the GUI thread.
    using WalkLauncher = std::function<void(WalkRequest request, std::stop_token stop, std::stop_token budget,
                                            std::function<void(MetadataSearchAnswer)> finish)>;
    // The kind text of a type database for an item's name; absent when the
    // database knows none.
    using KindLookup = std::function<std::optional<std::string>(std::string_view name, bool isDirectory)>;

    struct Services {
        // "Now" of the date filters and the cache, and the time budget's
        // timer. Null: the system clock.
        std::shared_ptr<Clock> clock;
        // Empty: `runMetadataSearch` over the scope's folders
        // (`metadataSearchRoots` with the current user's folders) on the
        // long-work pool.
        WalkLauncher launcher;
        // Empty: the MIME database's description by name
        // (application/octet-stream counts as none); folders get none.
        KindLookup kindLookup;
        // Age from which a cache entry is no longer used.
        std::chrono::milliseconds cacheTTL = std::chrono::seconds(30);
        // Most cache entries kept.
        std::size_t cacheCapacity = 24;
        // Most entries one walk lists (a memory bound; the time budget ends a walk).
        std::size_t entryCap = kMetadataSearchEntryCap;
        // Time after which a walk answers with what it has.
        Clock::Duration timeBudget = std::chrono::seconds(2);
    };

    using Completion = std::function<void(SearchOutcome)>;

    explicit SpotlightSearchService(Services services, QObject* parent = nullptr);
    // Stops the running walk and fails its waiter; never waits for the walk.
    ~SpotlightSearchService() override;

    // Searches for `query` and calls `done` once with at most `limit`
    // results (a cached answer as it was stored, whatever the limit), or
    // with `cancelled`. An empty query cancels the running search and
    // answers no results; a fresh cached answer, and a query without a
    // predicate (no results), are answered without touching the running
    // search. Those three answers arrive before `search` returns; a walk's
    // answer arrives later. Any newer walk fails this one's waiter at once.
    void search(const SearchQuery& query, int limit, Completion done);
    // Stops the running walk, if any, and fails its waiter at once with
    // `cancelled`. Leaves the generation unchanged.
    void cancelActiveSearch();

    // Number of walks started.
    std::uint64_t generation() const { return generation_; }
    // Whether a waiter is waiting for a walk.
    bool isSearching() const { return static_cast<bool>(active_); }

    // The kind text of an item: the lookup's text, else "Folder" for a
    // folder, else the extension in capitals followed by " File", else
    // "Document". Pure apart from the lookup.
    static std::string kindDescription(std::string_view name, bool isDirectory, const KindLookup& lookup);
    // The MIME database's description of a name (see `Services::kindLookup`).
    static std::optional<std::string> mimeKind(std::string_view name, bool isDirectory);
    // Orders results stably: with a non-empty `lowerText`, names that begin
    // with it (ignoring ASCII case) first; then larger sizes first; ties keep
    // their order (the walk order).
    static void sortResults(std::vector<SearchResult>& results, std::string_view lowerText);
    // The default walk launcher.
    static WalkLauncher defaultLauncher();

  private:
    struct CacheEntry {
        SearchQuery query;
        std::vector<SearchResult> results;
        Date timestamp;
    };
    struct Active {
        std::uint64_t generation = 0;
        std::stop_source stop;
        std::stop_source budget;
        std::unique_ptr<ClockTimer> budgetTimer;
        Completion done;
    };

    std::optional<std::vector<SearchResult>> cachedResults(const SearchQuery& query);
    void insertCache(const std::vector<SearchResult>& results, const SearchQuery& query);
    void finish(std::uint64_t generation, const SearchQuery& query, int limit, MetadataSearchAnswer answer);

    Services services_;
    std::uint64_t generation_ = 0;
    std::unique_ptr<Active> active_;
    std::vector<CacheEntry> cacheEntries_;
};

}  // namespace tarnwick

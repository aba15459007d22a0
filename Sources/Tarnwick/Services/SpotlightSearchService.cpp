/*
 * Runs one disk walk at a time for a query and turns its hits into ranked, labelled results. A
 * search is answered at once when the query is empty, cached or yields no predicate; otherwise it
 * stops the walk before it, records the new one in `active_` and hands it to the launcher. The
 * walk's answer is posted back to the GUI thread, where `finish` checks that it is still wanted,
 * then sorts, cuts, labels and caches it before calling the waiter. `active_` and the cache have
 * no lock, so they may be touched only on the GUI thread.
 */
#include "Tarnwick/Services/SpotlightSearchService.h"

#include <QMimeDatabase>
#include <QPointer>

#include <algorithm>
#include <utility>

#include "Tarnwick/Support/BackgroundTask.h"
#include "Tarnwick/Support/GuiThread.h"
#include "TarnwickCore/Platform/UserDirectories.h"
#include "TarnwickCore/Search/SpotlightPredicate.h"
#include "TarnwickCore/Support/PathUtil.h"

namespace tarnwick {

namespace {

// `lowerPrefix` must already be lowercase, since only the letters of `name` are folded:
// "Report.pdf" matches "rep" but would not match "Rep". Bytes outside A-Z compare exactly, so
// accented letters match only in the same case.
bool startsWithIgnoringAsciiCase(std::string_view name, std::string_view lowerPrefix) {
    if (name.size() < lowerPrefix.size()) return false;
    for (std::size_t index = 0; index < lowerPrefix.size(); ++index) {
        char letter = name[index];
        if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
        if (letter != lowerPrefix[index]) return false;
    }
    return true;
}

std::string asciiLower(std::string_view text) {
    std::string lower(text);
    for (char& letter : lower) {
        if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
    }
    return lower;
}

}  // namespace

SpotlightSearchService::SpotlightSearchService(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    // Empty members are filled in here, once, so the clock and the launcher are later called
    // without a null check.
    if (!services_.clock) services_.clock = std::make_shared<SystemClock>();
    if (!services_.launcher) services_.launcher = defaultLauncher();
    if (!services_.kindLookup) services_.kindLookup = &SpotlightSearchService::mimeKind;
}

// The waiter's callback runs inside this destructor, so it must not rely on the service living on.
SpotlightSearchService::~SpotlightSearchService() {
    cancelActiveSearch();
}

SpotlightSearchService::WalkLauncher SpotlightSearchService::defaultLauncher() {
    return [](WalkRequest request, std::stop_token stop, std::stop_token budget,
              std::function<void(MetadataSearchAnswer)> finish) {
        longWorkPool().start([request = std::move(request), stop, budget, finish = std::move(finish)]() mutable {
            // A walk stopped while it was still queued ends here without an answer;
            // `cancelActiveSearch` has already answered its waiter.
            if (stop.stop_requested()) return;
            MetadataSearchOptions options;
            // The user-dirs file is read here, off the GUI thread.
            options.roots = metadataSearchRoots(request.query.scope, UserDirectories::current());
            options.predicate = std::move(request.predicate);
            // Types are worked out only when the query filters by kind; otherwise hits may carry
            // an empty type, which `finish` leaves absent.
            options.needsContentTypes = !request.query.kinds.empty();
            options.limit = request.limit;
            options.entryCap = request.entryCap;
            options.budget = budget;
            finish(runMetadataSearch(std::move(options), stop));
        });
    };
}

void SpotlightSearchService::search(const SearchQuery& query, int limit, Completion done) {
    if (query.isEmpty()) {
        cancelActiveSearch();
        done(SearchOutcome{});
        return;
    }
    // The cache is keyed by the query alone, so a hit stored under another limit may hold more or
    // fewer results than `limit`.
    if (std::optional<std::vector<SearchResult>> cached = cachedResults(query)) {
        done(SearchOutcome{false, std::move(*cached)});
        return;
    }
    std::optional<SpotlightPredicate::Compiled> compiled = SpotlightPredicate::format(query, services_.clock->now());
    std::optional<MetadataPredicate> predicate =
        compiled ? MetadataPredicate::make(std::move(*compiled)) : std::nullopt;
    if (!predicate) {
        done(SearchOutcome{});
        return;
    }

    cancelActiveSearch();
    // The walk's answer carries this number back, so `finish` can tell it from the answer of an
    // earlier walk that was already on its way when it was stopped.
    const std::uint64_t generation = ++generation_;
    auto active = std::make_unique<Active>();
    active->generation = generation;
    active->done = std::move(done);
    // The time budget runs on the injected clock; when it is spent the walk
    // answers with the hits gathered so far.
    active->budgetTimer = services_.clock->singleShot(
        std::chrono::duration_cast<Clock::Duration>(services_.timeBudget),
        [budget = active->budget]() mutable { budget.request_stop(); });
    // The tokens share state with their sources, so they keep working in the walk after `active`
    // is moved away or destroyed.
    const std::stop_token stop = active->stop.get_token();
    const std::stop_token budget = active->budget.get_token();
    active_ = std::move(active);

    // The walk stops at `limit` hits, so it orders only the hits it gathered:
    // a better match (a name beginning with the text, or a larger item)
    // further on in the walk is missed. That is the price of answering in
    // bounded time.
    WalkRequest request{query, std::move(*predicate), static_cast<std::size_t>(std::max(limit, 0)),
                        services_.entryCap};
    // The pointer turns null when the service is destroyed. It is tested only inside the posted
    // call, on the thread that owns the service, so the service cannot vanish between the test and
    // the use.
    QPointer<SpotlightSearchService> self(this);
    services_.launcher(std::move(request), stop, budget,
                       [self, generation, query, limit](MetadataSearchAnswer answer) mutable {
                           postToGuiThread([self, generation, query = std::move(query), limit,
                                            answer = std::move(answer)]() mutable {
                               if (self) self->finish(generation, query, limit, std::move(answer));
                           });
                       });
}

// Comparing generations is not enough: after a plain cancel the number still matches, and only the
// empty `active_` shows that the waiter was already answered.
void SpotlightSearchService::finish(std::uint64_t generation, const SearchQuery& query, int limit,
                                    MetadataSearchAnswer answer) {
    // A stale answer changes nothing: its walk has ended, and the current
    // one goes on.
    if (generation != generation_ || !active_ || active_->generation != generation) return;
    // Taken out of the member first, so `isSearching` is false and a new search can be started
    // from within the waiter's callback.
    std::unique_ptr<Active> active = std::move(active_);
    active->budgetTimer.reset();

    std::vector<SearchResult> results;
    results.reserve(answer.hits.size());
    for (MetadataHit& hit : answer.hits) {
        SearchResult result;
        result.id = hit.path;
        result.url = FileURL{hit.path, hit.isDirectory};
        result.name = hit.name.empty() ? PathUtil::lastComponent(hit.path) : hit.name;
        result.size = hit.size;
        result.modified = hit.modified;
        if (!hit.contentType.empty()) result.contentType = hit.contentType;
        result.isDirectory = hit.isDirectory;
        results.push_back(std::move(result));
    }
    // Sorting comes before the cut, so the cut drops the lowest ranked hits. A negative limit
    // reaches the walk as 0 and cuts nothing here.
    sortResults(results, asciiLower(query.text));
    if (limit >= 0 && results.size() > static_cast<std::size_t>(limit)) results.resize(static_cast<std::size_t>(limit));
    // Kinds only for what is kept.
    for (SearchResult& result : results) {
        result.kind = kindDescription(result.name, result.isDirectory, services_.kindLookup);
    }
    // Stored before the next line moves `results` away. An answer ended early by the time budget
    // is cached like any other.
    insertCache(results, query);
    active->done(SearchOutcome{false, std::move(results)});
}

void SpotlightSearchService::cancelActiveSearch() {
    if (!active_) return;
    // `active_` is emptied before the callback runs, so a cancel made from inside it finds nothing
    // and the waiter is not called twice.
    std::unique_ptr<Active> active = std::move(active_);
    active->stop.request_stop();
    active->budgetTimer.reset();
    if (active->done) active->done(SearchOutcome{true, {}});
}

std::optional<std::vector<SearchResult>> SpotlightSearchService::cachedResults(const SearchQuery& query) {
    const auto found = std::find_if(cacheEntries_.begin(), cacheEntries_.end(),
                                    [&](const CacheEntry& entry) { return entry.query == query; });
    if (found == cacheEntries_.end()) return std::nullopt;
    // An entry is stale at exactly the TTL: with 30 seconds it serves at 29.9 and is erased at 30.
    if (services_.clock->now() - found->timestamp >= services_.cacheTTL) {
        cacheEntries_.erase(found);
        return std::nullopt;
    }
    // Most recently used at the end; the age still counts from insertion.
    CacheEntry entry = std::move(*found);
    cacheEntries_.erase(found);
    cacheEntries_.push_back(std::move(entry));
    return cacheEntries_.back().results;
}

// Removing the equal query first keeps one entry for each query and restarts its age. The front is
// the least recently used, so with a capacity of 24 a 25th query pushes that one out; a capacity
// of 0 keeps nothing.
void SpotlightSearchService::insertCache(const std::vector<SearchResult>& results, const SearchQuery& query) {
    std::erase_if(cacheEntries_, [&](const CacheEntry& entry) { return entry.query == query; });
    cacheEntries_.push_back(CacheEntry{query, results, services_.clock->now()});
    while (cacheEntries_.size() > services_.cacheCapacity) cacheEntries_.erase(cacheEntries_.begin());
}

// For the text "re", "Report" of 10 bytes comes before "more" of 500, because size decides only
// when both names or neither begin with the text.
void SpotlightSearchService::sortResults(std::vector<SearchResult>& results, std::string_view lowerText) {
    std::stable_sort(results.begin(), results.end(), [lowerText](const SearchResult& a, const SearchResult& b) {
        if (!lowerText.empty()) {
            const bool aPrefix = startsWithIgnoringAsciiCase(a.name, lowerText);
            const bool bPrefix = startsWithIgnoringAsciiCase(b.name, lowerText);
            if (aPrefix != bPrefix) return aPrefix;
        }
        // No last-used date on Linux: every item ties on it.
        return a.size > b.size;
    });
}

std::string SpotlightSearchService::kindDescription(std::string_view name, bool isDirectory,
                                                    const KindLookup& lookup) {
    if (lookup) {
        // An empty text from the lookup counts as none, so the fallbacks below still give a label:
        // the extension "xyz" becomes "XYZ File".
        if (std::optional<std::string> kind = lookup(name, isDirectory); kind && !kind->empty()) return *kind;
    }
    if (isDirectory) return "Folder";
    const std::string extension = PathUtil::fileExtension(name);
    if (!extension.empty()) {
        std::string upper = extension;
        for (char& letter : upper) {
            if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        }
        return upper + " File";
    }
    return "Document";
}

std::optional<std::string> SpotlightSearchService::mimeKind(std::string_view name, bool isDirectory) {
    // A folder's name says nothing of its type ("photos.d" is no image).
    if (isDirectory) return std::nullopt;
    // Built on the first call and shared by later ones.
    static const QMimeDatabase database;
    // Matching by extension looks at the name alone, so the file is not opened and a bare name
    // without its folder is enough.
    const QMimeType type = database.mimeTypeForFile(
        QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())), QMimeDatabase::MatchExtension);
    // The default type means that no pattern matched; returning nothing lets `kindDescription` use
    // the extension instead of a generic description.
    if (!type.isValid() || type.isDefault()) return std::nullopt;
    const QString comment = type.comment();
    if (comment.isEmpty()) return std::nullopt;
    return comment.toStdString();
}

}  // namespace tarnwick

/*
 * Drives the search service with a fake clock and walks that end only on demand, so caching,
 * cancelling and the time budget are tested without real waiting or a real file tree. A search
 * goes through the launcher into FakeWalks, which keeps the request, both stop tokens and the
 * finish function. A test then ends a walk by index; its answer is queued as an event and lands in
 * the slot that Fixture::search returned. The number of recorded walks shows whether the cache
 * answered or a new walk was started.
 */
#include "Tarnwick/Services/SpotlightSearchService.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppSupport/FakeClock.h"

namespace tarnwick {
namespace {

using testing::FakeClock;

// A walk launcher whose walks end only when the test says so.
struct FakeWalks {
    // One launched walk, with everything the service handed over for it.
    struct Walk {
        SpotlightSearchService::WalkRequest request;
        // Requested when the search is given up: by a newer search or by the end of the service.
        std::stop_token stop;
        // Requested when the time is used up: the walk should answer with what it has, and its
        // search stays alive.
        std::stop_token budget;
        std::function<void(MetadataSearchAnswer)> finish;
    };
    std::vector<Walk> walks;

    // The function keeps a pointer to this object, so the object must stay in place and outlive
    // the service. It returns without finishing, which leaves the search running.
    SpotlightSearchService::WalkLauncher launcher() {
        return [this](SpotlightSearchService::WalkRequest request, std::stop_token stop, std::stop_token budget,
                      std::function<void(MetadataSearchAnswer)> finish) {
            walks.push_back(Walk{std::move(request), stop, budget, std::move(finish)});
        };
    }

    // Ends walk `index` with `hits` and delivers its queued answer.
    void finish(std::size_t index, std::vector<MetadataHit> hits) {
        walks.at(index).finish(MetadataSearchAnswer{std::move(hits), MetadataSearchEnd::complete, 0});
        // No event loop runs in these tests, so the queued answer would never reach the service
        // without this call.
        QCoreApplication::sendPostedEvents();
    }
};

MetadataHit hit(std::string name, std::int64_t size = 1, bool isDirectory = false) {
    MetadataHit result;
    // The path is built first because the next line moves the name away.
    result.path = "/data/" + name;
    result.name = std::move(name);
    result.size = size;
    result.isDirectory = isDirectory;
    return result;
}

// The service is declared last and so destroyed first, while the clock and the walks it uses still
// exist.
struct Fixture {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    FakeWalks walks;
    std::unique_ptr<SpotlightSearchService> service;

    Fixture() {
        SpotlightSearchService::Services services;
        services.clock = clock;
        services.launcher = walks.launcher();
        // Knows no kinds, so results do not depend on the MIME database of the machine.
        services.kindLookup = [](std::string_view, bool) { return std::optional<std::string>(); };
        service = std::make_unique<SpotlightSearchService>(std::move(services));
    }

    // Starts a search whose outcome lands in the returned slot.
    std::shared_ptr<std::optional<SearchOutcome>> search(const std::string& line, int limit = 100) {
        // Shared with the callback, which may run long after the caller has dropped the slot.
        // Empty means not answered yet.
        auto slot = std::make_shared<std::optional<SearchOutcome>>();
        service->search(SearchQuery::parse(line), limit, [slot](SearchOutcome outcome) { *slot = std::move(outcome); });
        return slot;
    }
};

std::vector<std::string> names(const SearchOutcome& outcome) {
    std::vector<std::string> result;
    for (const SearchResult& item : outcome.results) result.push_back(item.name);
    return result;
}

// Only the newest search may answer. Starting "beta" settles "alpha" as cancelled within the same
// call and stops its walk.
TEST(SpotlightSearchServiceTests, ANewerSearchFailsTheOlderWaiterAndAStaleFinishChangesNothing) {
    Fixture f;
    auto first = f.search("alpha");
    auto second = f.search("beta");
    ASSERT_EQ(f.walks.walks.size(), 2u);
    ASSERT_TRUE(first->has_value());
    EXPECT_TRUE((*first)->cancelled);
    EXPECT_TRUE(f.walks.walks[0].stop.stop_requested());
    EXPECT_FALSE(f.walks.walks[1].stop.stop_requested());
    // Goes up by one with each of the two searches, which lets the service tell walk 0's late
    // answer from a current one.
    EXPECT_EQ(f.service->generation(), 2u);

    // The first walk's late answer neither answers nor stops the second.
    f.walks.finish(0, {hit("alpha.txt")});
    EXPECT_FALSE(second->has_value());
    EXPECT_FALSE(f.walks.walks[1].stop.stop_requested());
    EXPECT_TRUE(f.service->isSearching());

    f.walks.finish(1, {hit("beta.txt")});
    ASSERT_TRUE(second->has_value());
    EXPECT_FALSE((*second)->cancelled);
    EXPECT_EQ(names(**second), std::vector<std::string>{"beta.txt"});
}

TEST(SpotlightSearchServiceTests, AnEmptyQueryAnswersAtOnceAndCancelsTheRunningSearch) {
    Fixture f;
    auto running = f.search("alpha");
    auto empty = f.search("   ");
    ASSERT_TRUE(empty->has_value());
    EXPECT_FALSE((*empty)->cancelled);
    EXPECT_TRUE((*empty)->results.empty());
    ASSERT_TRUE(running->has_value());
    EXPECT_TRUE((*running)->cancelled);
    // Still only the walk for "alpha": the blank query was answered without starting one.
    EXPECT_EQ(f.walks.walks.size(), 1u);
    EXPECT_FALSE(f.service->isSearching());
}

// The age counts from insertion and is not renewed by use. With renewal, the use at 10 s would
// make the entry only 21 s old at the last search, and it would still answer.
TEST(SpotlightSearchServiceTests, TheCacheAnswersWithinThirtySecondsOfInsertion) {
    Fixture f;
    f.search("alpha");
    f.walks.finish(0, {hit("alpha.txt")});

    f.clock->advance(std::chrono::seconds(10));
    auto again = f.search("alpha");
    ASSERT_TRUE(again->has_value());
    EXPECT_EQ(names(**again), std::vector<std::string>{"alpha.txt"});
    EXPECT_EQ(f.walks.walks.size(), 1u);

    // Used at 10 s, but 31 s after insertion the entry is too old.
    f.clock->advance(std::chrono::seconds(21));
    // 10 s and 21 s make 31 s, past the limit of 30, so this search waits for a new walk.
    auto late = f.search("alpha");
    EXPECT_FALSE(late->has_value());
    EXPECT_EQ(f.walks.walks.size(), 2u);
}

TEST(SpotlightSearchServiceTests, The25thQueryEvictsTheLeastRecentlyUsedEntry) {
    Fixture f;
    // Fills the cache with q0 to q23, which is all it holds.
    for (int index = 0; index < 24; ++index) {
        f.search("q" + std::to_string(index));
        f.walks.finish(f.walks.walks.size() - 1, {hit("x")});
    }
    // Using q0 makes q1 the least recently used.
    f.search("q0");
    EXPECT_EQ(f.walks.walks.size(), 24u);
    // The 25th different query; storing its answer pushes out q1, not q0.
    f.search("q24");
    f.walks.finish(f.walks.walks.size() - 1, {hit("x")});

    f.search("q0");
    EXPECT_EQ(f.walks.walks.size(), 25u) << "q0 is still cached";
    // Checked last, because a miss starts a walk and changes the count that the check on q0 relies
    // on.
    f.search("q1");
    EXPECT_EQ(f.walks.walks.size(), 26u) << "q1 was evicted";
}

// The limit is not part of what the cache looks up: asking for 2 finds the entry stored for 100
// and gets all 3 results.
TEST(SpotlightSearchServiceTests, ACachedAnswerIsReturnedWholeToASmallerLimit) {
    Fixture f;
    f.search("item", 100);
    f.walks.finish(0, {hit("item1"), hit("item2"), hit("item3")});
    auto small = f.search("item", 2);
    ASSERT_TRUE(small->has_value());
    EXPECT_EQ((*small)->results.size(), 3u);
}

// Names beginning with "rep" in any case come first, the larger before the smaller: REP-big (50),
// Report.pdf (10). Then old-report.txt (900) comes before the three of size 5, of which small-rep
// was found first. The limit of 4 cuts off both ties.
TEST(SpotlightSearchServiceTests, OrdersPrefixFirstThenLargerThenWalkOrderAndCutsToTheLimit) {
    Fixture f;
    auto outcome = f.search("rep", 4);
    EXPECT_EQ(f.walks.walks[0].request.limit, 4u);
    f.walks.finish(0, {hit("old-report.txt", 900), hit("small-rep", 5), hit("Report.pdf", 10),
                       hit("tie-a-rep", 5), hit("REP-big", 50), hit("tie-b-rep", 5)});
    ASSERT_TRUE(outcome->has_value());
    EXPECT_EQ(names(**outcome), (std::vector<std::string>{"REP-big", "Report.pdf", "old-report.txt", "small-rep"}));

    // The cut above hides most of the ties, so equal entries are sorted directly here to show that
    // they keep their order.
    std::vector<SearchResult> ties;
    for (const char* name : {"tie-a-rep", "tie-b-rep", "tie-c-rep"}) {
        SearchResult item;
        item.name = name;
        item.size = 5;
        ties.push_back(item);
    }
    SpotlightSearchService::sortResults(ties, "rep");
    EXPECT_EQ(ties[0].name, "tie-a-rep");
    EXPECT_EQ(ties[2].name, "tie-c-rep");
}

TEST(SpotlightSearchServiceTests, KindFallbacks) {
    const SpotlightSearchService::KindLookup none = [](std::string_view, bool) {
        return std::optional<std::string>();
    };
    struct Case {
        const char* name;
        bool isDirectory;
        const char* expected;
    };
    // Without a known kind the extension is put in capitals, a name without one is a "Document",
    // and a folder is a "Folder" even when its name ends in ".pdf".
    for (const Case& item : std::vector<Case>{{"data.xyz", false, "XYZ File"},
                                              {"README", false, "Document"},
                                              {"photos.d", true, "Folder"},
                                              {"Folder.pdf", true, "Folder"}}) {
        EXPECT_EQ(SpotlightSearchService::kindDescription(item.name, item.isDirectory, none), item.expected)
            << item.name;
    }
    const SpotlightSearchService::KindLookup known = [](std::string_view, bool) {
        return std::optional<std::string>("PDF document");
    };
    EXPECT_EQ(SpotlightSearchService::kindDescription("a.pdf", false, known), "PDF document");
    // The MIME database knows PDF; an unknown extension counts as none.
    EXPECT_TRUE(SpotlightSearchService::mimeKind("report.pdf", false).has_value());
    EXPECT_FALSE(SpotlightSearchService::mimeKind("data.qqqzzz", false).has_value());
    // Folders get no kind from the MIME database, so kindDescription's own "Folder" applies.
    EXPECT_FALSE(SpotlightSearchService::mimeKind("photos", true).has_value());
}

// The budget is 2000 ms: nothing happens at 1999, and the last millisecond requests it.
TEST(SpotlightSearchServiceTests, TheTimeBudgetAsksTheWalkToAnswerAndTheDestructorStopsIt) {
    Fixture f;
    auto outcome = f.search("alpha");
    EXPECT_FALSE(f.walks.walks[0].budget.stop_requested());
    f.clock->advance(std::chrono::milliseconds(1999));
    EXPECT_FALSE(f.walks.walks[0].budget.stop_requested());
    f.clock->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(f.walks.walks[0].budget.stop_requested());
    // Running out of time must not cancel the search, or the partial answer would be lost.
    EXPECT_FALSE(f.walks.walks[0].stop.stop_requested());

    const std::stop_token stop = f.walks.walks[0].stop;
    auto finish = f.walks.walks[0].finish;
    f.service.reset();
    EXPECT_TRUE(stop.stop_requested());
    // A search still waiting when the service goes is answered as cancelled, so its caller does
    // not wait forever.
    ASSERT_TRUE(outcome->has_value());
    EXPECT_TRUE((*outcome)->cancelled);
    // A walk that answers after the service is gone changes nothing.
    finish(MetadataSearchAnswer{{hit("alpha")}, MetadataSearchEnd::budget, 0});
    // Delivers anything the late finish may have queued, so that a use of the destroyed service
    // would happen within the test.
    QCoreApplication::sendPostedEvents();
}

TEST(SpotlightSearchServiceTests, TheWalkRequestCarriesTheScopeAndTheEntryCap) {
    Fixture f;
    f.search("downloads report");
    ASSERT_EQ(f.walks.walks.size(), 1u);
    // The word "downloads" in the line is taken as the place to search, and it must reach the walk
    // with the request.
    EXPECT_EQ(f.walks.walks[0].request.query.scope, SearchScope::downloads);
    EXPECT_EQ(f.walks.walks[0].request.entryCap, kMetadataSearchEntryCap);
}

}  // namespace
}  // namespace tarnwick

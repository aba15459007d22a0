/*
 * Drives QuickSearchModel from typed text and filter chips to published results, with time and the
 * file search under the test's control. A search has two halves: a walk of the scanned tree on a
 * thread pool, and a file search that goes to FakeWalks, which records the request and keeps the
 * callback that delivers the answer. Fixture wires these to a FakeClock, so a typing delay passes
 * when a test advances it. The usual order is to set the text, schedule or toggle, finish the file
 * search, then settle before reading results. Other tests call the tree walk directly through
 * scanTreeResults.
 */
#include "Tarnwick/Models/QuickSearchModel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThreadPool>

#include <algorithm>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AppSupport/FakeClock.h"
#include "Support/TreeBuilder.h"
#include "TarnwickCore/Scan/FileNode.h"

namespace tarnwick {
namespace {

using testing::FakeClock;
using testing::TreeBuilder;
using SizeFilter = QuickSearchModel::SizeFilter;

// File searches that end when the test says so, or at once with `autoHits`.
struct FakeWalks {
    // A file search as it was launched: what was asked, the token that shows whether the model has
    // cancelled it, and the callback through which a test answers it later.
    struct Walk {
        SpotlightSearchService::WalkRequest request;
        std::stop_token stop;
        std::function<void(MetadataSearchAnswer)> finish;
    };
    std::vector<Walk> walks;
    // An empty vector and no value differ here: an empty vector answers at once with no hits,
    // while no value leaves the search open until the test calls finish.
    std::optional<std::vector<MetadataHit>> autoHits;

    // The launcher keeps a pointer to this object, so the FakeWalks must stay in place for as long
    // as a model may start searches.
    SpotlightSearchService::WalkLauncher launcher() {
        return [this](SpotlightSearchService::WalkRequest request, std::stop_token stop, std::stop_token,
                      std::function<void(MetadataSearchAnswer)> finish) {
            // Must come before the push_back, which moves finish away. The walk is recorded in
            // this mode too, so tests can still count searches and read their requests.
            if (autoHits) finish(MetadataSearchAnswer{*autoHits, MetadataSearchEnd::complete, 0});
            walks.push_back(Walk{std::move(request), stop, std::move(finish)});
        };
    }
};

// The name is what follows the last slash: in "/d/report.txt" that slash is at index 2, so the
// name starts at 3. Without a slash, rfind gives npos, adding 1 wraps to 0, and the whole path is
// the name.
MetadataHit diskHit(const std::string& path, std::int64_t size = 1) {
    MetadataHit hit;
    hit.path = path;
    hit.name = path.substr(path.rfind('/') + 1);
    hit.size = size;
    return hit;
}

struct Fixture {
    // Members are destroyed in reverse order, so the model goes first, while the clock and the
    // walks it refers to still exist. Keep the model declared last.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    FakeWalks walks;
    std::unique_ptr<QuickSearchModel> model;

    // Without a root there is no scanned tree, and the hits in such a test come from the file
    // search alone.
    explicit Fixture(NodeRef root = nullptr) {
        QuickSearchModel::Services services;
        services.clock = clock;
        services.spotlight.launcher = walks.launcher();
        services.spotlight.kindLookup = [](std::string_view, bool) { return std::optional<std::string>(); };
        // Downloads is the one scope with a folder here. It lies under "/qs-root", the root the
        // tree tests build, so the chip can be matched against their files.
        services.scopeFolder = [](SearchScope scope) -> std::optional<std::string> {
            if (scope == SearchScope::downloads) return "/qs-root/Downloads";
            return std::nullopt;
        };
        model = std::make_unique<QuickSearchModel>(std::move(root), std::move(services));
    }

    // Passing true asks for the typing delay, so a text starts its search when the clock has
    // advanced far enough. Tests that pass false get their search started within the call.
    void type(const std::string& text) {
        model->setText(text);
        model->scheduleSearch(true);
    }

    // Waits until the search in flight has published (its tree walk runs on
    // the pool; the file search's answer is a queued call).
    void settle() {
        QCoreApplication::sendPostedEvents();
        // The posted events may already have ended the search. Waiting then would run into the
        // timeout, as no further change of the flag is due.
        if (!model->isSearching()) return;
        QSignalSpy spy(model.get(), &QuickSearchModel::isSearchingChanged);
        // A failed ASSERT leaves settle but not the test that called it, so the checks after it
        // still run and may report follow-on failures.
        ASSERT_TRUE(spy.wait(8000));
    }
};

std::vector<std::string> ids(const QuickSearchResultList& results) {
    std::vector<std::string> out;
    for (const QuickSearchResult& result : results) out.push_back(result.id);
    return out;
}

// ---------------------------------------------------------------------------
// The query

TEST(QuickSearchModelTests, BuildQueryCombinesTheTextWithTheChips) {
    struct Case {
        const char* text;
        // Runs after the text is set, so a case shows how chips combine with what the text already
        // says.
        std::function<void(QuickSearchModel&)> chips;
        SearchQuery expected;
    };
    auto query = [](std::string text, std::set<SearchKind> kinds, SearchScope scope,
                    std::optional<std::int64_t> minSize, std::optional<std::int64_t> maxSize,
                    std::optional<SearchSince> since) {
        return SearchQuery{std::move(text), std::move(kinds), scope, minSize, maxSize, since};
    };
    // Words such as "pdf" or "desktop" turn into filters and leave the text. Kinds add up: "pdf"
    // with the image chip gives document and image. For scope, date and a size bound the chip
    // wins: ">2mb <5gb" with the over 100 MB chip keeps the upper bound of 5,000,000,000 but
    // raises the lower one to 100,000,000.
    const std::vector<Case> cases = {
        {"report", [](QuickSearchModel&) {}, query("report", {}, SearchScope::everywhere, {}, {}, {})},
        {"pdf", [](QuickSearchModel& m) { m.toggleKind(SearchKind::image); },
         query("", {SearchKind::document, SearchKind::image}, SearchScope::everywhere, {}, {}, {})},
        {"desktop x", [](QuickSearchModel& m) { m.toggleScope(SearchScope::downloads); },
         query("x", {}, SearchScope::downloads, {}, {}, {})},
        {"desktop x", [](QuickSearchModel&) {}, query("x", {}, SearchScope::desktop, {}, {}, {})},
        {">2mb <5gb", [](QuickSearchModel& m) { m.toggleSizeFilter(SizeFilter::over100MB); },
         query("", {}, SearchScope::everywhere, 100'000'000, 5'000'000'000, {})},
        {"today", [](QuickSearchModel& m) { m.toggleSince(SearchSince::year); },
         query("", {}, SearchScope::everywhere, {}, {}, SearchSince::year)},
        {"x", [](QuickSearchModel& m) {
             // Toggling the same chip twice takes it off again, so the query ends up with the text
             // alone.
             m.toggleScope(SearchScope::pictures);
             m.toggleScope(SearchScope::pictures);
             m.toggleSizeFilter(SizeFilter::over1GB);
             m.toggleSizeFilter(SizeFilter::over1GB);
             m.toggleSince(SearchSince::week);
             m.toggleSince(SearchSince::week);
         },
         query("x", {}, SearchScope::everywhere, {}, {}, {})},
    };
    for (const Case& item : cases) {
        Fixture f;
        // Chips start searches at once, so the fake answers them straight away with nothing. The
        // check itself reads buildQuery and not the results.
        f.walks.autoHits = std::vector<MetadataHit>{};
        f.model->setText(item.text);
        item.chips(*f.model);
        EXPECT_EQ(f.model->buildQuery(), item.expected) << item.text;
    }
}

// ---------------------------------------------------------------------------
// Scheduling

TEST(QuickSearchModelTests, TypingIsDebouncedChipsSearchAtOnceAndAnEmptyQueryClears) {
    // The delay is 200 ms and starts again with each text. Typing happens at 0, 100 and 250 ms, so
    // the search is due at 450. At 449 nothing has started, although "a" alone would have been due
    // at 200 and "ab" at 300.
    Fixture f;
    f.type("a");
    f.clock->advance(std::chrono::milliseconds(100));
    f.type("ab");
    f.clock->advance(std::chrono::milliseconds(150));
    f.type("abc");
    f.clock->advance(std::chrono::milliseconds(199));
    EXPECT_TRUE(f.walks.walks.empty());
    f.clock->advance(std::chrono::milliseconds(1));
    ASSERT_EQ(f.walks.walks.size(), 1u);
    EXPECT_EQ(f.walks.walks[0].request.query.text, "abc");
    // The fake has not answered yet, so the search counts as running.
    EXPECT_TRUE(f.model->isSearching());

    // A chip searches at once.
    f.model->setSelectedIndex(3);
    f.model->toggleKind(SearchKind::video);
    EXPECT_EQ(f.walks.walks.size(), 2u);
    // The index was moved to 3 beforehand to make the reset visible: a new search puts the
    // selection back on the first row.
    EXPECT_EQ(f.model->selectedIndex(), 0);

    // Clearing the text and the chip clears at once, without a search.
    f.model->setSelectedIndex(2);
    f.model->setText("");
    // Switches the chip off, which leaves neither text nor filter. The walk count below stays at 2
    // because an empty query is not searched.
    f.model->toggleKind(SearchKind::video);
    EXPECT_EQ(f.walks.walks.size(), 2u);
    EXPECT_FALSE(f.model->isSearching());
    EXPECT_TRUE(f.model->results().empty());
    EXPECT_EQ(f.model->selectedIndex(), 0);
    EXPECT_FALSE(f.model->isSearchScheduled());
    // Clearing also has to cancel the search in flight, here the one the chip started.
    EXPECT_TRUE(f.walks.walks[1].stop.stop_requested());
}

TEST(QuickSearchModelTests, AClearDuringASearchPublishesNothing) {
    Fixture f;
    f.model->setText("report");
    f.model->scheduleSearch(false);
    ASSERT_EQ(f.walks.walks.size(), 1u);
    QSignalSpy published(f.model.get(), &QuickSearchModel::resultsChanged);

    // An empty text clears without waiting for the delay; the clock is not advanced in this test.
    f.type("");
    // The answer arrives after the clear, as a real search may finish before it notices the stop.
    // It belongs to a search that is over and must be dropped.
    f.walks.walks[0].finish(MetadataSearchAnswer{{diskHit("/d/report.txt")}, MetadataSearchEnd::complete, 0});
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(published.count(), 0);
    EXPECT_TRUE(f.model->results().empty());
    EXPECT_FALSE(f.model->isSearching());
}

TEST(QuickSearchModelTests, AnOvertakenSearchPublishesNothingAndTheNewestDoes) {
    Fixture f;
    f.model->setText("one");
    f.model->scheduleSearch(false);
    f.model->setText("two");
    f.model->scheduleSearch(false);
    ASSERT_EQ(f.walks.walks.size(), 2u);
    // The older search answers while the newer one is open. Its hit must not appear, and it must
    // not switch off the searching flag, which now belongs to the second search.
    f.walks.walks[0].finish(MetadataSearchAnswer{{diskHit("/d/one")}, MetadataSearchEnd::complete, 0});
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(f.model->isSearching());
    f.walks.walks[1].finish(MetadataSearchAnswer{{diskHit("/d/two")}, MetadataSearchEnd::complete, 0});
    f.settle();
    EXPECT_EQ(ids(f.model->results()), std::vector<std::string>{"/d/two"});
}

// ---------------------------------------------------------------------------
// Merging

NodeRef manyMatches(int count) {
    TreeBuilder builder("/qs-root");
    // Sizes rise with the index, so no two matches tie and the walk order is fixed. The names
    // contain "match", while other.txt stands for what a search must leave out.
    for (int index = 0; index < count; ++index) builder.file("match-" + std::to_string(index), 1000 + index);
    builder.file("other.txt", 5);
    return builder.build();
}

TEST(QuickSearchModelTests, Merges50TreeHitsAnd100FileHitsInto150) {
    Fixture f(manyMatches(60));
    std::vector<MetadataHit> disk;
    // The fake ignores the limit in the request and hands over all 120, so the cut to 100 is made
    // after the answer arrives. The 60 tree matches are cut to 50, which gives 50 + 100 = 150.
    for (int index = 0; index < 120; ++index) disk.push_back(diskHit("/d/match-disk-" + std::to_string(index)));
    f.walks.autoHits = disk;
    f.model->setText("match");
    f.model->scheduleSearch(false);
    f.settle();

    const QuickSearchResultList& results = f.model->results();
    ASSERT_EQ(results.size(), 150u);
    // A scan node marks a tree hit. Rows 0 to 49 have one and rows 50 to 149 have none, so the two
    // groups are not mixed.
    for (std::size_t index = 0; index < 50; ++index) EXPECT_NE(results[index].scanNode, nullptr) << index;
    for (std::size_t index = 50; index < 150; ++index) EXPECT_EQ(results[index].scanNode, nullptr) << index;
    EXPECT_EQ(results[0].id, "/qs-root/match-0");
    EXPECT_EQ(f.walks.walks[0].request.limit, 100u);
}

TEST(QuickSearchModelTests, AFileInTheTreeAndOnTheDiskIsListedOnceAsItsTreeHit) {
    TreeBuilder builder("/qs-root");
    builder.file("both.txt", 10);
    Fixture f(builder.build());
    // The shared file comes second in the disk answer but must be listed first, because the tree's
    // entry is kept and the disk's duplicate is dropped.
    f.walks.autoHits = std::vector<MetadataHit>{diskHit("/d/both.txt.bak"), diskHit("/qs-root/both.txt", 10)};
    f.model->setText("both");
    f.model->scheduleSearch(false);
    f.settle();
    ASSERT_EQ(ids(f.model->results()), (std::vector<std::string>{"/qs-root/both.txt", "/d/both.txt.bak"}));
    EXPECT_NE(f.model->results()[0].scanNode, nullptr);
}

// The file search ignores accents and the tree's matcher keeps them: a file
// of the scan that only the file search found still carries its node (the
// "in scan" badge, "Show in Tarnwick"); a hit outside the scan carries none.
TEST(QuickSearchModelTests, AFileSearchHitInsideTheScanCarriesItsNode) {
    TreeBuilder builder("/qs-root");
    // \xC3\xA9 is é in UTF-8. A hex escape takes in all hex digits that follow, so a letter from a
    // to f right after it would need a split literal.
    builder.file("docs/R\xC3\xA9sum\xC3\xA9 Caf\xC3\xA9.pdf", 10);
    builder.file("docs/cafe.txt", 10);
    builder.folder("Caf\xC3\xA9 Photos");
    const NodeRef root = builder.build();
    Fixture f(root);
    f.walks.autoHits = std::vector<MetadataHit>{diskHit("/qs-root/docs/R\xC3\xA9sum\xC3\xA9 Caf\xC3\xA9.pdf", 10),
                                                diskHit("/qs-root/Caf\xC3\xA9 Photos"),
                                                diskHit("/qs-root/docs/cafe.txt", 10),
                                                diskHit("/elsewhere/cafe.md"), diskHit("/qs-root/docs/gone-cafe.txt")};
    f.model->setText("cafe");
    f.model->scheduleSearch(false);
    f.settle();
    std::map<std::string, NodeRef> nodes;
    for (const QuickSearchResult& result : f.model->results()) nodes[result.id] = result.scanNode;
    // Has to come before the lookups: operator[] adds a null node for an unknown id, so a missing
    // result would otherwise pass the nullptr checks below.
    ASSERT_EQ(nodes.size(), 5u);
    EXPECT_EQ(nodes["/qs-root/docs/cafe.txt"], testing::nodeAt(root, "docs/cafe.txt"));  // the tree's own hit
    EXPECT_EQ(nodes["/qs-root/docs/R\xC3\xA9sum\xC3\xA9 Caf\xC3\xA9.pdf"],
              testing::nodeAt(root, "docs/R\xC3\xA9sum\xC3\xA9 Caf\xC3\xA9.pdf"));
    EXPECT_EQ(nodes["/qs-root/Caf\xC3\xA9 Photos"], testing::nodeAt(root, "Caf\xC3\xA9 Photos"));
    // The comparison above would also hold if both sides were null; this rules that out and shows
    // that folders get their node too.
    EXPECT_NE(nodes["/qs-root/Caf\xC3\xA9 Photos"], nullptr);
    EXPECT_EQ(nodes["/elsewhere/cafe.md"], nullptr);
    EXPECT_EQ(nodes["/qs-root/docs/gone-cafe.txt"], nullptr);  // on the disk, not in the scan
}

// The file search walks the disk up to its time budget; the scan's hits are
// shown as soon as the tree walk ends, and the file search's follow below
// them, with the searching flag on until both have ended.
TEST(QuickSearchModelTests, TheScanHitsArePublishedAtOnceAndTheFileHitsFollowBelowThem) {
    // autoHits is left unset, so the file search stays open and the first publication can come
    // from the tree alone.
    Fixture f(manyMatches(3));
    QSignalSpy published(f.model.get(), &QuickSearchModel::resultsChanged);
    f.model->setText("match");
    f.model->scheduleSearch(false);
    ASSERT_EQ(f.walks.walks.size(), 1u);
    ASSERT_TRUE(published.wait(8000));
    const std::vector<std::string> treeIds = {"/qs-root/match-0", "/qs-root/match-1", "/qs-root/match-2"};
    EXPECT_EQ(ids(f.model->results()), treeIds);
    EXPECT_TRUE(f.model->isSearching());

    // The second hit repeats a file the tree has already listed, so one row is added and not two.
    f.walks.walks[0].finish(MetadataSearchAnswer{{diskHit("/d/match-disk"), diskHit("/qs-root/match-1")},
                                                 MetadataSearchEnd::complete, 0});
    f.settle();
    std::vector<std::string> merged = treeIds;
    merged.push_back("/d/match-disk");
    EXPECT_EQ(ids(f.model->results()), merged);
    EXPECT_FALSE(f.model->isSearching());
    // One publication for the tree's hits and one for the merged list.
    EXPECT_EQ(published.count(), 2);
}

// A file search that ends first waits for the tree walk: its hits are never
// shown above the scan's.
TEST(QuickSearchModelTests, AFileSearchThatEndsFirstIsPublishedWithTheScanHitsAboveIt) {
    QThreadPool pool;
    // With a single thread, occupied by the waiting task, the model's tree walk has to queue until
    // the promise is fulfilled. A second thread would let the walk run and spoil the order under
    // test.
    pool.setMaxThreadCount(1);
    std::promise<void> release;
    // A shared_future can be copied into the task, which a plain future cannot.
    std::shared_future<void> released = release.get_future().share();
    pool.start([released] { released.wait(); });  // holds the walk back

    const auto clock = std::make_shared<FakeClock>();
    FakeWalks walks;
    QuickSearchModel::Services services;
    services.clock = clock;
    services.spotlight.launcher = walks.launcher();
    services.spotlight.kindLookup = [](std::string_view, bool) { return std::optional<std::string>(); };
    // Fixture does not set a pool, so the services are put together by hand here. The pool is
    // declared before the model and therefore outlives it.
    services.pool = &pool;
    QuickSearchModel model(manyMatches(2), std::move(services));
    QSignalSpy published(&model, &QuickSearchModel::resultsChanged);
    model.setText("match");
    model.scheduleSearch(false);
    ASSERT_EQ(walks.walks.size(), 1u);
    walks.walks[0].finish(MetadataSearchAnswer{{diskHit("/d/match-disk")}, MetadataSearchEnd::complete, 0});
    QCoreApplication::sendPostedEvents();
    // The file search has answered, but its hit is held back while the tree walk is still queued.
    EXPECT_EQ(published.count(), 0);
    EXPECT_TRUE(model.isSearching());

    release.set_value();
    QSignalSpy ended(&model, &QuickSearchModel::isSearchingChanged);
    ASSERT_TRUE(ended.wait(8000));
    EXPECT_EQ(ids(model.results()), (std::vector<std::string>{"/qs-root/match-0", "/qs-root/match-1", "/d/match-disk"}));
    // The held hits come out together with the tree's, in one publication rather than two.
    EXPECT_EQ(published.count(), 1);
    pool.waitForDone();
}

TEST(QuickSearchModelTests, TheSameRootSearchesNotADifferentRootSearchesAtOnce) {
    NodeRef first = manyMatches(2);
    Fixture f(first);
    f.walks.autoHits = std::vector<MetadataHit>{};
    f.model->setText("match");
    f.model->updateScanRoot(first);
    // Handing over the root it already has starts nothing, even with a text waiting to be
    // searched.
    EXPECT_TRUE(f.walks.walks.empty());
    // A different tree makes the old hits stale, so the current text is searched again without a
    // delay. The three results below come from the new tree, as the old one held two matches.
    f.model->updateScanRoot(manyMatches(3));
    EXPECT_EQ(f.walks.walks.size(), 1u);
    f.settle();
    EXPECT_EQ(f.model->results().size(), 3u);
}

// ---------------------------------------------------------------------------
// The tree search

TEST(QuickSearchModelTests, TheTreeWalkStopsAt50InWalkOrder) {
    const NodeRef root = manyMatches(60);
    const QuickSearchResultList hits =
        QuickSearchModel::scanTreeResults(root, SearchQuery::parse("match"), FakeClock::defaultStart(), std::nullopt);
    ASSERT_EQ(hits.size(), 50u);
    // Children are stored largest first and popped from the end: smallest first.
    EXPECT_EQ(hits.front().id, "/qs-root/match-0");
    // The matches grow from 1000 bytes upwards, so the fiftieth in walk order is match-49. The
    // walk stops there and the ten largest, match-50 to match-59, are not reached.
    EXPECT_EQ(hits.back().id, "/qs-root/match-49");
}

TEST(QuickSearchModelTests, TheScopeIsComparedByPathNotByText) {
    TreeBuilder builder("/qs-root");
    builder.file("Downloads/in.bin", 10);
    builder.file("Downloads/sub/deep.bin", 10);
    // This folder and Downloads.zip.bin begin with the text of the scope's path without lying
    // inside it. A plain prefix comparison would list both.
    builder.file("Downloads-old/out.bin", 10);
    builder.file("Downloads.zip.bin", 10);
    const NodeRef root = builder.build();
    struct Case {
        std::optional<std::string> scope;
        std::vector<std::string> expected;
    };
    // A trailing slash changes nothing, and part of a folder name such as "/qs-root/Down" matches
    // nothing. A scope of "/", which lies above the scan root, is expected to give no tree hits
    // either. The last list is in byte order, where '-' sorts before '.' and '.' before '/'.
    const std::vector<Case> cases = {
        {"/qs-root/Downloads", {"/qs-root/Downloads/in.bin", "/qs-root/Downloads/sub/deep.bin"}},
        {"/qs-root/Downloads/", {"/qs-root/Downloads/in.bin", "/qs-root/Downloads/sub/deep.bin"}},
        {"/qs-root/Down", {}},
        {"/qs-elsewhere", {}},
        {"/", {}},
        {std::nullopt,
         {"/qs-root/Downloads-old/out.bin", "/qs-root/Downloads.zip.bin", "/qs-root/Downloads/in.bin",
          "/qs-root/Downloads/sub/deep.bin"}},
    };
    for (const Case& item : cases) {
        QuickSearchResultList hits =
            QuickSearchModel::scanTreeResults(root, SearchQuery::parse(".bin"), FakeClock::defaultStart(), item.scope);
        std::vector<std::string> found = ids(hits);
        // The walk order depends on sizes and is not the point here, so the hits are sorted before
        // comparing.
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, item.expected) << item.scope.value_or("(everywhere)");
    }
}

// The scope chip reaches the tree search: a search with the Downloads chip
// lists only the tree's hits in that folder, and without it every hit.
TEST(QuickSearchModelTests, TheScopeChipLimitsTheTreeHitsOfASearch) {
    TreeBuilder builder("/qs-root");
    builder.file("Downloads/in.bin", 10);
    builder.file("Downloads/sub/deep.bin", 10);
    builder.file("Documents/out.bin", 10);
    Fixture f(builder.build());
    f.walks.autoHits = std::vector<MetadataHit>{};
    f.type(".bin");
    // Exactly the typing delay, so the search starts now.
    f.clock->advance(std::chrono::milliseconds(200));
    f.settle();
    const auto found = [&] {
        std::vector<std::string> paths = ids(f.model->results());
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    EXPECT_EQ(found(), (std::vector<std::string>{"/qs-root/Documents/out.bin", "/qs-root/Downloads/in.bin",
                                                 "/qs-root/Downloads/sub/deep.bin"}));
    // The chip starts its search at once, so settle is enough and the clock stays where it is.
    f.model->toggleScope(SearchScope::downloads);
    f.settle();
    EXPECT_EQ(found(), (std::vector<std::string>{"/qs-root/Downloads/in.bin", "/qs-root/Downloads/sub/deep.bin"}));
    f.model->toggleScope(SearchScope::downloads);
    f.settle();
    // Taking the chip off searches again and brings back the file in Documents.
    EXPECT_EQ(found().size(), 3u);
}

TEST(QuickSearchModelTests, TheTreeFiltersAndTheStartNodeIsNoHit) {
    const Date now = FakeClock::defaultStart();
    // One minute before the time the search is given, so "today" takes these files in.
    const double recent = secondsSinceReferenceDate(now) - 60;
    TreeBuilder builder("/qs-root");
    builder.file("big.mov", 200'000'000, {.modificationSeconds = recent});
    builder.file("small.mov", 10, {.modificationSeconds = recent});
    // Built without a modification time: it passes a size filter, but a date filter leaves it out.
    builder.file("undated.mov", 200'000'000);
    builder.file("qs-root-named.txt", 1, {.modificationSeconds = recent});
    const NodeRef root = builder.build();
    struct Case {
        const char* line;
        std::vector<std::string> expected;
    };
    // "videos >100mb" drops the 10 byte film and "videos today" the undated one. "qs-root" occurs
    // in the path of all files, yet finds only the file with it in its name, and the start node
    // itself is not listed although its name matches.
    for (const Case& item : std::vector<Case>{
             {"videos >100mb", {"/qs-root/big.mov", "/qs-root/undated.mov"}},
             {"videos today", {"/qs-root/big.mov", "/qs-root/small.mov"}},
             {"qs-root", {"/qs-root/qs-root-named.txt"}},
             {"mov <1kb", {"/qs-root/small.mov"}},
         }) {
        std::vector<std::string> found = ids(QuickSearchModel::scanTreeResults(root, SearchQuery::parse(item.line), now,
                                                                               std::nullopt));
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, item.expected) << item.line;
    }
}

// What moved to the Trash is no scan hit: a search leaves out the moved node
// and everything below it, and hits shown before the move leave at once.
TEST(QuickSearchModelTests, WhatMovedLeavesTheScanHitsAtOnceAndIsNotFoundAgain) {
    TreeBuilder builder("/qs-root");
    builder.file("films/holiday.mov", 10);
    builder.file("films/old/party.mov", 10);
    builder.file("keep.mov", 10);
    const NodeRef root = builder.build();
    struct Case {
        const char* what;
        std::vector<std::string> moved;
        std::vector<std::string> left;
    };
    // Moving "films" takes out both files below it, including the one in the nested folder. The
    // row without a move shows that an empty set drops nothing.
    const std::vector<Case> cases = {
        {"a file", {"films/holiday.mov"}, {"/qs-root/films/old/party.mov", "/qs-root/keep.mov"}},
        {"a folder with what lies below it", {"films"}, {"/qs-root/keep.mov"}},
        {"nothing", {}, {"/qs-root/films/holiday.mov", "/qs-root/films/old/party.mov", "/qs-root/keep.mov"}},
    };
    const auto sorted = [](std::vector<std::string> list) {
        std::sort(list.begin(), list.end());
        return list;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemovedNodes removed;
        // Only the moved node goes into the set. For a folder, what lies below it is not added, so
        // the model has to find out from the ancestors that those files are gone.
        for (const std::string& path : c.moved) removed.insert(testing::nodeAt(root, path));
        // A search after the move.
        const QuickSearchResultList found =
            QuickSearchModel::scanTreeResults(root, SearchQuery::parse("mov"), FakeClock::defaultStart(),
                                              std::nullopt, QuickSearchModel::kTreeHitCap, std::stop_token(), removed);
        EXPECT_EQ(sorted(ids(found)), c.left);
        // Hits shown before the move.
        Fixture f(root);
        f.walks.autoHits = std::vector<MetadataHit>{};
        f.model->setText("mov");
        f.model->scheduleSearch(false);
        f.settle();
        // The model has not been told of the move, so all three files must be listed first.
        // Otherwise the drop below could pass without removing anything.
        ASSERT_EQ(f.model->results().size(), 3u);
        // Takes effect within the call: the list is read right after it, with no new search and no
        // settle.
        f.model->dropRemoved(removed);
        EXPECT_EQ(sorted(ids(f.model->results())), c.left);
    }
}

}  // namespace
}  // namespace tarnwick

// The inspector's subtree statistics: the pass itself as a table of trees,
// the synchronous limit, the background pass with its key, and a scan
// replaced during a pass.
#include "Tarnwick/Views/Explore/InspectorSubtreeStats.h"

#include <QTest>

#include <functional>
#include <string>

#include "AppSupport/BackgroundDrain.h"
#include "TarnwickCore/Scan/LinkIndex.h"
#include "TarnwickViewsTests/Explore/ExploreFixture.h"

namespace tarnwick::testing {
namespace {

// Reduces the kept files to their names in list order, so a comparison with the expected vector
// checks the ranking as well as the membership.
std::vector<std::string> names(const InspectorSubtreeStats& stats) {
    std::vector<std::string> result;
    for (const NodeRef& file : stats.largest) result.emplace_back(file->name());
    return result;
}

// One row of the table. The tree is built by a callback rather than stored, because a removed node
// can only be looked up once its tree exists.
struct WalkCase {
    const char* name;
    std::function<NodeRef(RemovedNodes&)> tree;  // builds the tree, may fill the removed set
    // The most files the largest list may hold. It doesn't restrict the breakdown, which still
    // counts files that find no place in the list.
    std::int64_t limit;
    std::map<FileCategory, std::int64_t> breakdown;
    std::vector<std::string> largest;
};

TEST(InspectorSubtreeWalk, CountsCategoriesAndKeepsTheLargestFiles) {
    const FileOptions text{.category = FileCategory::documents};
    const FileOptions code{.category = FileCategory::code};
    const WalkCase cases[] = {
        {"ten to zero bytes",
         [&](RemovedNodes&) {
             TreeBuilder b("/r");
             // Eleven files compete for ten places, so "f0" is the one left out. The breakdown
             // sums 10 + 9 + ... + 0 = 55.
             for (int size = 10; size >= 0; --size) b.file("f" + std::to_string(size), size, text);
             return b.build();
         },
         10,
         {{FileCategory::documents, 55}},
         {"f10", "f9", "f8", "f7", "f6", "f5", "f4", "f3", "f2", "f1"}},
        {"zero, zero and seven bytes",
         [&](RemovedNodes&) {
             TreeBuilder b("/r");
             // Files of zero bytes still take a place while the list is below its limit.
             b.file("a", 0, text);
             b.file("b", 0, text);
             b.file("c", 7, text);
             return b.build();
         },
         10,
         {{FileCategory::documents, 7}},
         // The walk visits the smallest child first: "b" before "a".
         {"c", "b", "a"}},
        {"a tie for the last place keeps the file met first",
         [&](RemovedNodes&) {
             TreeBuilder b("/r");
             b.file("big", 9, text);
             b.file("x", 5, text);
             b.file("y", 5, text);
             // The walk meets "y", "x", then "big". The two fives fill both places, and the nine
             // then pushes out "x", the later of the equal pair. The breakdown still includes "x":
             // 9 + 5 + 5 = 19.
             return b.build(TreeBuilder::Order::insertion);
         },
         2,
         {{FileCategory::documents, 19}},
         // Insertion order: the walk meets "y" first (last child first).
         {"big", "y"}},
        {"limit 0 gives the breakdown alone",
         [&](RemovedNodes&) {
             TreeBuilder b("/r");
             b.file("a.txt", 3, text);
             b.file("b.cpp", 4, code);
             return b.build();
         },
         0,
         {{FileCategory::documents, 3}, {FileCategory::code, 4}},
         {}},
        {"a hard-link duplicate is listed by what its folder counts for it, nothing",
         [&](RemovedNodes&) {
             TreeBuilder b("/r");
             // The nominal 5,000,000 bytes must reach neither result: the breakdown stays at 10,
             // and the link ranks below a file of 10 bytes.
             b.file(
                 "link", 5'000'000,
                 {.flags = FileNodeFlags::hardlinkDuplicate, .category = FileCategory::documents});
             b.file("small", 10, text);
             return b.build();
         },
         10,
         {{FileCategory::documents, 10}},
         {"small", "link"}},
        {"a removed inner folder counts nothing, its siblings do",
         [&](RemovedNodes& removed) {
             TreeBuilder b("/r");
             b.file("gone/a", 100, text);
             b.file("kept/b", 1, text);
             NodeRef root = b.build();
             // Only the folder is marked, not "gone/a". Its 100 bytes have to drop out because the
             // walk leaves the whole branch aside.
             removed.insert(nodeAt(root, "gone"));
             return root;
         },
         10,
         {{FileCategory::documents, 1}},
         {"b"}},
        {"a file as root",
         [&](RemovedNodes&) {
             TreeBuilder b("/r");
             b.file("only.cpp", 12, code);
             // The temporary reference to the root ends with this statement, so the returned node
             // must be enough on its own to keep the tree readable during the walk.
             return nodeAt(b.build(), "only.cpp");
         },
         10,
         {{FileCategory::code, 12}},
         {"only.cpp"}},
        {"an empty folder",
         [&](RemovedNodes&) {
             TreeBuilder b("/r");
             b.folder("empty");
             // With no file met there is no category entry at all, unlike a file counted at
             // nothing, which leaves an entry of 0.
             return nodeAt(b.build(), "empty");
         },
         10,
         {},
         {}},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        RemovedNodes removed;
        // Has to run before the statistics are taken, since this call also fills the removed set.
        const NodeRef root = c.tree(removed);
        const std::optional<InspectorSubtreeStats> stats =
            InspectorSubtreeWalk::stats(root, SizeMode::apparent, c.limit, removed);
        // An empty optional means a pass that was ended early, not a tree without files. The
        // assertion also guards the dereferences below.
        ASSERT_TRUE(stats);
        EXPECT_EQ(stats->breakdown, c.breakdown);
        EXPECT_EQ(names(*stats), c.largest);
    }
}

// The walk starts at "a/b", so going down from there would never meet a removed "a". The ancestors
// of the starting node have to be checked as well. The outcome is a finished result with nothing
// in it, not an empty optional.
TEST(InspectorSubtreeWalk, ARemovedRootOrAncestorGivesEmptyStatistics) {
    TreeBuilder b("/r");
    b.file("a/b/c.txt", 10);
    const NodeRef root = b.build();
    for (const char* removedPath : {"a/b", "a"}) {
        SCOPED_TRACE(removedPath);
        RemovedNodes removed{nodeAt(root, removedPath)};
        const auto stats =
            InspectorSubtreeWalk::stats(nodeAt(root, "a/b"), SizeMode::apparent, 10, removed);
        ASSERT_TRUE(stats);
        EXPECT_TRUE(stats->breakdown.empty());
        EXPECT_TRUE(stats->largest.empty());
    }
}

// The categories with bytes: a file counted at nothing leaves a 0 behind.
std::map<FileCategory, std::int64_t> withBytes(const std::map<FileCategory, std::int64_t>& breakdown) {
    std::map<FileCategory, std::int64_t> result;
    for (const auto& [category, bytes] : breakdown)
        if (bytes != 0) result.emplace(category, bytes);
    return result;
}

TEST(InspectorSubtreeWalk, InTheReclaimableModeEachFolderAddsTheFilesWhoseNamesAllLieInIt) {
    // Each name of a file with several names frees nothing on its own (as
    // a scan counts it): a video with both names in a/, a text with one in
    // a/ and one in b/, and a plain text in a/.
    const FileOptions video{.category = FileCategory::video};
    const FileOptions text{.category = FileCategory::documents};
    TreeBuilder b("/r");
    // The names in link groups have a size of 0 in the tree, so the 100 and the 30 expected below
    // can only come from the link index.
    b.file("a/talk.mkv", 0, video);
    b.file("a/best/talk.mkv", 0, video);
    b.file("a/notes.txt", 0, text);
    b.file("b/notes.txt", 0, text);
    b.file("a/plain.txt", 5, text);
    // Both names lie under a/, so a/ and the root each add the 100, while a/best holds one name
    // and adds nothing. Removing either name takes the 100 away from the root too.
    b.linkGroup(100, {"a/talk.mkv", "a/best/talk.mkv"});
    // The names lie in different folders, so only the root holds both: it counts 30 + 5 = 35 bytes
    // of documents, where a/ alone counts the 5 of the plain text.
    b.linkGroup(30, {"a/notes.txt", "b/notes.txt"});
    const NodeRef root = b.build();
    // Points into the tree, so `root` must stay alive for as long as the cases use it.
    const LinkIndex* links = &root->tree()->linkIndex();
    const struct {
        const char* name;
        // The path below the root; an empty one walks the root itself.
        const char* walked;
        SizeMode mode;
        const char* removedPath;  // null: none
        // When null, no group can be added and just the files' own sizes remain, which leaves a/
        // with the 5 bytes of the plain text.
        const LinkIndex* links;
        std::map<FileCategory, std::int64_t> breakdown;
    } cases[] = {
        {"the holder of both names", "a", SizeMode::reclaimable, nullptr, links,
         {{FileCategory::video, 100}, {FileCategory::documents, 5}}},
        {"a folder above two holders", "", SizeMode::reclaimable, nullptr, links,
         {{FileCategory::video, 100}, {FileCategory::documents, 35}}},
        {"a folder with one name only", "a/best", SizeMode::reclaimable, nullptr, links, {}},
        {"a removed name leaves its file out", "", SizeMode::reclaimable, "a/best/talk.mkv", links,
         {{FileCategory::documents, 35}}},
        {"a removed folder leaves out the files it names", "", SizeMode::reclaimable, "b", links,
         {{FileCategory::video, 100}, {FileCategory::documents, 5}}},
        {"another size mode counts the names", "", SizeMode::allocated, nullptr, links,
         {{FileCategory::documents, 5}}},
        {"no index yet", "a", SizeMode::reclaimable, nullptr, nullptr, {{FileCategory::documents, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemovedNodes removed;
        if (c.removedPath != nullptr) removed = RemovedNodes{nodeAt(root, c.removedPath)};
        // A limit of 0 leaves the largest files out, as this table is about the breakdown alone.
        const auto stats =
            InspectorSubtreeWalk::stats(nodeAt(root, c.walked), c.mode, 0, removed, {}, c.links);
        ASSERT_TRUE(stats);
        // Names of size 0 can leave categories at 0, for example video in a/best, so these are
        // filtered out before comparing.
        EXPECT_EQ(withBytes(stats->breakdown), c.breakdown);
    }
}

TEST(InspectorSubtreeWalk, AFailedCheckpointEndsThePass) {
    TreeBuilder b("/r");
    // Enough files to pass the checkpoint at 4096 visits. With a smaller tree the callback would
    // not be asked and the walk would finish.
    for (int i = 0; i < 5000; ++i) b.file("f" + std::to_string(i), i);
    const NodeRef root = b.build();
    int checks = 0;
    EXPECT_FALSE(
        InspectorSubtreeWalk::walk(root, SizeMode::apparent, 10, RemovedNodes::none(), [&] {
            ++checks;
            return false;
        }));
    EXPECT_EQ(checks, 1);  // once, after 4096 visits
    std::stop_source stopped;
    // The stop is requested before the call, so the outcome doesn't depend on timing.
    stopped.request_stop();
    EXPECT_FALSE(InspectorSubtreeWalk::stats(root, SizeMode::apparent, 10, RemovedNodes::none(),
                                             stopped.get_token()));
}

// A folder of `files` files (and itself): files + 0 folders items.
NodeRef folderOf(ExploreFixture& fixture, int files, const std::string& root = "/big") {
    TreeBuilder b(root);
    // Sizes run from 1 to `files`, so the total is files * (files + 1) / 2, and no two files tie
    // for a place among the largest.
    for (int i = 0; i < files; ++i)
        b.file("d/f" + std::to_string(i), i + 1, {.category = FileCategory::documents});
    // Replaces the model's current scan, and must come before the lookup, which searches the
    // adopted tree.
    fixture.adopt(b);
    return fixture.node("d");
}

using SubtreeStatsStateTest = ExploreFixture;

TEST_F(SubtreeStatsStateTest, CountsUpTo4096ItemsAtOnceAndLargerOnesInTheBackground) {
    // Declared before the state so that it is destroyed after it.
    QObject receiver;
    SubtreeStatsState state(model->cleanup(), model->mirrors(), model->linkIndexBuilds(), 10, &receiver);
    // 4095 files + the folder's own directory count 0 = 4095; 4096 is the limit.
    NodeRef folder = folderOf(*this, 4096);
    // Pins the folder to exactly the limit, showing that the folder itself is not counted as an
    // item.
    ASSERT_EQ(InspectorSubtreeWalk::itemCount(*folder), 4096);
    state.update(folder);
    // No event loop has run since the update, so the result can only have been counted within that
    // call.
    EXPECT_TRUE(state.displayed());
    EXPECT_FALSE(state.isCalculating());

    folder = folderOf(*this, 4097);
    int changes = 0;
    // Set after the first update, so the counter covers the background pass alone.
    state.onChange = [&] { ++changes; };
    state.update(folder);
    EXPECT_FALSE(state.displayed());  // "Calculating…"
    EXPECT_TRUE(state.isCalculating());
    // Waiting runs the event loop, which the background result needs in order to arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.displayed().has_value(); }, 5000));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(state.displayed()->largest.size(), 10u);
    // The sum of 1 to 4097, which is 8,394,753 bytes.
    EXPECT_EQ(state.displayed()->breakdown.at(FileCategory::documents), 4097LL * 4098 / 2);
}

TEST_F(SubtreeStatsStateTest, ASizeModeChangeHidesTheOldResultAndSwitchingBackShowsIt) {
    model->mirrors().setSizeMode(SizeMode::apparent);  // from the logical size
    QObject receiver;
    SubtreeStatsState state(model->cleanup(), model->mirrors(), model->linkIndexBuilds(), 10, &receiver);
    // Above 4096 items, so each size mode needs a background pass. A smaller folder would be
    // counted at once and there would be no gap in which to hide the old result.
    const NodeRef folder = folderOf(*this, 5000);
    state.update(folder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.displayed().has_value(); }, 5000));
    // A copy, because the current key changes with the next update.
    const SubtreeStatsKey apparentKey = *state.currentKey();

    model->mirrors().setSizeMode(SizeMode::allocated);
    state.update(folder);
    EXPECT_FALSE(state.displayed());  // never the apparent result for the allocated key
    EXPECT_NE(*state.currentKey(), apparentKey);

    model->mirrors().setSizeMode(SizeMode::apparent);
    // The event loop has not run since the switch to the allocated mode, so that pass had no
    // chance to replace the stored apparent result.
    state.update(folder);
    ASSERT_TRUE(state.displayed());  // the stored result, at once
    EXPECT_FALSE(state.isCalculating());
    EXPECT_EQ(*state.storedKey(), apparentKey);
}

TEST_F(SubtreeStatsStateTest, ANewScanOfAnIdenticalTreeNeverShowsTheOldBreakdown) {
    QObject receiver;
    SubtreeStatsState state(model->cleanup(), model->mirrors(), model->linkIndexBuilds(), 0, &receiver);
    NodeRef first = folderOf(*this, 5000);
    state.update(first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.displayed().has_value(); }, 5000));
    const SubtreeStatsKey oldKey = *state.storedKey();
    // Gives up the test's own reference, so that it doesn't keep the old tree alive and its
    // address may be used again.
    first.reset();

    // The same shape again: a new serial, so a new key even if the address
    // were the same.
    const NodeRef second = folderOf(*this, 5000);
    state.update(second);
    EXPECT_NE(*state.currentKey(), oldKey);
    EXPECT_FALSE(state.displayed());
    // A key that differs only in the serial never matches.
    SubtreeStatsKey sameAddress = oldKey;
    sameAddress.scanSerial += 1;
    EXPECT_NE(sameAddress, oldKey);
}

TEST_F(SubtreeStatsStateTest, ReplacingTheScanDuringAPassWritesNothingStale) {
    auto receiver = std::make_unique<QObject>();
    SubtreeStatsState state(model->cleanup(), model->mirrors(), model->linkIndexBuilds(), 10, receiver.get());
    // Large enough for a background pass. The node is passed as a temporary, so the test holds no
    // reference to the first tree.
    state.update(folderOf(*this, 20000));
    EXPECT_TRUE(state.isCalculating());
    // A new tree replaces the first while its pass runs.
    const NodeRef next = folderOf(*this, 10, "/next");
    state.update(next);
    // Ten files are counted at once. Such a result is displayed without going into the stored
    // pair, which is why the stored key below can be empty while something is shown.
    EXPECT_TRUE(state.displayed());
    // The first pass has ended and what it queued has run.
    ASSERT_TRUE(drainBackgroundWork());
    // The late result of the first pass was dropped: the stored pair is empty.
    EXPECT_FALSE(state.storedKey());
    // Checked after the drain, so the late result has not displaced the new folder's ten files
    // either.
    EXPECT_EQ(state.displayed()->largest.size(), 10u);
}

}  // namespace
}  // namespace tarnwick::testing

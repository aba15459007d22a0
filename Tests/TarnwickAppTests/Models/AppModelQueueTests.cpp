// AppModel's navigation, sizes and cleanup queue on hand-built trees.

#include <QSignalSpy>

#include <algorithm>

#include "AppSupport/QuietModel.h"
#include "Tarnwick/Models/CleanupBanners.h"
#include "AppSupport/SpaceSaversFakes.h"
#include "TarnwickAppTests/Models/AppModelFixture.h"
#include "Support/TreeBuilder.h"
#include "TarnwickCore/Support/ByteFormatter.h"

namespace tarnwick::testing {
namespace {

using AppModelNavigation = AppModelFixture;
using AppModelQueue = AppModelFixture;

// /r with a/b/c/deep.txt, a/file.txt, empty/, big.bin (clone-shared), "a b".
std::shared_ptr<const ScanResult> sampleTree(std::string rootName = "/r") {
    // Builds a fresh tree on each call, so two calls give separate nodes and a test compares nodes
    // of one adopted tree. Paths are relative to the root name, and the folders named on the way,
    // such as a, a/b and a/b/c, come with their files.
    TreeBuilder b(std::move(rootName));
    b.file("a/b/c/deep.txt", 100);
    // 50 bytes long but 4096 on disk: the two sizes differ, so a test can tell which size mode was
    // read. Modes that both gave 50 would hide a mix-up.
    b.file("a/file.txt", 50, {.allocatedSize = 4096});
    b.folder("empty");
    // The private part is smaller than the allocated size. This is what makes the queue's size
    // text name two figures: 1,500,000,000 bytes that would be freed and 2,000,000,000 apparent.
    b.file("big.bin", 2'000'000'000,
           {.allocatedSize = 2'000'000'000, .privateSize = 1'500'000'000, .extFlags = 0x1});
    // A name with a space sorts before anything below the folder a, since a space is a smaller
    // byte than a slash. It also begins with the same letter as that folder without being below
    // it, which catches prefix checks that forget the separator.
    b.file("a b", 7);
    return std::make_shared<const ScanResult>(b.buildResult());
}

// Looks the path up in the tree the model shows at the moment of the call, so a tree must be
// adopted first and the result belongs to that tree. An empty path gives the root, which the table
// of AMoveCleansEveryMarkBelowWhatMoved relies on for its focusAfter.
NodeRef at(const AppModel& m, std::string_view relative) { return nodeAt(m.scanRoad().scanRoot(), relative); }

TEST_F(AppModelNavigation, DrillGoBackGoToRootAndSetFocusKeepTheBreadcrumb) {
    AppModel& m = makeModel();
    m.navigation().goToRoot();  // nothing without a scan
    EXPECT_FALSE(m.navigation().focus());
    m.scanRoad().adopt(sampleTree());
    const NodeRef root = m.scanRoad().scanRoot();

    m.navigation().drill(at(m, "empty"));  // an empty folder becomes the selection
    EXPECT_EQ(m.navigation().focus(), root);
    EXPECT_EQ(m.navigation().selection(), at(m, "empty"));

    // Created after the drill into the empty folder, so the count covers the goBack below and not
    // the selection that the drill made.
    QSignalSpy selection(&m.navigation(), &NavigationModel::selectionChanged);
    m.navigation().goBack();  // at the root: nothing, not even the selection
    EXPECT_EQ(m.navigation().selection(), at(m, "empty"));
    EXPECT_EQ(selection.count(), 0);

    // Set before the drill so that there is a hover to lose. Together with the selection left from
    // the empty folder, it proves that entering a folder clears both.
    m.navigation().hover()->setNode(at(m, "a"));
    m.navigation().drill(at(m, "a/b"));
    EXPECT_EQ(m.navigation().focus(), at(m, "a/b"));
    // The drill jumps two levels at once, from the root to a/b, yet the stack holds three entries:
    // root, a, a/b. The folder between is filled in, and that is why the goBack below lands on a
    // and not on the root.
    ASSERT_EQ(m.navigation().navigationStack().size(), 3u);
    EXPECT_EQ(m.navigation().navigationStack()[0], root);
    EXPECT_EQ(m.navigation().navigationStack()[2], at(m, "a/b"));
    EXPECT_FALSE(m.navigation().selection());
    EXPECT_FALSE(m.navigation().hover()->node());

    m.navigation().goBack();
    EXPECT_EQ(m.navigation().focus(), at(m, "a"));
    EXPECT_EQ(m.navigation().navigationStack().size(), 2u);

    m.navigation().setFocus(at(m, "a/file.txt"));  // a file, without a check
    EXPECT_EQ(m.navigation().focus(), at(m, "a/file.txt"));
    EXPECT_EQ(m.navigation().navigationStack().back(), at(m, "a/file.txt"));

    m.navigation().goToRoot();
    EXPECT_EQ(m.navigation().focus(), root);
    EXPECT_EQ(m.navigation().navigationStack(), NodeList{root});
}

// Starts from another tab with quick search open, so the reveal has both to undo. The file becomes
// the selection while its folder takes the focus, and the breadcrumb is rebuilt for that folder:
// root, a, a/b and a/b/c make the four entries.
TEST_F(AppModelNavigation, RevealInAppFocusesTheParentAndSelectsAFile) {
    AppModel& m = makeModel();
    m.scanRoad().adopt(sampleTree());
    m.navigation().setTab(WorkspaceTab::duplicates);
    m.navigation().setShowQuickSearch(true);
    m.navigation().revealInApp(at(m, "a/b/c/deep.txt"));
    EXPECT_EQ(m.navigation().tab(), WorkspaceTab::explore);
    EXPECT_FALSE(m.navigation().showQuickSearch());
    EXPECT_EQ(m.navigation().focus(), at(m, "a/b/c"));
    EXPECT_EQ(m.navigation().selection(), at(m, "a/b/c/deep.txt"));
    EXPECT_EQ(m.navigation().navigationStack().size(), 4u);
}

// Covers the sources of a root's name: a fixed word for "/" without a boot volume or with the
// plain test volume, the volume's own label when it has one, and the last path component for any
// other root.
TEST_F(AppModelNavigation, DisplayNamesOfRootsAndNodes) {
    AppModel& m = makeModel();
    m.scanRoad().adopt(sampleTree("/"));
    EXPECT_EQ(m.displayName(*m.scanRoad().scanRoot()), "Root");
    model.reset();
    AppModel& withBoot = makeModel({.bootVolume = testVolume("/", 1, true)});
    // The boot volume arrives after the model is made. Without this wait the name could be read
    // while no volume is known, and the check would pass on the fallback word alone.
    ASSERT_TRUE(waitFor([&] { return withBoot.environment().bootVolume().has_value(); }));
    withBoot.scanRoad().adopt(sampleTree("/"));
    EXPECT_EQ(withBoot.displayName(*withBoot.scanRoad().scanRoot()), "Root");
    model.reset();
    VolumeInfo labelled = testVolume("/", 1, true);
    labelled.name = "Data Disk";
    AppModel& named = makeModel({.bootVolume = labelled});
    ASSERT_TRUE(waitFor([&] { return named.environment().bootVolume().has_value(); }));
    named.scanRoad().adopt(sampleTree("/"));
    EXPECT_EQ(named.displayName(*named.scanRoad().scanRoot()), "Data Disk");
    // The root's path ends in a slash here, and the shown name must still be Projects and not an
    // empty last component.
    named.scanRoad().adopt(sampleTree("/home/u/Projects/"));
    EXPECT_EQ(named.displayName(*named.scanRoad().scanRoot()), "Projects");
    EXPECT_EQ(named.displayName(*at(named, "a b")), "a b");
}

TEST_F(AppModelNavigation, SizesFollowTheModeAndAreZeroUnderARemovedFolder) {
    AppModel& m = makeModel();
    m.scanRoad().adopt(sampleTree());
    const NodeRef file = at(m, "a/file.txt");
    EXPECT_EQ(m.size(*file), 4096);  // sizes on disk by default
    m.mirrors().setSizeMode(SizeMode::apparent);
    EXPECT_EQ(m.size(*file), 50);
    // Only the folder a is moved, not the two files that are read below. Their zero sizes
    // therefore come from a removed ancestor, and the loop shows that this holds in every size
    // mode.
    trashNode(at(m, "a"));
    for (SizeMode mode : kAllSizeModes) {
        m.mirrors().setSizeMode(mode);
        EXPECT_EQ(m.size(*file), 0);
        EXPECT_EQ(m.size(*at(m, "a/b/c/deep.txt")), 0);
    }
}

// The depth setting counts from one and the layout's maximumDepth from zero, so a setting of 1
// gives 0 and a setting of 5 gives 4. The spacing values are compared exactly, so changing one of
// them in the configuration means changing it here too.
TEST_F(AppModelNavigation, TreemapConfigurationConstantsAndDepth) {
    AppModel& m = makeModel();
    m.mirrors().setTreemapDepth(1);
    m.mirrors().setSizeMode(SizeMode::reclaimable);
    const TreemapConfiguration c = m.treemapConfiguration();
    EXPECT_EQ(c.maximumDepth, 0);
    EXPECT_EQ(c.padding, 1.5);
    EXPECT_EQ(c.headerHeight, 18);
    EXPECT_EQ(c.inset, 3);
    EXPECT_EQ(c.minimumArea, 24);
    EXPECT_EQ(c.minimumSideForRecursion, 28);
    EXPECT_EQ(c.sizeMode, SizeMode::reclaimable);
    EXPECT_TRUE(c.aggregateRemainder);
    m.mirrors().setTreemapDepth(5);
    EXPECT_EQ(m.treemapConfiguration().maximumDepth, 4);
}

TEST_F(AppModelNavigation, LocalAndNetworkVolumesKeepTheirOrder) {
    // Must be set before makeModel, because the model reads its volumes from here. Local and
    // network entries alternate, so splitting them into two lists while keeping the order gives
    // "/" then "/data", and "/net/a" then "/net/b".
    reading.volumes = {testVolume("/", 1, true), testVolume("/net/a", 1, false, true),
                       testVolume("/data", 1), testVolume("/net/b", 1, false, true)};
    AppModel& m = makeModel();
    ASSERT_TRUE(waitFor([&] { return m.environment().volumes().size() == 4; }));
    ASSERT_EQ(m.environment().localVolumes().size(), 2u);
    EXPECT_EQ(m.environment().localVolumes()[1].path, "/data");
    ASSERT_EQ(m.environment().networkVolumes().size(), 2u);
    EXPECT_EQ(m.environment().networkVolumes()[0].path, "/net/a");
}

TEST(DroppingNestedPaths, KeepsTheOutermostPathsSorted) {
    struct Row {
        std::vector<std::string> in, out;
    };
    // A path is nested only when a kept path is a whole ancestor. "/a b" and "/ab" both begin with
    // the text "/a" but stay, while "/a/b" goes. Equal paths collapse into one, so "/x" given
    // twice comes back once, and the result is sorted whatever the input order.
    const Row rows[] = {
        {{}, {}},
        {{"/a/b", "/a"}, {"/a"}},
        {{"/a", "/a b"}, {"/a", "/a b"}},
        {{"/a b/c", "/a", "/a b"}, {"/a", "/a b"}},
        {{"/x", "/x", "/y/z"}, {"/x", "/y/z"}},
        {{"/ab", "/a/b", "/a"}, {"/a", "/ab"}},
    };
    for (const Row& row : rows) EXPECT_EQ(CleanupQueue::droppingNestedPaths(row.in), row.out);
}

TEST(NodeResolverTest, GivesTheAnswersOfTheTreesOwnWalk) {
    // One folder gets 50 children, enough to make a name index in the resolver matter, next to a
    // short chain of folders with a single child each. The tree's own lookup serves as the
    // reference for both.
    TreeBuilder b("/r");
    for (int i = 0; i < 50; ++i) b.file("big/f" + std::to_string(i), i + 1);
    b.file("a/b/c", 1);
    const NodeRef root = b.build();
    // One resolver answers the whole list, so whatever it remembers from one path is in place for
    // the next. The last two paths repeat earlier ones after several misses, to show that a failed
    // lookup leaves later answers unchanged.
    NodeResolver resolver(root);
    for (const std::string path :
         {"/r", "/r/", "/r/big/f7", "/r/big/f49", "/r/big/nope", "/r//a/b/c", "/r/a/b/c/",
          "/r/a/b", "/x/a", "/", "", "/rr/a", "/r/a/b/c/d", "/r/big/f7/x", "/r/a/nope/c", "/r/a/b/c",
          "/r/big/f7"}) {
        // Compares pointers, so the resolver must return the very node of the tree, and null
        // exactly where the tree finds nothing. "/rr/a" is such a trap: it shares the text "/r"
        // with the root but does not lie below it.
        EXPECT_EQ(resolver.node(path).get(), root->node(path)) << path;
    }
}

// Folders are found level by level through the resolver's own name indexes,
// also below a root named "/".
TEST(NodeResolverTest, GivesTheTreesAnswersBelowARootNamedSlash) {
    TreeBuilder b("/");
    b.file("home/u/notes.txt", 1);
    b.file("home/v/x", 2);
    b.file("tmp", 3);
    const NodeRef root = b.build();
    NodeResolver resolver(root);
    // The misses stop at different depths: "/tmp/x" and "/home/u/notes.txt/y" go on below a file,
    // and "/home/w/x" lacks a folder in the middle. With the root named "/", the separator after
    // the root is already part of its name, so joining must not count it twice.
    for (const std::string path : {"/home/u/notes.txt", "/home/v/x", "/home/u", "/tmp", "/tmp/x", "/home/w/x",
                                   "/home/u/notes.txt/y", "/"}) {
        EXPECT_EQ(resolver.node(path).get(), root->node(path)) << path;
    }
}

TEST_F(AppModelQueue, EnqueueURLsBannersAndWaitingPaths) {
    AppModel& m = makeModel();
    m.cleanup().enqueueURLs({});
    EXPECT_EQ(m.cleanup().banner(), "0 items queued for reclaim.");
    // With no tree to look in, neither path can become a node, so both wait as plain paths. Their
    // sizes are unknown, which is why the summary below says "at least" 0 bytes and not simply 0
    // bytes.
    m.cleanup().enqueueURLs({{"/r/a", true}, {"/elsewhere", false}});
    EXPECT_EQ(m.cleanup().banner(), "2 items queued for reclaim.");
    EXPECT_EQ(m.cleanup().queueSizeSummary(), "at least 0 bytes");
    EXPECT_EQ(m.cleanup().pendingURLs(), (TextSet{"/elsewhere", "/r/a"}));

    m.scanRoad().adopt(sampleTree());
    m.cleanup().setBanner(std::nullopt);
    m.cleanup().enqueueURLs({});  // with a scan shown and no URLs: nothing
    EXPECT_FALSE(m.cleanup().banner());
    m.cleanup().enqueueURLs({{"/r/a/file.txt", false}});
    EXPECT_EQ(m.cleanup().banner(), "1 item queued for reclaim.");
    // The banner counts the URLs that were handed in, not what changed. Of these three, file.txt
    // is queued already, gone is not in the tree and waits as a path, and "a b" is new. The banner
    // says 3 while the queue grows from one node to two.
    m.cleanup().enqueueURLs({{"/r/a/file.txt", false}, {"/r/gone", false}, {"/r/a b", false}});
    EXPECT_EQ(m.cleanup().banner(), "3 items queued for reclaim.");
    ASSERT_EQ(m.cleanup().queue().size(), 2u);
    EXPECT_EQ(m.cleanup().queue()[0], at(m, "a/file.txt"));
    EXPECT_EQ(m.cleanup().queue()[1], at(m, "a b"));
    EXPECT_TRUE(m.cleanup().pendingURLs().count("/r/gone"));
    m.cleanup().enqueue(at(m, "a b"));
    EXPECT_EQ(m.cleanup().queue().size(), 2u);
    EXPECT_TRUE(m.cleanup().isQueued(*at(m, "a b")));
}

TEST_F(AppModelQueue, QueuedURLsAndSizeTextsCountNestedEntriesOnce) {
    AppModel& m = makeModel();
    m.scanRoad().adopt(sampleTree());
    // The file goes in before its folder, so the folder has to absorb an entry that is already
    // there. The request then holds one URL, /r/a, and the file's bytes are not added a second
    // time on top of the folder's.
    m.cleanup().enqueue(at(m, "a/file.txt"));
    m.cleanup().enqueue(at(m, "a"));
    const auto urls = m.cleanup().queuedURLs();
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0], (FileURL{"/r/a", true}));
    EXPECT_EQ(m.cleanup().queueSizeSummary(), ByteFormatter::string(at(m, "a")->reclaimableSize()));

    m.cleanup().clearQueue();
    m.cleanup().enqueue(at(m, "big.bin"));
    EXPECT_EQ(m.cleanup().queueSizeSummary(),
              ByteFormatter::string(1'500'000'000) + " would be freed (" +
                  ByteFormatter::string(2'000'000'000) +
                  " apparent; some blocks are shared with clones)");

    m.cleanup().clearQueue();
    m.cleanup().enqueue(at(m, "a/b/c/deep.txt"));
    m.cleanup().enqueue(at(m, "a b"));
    trashNode(at(m, "a/b"));  // deep.txt leaves the queue with its folder
    EXPECT_EQ(m.cleanup().queue(), NodeList{at(m, "a b")});
    EXPECT_EQ(m.cleanup().queueSizeSummary(), "7 bytes");

    // Takes a queued node out by its absolute path. With nothing queued and nothing waiting, the
    // text is a plain 0 bytes without the "at least".
    m.cleanup().dequeuePath("/r/a b");
    EXPECT_TRUE(m.cleanup().queue().empty());
    EXPECT_EQ(m.cleanup().queueSizeSummary(), "0 bytes");
}

// Runs both orders of queueing a file and trashing the folder above it. The removed set covers
// descendants, so deep.txt counts as removed through a/b and adds nothing to the 7 bytes in either
// order.
TEST_F(AppModelQueue, ANodeInsideATrashedFolderNoLongerCountsInTheSizeText) {
    trashAnswer = [](const std::vector<FileURL>& urls) { return TrashResult{.succeeded = urls}; };
    struct Case {
        const char* name;
        bool queueChildFirst;
    };
    for (const Case& item : {Case{"queued, then its folder trashed", true},
                             Case{"its folder trashed earlier, then queued", false}}) {
        SCOPED_TRACE(item.name);
        AppModel& m = makeModel();
        m.scanRoad().adopt(sampleTree());
        const NodeRef child = at(m, "a/b/c/deep.txt");
        m.cleanup().enqueue(at(m, "a b"));
        if (item.queueChildFirst) m.cleanup().enqueue(child);
        m.trash(at(m, "a/b"));
        runQueuedCalls();  // the Trash answers later
        ASSERT_TRUE(m.cleanup().removedNodes().contains(*child));
        if (!item.queueChildFirst) m.cleanup().enqueue(child);
        // Only "a b" (7 bytes) is still there to be freed.
        EXPECT_EQ(m.cleanup().queueSizeSummary(), "7 bytes");
        // Ends the case with its model, so the next one starts with an empty queue and an empty
        // removed set. A leftover removal would turn the second case into a copy of the first.
        model.reset();
    }
}

TEST_F(AppModelQueue, TrashBatchBanners) {
    const FileURL a{"/r/a.log", false}, b{"/r/b", true};
    struct Row {
        std::size_t moved;
        std::vector<std::pair<FileURL, std::string>> failed;
        std::optional<std::string> banner;
    };
    // The text depends on the two counts and on the first failure in list order: with b before a
    // it is b that gets named. A rescan is asked for only in rows where something moved, and a
    // result with neither moves nor failures gives no banner at all.
    const Row rows[] = {
        {0, {}, std::nullopt},
        {1, {}, "1 item moved to Trash. Rescan to refresh."},
        {3, {}, "3 items moved to Trash. Rescan to refresh."},
        {3, {{a, "Permission denied"}},
         "3 items moved to Trash, 1 failed \u2014 first: a.log: Permission denied. Rescan to refresh."},
        {0, {{a, "Busy"}}, "Could not trash a.log: Busy"},
        {0, {{b, "X"}, {a, "Y"}}, "Could not trash 2 items \u2014 first: b: X"},
    };
    for (const Row& row : rows) {
        TrashResult result;
        // Repeats one URL as often as the row asks. The texts for moved items use their number and
        // not their names, so the repetition does not show.
        result.succeeded.assign(row.moved, a);
        result.failed = row.failed;
        EXPECT_EQ(CleanupBanners::trashBatchBanner(result), row.banner);
    }
}

TEST_F(AppModelQueue, MovingTheQueueWhereOneOfThreeFails) {
    AppModel& m = makeModel();
    m.scanRoad().adopt(sampleTree());
    m.cleanup().enqueue(at(m, "a/file.txt"));
    m.cleanup().enqueue(at(m, "a b"));
    m.cleanup().enqueue(at(m, "big.bin"));
    // Refuses the middle one of the three queued items and moves the other two. The failed item
    // must stay queued for another try while its neighbours leave, so the pruning has to go by
    // path and not by position or count.
    trashAnswer = [](const std::vector<FileURL>& urls) {
        TrashResult result;
        for (const FileURL& url : urls) {
            if (url.path == "/r/a b") {
                result.failed.emplace_back(url, "Operation not permitted");
            } else {
                result.succeeded.push_back(url);
            }
        }
        return result;
    };
    m.moveQueueToTrash();
    runQueuedCalls();  // the Trash answers later
    ASSERT_EQ(trashRequests.size(), 1u);
    EXPECT_EQ(trashRequests[0].size(), 3u);
    EXPECT_EQ(m.cleanup().queue(), NodeList{at(m, "a b")});
    EXPECT_TRUE(m.scanRoad().needsRescan());
    EXPECT_TRUE(m.cleanup().removedNodes().contains(*at(m, "big.bin")));
    EXPECT_EQ(m.cleanup().banner(), "2 items moved to Trash, 1 failed \u2014 first: a b: Operation not "
                          "permitted. Rescan to refresh.");
}

TEST_F(AppModelQueue, StagedCopiesKeepTheirGuardsUntilTheyLeaveTheQueue) {
    AppModel& m = makeModel();
    m.scanRoad().adopt(sampleTree());
    // A recognisable identity with made-up numbers. The answer set below touches no disk, so the
    // values serve only to show that the same guard arrives at the action.
    const platform::TrashGuard guard{platform::FileIdentity{7, 8, 9, true, 10, 11}, nullptr};
    // Staged copies: one in the tree, one waiting; a plain item beside them.
    m.cleanup().enqueueURLs({{"/r/big.bin", false}, {"/r/elsewhere/copy", false}}, {guard, guard});
    m.cleanup().enqueue(at(m, "a b"));
    // A cancelled answer leaves the queue as it is, which keeps the staged copies in place for the
    // second half of the test.
    trashAnswer = [](const std::vector<FileURL>&) { return TrashResult{.cancelled = true}; };

    m.moveQueueToTrash();
    runQueuedCalls();
    ASSERT_EQ(trashGuards.size(), 1u) << "the whole batch goes through the guarded move";
    ASSERT_EQ(trashRequests.size(), 1u);
    ASSERT_EQ(trashRequests[0].size(), trashGuards[0].size());
    // Guards and URLs run in parallel, one slot for each URL. The plain item keeps an empty slot
    // and is not left out, since a shorter list would pair the guards after it with the wrong
    // files.
    for (std::size_t i = 0; i < trashRequests[0].size(); ++i) {
        const bool staged = trashRequests[0][i].path != "/r/a b";
        EXPECT_EQ(trashGuards[0][i].has_value(), staged) << trashRequests[0][i].path;
        if (staged) {
            EXPECT_EQ(trashGuards[0][i]->item, guard.item);
        }
    }

    // Taken out and queued again by hand, a path is a plain item again.
    m.cleanup().dequeuePath("/r/big.bin");
    m.cleanup().dequeuePath("/r/elsewhere/copy");
    // Queued this time without guards. The guards went when the paths were dequeued. Had they been
    // kept by path, the next move would take the guarded road again.
    m.cleanup().enqueueURLs({{"/r/big.bin", false}});
    m.moveQueueToTrash();
    runQueuedCalls();
    // The guard list still has its one entry while the requests have grown to two, so the second
    // batch went through the plain action. A batch without a single guard does not need the
    // guarded one.
    EXPECT_EQ(trashGuards.size(), 1u);
    EXPECT_EQ(trashRequests.size(), 2u);
}

TEST_F(AppModelQueue, ADeclinedOrWhollyFailedMoveChangesNothingButTheBanner) {
    AppModel& m = makeModel();
    m.scanRoad().adopt(sampleTree());
    m.cleanup().enqueue(at(m, "a b"));
    // Lies outside the tree and so waits as a path. The queue then has one node and one waiting
    // path, and a move that changes nothing must keep both.
    m.cleanup().enqueueURLs({{"/elsewhere", false}});
    m.cleanup().setBanner(std::string("before"));
    trashAnswer = [](const std::vector<FileURL>&) { return TrashResult{.cancelled = true}; };
    m.moveQueueToTrash();
    runQueuedCalls();  // the Trash answers later
    EXPECT_EQ(m.cleanup().banner(), "before");
    EXPECT_EQ(m.cleanup().queue().size(), 1u);
    EXPECT_EQ(m.cleanup().pendingURLs().size(), 1u);

    trashAnswer = [](const std::vector<FileURL>& urls) {
        TrashResult result;
        for (const FileURL& url : urls) result.failed.emplace_back(url, "No");
        return result;
    };
    // Taken before the failing move. An unchanged counter proves that the removed set was not
    // touched, even by a change that was later undone.
    const quint64 count = m.cleanup().removedNodesChangeCount();
    m.moveQueueToTrash();
    runQueuedCalls();  // the Trash answers later
    // The answer fails the URLs in the order of the request, so the name in this text shows that
    // /elsewhere leads the request although it was queued after "a b".
    EXPECT_EQ(m.cleanup().banner(), "Could not trash 2 items \u2014 first: elsewhere: No");
    EXPECT_EQ(m.cleanup().queue().size(), 1u);
    EXPECT_FALSE(m.scanRoad().needsRescan());
    EXPECT_EQ(m.cleanup().removedNodesChangeCount(), count);

    m.cleanup().clearQueue();
    // The two earlier moves left their requests here, so the list is emptied first. Clearing the
    // queue has dropped the waiting path as well, otherwise there would still be something to ask
    // for.
    trashRequests.clear();
    m.moveQueueToTrash();  // an empty queue asks nothing
    EXPECT_TRUE(trashRequests.empty());
}

// `moveQueueToTrash(done)` reports the end exactly once, after the pruning
// and the banner: for a move, a declined confirmation, an empty queue and a
// model that is gone when the Trash action answers.
TEST(AppModelQueueDone, RunsOnceAfterThePruningWhateverTheOutcome) {
    // Keeps the completions and does not run them, so the test decides when the Trash answers,
    // even after the model has gone. It is declared before the model and therefore outlives it, as
    // the action captures it by reference.
    std::vector<std::function<void(TrashResult)>> answers;
    auto model = makeQuietModel({}, {}, [&answers](AppModel::Services& services) {
        services.trashAction = [&answers](std::vector<FileURL>, bool, std::function<void(TrashResult)> done) {
            answers.push_back(std::move(done));
        };
    });
    model->scanRoad().adopt(sampleTree());
    const struct {
        const char* name;
        bool cancelled;
        std::size_t queueAfter;
    } cases[] = {{"moved", false, 0}, {"declined", true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        model->cleanup().clearQueue();
        // A moved node is not queued again: each case starts from the tree as scanned.
        model->cleanup().resetRemoved();
        model->cleanup().enqueue(at(*model, "a/file.txt"));
        int calls = 0;
        // A value that neither case expects, as the cases end with 0 or 1 queued items. If the
        // callback did not run, the comparison below would fail.
        std::size_t queueSeen = 99;
        std::optional<std::string> bannerSeen;
        // Reads the queue and the banner inside the callback and not after it. Only this proves
        // the order, because a check made later would also pass if the pruning came after the
        // callback.
        model->moveQueueToTrash([&] {
            ++calls;
            queueSeen = model->cleanup().queue().size();
            bannerSeen = model->cleanup().banner();
        });
        EXPECT_EQ(calls, 0);  // the action has not answered yet
        ASSERT_EQ(answers.size(), 1u);
        TrashResult result;
        result.cancelled = c.cancelled;
        if (!c.cancelled) result.succeeded.push_back(FileURL{"/r/a/file.txt", false});
        answers[0](result);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(queueSeen, c.queueAfter);
        // A declined move sets no banner of its own, so whatever stood there before remains and
        // there is no fixed text to compare.
        if (!c.cancelled) { EXPECT_EQ(bannerSeen, "1 item moved to Trash. Rescan to refresh."); }
    }

    // An empty queue asks nothing and reports at once.
    model->cleanup().clearQueue();
    answers.clear();
    int emptyCalls = 0;
    model->moveQueueToTrash([&] { ++emptyCalls; });
    EXPECT_EQ(emptyCalls, 1);
    EXPECT_TRUE(answers.empty());

    // The model goes before the action answers.
    model->cleanup().enqueue(at(*model, "big.bin"));
    int lateCalls = 0;
    model->moveQueueToTrash([&] { ++lateCalls; });
    ASSERT_EQ(answers.size(), 1u);
    // The model is taken down while the completion is still held, and the answer comes afterwards.
    // The count is read only at the end, so the report may come from the shutdown or from the late
    // answer, but the two together must give one call.
    model->shutDown();
    model.reset();
    answers[0](TrashResult{.succeeded = {FileURL{"/r/big.bin", false}}});
    EXPECT_EQ(lateCalls, 1);
}

// A large queue is pruned off the GUI thread: `done` runs once the pruning is
// installed, with the selection of a moved node cleared; and once when the
// model goes before the pruning lands.
TEST(AppModelQueueDone, ALargeQueueIsPrunedOffTheGuiThreadBeforeDoneRuns) {
    std::vector<std::function<void(TrashResult)>> answers;
    auto model = makeQuietModel({}, {}, [&answers](AppModel::Services& services) {
        services.trashAction = [&answers](std::vector<FileURL>, bool, std::function<void(TrashResult)> done) {
            answers.push_back(std::move(done));
        };
    });
    // One more than the limit for work done in the call itself, so taking in, building the request
    // and pruning each move to a worker. The waits below are needed for that reason.
    const int count = static_cast<int>(CleanupQueue::kInlineWorkLimit) + 1;
    std::vector<FileURL> urls;
    for (int index = 0; index < count; ++index) urls.push_back(FileURL{"/r/many/f-" + std::to_string(index), false});
    for (const bool modelGoes : {false, true}) {
        TreeBuilder builder("/r");
        for (int index = 0; index < count; ++index) builder.file("many/f-" + std::to_string(index), 10);
        SCOPED_TRACE(modelGoes ? "the model goes first" : "the model stays");
        if (!model) {
            model = makeQuietModel({}, {}, [&answers](AppModel::Services& services) {
                services.trashAction = [&answers](std::vector<FileURL>, bool,
                                                  std::function<void(TrashResult)> done) {
                    answers.push_back(std::move(done));
                };
            });
        }
        answers.clear();
        // A new tree for each round. The second round queues the same paths again, and they can be
        // queued because the removals of the first round belonged to the earlier tree.
        model->scanRoad().adopt(std::make_shared<const ScanResult>(builder.buildResult()));
        model->cleanup().enqueueURLs(urls);
        // A list of this length is taken in by a worker too. Moving or counting before that ends
        // would see a queue that is not yet filled.
        ASSERT_TRUE(waitFor([&] { return !model->cleanup().isTakingIn(); }));
        ASSERT_EQ(model->cleanup().queue().size(), urls.size());
        model->navigation().setSelection(at(*model, "many/f-3"));
        int calls = 0;
        bool selectionSeen = true;
        model->moveQueueToTrash([&] {
            ++calls;
            // The callback may run while the model is being taken down, so the selection is read
            // only while the model is still held. In that round selectionSeen keeps its starting
            // value and is not checked.
            if (model) selectionSeen = model->navigation().selection() != nullptr;
        });
        // The request of a large queue is built off the GUI thread first.
        ASSERT_TRUE(waitFor([&] { return answers.size() == 1; }));
        answers[0](TrashResult{.succeeded = urls});
        EXPECT_EQ(calls, 0);
        // The answer has arrived but the pruning is still under way, and the callback has not run.
        // This is the state in which the two rounds part: one waits for the pruning, the other
        // takes the model away.
        EXPECT_TRUE(model->cleanup().isPruning());
        if (modelGoes) {
            model->shutDown();
            model.reset();
            // Checked without running the event loop first, so it is the model's own end that
            // reports and not the worker's result.
            EXPECT_EQ(calls, 1);
            continue;
        }
        ASSERT_TRUE(waitFor([&] { return calls > 0; }));
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(selectionSeen);
        EXPECT_TRUE(model->cleanup().queue().empty());
        EXPECT_TRUE(model->cleanup().removedNodes().contains(*at(*model, "many/f-3")));
    }
}

// A large queue's Trash request is built off the GUI thread from the queue
// as it was when the user asked: the trash action gets those URLs, in order;
// what is queued meanwhile stays queued after the pruning; and `done` runs
// once when the model goes before the request is ready.
TEST(AppModelQueueDone, ALargeQueuesRequestIsTheQueueAsTheUserAskedAndNothingQueuedMeanwhileIsLost) {
    std::vector<std::vector<FileURL>> requests;
    std::vector<std::function<void(TrashResult)>> answers;
    const auto withAction = [&](AppModel::Services& services) {
        services.trashAction = [&](std::vector<FileURL> urls, bool, std::function<void(TrashResult)> done) {
            requests.push_back(std::move(urls));
            answers.push_back(std::move(done));
        };
    };
    const int count = static_cast<int>(CleanupQueue::kInlineWorkLimit) + 1;
    TreeBuilder builder("/r");
    for (int index = 0; index < count; ++index) builder.file("many/f-" + std::to_string(index), 10);
    // Items never moved, for the second request: what moved never comes back.
    for (int index = 0; index < count; ++index) builder.file("fresh/f-" + std::to_string(index), 10);
    builder.file("late.bin", 10);
    const auto tree = std::make_shared<const ScanResult>(builder.buildResult());
    std::vector<FileURL> urls;
    std::vector<FileURL> freshURLs;
    for (int index = 0; index < count; ++index) {
        urls.push_back(FileURL{"/r/many/f-" + std::to_string(index), false});
        freshURLs.push_back(FileURL{"/r/fresh/f-" + std::to_string(index), false});
    }
    // Outside the tree, so it waits as a path. The request must carry it beside the nodes, and its
    // success must later empty the list of waiting paths.
    urls.push_back(FileURL{"/elsewhere/waiting.bin", false});

    auto model = makeQuietModel({}, {}, withAction);
    model->scanRoad().adopt(tree);
    model->cleanup().enqueueURLs(urls);
    ASSERT_TRUE(waitFor([&] { return !model->cleanup().isTakingIn(); }));
    // Taken before the move as the reference for the request, in content and order. Read any
    // later, it would already include late.bin.
    const std::vector<FileURL> asked = model->cleanup().queuedURLs();
    int calls = 0;
    model->moveQueueToTrash([&] { ++calls; });
    // Nothing has been sent yet, because the request is being built on a worker. late.bin is
    // queued in exactly this gap, so it must be missing from the request and still be queued after
    // the pruning.
    EXPECT_TRUE(requests.empty());
    model->cleanup().enqueue(at(*model, "late.bin"));
    ASSERT_TRUE(waitFor([&] { return requests.size() == 1; }));
    ASSERT_EQ(requests[0].size(), asked.size());
    for (std::size_t index = 0; index < asked.size(); ++index) {
        EXPECT_EQ(requests[0][index].path, asked[index].path);
        EXPECT_EQ(requests[0][index].isDirectory, asked[index].isDirectory);
    }
    answers[0](TrashResult{.succeeded = requests[0]});
    ASSERT_TRUE(waitFor([&] { return calls > 0; }));
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(model->cleanup().queue().size(), 1u);
    EXPECT_EQ(model->cleanup().queue().front(), at(*model, "late.bin"));
    EXPECT_TRUE(model->cleanup().pendingURLs().empty());

    // The model goes while the request is built.
    model->cleanup().enqueueURLs(freshURLs);
    ASSERT_TRUE(waitFor([&] { return !model->cleanup().isTakingIn(); }));
    // One more than the new items, since late.bin is still queued from the first half.
    ASSERT_EQ(model->cleanup().queue().size(), freshURLs.size() + 1);
    requests.clear();
    int lateCalls = 0;
    model->moveQueueToTrash([&] { ++lateCalls; });
    // Follows the move with no wait between, so the model ends before the finished request can be
    // handed back to it. The callback must have run by the time the model is gone.
    model->shutDown();
    model.reset();
    EXPECT_EQ(lateCalls, 1);
    // The worker may still be building after the model has ended. Waiting for the pool and then
    // running what it posted gives a late result its chance to arrive, so the checks below can
    // rule out a second report and a request sent without a model.
    ASSERT_TRUE(longWorkPool().waitForDone(5000));
    flushGuiThread();
    EXPECT_EQ(lateCalls, 1);
    EXPECT_TRUE(requests.empty());
}

// An operation that changes both the queue and the waiting paths assigns both
// before it signals, so a listener of either signal already reads the final
// de-duplicated paths.
TEST_F(AppModelQueue, ListenersOfEitherSignalReadTheFinalPaths) {
    using Change = void (*)(AppModel&);
    const std::pair<const char*, Change> changes[] = {
        {"enqueue URLs", [](AppModel& m) { m.cleanup().enqueueURLs({{"/r/a b", false}, {"/r/gone", false}}); }},
        {"clear", [](AppModel& m) { m.cleanup().clearQueue(); }},
        {"prune after the Trash",
         [](AppModel& m) { m.cleanup().recordMoved({{"/r/a", true}, {"/r/elsewhere", false}}, {}); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        model.reset();
        AppModel& m = makeModel();
        m.scanRoad().adopt(sampleTree());
        // Leaves one waiting path and one queued node, so each of the three changes alters both
        // lists. It comes before the connections, so its own signals are not recorded.
        m.cleanup().enqueueURLs({{"/r/elsewhere", false}, {"/r/a/file.txt", false}});
        std::vector<std::vector<std::string>> seen;
        auto record = [&] { seen.push_back(m.cleanup().deduplicatedQueuePaths()); };
        QObject::connect(&m.cleanup(), &CleanupQueue::queueChanged, &m, record);
        QObject::connect(&m.cleanup(), &CleanupQueue::pendingURLsChanged, &m, record);
        change(m);
        // Two entries mean one signal from each list. Were clearing to signal between the two
        // assignments, the first entry would still show one of the old paths, while the final list
        // is empty.
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0], m.cleanup().deduplicatedQueuePaths());
        EXPECT_EQ(seen[1], m.cleanup().deduplicatedQueuePaths());
    }
}

// A move leaves no mark on what moved: the focus goes up to what is left,
// the selection and the hover go, and so do the queued items and waiting
// paths at or below what moved.
TEST_F(AppModelQueue, AMoveCleansEveryMarkBelowWhatMoved) {
    struct Row {
        const char* name;
        std::string trashed;                // a node moved on its own, relative
        std::vector<std::string> queueMoved;  // else the queue's paths the Trash moves
        std::string focus, selection, hover;
        std::string focusAfter;  // relative; "" is the root
        bool selectionKept, hoverKept;
        std::vector<std::string> queueAfter;
        TextSet pendingAfter;
    };
    // /r/ab/x is in every row because its text begins with "/r/a" although it is not below that
    // folder: it outlives the move of a and goes only when it is moved itself. In the first row
    // the focus a/b/c lies inside the moved a/b, so it climbs to a, the nearest folder left.
    const Row rows[] = {
        {"focus inside a trashed folder", "a/b", {}, "a/b/c", "a/b/c/deep.txt", "a/b/c", "a", false, false,
         {"a/file.txt", "a b"}, {"/r/elsewhere", "/r/ab/x"}},
        {"a folder holding the focus", "a", {}, "a/b", "a b", "", "", true, false, {"a b"},
         {"/r/elsewhere", "/r/ab/x"}},
        {"a waiting path moved with the queue", "", {"/r/ab/x"}, "a", "a/file.txt", "", "a", true, false,
         {"a/b/c/deep.txt", "a/file.txt", "a b"}, {"/r/elsewhere"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model.reset();
        AppModel& m = makeModel();
        m.scanRoad().adopt(sampleTree());
        m.cleanup().enqueueURLs({{"/r/elsewhere", false}, {"/r/ab/x", false}});
        m.cleanup().enqueue(at(m, "a/b/c/deep.txt"));
        m.cleanup().enqueue(at(m, "a/file.txt"));
        m.cleanup().enqueue(at(m, "a b"));
        m.navigation().setFocus(at(m, row.focus));
        m.navigation().setSelection(at(m, row.selection));
        // An empty path would look up the root and put the hover there, so a row without a hover
        // skips this step. The point is set with the node, because the two must be cleared
        // together.
        if (!row.hover.empty()) {
            m.navigation().hover()->setNode(at(m, row.hover));
            m.navigation().hover()->setPoint(QPointF(3, 4));
        }
        if (!row.trashed.empty()) {
            trashNode(at(m, row.trashed));
        } else {
            trashAnswer = [&row](const std::vector<FileURL>& urls) {
                TrashResult result;
                for (const FileURL& url : urls) {
                    // A path that is not listed goes into neither succeeded nor failed. The queue
                    // must take it as not moved and keep it.
                    if (std::find(row.queueMoved.begin(), row.queueMoved.end(), url.path) != row.queueMoved.end())
                        result.succeeded.push_back(url);
                }
                return result;
            };
            m.moveQueueToTrash();
            runQueuedCalls();  // the Trash answers later
        }

        EXPECT_EQ(m.navigation().focus(), at(m, row.focusAfter));
        EXPECT_EQ(m.navigation().navigationStack().back(), at(m, row.focusAfter));
        EXPECT_EQ(m.navigation().navigationStack().front(), m.scanRoad().scanRoot());
        EXPECT_EQ(m.navigation().selection() != nullptr, row.selectionKept);
        EXPECT_EQ(m.navigation().hover()->node() != nullptr, row.hoverKept);
        EXPECT_EQ(m.navigation().hover()->point().has_value(), row.hoverKept);
        // Compared as an ordered list, so the items that stay must also keep the order in which
        // they were queued.
        NodeList expected;
        for (const std::string& relative : row.queueAfter) expected.push_back(at(m, relative));
        EXPECT_EQ(m.cleanup().queue(), expected);
        EXPECT_EQ(m.cleanup().pendingURLs(), row.pendingAfter);
    }
}

TEST_F(AppModelQueue, TheRemovedSetCounterIsTheSetsOwnAndMovesWithEveryChange) {
    AppModel& m = makeModel();
    m.scanRoad().adopt(sampleTree());
    QSignalSpy removed(&m.cleanup(), &CleanupQueue::removedNodesChanged);
    struct Step {
        const char* name;
        std::vector<std::string> paths;
        std::vector<std::string> nodes;  // relative paths
        bool moves;
    };
    // The counter moves with a real change of the set and not with each call: repeating a folder
    // or naming an unknown path leaves it alone. The last step adds one item by path and one by
    // node, and both arrive with a single signal.
    const Step steps[] = {
        {"a folder", {"/r/a"}, {}, true},
        {"the same folder again", {"/r/a"}, {}, false},
        {"a path not in the tree", {"/r/nothing"}, {}, false},
        {"a node given directly", {}, {"a b"}, true},
        {"two at once", {"/r/big.bin"}, {"empty"}, true},
    };
    int emitted = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const quint64 before = m.cleanup().removedNodesChangeCount();
        NodeList nodes;
        for (const std::string& relative : step.nodes) nodes.push_back(at(m, relative));
        std::vector<FileURL> moved;
        // The directory flag is false even for the folder /r/a. The lookup goes by path, so the
        // folder is found all the same.
        for (const std::string& path : step.paths) moved.push_back(FileURL{path, false});
        m.cleanup().recordMoved(std::move(moved), nodes);
        emitted += step.moves ? 1 : 0;
        EXPECT_EQ(m.cleanup().removedNodesChangeCount(), m.cleanup().removedNodes().changeCount());
        EXPECT_EQ(m.cleanup().removedNodesChangeCount() != before, step.moves);
        EXPECT_EQ(removed.count(), emitted);
        // Readers on other threads see the count their snapshot was taken at.
        EXPECT_EQ(m.cleanup().removedNodesSnapshot()->changeCount(), m.cleanup().removedNodesChangeCount());
    }
    // The four are a, "a b", big.bin and empty. What lies below a counts as removed through its
    // folder and gets no entry of its own.
    EXPECT_EQ(m.cleanup().removedNodes().count(), 4u);
}

}  // namespace
}  // namespace tarnwick::testing

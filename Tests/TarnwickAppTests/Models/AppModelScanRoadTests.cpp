// AppModel's scan road: states, replacement and cancellation, targets and
// options, history, progress, and the ownership of the trees through rescans.

#include <QSignalSpy>

#include "TarnwickAppTests/Models/AppModelFixture.h"
#include "Support/TempDir.h"
#include "Tarnwick/Models/HighlightFilter.h"

namespace tarnwick::testing {
namespace {

using namespace std::chrono_literals;
using AppModelScanRoad = AppModelFixture;

// Reads the model afresh on each call, so it can serve as the condition of a waitFor. It compares
// the kind alone; tests that care why a scan failed check message() as well.
bool isState(const AppModel& m, ScanState::Kind kind) { return m.scanRoad().scanState().kind() == kind; }

// A small real tree.
struct Fixture {
    TempDir dir;
    Fixture() {
        // The sizes add up to 1000 + 3000 + 10 = 4010 bytes with the hidden file and 4000 without
        // it, so a root's total tells whether .hidden was counted.
        dir.writeSize("a/one.bin", 1000);
        dir.writeSize("a/b/two.bin", 3000);
        dir.writeSize(".hidden", 10);
    }
};

TEST_F(AppModelScanRoad, AScanCompletesWithTheRootAloneShownAndAHistoryEntry) {
    Fixture tree;
    AppModel& m = makeModel();
    m.cleanup().enqueueURLs({FileURL{"/waiting", false}});  // waiting paths survive a scan
    m.scanRoad().scan(ScanTarget::folder(tree.dir.path()));
    // Checked with no wait in between: scan() has to set the scanning state before it returns, and
    // progress is indeterminate from that moment.
    EXPECT_TRUE(isState(m, ScanState::Kind::scanning));
    EXPECT_TRUE(m.scanRoad().scanProgress()->isIndeterminate());
    ASSERT_TRUE(waitFor([&] { return isState(m, ScanState::Kind::complete); }));
    const NodeRef root = m.scanRoad().scanRoot();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->path(), tree.dir.path());
    EXPECT_EQ(m.navigation().focus(), root);
    ASSERT_EQ(m.navigation().navigationStack().size(), 1u);
    EXPECT_EQ(m.navigation().navigationStack()[0], root);
    EXPECT_FALSE(m.navigation().selection());
    EXPECT_FALSE(m.navigation().hover()->node());
    EXPECT_TRUE(m.cleanup().queue().empty());
    EXPECT_TRUE(m.cleanup().removedNodes().isEmpty());
    EXPECT_FALSE(m.scanRoad().needsRescan());
    EXPECT_EQ(m.cleanup().pendingURLs(), TextSet{"/waiting"});
    // The finishing value always gets through.
    EXPECT_TRUE(m.scanRoad().scanProgress()->progress().isFinished);
    EXPECT_FALSE(m.scanRoad().scanProgress()->isIndeterminate());
    EXPECT_EQ(m.settings().lastScanPath(), tree.dir.path());
    ASSERT_EQ(m.scanRoad().scanTarget(), ScanTarget::folder(tree.dir.path()));
    // The history entry gets a wait of its own, because the complete state alone doesn't promise
    // that the entry is already in recentScans().
    ASSERT_TRUE(waitFor([&] { return m.scanRoad().recentScans().size() == 1; }));
    EXPECT_EQ(m.scanRoad().recentScans()[0].rootPath, tree.dir.path());
    // 1000 + 3000 + 10: hidden files count under the default options.
    EXPECT_EQ(m.scanRoad().recentScans()[0].totalSize, 4010);
}

TEST_F(AppModelScanRoad, TwoScansGiveTwoHistoryEntriesNewestFirst) {
    Fixture tree;
    AppModel& m = makeModel();
    m.scanRoad().scan(ScanTarget::folder(tree.dir.path()));
    // Waits on the history rather than on the state, since the id of the first entry is needed
    // before the second scan starts.
    ASSERT_TRUE(waitFor([&] { return m.scanRoad().recentScans().size() == 1; }));
    const Uuid first = m.scanRoad().recentScans()[0].id;
    m.scanRoad().scan(ScanTarget::folder(tree.dir.path()));
    ASSERT_TRUE(waitFor([&] { return m.scanRoad().recentScans().size() == 2; }));
    // The new entry goes in at index 0 and pushes the first down to index 1. Scanning the same
    // folder again neither merges with nor overwrites the older entry.
    EXPECT_NE(m.scanRoad().recentScans()[0].id, first);
    EXPECT_EQ(m.scanRoad().recentScans()[1].id, first);
}

TEST_F(AppModelScanRoad, AFailingHistoryStoreLeavesRecentScansAsTheyWere) {
    Fixture tree;
    // Set before the model is made, so the model never meets a working store.
    history->failing = true;
    AppModel& m = makeModel();
    QSignalSpy recent(&m.scanRoad(), &ScanRoad::recentScansChanged);
    m.scanRoad().scan(ScanTarget::folder(tree.dir.path()));
    // Waiting for the append attempt matters: without it, an empty list could just mean that the
    // store had not been asked yet.
    ASSERT_TRUE(waitFor([&] { return isState(m, ScanState::Kind::complete) && history->appends == 1; }));
    // The checks below are about things that must not happen, so late work gets a chance to run
    // first.
    settle();
    EXPECT_TRUE(m.scanRoad().recentScans().empty());
    EXPECT_EQ(recent.count(), 0);
    // A failed append stays quiet: the scan still counts as complete and no banner appears.
    EXPECT_FALSE(m.cleanup().banner());
}

TEST_F(AppModelScanRoad, AMissingFolderFailsWithTheScannersMessage) {
    TempDir dir;
    AppModel& m = makeModel();
    // Only the path is built and nothing is created there, so the scan has no folder to open.
    const std::string missing = dir / "nowhere";
    m.scanRoad().scan(ScanTarget::folder(missing));
    ASSERT_TRUE(waitFor([&] { return isState(m, ScanState::Kind::failed); }));
    // The state's message is compared whole, path included, so any wording the model put around
    // the scanner's text would fail here.
    EXPECT_EQ(m.scanRoad().scanState().message(), missing + " does not exist.");
    EXPECT_FALSE(m.scanRoad().scanRoot());
}

TEST_F(AppModelScanRoad, HomeAndWholeComputerTargetsScanTheirRoots) {
    AppModel& m = makeModel();
    // The model keeps paths as byte strings, so the QString is put into the file system's encoding
    // before the comparison.
    const std::string home = QFile::encodeName(testHome()).toStdString();
    m.scanRoad().scan(ScanTarget::home());
    // The path is stored when the scan starts, not when it ends, hence no wait before this check.
    EXPECT_EQ(m.settings().lastScanPath(), home);
    ASSERT_TRUE(waitFor([&] { return isState(m, ScanState::Kind::complete); }));
    EXPECT_EQ(m.scanRoad().scanRoot()->path(), home);
    // Started only to see which root it picks, then cancelled below, since a walk of the whole
    // disk would take far too long for a test.
    m.scanRoad().scan(ScanTarget::fullMac());
    EXPECT_EQ(m.settings().lastScanPath(), "/");
    // rootPath() is static and just maps a target to its path; no scan runs and the volume need
    // not exist.
    EXPECT_EQ(ScanRoad::rootPath(ScanTarget::volume("/mnt/x")), "/mnt/x");
    m.scanRoad().cancelScan();
    EXPECT_TRUE(isState(m, ScanState::Kind::idle));
}

TEST_F(AppModelScanRoad, TheMirrorsReachTheScanOptions) {
    AppModel& m = makeModel();
    const std::string home = QFile::encodeName(testHome()).toStdString();
    EXPECT_FALSE(m.scanRoad().scanOptions().excludeHidden);
    EXPECT_FALSE(m.scanRoad().scanOptions().crossFilesystemBoundaries);
    // The setting and the option have opposite senses: includeHidden false must come out as
    // excludeHidden true.
    m.mirrors().setIncludeHidden(false);
    m.mirrors().setCrossVolumes(true);
    // Each entry is trimmed, a leading ~ becomes the home folder and a trailing slash is dropped:
    // " ~/cache/ " turns into home + "/cache" and "/var/tmp/" into "/var/tmp". The blank entry
    // yields nothing; it must not end up as an empty path.
    m.mirrors().setExclusions({" ~/cache/ ", "/var/tmp/", "  "});
    const ScanOptions options = m.scanRoad().scanOptions();
    EXPECT_TRUE(options.excludeHidden);
    EXPECT_TRUE(options.crossFilesystemBoundaries);
    EXPECT_EQ(options.excludedPaths, (StringSet{home + "/cache", "/var/tmp"}));
    // The user's exclusions are matched as paths, so none of them may land among the names.
    EXPECT_TRUE(options.excludedNames.empty());
    EXPECT_TRUE(options.applySystemExclusions);
    EXPECT_EQ(options.maximumDepth, std::numeric_limits<std::int64_t>::max());
    EXPECT_FALSE(options.workerCount);
    EXPECT_DOUBLE_EQ(options.progressInterval, 0.1);
}

TEST_F(AppModelScanRoad, HiddenItemsAreLeftOutWhenIncludeHiddenIsOff) {
    Fixture tree;
    AppModel& m = makeModel();
    m.mirrors().setIncludeHidden(false);
    m.scanRoad().scan(ScanTarget::folder(tree.dir.path()));
    ASSERT_TRUE(waitFor([&] { return isState(m, ScanState::Kind::complete); }));
    // node() gives null for a path that isn't in the tree, which shows the file was left out
    // altogether and not merely counted as zero.
    EXPECT_EQ(m.scanRoad().scanRoot()->node(tree.dir.path() + "/.hidden"), nullptr);
    EXPECT_EQ(m.scanRoad().scanRoot()->size(), 4000);
}

TEST_F(AppModelScanRoad, AReplacedScansLateOutcomeChangesNothing) {
    GatedScanner gated;
    AppModel& m = makeModel({.scanner = gated.scanner()});
    QSignalSpy states(&m.scanRoad(), &ScanRoad::scanStateChanged);
    m.scanRoad().scan(ScanTarget::folder("/fake"));
    // Makes sure the first scan is really held at the gate before it is replaced; otherwise the
    // second call could overtake a scan that had not begun.
    ASSERT_TRUE(waitFor([&] { return gated.gate->waiting() > 0; }));
    // The replacing scan fails at once, long before the first one ends.
    m.scanRoad().scan(ScanTarget::folder("/missing"));
    ASSERT_TRUE(waitFor([&] { return isState(m, ScanState::Kind::failed); }));
    // scanning, idle (replaced), scanning, failed.
    EXPECT_EQ(states.count(), 4);
    // Now the replaced scan can run to its end. Draining lets its outcome arrive, so the unchanged
    // state, message and signal count show that the outcome was dropped and not just slow.
    gated.gate->open();
    ASSERT_TRUE(drainJobsAndBackgroundWork());
    EXPECT_TRUE(isState(m, ScanState::Kind::failed));
    EXPECT_EQ(m.scanRoad().scanState().message(), "/missing does not exist.");
    EXPECT_EQ(states.count(), 4);
    EXPECT_EQ(m.scanRoad().scanTarget(), ScanTarget::folder("/missing"));
}

TEST_F(AppModelScanRoad, CancelScanInEveryState) {
    GatedScanner gated;
    AppModel& m = makeModel({.scanner = gated.scanner()});
    // idle stays idle
    m.scanRoad().cancelScan();
    // With no scan running, cancelling is harmless and leaves the state alone.
    EXPECT_TRUE(isState(m, ScanState::Kind::idle));
    // scanning becomes idle, and the late outcome changes nothing
    m.scanRoad().scan(ScanTarget::folder("/fake"));
    ASSERT_TRUE(waitFor([&] { return gated.gate->waiting() > 0; }));
    m.scanRoad().cancelScan();
    EXPECT_TRUE(isState(m, ScanState::Kind::idle));
    // A cancel by the user is not an error, so no banner is raised.
    EXPECT_FALSE(m.cleanup().banner());
    gated.gate->open();
    ASSERT_TRUE(drainJobsAndBackgroundWork());
    EXPECT_TRUE(isState(m, ScanState::Kind::idle));
    // complete stays complete, with its tree
    m.scanRoad().scan(ScanTarget::folder("/fake"));
    ASSERT_TRUE(waitFor([&] { return isState(m, ScanState::Kind::complete); }));
    const NodeRef root = m.scanRoad().scanRoot();
    // The gate is still open from the step above, so this scan ran through. Cancelling after the
    // end must not throw away the finished tree: the same root stays current.
    m.scanRoad().cancelScan();
    EXPECT_TRUE(isState(m, ScanState::Kind::complete));
    EXPECT_EQ(m.scanRoad().scanRoot(), root);
    EXPECT_EQ(root->size(), 30);
    // failed stays failed
    m.scanRoad().scan(ScanTarget::folder("/missing"));
    ASSERT_TRUE(waitFor([&] { return isState(m, ScanState::Kind::failed); }));
    m.scanRoad().cancelScan();
    EXPECT_TRUE(isState(m, ScanState::Kind::failed));
}

TEST_F(AppModelScanRoad, AScanStartClearsTheShownTreesMarksAndQueue) {
    GatedScanner gated;
    // Opened ahead of time, so the scans of /fake in this test are never held up.
    gated.gate->open();
    AppModel& m = makeModel({.scanner = gated.scanner()});
    m.scanRoad().scan(ScanTarget::folder("/fake"));
    ASSERT_TRUE(waitFor([&] { return isState(m, ScanState::Kind::complete); }));
    // node() returns a plain pointer into the tree, so it is paired with the root's reference to
    // form a NodeRef.
    const NodeRef sub = NodeRef(m.scanRoad().scanRoot(), m.scanRoad().scanRoot()->node("/fake/sub"));
    m.cleanup().enqueue(sub);
    trashNode(NodeRef(m.scanRoad().scanRoot(), m.scanRoad().scanRoot()->node("/fake/f")));
    m.navigation().setSelection(sub);
    m.navigation().hover()->setNode(sub);
    m.navigation().hover()->setPoint(QPointF(1, 2));
    // Taken after the trashing, so the check below measures only the change made by the new scan.
    const quint64 count = m.cleanup().removedNodesChangeCount();
    m.navigation().setEnabledFilters({"logscaches"});
    // Called for its side effect: the lookup leaves one entry in the cache, giving the new scan
    // something to clear. The answer itself doesn't matter.
    m.navigation().highlightIndex().isHighlighted(sub);
    ASSERT_EQ(m.navigation().highlightIndex().cacheSize(), 1u);
    m.scanRoad().scan(ScanTarget::folder("/fake"));
    // All these checks follow scan() directly, so the clearing has to happen inside the call and
    // not when the new result arrives.
    EXPECT_TRUE(m.cleanup().queue().empty());
    EXPECT_TRUE(m.cleanup().removedNodes().isEmpty());
    // Clearing moves the count forward instead of resetting it, so a reader that remembers the old
    // number notices that the marks are gone.
    EXPECT_GT(m.cleanup().removedNodesChangeCount(), count);
    EXPECT_EQ(m.cleanup().removedNodesChangeCount(), m.cleanup().removedNodes().changeCount());
    EXPECT_FALSE(m.navigation().selection());
    EXPECT_FALSE(m.navigation().hover()->node());
    EXPECT_FALSE(m.navigation().hover()->point());
    EXPECT_FALSE(m.navigation().focus());
    EXPECT_EQ(m.navigation().highlightIndex().cacheSize(), 0u);
}

// What the slots of the state and of the place in the tree read while a new
// scan starts and while its result is shown: the state changes first, then
// the selection, the focus and the breadcrumb, each seeing the state already
// changed, so that a view redrawn on any of them never pairs a complete state
// with the previous tree's focus, nor the new root with a scanning state.
TEST_F(AppModelScanRoad, TheStateChangesBeforeTheFocusAtAScansStartAndEnd) {
    GatedScanner gated;
    gated.gate->open();
    AppModel& m = makeModel({.scanner = gated.scanner()});
    m.scanRoad().scan(ScanTarget::folder("/fake"));
    ASSERT_TRUE(waitFor([&] { return isState(m, ScanState::Kind::complete); }));
    // Held through the second scan, so that the slots can tell the previous tree from the new one
    // by pointer.
    const NodeRef oldRoot = m.scanRoad().scanRoot();
    m.navigation().setSelection(NodeRef(oldRoot, oldRoot->node("/fake/sub")));

    std::vector<std::string> trace;
    const auto state = [&] {
        switch (m.scanRoad().scanState().kind()) {
            case ScanState::Kind::scanning: return std::string("scanning");
            case ScanState::Kind::complete: return std::string("complete");
            default: return std::string("other");
        }
    };
    const auto node = [&](const NodeRef& n) {
        if (!n) return std::string("none");
        // Tested before the current root: should scanRoot() still return the previous tree when a
        // slot runs, it must be traced as old, not as new.
        if (n.get() == oldRoot.get()) return std::string("old root");
        if (n.get() == m.scanRoad().scanRoot().get()) return std::string("new root");
        return std::string("other");
    };
    NavigationModel& navigation = m.navigation();
    // Connected only after the first scan is complete, so none of its signals get into the trace.
    // The slots run inside the emit and record what a view would read at that very moment.
    QObject::connect(&m.scanRoad(), &ScanRoad::scanStateChanged, [&] {
        trace.push_back("state " + state() + ", focus " + node(navigation.focus()));
    });
    QObject::connect(&navigation, &NavigationModel::selectionChanged, [&] {
        trace.push_back("selection " + node(navigation.selection()) + ", " + state());
    });
    QObject::connect(&navigation, &NavigationModel::focusChanged, [&] {
        trace.push_back("focus " + node(navigation.focus()) + ", " + state());
    });
    QObject::connect(&navigation, &NavigationModel::navigationStackChanged, [&] {
        trace.push_back("breadcrumb " + std::to_string(navigation.navigationStack().size()) + ", " + state());
    });

    m.scanRoad().scan(ScanTarget::folder("/fake"));
    // In the first entry the state is already scanning while the focus is still the old root; the
    // selection, focus and breadcrumb then go in turn.
    EXPECT_EQ(trace, (std::vector<std::string>{"state scanning, focus old root", "selection none, scanning",
                                               "focus none, scanning", "breadcrumb 0, scanning"}));
    trace.clear();
    ASSERT_TRUE(waitFor([&] { return isState(m, ScanState::Kind::complete); }));
    // There is no selection entry this time: it has been none since the start, so showing the
    // result changes nothing about it.
    EXPECT_EQ(trace, (std::vector<std::string>{"state complete, focus none", "focus new root, complete",
                                               "breadcrumb 1, complete"}));
}

// The order of a new scan's steps as their signals show it: the scan road
// sets the scanning state, the model then forgets the place in the tree, the
// removed marks and the queue, and only then does the road mark the tree as
// current (it was out of date before the scan).
TEST_F(AppModelScanRoad, ANewScansStepsComeInOrder) {
    GatedScanner gated;
    gated.gate->open();
    AppModel& m = makeModel({.scanner = gated.scanner()});
    m.scanRoad().scan(ScanTarget::folder("/fake"));
    ASSERT_TRUE(waitFor([&] { return isState(m, ScanState::Kind::complete); }));
    const NodeRef root = m.scanRoad().scanRoot();
    // The queue entry, the removed mark and the out-of-date flag are set up so that each later
    // step has something to undo; a value that doesn't change may send no signal and would be
    // missing from the trace.
    m.cleanup().enqueue(NodeRef(root, root->node("/fake/sub")));
    trashNode(NodeRef(root, root->node("/fake/f")));
    m.scanRoad().setNeedsRescan(true);

    std::vector<std::string> trace;
    QObject::connect(&m.scanRoad(), &ScanRoad::scanStateChanged, [&] { trace.push_back("state"); });
    QObject::connect(&m.navigation(), &NavigationModel::focusChanged, [&] { trace.push_back("focus"); });
    QObject::connect(&m.cleanup(), &CleanupQueue::removedNodesChanged, [&] { trace.push_back("removed"); });
    QObject::connect(&m.cleanup(), &CleanupQueue::queueChanged, [&] { trace.push_back("queue"); });
    QObject::connect(&m.scanRoad(), &ScanRoad::needsRescanChanged, [&] { trace.push_back("needsRescan"); });

    m.scanRoad().scan(ScanTarget::folder("/fake"));
    // An exact match, so a step that came twice would fail as surely as one out of order.
    EXPECT_EQ(trace, (std::vector<std::string>{"state", "focus", "removed", "queue", "needsRescan"}));
    EXPECT_FALSE(m.scanRoad().needsRescan());
}

TEST(ProgressThrottleTest, PublishesTheFirstSkipsOneTooSoonAndAlwaysTheFinishedOne) {
    // admit() is handed the time, so the test sets the clock itself and needs no sleeping.
    const Date start{};
    ScanProgress running, finished;
    finished.isFinished = true;
    struct Step {
        std::chrono::milliseconds at;
        bool finished;
        bool published;
    };
    // The interval runs from the last published value, not from the last one offered: 100 ms
    // passes although 99 ms was refused just before it. Exactly 100 ms is enough, and a finished
    // value skips the interval.
    const Step steps[] = {
        {0ms, false, true},     // the first value
        {50ms, false, false},   // 50 ms after the last published one
        {99ms, false, false},
        {100ms, false, true},   // 0.1 s after
        {101ms, true, true},    // the finished one, 1 ms after
    };
    // One throttle serves all the steps, as each answer depends on what was published before.
    ProgressThrottle throttle;
    for (const Step& step : steps) {
        EXPECT_EQ(throttle.admit(step.finished ? finished : running, start + step.at), step.published)
            << step.at.count() << " ms";
    }
}

// Under the Sanitize build: slots on every change signal read every node
// field while scans replace each other; no slot may reach a freed tree.
TEST_F(AppModelScanRoad, SlotsReadEveryNodeFieldSafelyThroughRepeatedRescans) {
    Fixture tree;
    AppModel& m = makeModel();
    // Summing the fields makes every read count for something, and the total shows at the end that
    // nodes were really visited.
    std::int64_t sink = 0;
    const auto readAll = [&] {
        const auto read = [&](const NodeRef& node) {
            if (node) sink += node->size() + static_cast<std::int64_t>(node->path().size());
        };
        read(m.navigation().focus());
        read(m.navigation().selection());
        read(m.navigation().hover()->node());
        read(m.scanRoad().scanRoot());
        for (const NodeRef& node : m.navigation().navigationStack()) read(node);
        for (const NodeRef& node : m.cleanup().queue()) read(node);
        // These are plain pointers that keep no tree alive, so the marks have to be dropped while
        // their tree still exists. This loop would touch freed memory if the order were turned
        // round.
        for (const FileNode* node : m.cleanup().removedNodes().explicitNodes()) {
            sink += node->size() + static_cast<std::int64_t>(node->path().size());
        }
    };
    // A braced list needs elements of a single type, so the signals are grouped by the class that
    // declares them.
    for (auto signal : {&NavigationModel::focusChanged, &NavigationModel::navigationStackChanged,
                        &NavigationModel::selectionChanged}) {
        QObject::connect(&m.navigation(), signal, readAll);
    }
    for (auto signal : {&ScanRoad::scanStateChanged, &ScanRoad::needsRescanChanged}) {
        QObject::connect(&m.scanRoad(), signal, readAll);
    }
    for (auto signal : {&CleanupQueue::queueChanged, &CleanupQueue::removedNodesChanged,
                        &CleanupQueue::pendingURLsChanged}) {
        QObject::connect(&m.cleanup(), signal, readAll);
    }
    QObject::connect(m.navigation().hover(), &HoverModel::nodeChanged, readAll);
    QObject::connect(m.navigation().hover(), &HoverModel::pointChanged, readAll);
    for (int round = 0; round < 6; ++round) {
        m.scanRoad().scan(ScanTarget::folder(tree.dir.path()));
        // Rounds 1 and 3 move on without waiting, so rounds 2 and 4 can start over a scan in
        // progress. Round 5 also skips the wait and is picked up after the loop.
        if (round % 2 == 1) continue;  // replace a running scan now and then
        ASSERT_TRUE(waitFor([&] { return isState(m, ScanState::Kind::complete); }));
        const NodeRef root = m.scanRoad().scanRoot();
        const NodeRef a(root, root->node(tree.dir.path() + "/a"));
        const NodeRef b(root, root->node(tree.dir.path() + "/a/b"));
        // Puts nodes of this tree into every place readAll looks at: focus, breadcrumb, selection,
        // hover, queue and removed marks. The next scan must then let go of all of them while the
        // slots are reading.
        m.navigation().drill(a);
        m.navigation().setSelection(b);
        m.navigation().hover()->setNode(b);
        m.cleanup().enqueue(a);
        m.cleanup().enqueue(b);
        trashNode(b);
    }
    ASSERT_TRUE(waitFor([&] { return isState(m, ScanState::Kind::complete); }));
    // One more read with a finished tree in place, so the total is above zero whatever the signals
    // did.
    readAll();
    EXPECT_GT(sink, 0);
}

}  // namespace
}  // namespace tarnwick::testing

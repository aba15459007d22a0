// The GUI thread's readers of a tree's link index never wait for its build:
// while the build is held, each shows what it knows without the index, and
// the build's report (`LinkIndexBuilds::built`) brings its figure with it.
#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AppSupport/HeldLinkIndexBuilds.h"
#include "AppSupport/SpaceSaversFakes.h"
#include "Support/TempDir.h"
#include "Support/TreeBuilder.h"
#include "Support/WorkerGate.h"
#include "Tarnwick/Models/CleanupQueue.h"
#include "Tarnwick/Models/SpaceSaversModel.h"
#include "Tarnwick/Support/LinkIndexBuilds.h"
#include "TarnwickCore/Scan/ScanEngine.h"
#include "TarnwickCore/Store/SettingsStore.h"

namespace tarnwick {
namespace {

using testing::HeldLinkIndexBuilds;
using testing::nodeAt;
using testing::TreeBuilder;

constexpr std::int64_t kMB = 1'000'000;

class LinkIndexReaders : public ::testing::Test {
  protected:
    // The readers' builds, held.
    std::shared_ptr<LinkIndexBuilds> linkIndexBuilds = std::make_shared<LinkIndexBuilds>();
    HeldLinkIndexBuilds builds{*linkIndexBuilds};
};

TEST_F(LinkIndexReaders, TheQueuesSummaryLeavesTheSharedFileOutUntilTheBuildReportsThenCountsIt) {
    TreeBuilder b = testing::linkedReadersTree();
    const NodeRef root = b.build();
    const FileTree* tree = root->tree();
    CleanupQueue queue([root] { return root; }, *linkIndexBuilds);
    QSignalSpy changed(&queue, &CleanupQueue::sizeSummaryChanged);
    queue.enqueue(nodeAt(root, "a/talk.mkv"));
    queue.enqueue(nodeAt(root, "b/talk.mkv"));
    queue.enqueue(nodeAt(root, "a/notes.txt"));

    // Only the plain file is counted yet.
    EXPECT_EQ(queue.queueSizeSummary(), "1 MB");
    // It asked for the build and neither built the index nor waited for it.
    EXPECT_EQ(builds.count(), 1u);
    EXPECT_EQ(tree->builtLinkIndex(), nullptr);
    // Asked again (a cached answer, then one made afresh), it starts no
    // second build.
    EXPECT_EQ(queue.queueSizeSummary(), "1 MB");
    queue.enqueue(nodeAt(root, "a"));
    EXPECT_EQ(queue.queueSizeSummary(), "1 MB");
    EXPECT_EQ(builds.count(), 1u);
    EXPECT_EQ(changed.count(), 0);

    builds.release();
    ASSERT_NE(tree->builtLinkIndex(), nullptr);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(queue.queueSizeSummary(), "51 MB");
    EXPECT_EQ(builds.count(), 0u);
}

TEST_F(LinkIndexReaders, AQueueWhoseSummaryHadTheIndexIgnoresTheReport) {
    TreeBuilder b = testing::linkedReadersTree();
    const NodeRef root = b.build();
    (void)root->tree()->linkIndex();
    CleanupQueue queue([root] { return root; }, *linkIndexBuilds);
    QSignalSpy changed(&queue, &CleanupQueue::sizeSummaryChanged);
    queue.enqueue(nodeAt(root, "a/talk.mkv"));
    queue.enqueue(nodeAt(root, "b/talk.mkv"));
    EXPECT_EQ(queue.queueSizeSummary(), "50 MB");
    EXPECT_EQ(builds.count(), 0u);
    emit linkIndexBuilds->built(root->tree());
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(LinkIndexReaders, SpaceSaversLeavesTheSharedFileOutOfItsTotalsUntilTheBuildReportsThenCountsIt) {
    TreeBuilder b = testing::linkedReadersTree();
    const auto scan = std::make_shared<const ScanResult>(b.buildResult());
    const FileTree* tree = scan->root->tree();
    QTemporaryDir dir;
    QThreadPool pool;
    SpaceSaversModel::Services services;
    services.home = "/t";
    services.pool = &pool;
    services.linkIndexBuilds = linkIndexBuilds;
    // One finding that holds both names of the file, and nothing of its own.
    services.probe = [](const SpaceSaversModel::ProbeRequest&, const std::function<void(FindingList)>&,
                        std::stop_token) {
        return SpaceSaversModel::ProbeAnswer{
            {testing::finding("both", SpaceSaverKind::largeFiles, {"/t/a/talk.mkv", "/t/b/talk.mkv"}, 0)}, {}};
    };
    services.evaluateRules = [](const std::vector<CleanupRule>&, const NodeRef&, Date, const std::string&,
                                const RemovedNodes&, std::stop_token) { return std::vector<RuleMatch>{}; };
    services.discoverRoots = [](const std::string&) { return std::vector<SyncedRoot>{}; };
    SpaceSaversModel model(
        AppSettings(std::make_shared<SettingsStore>(QDir(dir.path()).filePath(QStringLiteral("s.json")).toStdString())),
        std::move(services));
    model.refresh(scan);
    ASSERT_TRUE(testing::waitFor([&] { return model.state() == SpaceSaversModel::LoadState::loaded; }));
    ASSERT_EQ(model.findings().size(), 1u);
    model.setSelectedIDs({"both"});

    EXPECT_EQ(model.selectionTotals().count, 1u);
    EXPECT_EQ(model.selectionTotals().reclaimableSize, 0);
    EXPECT_EQ(model.reclaimableTotal(), 0);
    EXPECT_EQ(builds.count(), 1u);
    EXPECT_EQ(tree->builtLinkIndex(), nullptr);

    QSignalSpy changed(&model, &SpaceSaversModel::totalsChanged);
    builds.release();
    ASSERT_NE(tree->builtLinkIndex(), nullptr);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(model.selectionTotals().reclaimableSize, 50 * kMB);
    EXPECT_EQ(model.reclaimableTotal(), 50 * kMB);
    EXPECT_TRUE(pool.waitForDone(5000));
}

// Holds the queue's pruning worker until the test opens it; opens when it
// goes, so that a failed test leaves no worker waiting.
class PruningHeld {
  public:
    QueueWorkerProbe probe() {
        return [this](QueueStep step) {
            if (step == QueueStep::pruning) gate_.wait();
        };
    }
    void open() { gate_.open(); }

  private:
    testing::WorkerGate gate_;
};

// Every node of the subtree of `node`, the node first.
void eachNode(const FileNode& node, const std::function<void(const FileNode&)>& visit) {
    visit(node);
    for (const FileNode* child : node.children()) eachNode(*child, visit);
}

TEST_F(LinkIndexReaders, AMoveOfOneNameBeforeTheBuildIsRecordedOnTheWorkerWithTheFiguresOfAFreshScan) {
    // On real links: talk.mkv has a name in a/ (the smallest path, which
    // carries its bytes) and one in b/.
    testing::TempDir dir;
    dir.allocated("a/talk.mkv", 500'000);
    dir.hardlink("a/talk.mkv", "b/talk.mkv");
    dir.allocated("a/notes.txt", 100'000);
    const struct {
        const char* moved;
        const char* kept;
    } cases[] = {
        {"a/talk.mkv", "b/talk.mkv"},  // the name carrying the bytes: the other takes them
        {"b/talk.mkv", "a/talk.mkv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.moved);
        ScanEngine engine(dir.path(), ScanOptions{}, true);
        auto scanned = engine.run();
        ASSERT_TRUE(scanned.ok());
        const NodeRef root = scanned->root;
        const FileTree* tree = root->tree();
        ASSERT_EQ(tree->linkGroups().size(), 1u);
        ASSERT_EQ(tree->builtLinkIndex(), nullptr);
        const NodeRef moved(root, root->node(dir / c.moved));
        const NodeRef kept(root, root->node(dir / c.kept));
        ASSERT_TRUE(moved && kept);
        CleanupQueue queue([root] { return root; }, *linkIndexBuilds);
        PruningHeld held;
        queue.setWorkerProbe(held.probe());
        bool done = false;
        queue.recordMoved({}, {moved}, [&done] { done = true; });

        // Nothing read the index on this thread: the pruning waits on the
        // worker, and nothing is recorded yet.
        EXPECT_EQ(tree->builtLinkIndex(), nullptr);
        EXPECT_TRUE(queue.isPruning());
        EXPECT_FALSE(done);
        EXPECT_FALSE(queue.removedNodes().contains(*moved));

        held.open();
        ASSERT_TRUE(testing::waitFor([&] { return done; }));
        ASSERT_NE(tree->builtLinkIndex(), nullptr);
        EXPECT_TRUE(queue.removedNodes().containsExactly(*moved));
        // The kept name carries the file's bytes now, as a fresh scan would
        // charge them to it.
        EXPECT_EQ(queue.removedNodes().remainingSize(*kept, SizeMode::apparent), 500'000);
        // Every node reads what a set recording the move with the index at
        // hand reads.
        RemovedNodes expected;
        expected.insert(moved);
        eachNode(*root, [&](const FileNode& node) {
            for (const SizeMode mode : kAllSizeModes)
                EXPECT_EQ(queue.removedNodes().remainingSize(node, mode), expected.remainingSize(node, mode))
                    << node.path() << " in mode " << static_cast<int>(mode);
            EXPECT_EQ(queue.removedNodes().remainingFileCount(node), expected.remainingFileCount(node)) << node.path();
        });
        EXPECT_EQ(builds.count(), 0u);
    }
}

TEST_F(LinkIndexReaders, ATreeWithoutLinkGroupsOrNoTreeNeedsNoBuild) {
    TreeBuilder b("/t");
    b.file("a/x", 10);
    const NodeRef root = b.build();
    EXPECT_TRUE(linkIndexBuilds->ensureBuilt(root->tree()));
    EXPECT_TRUE(linkIndexBuilds->ensureBuilt(nullptr));
    EXPECT_EQ(builds.count(), 0u);
}

}  // namespace
}  // namespace tarnwick

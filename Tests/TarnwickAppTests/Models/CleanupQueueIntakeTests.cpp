// CleanupQueue's work on large batches off the GUI thread. The intake leaves
// what `enqueueURLs` leaves (a batch given up by the caller too), keeps
// changes made meanwhile, and is dropped by a clear or a new scan; the Trash
// request holds the queue as it was asked for; the pruning after a move to
// the Trash leaves what the pruning in the call leaves, keeps what was queued
// meanwhile, and is made again over a tree shown meanwhile.
#include "Tarnwick/Models/CleanupQueue.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AppSupport/SpaceSaversFakes.h"
#include "Support/TreeBuilder.h"
#include "Tarnwick/Support/BackgroundTask.h"

namespace tarnwick {
namespace {

using testing::flushGuiThread;
using testing::waitFor;

// /q with a/one.bin, a/two.bin, b/three.bin and the folder c with c/four.bin.
NodeRef sampleRoot() {
    testing::TreeBuilder builder("/q");
    builder.file("a/one.bin", 100);
    builder.file("a/two.bin", 200);
    builder.file("b/three.bin", 300);
    builder.file("c/four.bin", 400);
    return builder.build();
}

platform::TrashGuard guardNumbered(std::uint64_t inode) {
    return platform::TrashGuard{platform::FileIdentity{1, inode, 100, true, 5, 6}, nullptr};
}

// A batch with a guard for every URL whose path ends in ".bin".
struct Batch {
    std::vector<FileURL> urls;
    TrashGuards guards;
};
Batch batchOf(const std::vector<std::string>& paths) {
    Batch batch;
    for (const std::string& path : paths) {
        batch.urls.push_back(FileURL{path, false});
        batch.guards.push_back(path.ends_with(".bin") ? std::optional(guardNumbered(batch.urls.size()))
                                                      : std::nullopt);
    }
    return batch;
}

// What a queue shows, field by field.
struct Shown {
    std::vector<std::string> queue;
    TextSet pending;
    std::vector<std::string> paths;
    std::string summary;
    OptionalText banner;
    std::vector<std::optional<std::uint64_t>> guardInodes;

    bool operator==(const Shown&) const = default;
};
Shown shown(CleanupQueue& queue) {
    Shown result;
    for (const NodeRef& node : queue.queue()) result.queue.push_back(node->path());
    result.pending = queue.pendingURLs();
    result.paths = queue.deduplicatedQueuePaths();
    result.summary = queue.queueSizeSummary();
    result.banner = queue.banner();
    for (const auto& guard : queue.guards(queue.queuedURLs())) {
        result.guardInodes.push_back(guard ? std::optional(guard->item.inode) : std::nullopt);
    }
    return result;
}

void settleIntakes() {
    ASSERT_TRUE(longWorkPool().waitForDone(5000));
    flushGuiThread();
}

TEST(CleanupQueueIntake, ABackgroundIntakeLeavesWhatEnqueueURLsLeaves) {
    struct Case {
        const char* name;
        bool treeShown;
        std::vector<std::string> queuedBefore;
        std::vector<std::vector<std::string>> batches;
    };
    const Case cases[] = {
        {"found, missing, twice and below a queued folder", true, {"/q/c"},
         {{"/q/a/one.bin", "/q/gone.bin", "/q/a/one.bin", "/q/c/four.bin", "/q/b"}}},
        {"no tree shown: every path waits", false, {"/q/a"}, {{"/q/a/one.bin", "/elsewhere/x.bin"}}},
        {"no URLs with a tree shown: nothing changes", true, {"/q/a/two.bin"}, {{}}},
        {"everything queued already", true, {"/q/a/one.bin", "/q/b/three.bin"}, {{"/q/b/three.bin", "/q/a/one.bin"}}},
        {"two batches, taken in one after the other", true, {},
         {{"/q/a/one.bin", "/q/a/two.bin"}, {"/q/a/two.bin", "/q/b/three.bin", "/q/gone.bin"}}},
    };
    const NodeRef root = sampleRoot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shownRoot = [&] { return c.treeShown ? root : nullptr; };
        CleanupQueue expected(shownRoot);
        CleanupQueue queue(shownRoot);
        for (CleanupQueue* each : {&expected, &queue}) {
            std::vector<FileURL> before;
            for (const std::string& path : c.queuedBefore) before.push_back(FileURL{path, false});
            each->enqueueURLs(before);
            each->setBanner(std::string("before"));
        }
        QSignalSpy expectedChanges(&expected, &CleanupQueue::queueChanged);
        QSignalSpy changes(&queue, &CleanupQueue::queueChanged);
        std::vector<int> done;
        for (std::size_t index = 0; index < c.batches.size(); ++index) {
            const Batch batch = batchOf(c.batches[index]);
            expected.enqueueURLs(batch.urls, batch.guards);
            queue.enqueueURLsInBackground(batch.urls, batch.guards,
                                          [&done, index] { done.push_back(static_cast<int>(index)); });
        }
        EXPECT_TRUE(queue.isTakingIn());
        ASSERT_TRUE(waitFor([&] { return done.size() == c.batches.size(); }));
        EXPECT_FALSE(queue.isTakingIn());
        std::vector<int> inOrder(c.batches.size());
        for (std::size_t index = 0; index < inOrder.size(); ++index) inOrder[index] = static_cast<int>(index);
        EXPECT_EQ(done, inOrder);
        const Shown want = shown(expected);
        const Shown got = shown(queue);
        EXPECT_EQ(got.queue, want.queue);
        EXPECT_EQ(got.pending, want.pending);
        EXPECT_EQ(got.paths, want.paths);
        EXPECT_EQ(got.summary, want.summary);
        EXPECT_EQ(got.banner, want.banner);
        EXPECT_EQ(got.guardInodes, want.guardInodes);
        EXPECT_EQ(changes.count() > 0, expectedChanges.count() > 0);
        for (const NodeRef& node : expected.queue()) EXPECT_TRUE(queue.isQueued(*node)) << node->path();
    }
}

// Changes made while a batch is worked on stay, and the batch lands over
// them, as if it had been taken in after them.
TEST(CleanupQueueIntake, ChangesMadeWhileABatchIsPreparedAreKept) {
    const NodeRef root = sampleRoot();
    CleanupQueue expected([&] { return root; });
    CleanupQueue queue([&] { return root; });
    const Batch batch = batchOf({"/q/a/one.bin", "/q/a/two.bin"});
    for (CleanupQueue* each : {&expected, &queue}) each->enqueueURLs({{"/q/c/four.bin", false}}, {guardNumbered(9)});

    bool done = false;
    queue.enqueueURLsInBackground(batch.urls, batch.guards, [&done] { done = true; });
    for (CleanupQueue* each : {&queue, &expected}) {
        each->enqueue(testing::nodeAt(root, "b/three.bin"));
        each->dequeuePath("/q/c/four.bin");
        each->enqueueURLs({{"/q/a/two.bin", false}}, {guardNumbered(7)});
    }
    expected.enqueueURLs(batch.urls, batch.guards);
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(shown(queue), shown(expected));
    EXPECT_EQ(shown(queue).queue, (std::vector<std::string>{"/q/b/three.bin", "/q/a/two.bin", "/q/a/one.bin"}));
}

// A clear, or a new scan (which drops the queued nodes), drops every batch
// not yet taken in; each one's `done` runs once, at once.
TEST(CleanupQueueIntake, AClearOrANewScanDropsBatchesNotYetTakenIn) {
    struct Case {
        const char* name;
        std::function<void(CleanupQueue&)> clear;
    };
    const Case cases[] = {
        {"the user's Clear", [](CleanupQueue& queue) { queue.clearQueue(); }},
        {"a new scan", [](CleanupQueue& queue) { queue.clearQueuedNodes(); }},
    };
    const NodeRef root = sampleRoot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CleanupQueue queue([&] { return root; });
        queue.setBanner(std::string("before"));
        int done = 0;
        const Batch first = batchOf({"/q/a/one.bin"});
        const Batch second = batchOf({"/q/a/two.bin", "/q/waiting.bin"});
        queue.enqueueURLsInBackground(first.urls, first.guards, [&done] { ++done; });
        queue.enqueueURLsInBackground(second.urls, second.guards, [&done] { ++done; });
        c.clear(queue);
        EXPECT_EQ(done, 2);
        EXPECT_FALSE(queue.isTakingIn());
        settleIntakes();
        EXPECT_EQ(done, 2);
        EXPECT_TRUE(queue.queue().empty());
        EXPECT_TRUE(queue.pendingURLs().empty());
        EXPECT_EQ(queue.banner(), "before");
        const TrashGuards kept = queue.guards({{"/q/a/one.bin", false}});
        EXPECT_TRUE(kept.empty() || !kept.front().has_value());
    }
}

// ---------------------------------------------------------------------------
// Large batches go to the worker

// /q/many with `count` files f-0.bin ... and the small sample beside it.
NodeRef manyFiles(int count) {
    testing::TreeBuilder builder("/q");
    for (int index = 0; index < count; ++index) builder.file("many/f-" + std::to_string(index) + ".bin", 10);
    builder.file("a/one.bin", 100);
    return builder.build();
}

std::vector<FileURL> manyURLs(int count) {
    std::vector<FileURL> urls;
    for (int index = 0; index < count; ++index) urls.push_back(FileURL{"/q/many/f-" + std::to_string(index) + ".bin", false});
    return urls;
}

TEST(CleanupQueueIntake, EnqueueURLsHandsALargeBatchToTheWorker) {
    const int count = static_cast<int>(CleanupQueue::kInlineWorkLimit) + 1;
    const NodeRef root = manyFiles(count);
    CleanupQueue queue([&] { return root; });
    queue.enqueueURLs(manyURLs(count));
    EXPECT_TRUE(queue.isTakingIn());
    EXPECT_TRUE(queue.queue().empty());
    ASSERT_TRUE(waitFor([&] { return !queue.isTakingIn(); }));
    EXPECT_EQ(queue.queue().size(), static_cast<std::size_t>(count));
    EXPECT_EQ(queue.banner(), std::to_string(count) + " items queued for reclaim.");

    // A small batch beside a large queue goes too: its listeners rebuild
    // every queued path.
    queue.enqueueURLs({{"/q/a/one.bin", false}});
    EXPECT_TRUE(queue.isTakingIn());
    ASSERT_TRUE(waitFor([&] { return !queue.isTakingIn(); }));
    EXPECT_EQ(queue.queue().back(), testing::nodeAt(root, "a/one.bin"));
}

// A batch the caller gives up is queued exactly as a copied one: in the call
// when small, through the worker when large.
TEST(CleanupQueueIntake, ABatchTakenByMoveIsQueuedAsByCopy) {
    const int large = static_cast<int>(CleanupQueue::kInlineWorkLimit) + 1;
    const NodeRef root = manyFiles(large);
    for (const int count : {3, large}) {
        SCOPED_TRACE(count);
        std::vector<std::string> paths;
        for (const FileURL& url : manyURLs(count)) paths.push_back(url.path);
        for (const char* path : {"/q/waiting.bin", "/q/a/one.bin", "/q/many/f-0.bin"}) paths.emplace_back(path);
        const Batch batch = batchOf(paths);
        CleanupQueue copied([&] { return root; });
        CleanupQueue moved([&] { return root; });
        copied.enqueueURLs(batch.urls, batch.guards);
        Batch given = batch;
        moved.enqueueURLs(std::move(given.urls), std::move(given.guards));
        EXPECT_EQ(moved.isTakingIn(), count == large);
        ASSERT_TRUE(waitFor([&] { return !copied.isTakingIn() && !moved.isTakingIn(); }));
        EXPECT_EQ(shown(moved), shown(copied));
        EXPECT_EQ(moved.queue().size(), static_cast<std::size_t>(count) + 1);
    }
}

// ---------------------------------------------------------------------------
// The Trash request of the whole queue

// A request as the trash action receives it: each URL's path and folder flag,
// and each guard's inode, in order.
struct Request {
    std::vector<std::pair<std::string, bool>> urls;
    std::vector<std::optional<std::uint64_t>> guardInodes;

    bool operator==(const Request&) const = default;
};
Request requestOf(const std::vector<FileURL>& urls, const TrashGuards& guards) {
    Request request;
    for (const FileURL& url : urls) request.urls.emplace_back(url.path, url.isDirectory);
    for (const auto& guard : guards) request.guardInodes.push_back(guard ? std::optional(guard->item.inode) : std::nullopt);
    return request;
}
Request requestNow(CleanupQueue& queue) {
    const std::vector<FileURL> urls = queue.queuedURLs();
    return requestOf(urls, queue.guards(urls));
}

// The request holds the queued URLs and their guards as `queuedURLs` and
// `guards` gave them when it was asked for, in the call for a small queue and
// from the worker for a large one; a change made while it is built reaches
// neither the request nor is lost.
TEST(CleanupQueueTrashRequest, HoldsTheQueueAsItWasWhenAskedFor) {
    const int large = static_cast<int>(CleanupQueue::kInlineWorkLimit) + 1;
    const NodeRef root = manyFiles(large);
    for (const int count : {3, large}) {
        SCOPED_TRACE(count);
        CleanupQueue queue([&] { return root; });
        std::vector<std::string> paths;
        for (const FileURL& url : manyURLs(count)) paths.push_back(url.path);
        // A folder (flagged), a file below it (covered by it) and a waiting path.
        for (const char* path : {"/q/a", "/q/a/one.bin", "/elsewhere/w.bin"}) paths.emplace_back(path);
        const Batch batch = batchOf(paths);
        queue.enqueueURLs(batch.urls, batch.guards);
        ASSERT_TRUE(waitFor([&] { return !queue.isTakingIn(); }));
        const Request expected = requestNow(queue);
        ASSERT_EQ(expected.urls.size(), static_cast<std::size_t>(count) + 2);

        std::optional<Request> got;
        queue.makeTrashRequest([&got](std::vector<FileURL> urls, TrashGuards guards) { got = requestOf(urls, guards); });
        EXPECT_EQ(got.has_value(), count != large);
        EXPECT_EQ(queue.isMakingTrashRequest(), count == large);
        queue.dequeuePath("/elsewhere/w.bin");
        queue.enqueueURLs({{"/elsewhere/new.bin", false}});
        ASSERT_TRUE(waitFor([&] { return got.has_value() && !queue.isTakingIn(); }));
        EXPECT_FALSE(queue.isMakingTrashRequest());
        EXPECT_EQ(*got, expected);
        EXPECT_EQ(queue.pendingURLs(), TextSet{"/elsewhere/new.bin"});
        EXPECT_EQ(queue.queue().size(), static_cast<std::size_t>(count) + 2);
    }
}

// Requests answer in the order asked, each with the queue of its moment, and
// a request whose queue is gone never answers.
TEST(CleanupQueueTrashRequest, RequestsAnswerInOrderAndNeverAfterTheQueueIsGone) {
    const int count = static_cast<int>(CleanupQueue::kInlineWorkLimit) + 1;
    const NodeRef root = manyFiles(count);
    auto queue = std::make_unique<CleanupQueue>([&] { return root; });
    queue->enqueueURLs(manyURLs(count));
    ASSERT_TRUE(waitFor([&] { return !queue->isTakingIn(); }));
    std::vector<Request> expected{requestNow(*queue)};
    std::vector<Request> got;
    const auto collect = [&got](std::vector<FileURL> urls, TrashGuards guards) {
        got.push_back(requestOf(urls, guards));
    };
    queue->makeTrashRequest(collect);
    queue->clearQueue();
    queue->enqueue(testing::nodeAt(root, "a/one.bin"));
    expected.push_back(requestNow(*queue));
    // A small queue waits behind the request under way.
    queue->makeTrashRequest(collect);
    EXPECT_TRUE(got.empty());
    ASSERT_TRUE(waitFor([&] { return got.size() == 2; }));
    EXPECT_EQ(got, expected);

    bool answered = false;
    queue->enqueueURLs(manyURLs(count));
    ASSERT_TRUE(waitFor([&] { return !queue->isTakingIn(); }));
    queue->makeTrashRequest([&answered](std::vector<FileURL>, TrashGuards) { answered = true; });
    queue.reset();
    settleIntakes();
    EXPECT_FALSE(answered);
}

// ---------------------------------------------------------------------------
// Pruning after a move to the Trash

// What a queue shows after a pruning, with what counts as removed.
struct Pruned {
    Shown shown;
    std::vector<std::string> removed;  // the tree's nodes that count as removed
    std::uint64_t removedChanges = 0;

    bool operator==(const Pruned&) const = default;
};
Pruned pruned(CleanupQueue& queue, const NodeRef& root) {
    Pruned result{shown(queue), {}, queue.removedNodesChangeCount()};
    std::vector<const FileNode*> stack{root.get()};
    while (!stack.empty()) {
        const FileNode* node = stack.back();
        stack.pop_back();
        if (queue.removedNodes().contains(*node)) result.removed.push_back(node->path());
        for (const FileNode* child : node->children()) stack.push_back(child);
    }
    std::sort(result.removed.begin(), result.removed.end());
    return result;
}

// The URLs of `paths` as a Trash action reports them moved.
std::vector<FileURL> movedURLs(const std::vector<std::string>& paths) {
    std::vector<FileURL> urls;
    for (const std::string& path : paths) urls.push_back(FileURL{path, false});
    return urls;
}

// The same, with enough moved items outside every tree of these tests that
// the pruning goes to the worker, as a large move's does.
std::vector<FileURL> movedInALargeBatch(const std::vector<std::string>& paths) {
    std::vector<FileURL> urls = movedURLs(paths);
    for (std::size_t index = 0; index <= CleanupQueue::kInlineWorkLimit; ++index)
        urls.push_back(FileURL{"/moved-elsewhere/p-" + std::to_string(index), false});
    return urls;
}

TEST(CleanupQueuePrune, APruningOffTheGuiThreadLeavesWhatThePruningInTheCallLeaves) {
    struct Case {
        const char* name;
        bool treeShown;
        std::vector<std::string> queuedBefore;  // with a guard each for ".bin"
        std::vector<std::string> paths;         // trashed paths
        std::vector<std::string> nodes;         // trashed nodes, relative to /q
    };
    const Case cases[] = {
        {"a folder's path: its queued files, waiting paths and guards go", true,
         {"/q/a/one.bin", "/q/b/three.bin", "/q/a/gone.bin", "/q/ab.bin"}, {"/q/a"}, {}},
        {"a node: what lies below it goes", true, {"/q/c/four.bin", "/q/a/two.bin"}, {}, {"c"}},
        {"a file's path, a path outside the tree and a node together", true,
         {"/q/a/one.bin", "/q/a/two.bin", "/elsewhere/x.bin", "/elsewhere/y.bin"},
         {"/q/a/two.bin", "/elsewhere"}, {"b/three.bin"}},
        {"no tree shown: only waiting paths go", false, {"/q/a/one.bin", "/q/b"}, {"/q/a"}, {}},
        {"nothing queued is hit", true, {"/q/a/one.bin"}, {"/q/b"}, {}},
    };
    const NodeRef root = sampleRoot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shownRoot = [&] { return c.treeShown ? root : nullptr; };
        CleanupQueue expected(shownRoot);
        CleanupQueue queue(shownRoot);
        NodeList nodes;
        for (const std::string& relative : c.nodes) nodes.push_back(testing::nodeAt(root, relative));
        for (CleanupQueue* each : {&expected, &queue}) {
            const Batch before = batchOf(c.queuedBefore);
            each->enqueueURLs(before.urls, before.guards);
            each->recordMoved(movedURLs({"/q/a/one.bin"}), {});  // a removed set that is not empty
            each->setBanner(std::string("before"));
        }
        QSignalSpy expectedRemoved(&expected, &CleanupQueue::removedNodesChanged);
        QSignalSpy removed(&queue, &CleanupQueue::removedNodesChanged);
        int done = 0;
        expected.recordMoved(movedURLs(c.paths), nodes, [&done] { ++done; });
        EXPECT_FALSE(expected.isPruning());
        EXPECT_EQ(done, 1);
        queue.recordMoved(movedInALargeBatch(c.paths), nodes, [&done] { ++done; });
        EXPECT_TRUE(queue.isPruning());
        ASSERT_TRUE(waitFor([&] { return done > 1; }));
        EXPECT_FALSE(queue.isPruning());
        settleIntakes();
        EXPECT_EQ(done, 2);
        const Pruned want = pruned(expected, root);
        const Pruned got = pruned(queue, root);
        EXPECT_EQ(got.shown.queue, want.shown.queue);
        EXPECT_EQ(got.shown.pending, want.shown.pending);
        EXPECT_EQ(got.shown.paths, want.shown.paths);
        EXPECT_EQ(got.shown.summary, want.shown.summary);
        EXPECT_EQ(got.shown.guardInodes, want.shown.guardInodes);
        EXPECT_EQ(got.removed, want.removed);
        EXPECT_EQ(got.removedChanges, want.removedChanges);
        EXPECT_EQ(removed.count(), expectedRemoved.count());
        for (const NodeRef& node : expected.queue()) EXPECT_TRUE(queue.isQueued(*node)) << node->path();
    }
}

// A path queued while the worker prunes a copy of the queue is kept: the copy
// is stale, and the pruning is made again over the queue as it is.
TEST(CleanupQueuePrune, WhatIsQueuedWhileTheWorkerPrunesIsKept) {
    const NodeRef root = sampleRoot();
    CleanupQueue queue([&] { return root; });
    queue.enqueueURLs({{"/q/a/one.bin", false}, {"/q/a/two.bin", false}});
    bool done = false;
    queue.recordMoved(movedInALargeBatch({"/q/a/one.bin"}), {}, [&done] { done = true; });
    queue.enqueueURLs({{"/q/b/three.bin", false}, {"/q/waiting.bin", false}});
    ASSERT_TRUE(waitFor([&] { return done; }));
    std::vector<std::string> queued;
    for (const NodeRef& node : queue.queue()) queued.push_back(node->path());
    EXPECT_EQ(queued, (std::vector<std::string>{"/q/a/two.bin", "/q/b/three.bin"}));
    EXPECT_EQ(queue.pendingURLs(), TextSet{"/q/waiting.bin"});
    EXPECT_TRUE(queue.removedNodes().contains(*testing::nodeAt(root, "a/one.bin")));
    EXPECT_EQ(queue.deduplicatedQueuePaths(),
              (std::vector<std::string>{"/q/a/two.bin", "/q/b/three.bin", "/q/waiting.bin"}));
}

// A tree shown while the worker prunes: the trashed paths are found in it,
// not in the tree the copy was made of.
TEST(CleanupQueuePrune, APruningOverATreeReplacedMeanwhileIsMadeAgainInTheNewTree) {
    const NodeRef first = sampleRoot();
    const NodeRef second = sampleRoot();
    NodeRef shownRoot = first;
    CleanupQueue queue([&] { return shownRoot; });
    bool done = false;
    queue.recordMoved(movedInALargeBatch({"/q/a"}), {}, [&done] { done = true; });
    shownRoot = second;
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_TRUE(queue.removedNodes().contains(*testing::nodeAt(second, "a/one.bin")));
    EXPECT_FALSE(queue.removedNodes().contains(*testing::nodeAt(first, "a/one.bin")));
}

// A pruning that outlives its tree is made again over the tree shown when it
// lands: a trashed node of the replaced tree never enters the removed set
// (which would mark it in the new tree's views and keep the whole old tree
// alive until the next scan), while a trashed path is found in the tree shown.
TEST(CleanupQueuePrune, APruningThatOutlivesItsTreeRemovesOnlyNodesOfTheShownTree) {
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        std::vector<std::string> nodes;  // of the first tree, relative to /q
        bool secondShown;                // otherwise no tree is shown (a scan runs)
        std::vector<std::string> removedAfter;
    };
    const Case cases[] = {
        {"a node, another tree shown", {}, {"a"}, true, {}},
        {"a node and its path (one item's move), another tree shown", {"/q/a"}, {"a"}, true, {"/q/a"}},
        {"a node and its path, a scan under way", {"/q/a"}, {"a"}, false, {}},
        {"a node and another path, another tree shown", {"/q/b/three.bin"}, {"c/four.bin"}, true,
         {"/q/b/three.bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeRef first = sampleRoot();
        const NodeRef second = sampleRoot();
        NodeRef shownRoot = first;
        CleanupQueue queue([&] { return shownRoot; });
        NodeList nodes;
        for (const std::string& relative : c.nodes) nodes.push_back(testing::nodeAt(first, relative));
        bool done = false;
        queue.recordMoved(movedInALargeBatch(c.paths), std::move(nodes), [&done] { done = true; });
        // The worker's answer reaches the GUI thread only after this.
        shownRoot = c.secondShown ? second : nullptr;
        const std::weak_ptr<const FileNode> firstTree = first;
        first.reset();
        ASSERT_TRUE(waitFor([&] { return done; }));
        std::vector<std::string> removed;
        for (const FileNode* node : queue.removedNodes().explicitNodes()) {
            EXPECT_EQ(node->root(), second.get()) << node->path();
            removed.push_back(node->path());
        }
        std::sort(removed.begin(), removed.end());
        EXPECT_EQ(removed, c.removedAfter);
        // The pool lets the batch and the replaced fields go.
        settleIntakes();
        EXPECT_TRUE(firstTree.expired());
    }
}

// Above the limit `recordMoved` hands the pruning to the worker; a small
// one made meanwhile waits behind it, so that both land in order.
TEST(CleanupQueuePrune, RecordMovedHandsALargePruningToTheWorker) {
    const int count = static_cast<int>(CleanupQueue::kInlineWorkLimit) + 1;
    const NodeRef root = manyFiles(count);
    CleanupQueue queue([&] { return root; });
    queue.enqueueURLs(manyURLs(count));
    ASSERT_TRUE(waitFor([&] { return !queue.isTakingIn(); }));
    std::vector<int> done;
    queue.recordMoved({{"/q/many", true}}, {}, [&done] { done.push_back(1); });
    EXPECT_TRUE(queue.isPruning());
    EXPECT_EQ(queue.queue().size(), static_cast<std::size_t>(count));
    queue.recordMoved({{"/q/a/one.bin", false}}, {}, [&done] { done.push_back(2); });
    EXPECT_TRUE(done.empty());
    ASSERT_TRUE(waitFor([&] { return done.size() == 2; }));
    EXPECT_EQ(done, (std::vector<int>{1, 2}));
    EXPECT_TRUE(queue.queue().empty());
    EXPECT_TRUE(queue.removedNodes().contains(*testing::nodeAt(root, "many/f-0.bin")));
    EXPECT_TRUE(queue.removedNodes().contains(*testing::nodeAt(root, "a/one.bin")));
}

// A removed set larger than the limit is changed on the worker, however
// small the change: a one-item move with nothing queued, and the names an
// emptying counts. The GUI thread only swaps the new set in, and the shared
// copy is the worker's, taken from the set it made.
TEST(CleanupQueuePrune, ALargeRemovedSetIsChangedOnTheWorker) {
    const int count = static_cast<int>(CleanupQueue::kInlineWorkLimit) + 1;
    const NodeRef root = manyFiles(count);
    CleanupQueue queue([&] { return root; });
    NodeList many;
    for (int index = 0; index < count; ++index) many.push_back(testing::nodeAt(root, "many/f-" + std::to_string(index) + ".bin"));
    bool recorded = false;
    queue.recordMoved({}, std::move(many), [&recorded] { recorded = true; });
    ASSERT_TRUE(waitFor([&] { return recorded; }));
    const std::uint64_t before = queue.removedNodesChangeCount();

    const NodeRef one = testing::nodeAt(root, "a/one.bin");
    bool moved = false;
    queue.recordMoved({}, {one}, [&moved] { moved = true; });
    EXPECT_TRUE(queue.isPruning());
    EXPECT_FALSE(queue.removedNodes().contains(*one));
    ASSERT_TRUE(waitFor([&] { return moved; }));
    EXPECT_TRUE(queue.removedNodes().contains(*one));
    EXPECT_TRUE(queue.removedNodesSnapshot()->contains(*one));
    EXPECT_EQ(queue.removedNodesSnapshot()->changeCount(), before + 1);
    // A count that changes nothing still answers, on the GUI thread, later.
    bool counted = false;
    queue.countNames({{one, RemovedNodes::kSoleName, 1}}, [&counted] { counted = true; });
    EXPECT_FALSE(counted);
    ASSERT_TRUE(waitFor([&] { return counted; }));
    EXPECT_EQ(queue.removedNodesChangeCount(), before + 1);
}

}  // namespace
}  // namespace tarnwick

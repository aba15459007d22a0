// CleanupQueue's intake of large batches off the GUI thread: it leaves what
// `enqueueURLs` leaves, keeps changes made meanwhile, and is dropped by a
// clear or a new scan.
#include "Tarnwick/Models/CleanupQueue.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <functional>
#include <string>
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

}  // namespace
}  // namespace tarnwick

// CleanupQueue's pipelines against what moved and against each other: what
// moved is never queued again, whichever of an intake and a pruning of the
// same item lands first; and a step whose worker throws is answered as a
// failure that lets the next request through. The workers are held on gates
// through the queue's worker probe, never timed.
#include "Tarnwick/Models/CleanupQueue.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "AppSupport/QuietModel.h"
#include "AppSupport/SpaceSaversFakes.h"
#include "Support/TreeBuilder.h"
#include "Support/WorkerGate.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/CleanupBanners.h"
#include "Tarnwick/Support/BackgroundTask.h"

namespace tarnwick {
namespace {

using testing::flushGuiThread;
using testing::waitFor;

using Gate = testing::WorkerGate;

constexpr int kLarge = static_cast<int>(CleanupQueue::kInlineWorkLimit) + 1;

// /q with a/one.bin, a/two.bin and many/f-0.bin ... (a batch's worth).
NodeRef sampleRoot() {
    testing::TreeBuilder builder("/q");
    builder.file("a/one.bin", 100);
    builder.file("a/two.bin", 200);
    for (int index = 0; index < kLarge; ++index)
        builder.file("many/f-" + std::to_string(index) + ".bin", 10);
    return builder.build();
}

std::vector<FileURL> urlsOf(const std::vector<std::string>& paths) {
    std::vector<FileURL> urls;
    for (const std::string& path : paths) urls.push_back(FileURL{path, false});
    return urls;
}

// `paths` with enough waiting paths beside them that the batch goes to the
// worker, as a large Add to Cleanup does.
std::vector<FileURL> largeBatch(const std::vector<std::string>& paths,
                                const std::string& padding = "/elsewhere") {
    std::vector<FileURL> urls = urlsOf(paths);
    for (int index = 0; index < kLarge; ++index)
        urls.push_back(FileURL{padding + "/p-" + std::to_string(index), false});
    return urls;
}

void settlePool() {
    ASSERT_TRUE(longWorkPool().waitForDone(5000));
    flushGuiThread();
}

// ---------------------------------------------------------------------------
// What moved stays out

// A node that moved, one below a moved folder, and a path below a moved
// folder that has no node of its own never enter the queue, in the call and
// on the worker; a missing path under a folder that stays still waits. The
// banner counts every URL given.
TEST(CleanupQueueIntake, WhatMovedIsNeverQueuedAgain) {
    const NodeRef root = sampleRoot();
    const std::vector<std::string> paths{"/q/a/one.bin", "/q/many/f-0.bin", "/q/many/gone.bin",
                                         "/q/a/new.bin", "/q/a/two.bin"};
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "on the worker" : "in the call");
        CleanupQueue queue([&] { return root; });
        queue.recordMoved(urlsOf({"/q/a/one.bin", "/q/many"}), {});
        ASSERT_FALSE(queue.isPruning());
        const std::vector<FileURL> urls = large ? largeBatch(paths) : urlsOf(paths);
        queue.enqueueURLs(urls);
        EXPECT_EQ(queue.isTakingIn(), large);
        ASSERT_TRUE(waitFor([&] { return !queue.isTakingIn(); }));
        EXPECT_EQ(queue.queue(), NodeList{testing::nodeAt(root, "a/two.bin")});
        EXPECT_TRUE(queue.pendingURLs().count("/q/a/new.bin"));
        EXPECT_FALSE(queue.pendingURLs().count("/q/many/gone.bin"));
        EXPECT_FALSE(queue.pendingURLs().count("/q/a/one.bin"));
        EXPECT_EQ(queue.banner(), CleanupBanners::queuedBanner(urls.size()));
        for (const FileURL& url : queue.queuedURLs())
            EXPECT_FALSE(url.path.starts_with("/q/many")) << url.path;
    }
}

// An intake and a pruning of the same item in flight at once: whichever
// lands first, the moved item ends up removed and out of the queue, and the
// rest of the batch is queued.
TEST(CleanupQueueRace, AnIntakeAndAPruningOfTheSameItemInFlight) {
    enum class Order { pruningInTheCall, pruningLandsFirst, intakeLandsFirst };
    const struct {
        const char* name;
        Order order;
    } cases[] = {
        {"the pruning in the call while the intake is on the worker", Order::pruningInTheCall},
        {"both on workers, the pruning lands first", Order::pruningLandsFirst},
        {"both on workers, the intake lands first", Order::intakeLandsFirst},
    };
    const NodeRef root = sampleRoot();
    const NodeRef moved = testing::nodeAt(root, "a/one.bin");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto intakeGate = std::make_shared<Gate>();
        auto pruningGate = std::make_shared<Gate>();
        CleanupQueue queue([&] { return root; });
        queue.setWorkerProbe([intakeGate, pruningGate](QueueStep step) {
            if (step == QueueStep::intake) intakeGate->wait();
            if (step == QueueStep::pruning) pruningGate->wait();
        });
        bool pruned = false;
        queue.enqueueURLs(largeBatch({"/q/a/one.bin", "/q/a/two.bin"}));
        ASSERT_TRUE(queue.isTakingIn());
        switch (c.order) {
            case Order::pruningInTheCall:
                queue.recordMoved(urlsOf({"/q/a/one.bin"}), {moved}, [&pruned] { pruned = true; });
                EXPECT_TRUE(pruned);
                intakeGate->open();
                break;
            case Order::pruningLandsFirst:
                pruningGate->open();
                queue.recordMoved(largeBatch({"/q/a/one.bin"}, "/moved-elsewhere"), {moved},
                                  [&pruned] { pruned = true; });
                ASSERT_TRUE(waitFor([&] { return pruned; }));
                EXPECT_TRUE(queue.isTakingIn());
                intakeGate->open();
                break;
            case Order::intakeLandsFirst:
                queue.recordMoved(largeBatch({"/q/a/one.bin"}, "/moved-elsewhere"), {moved},
                                  [&pruned] { pruned = true; });
                intakeGate->open();
                ASSERT_TRUE(waitFor([&] { return !queue.isTakingIn(); }));
                EXPECT_TRUE(queue.isPruning());
                pruningGate->open();
                break;
        }
        ASSERT_TRUE(waitFor([&] { return pruned && !queue.isTakingIn() && !queue.isPruning(); }));
        EXPECT_TRUE(queue.removedNodes().contains(*moved));
        EXPECT_FALSE(queue.isQueued(*moved));
        EXPECT_EQ(queue.queue(), NodeList{testing::nodeAt(root, "a/two.bin")});
        EXPECT_EQ(queue.pendingURLs().size(), static_cast<std::size_t>(kLarge));
        const std::vector<std::string>& paths = queue.deduplicatedQueuePaths();
        EXPECT_EQ(std::count(paths.begin(), paths.end(), "/q/a/one.bin"), 0);
        settlePool();
    }
}

// ---------------------------------------------------------------------------
// A worker that throws

// The first request of a step fails on its worker (as a lack of memory
// would): its `done` still runs, with the banner naming the step, and the
// request made behind it lands.
TEST(CleanupQueueFailure, AWorkerThatThrowsIsAnsweredAsAFailureAndTheNextRequestStarts) {
    struct Case {
        const char* name;
        QueueStep step;
        std::string banner;  // when the first request is over
    };
    const Case cases[] = {
        {"the intake", QueueStep::intake,
         CleanupBanners::failedStepBanner(QueueStep::intake, kLarge + 1, "not enough memory")},
        {"the pruning", QueueStep::pruning,
         "Could not update the cleanup queue after the move: not enough memory. Rescan to "
         "refresh."},
        {"the Trash request", QueueStep::trashRequest,
         "Could not prepare the move to Trash: not enough memory."},
    };
    const NodeRef root = sampleRoot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CleanupQueue queue([&] { return root; });
        // A large queue, so that every step goes to the worker.
        queue.enqueueURLs(largeBatch({}, "/waiting"));
        ASSERT_TRUE(waitFor([&] { return !queue.isTakingIn(); }));
        auto thrown = std::make_shared<std::atomic<bool>>(false);
        queue.setWorkerProbe([thrown, step = c.step](QueueStep at) {
            if (at == step && !thrown->exchange(true)) throw std::bad_alloc();
        });
        QSignalSpy failedPrunings(&queue, &CleanupQueue::pruningFailed);
        OptionalText bannerWhenOver;
        int over = 0;
        bool secondLanded = false;
        std::vector<FileURL> firstRequest{FileURL{"unset", false}};
        std::vector<FileURL> secondRequest;
        const auto firstOver = [&] {
            ++over;
            bannerWhenOver = queue.banner();
        };
        switch (c.step) {
            case QueueStep::intake:
                queue.enqueueURLsInBackground(largeBatch({"/q/a/one.bin"}, "/first"), {},
                                              firstOver);
                queue.enqueueURLsInBackground(urlsOf({"/q/a/two.bin"}), {},
                                              [&] { secondLanded = true; });
                break;
            case QueueStep::pruning:
                queue.recordMoved(largeBatch({"/waiting"}, "/moved-elsewhere"), {}, firstOver);
                queue.recordMoved(urlsOf({"/waiting/p-0"}), {}, [&] { secondLanded = true; });
                break;
            case QueueStep::trashRequest:
                queue.makeTrashRequest([&](std::vector<FileURL> urls, TrashGuards) {
                    firstRequest = std::move(urls);
                    firstOver();
                });
                queue.makeTrashRequest([&](std::vector<FileURL> urls, TrashGuards) {
                    secondRequest = std::move(urls);
                    secondLanded = true;
                });
                break;
        }
        ASSERT_TRUE(waitFor([&] { return over == 1 && secondLanded; }));
        EXPECT_TRUE(*thrown);
        EXPECT_EQ(bannerWhenOver, c.banner);
        EXPECT_EQ(failedPrunings.count(), c.step == QueueStep::pruning ? 1 : 0);
        switch (c.step) {
            case QueueStep::intake:
                // The failed batch changed nothing; the next one was taken in.
                EXPECT_EQ(queue.queue(), NodeList{testing::nodeAt(root, "a/two.bin")});
                EXPECT_FALSE(queue.pendingURLs().count("/first/p-0"));
                break;
            case QueueStep::pruning:
                // The failed pruning left the fields as they were.
                EXPECT_EQ(queue.pendingURLs().size(), static_cast<std::size_t>(kLarge) - 1);
                EXPECT_FALSE(queue.pendingURLs().count("/waiting/p-0"));
                break;
            case QueueStep::trashRequest:
                EXPECT_TRUE(firstRequest.empty());
                EXPECT_EQ(secondRequest.size(), static_cast<std::size_t>(kLarge));
                break;
        }
        EXPECT_FALSE(queue.isTakingIn() || queue.isPruning() || queue.isMakingTrashRequest());
        settlePool();
    }
}

// Through the model: a move whose pruning fails still ends (`done` runs), asks
// for a rescan, and the next move of the queue goes through.
TEST(CleanupQueueFailure, AMoveWhosePruningFailsStillEndsAndAsksForARescan) {
    std::vector<std::function<void(TrashResult)>> answers;
    auto model = testing::makeQuietModel({}, {}, [&answers](AppModel::Services& services) {
        services.trashAction = [&answers](std::vector<FileURL>, bool,
                                          std::function<void(TrashResult)> done) {
            answers.push_back(std::move(done));
        };
    });
    testing::TreeBuilder builder("/r");
    for (int index = 0; index < kLarge; ++index)
        builder.file("many/f-" + std::to_string(index), 10);
    model->scanRoad().adopt(std::make_shared<const ScanResult>(builder.buildResult()));
    std::vector<FileURL> urls;
    for (int index = 0; index < kLarge; ++index)
        urls.push_back(FileURL{"/r/many/f-" + std::to_string(index), false});
    model->cleanup().enqueueURLs(urls);
    ASSERT_TRUE(waitFor([&] { return !model->cleanup().isTakingIn(); }));

    auto gate = std::make_shared<Gate>();
    auto failures = std::make_shared<std::atomic<int>>(0);
    model->cleanup().setWorkerProbe([gate, failures](QueueStep step) {
        if (step != QueueStep::pruning || *failures > 0) return;
        gate->wait();
        ++*failures;
        throw std::bad_alloc();
    });
    int calls = 0;
    model->moveQueueToTrash([&calls] { ++calls; });
    ASSERT_TRUE(waitFor([&] { return answers.size() == 1; }));
    answers[0](TrashResult{.succeeded = urls});
    ASSERT_TRUE(model->cleanup().isPruning());
    // Only the failure may ask for the rescan from here on.
    model->scanRoad().setNeedsRescan(false);
    gate->open();
    ASSERT_TRUE(waitFor([&] { return calls == 1; }));
    EXPECT_TRUE(model->scanRoad().needsRescan());
    EXPECT_EQ(
        model->cleanup().banner(),
        "Could not update the cleanup queue after the move: not enough memory. Rescan to refresh.");
    EXPECT_EQ(model->cleanup().queue().size(), urls.size());

    // The next move is asked for and pruned.
    model->moveQueueToTrash([&calls] { ++calls; });
    ASSERT_TRUE(waitFor([&] { return answers.size() == 2; }));
    answers[1](TrashResult{.succeeded = urls});
    ASSERT_TRUE(waitFor([&] { return calls == 2; }));
    EXPECT_TRUE(model->cleanup().queue().empty());
    EXPECT_EQ(*failures, 1);
    model->shutDown();
    model.reset();
    settlePool();
}

}  // namespace
}  // namespace tarnwick

/*
 * Runs small pieces of work through Job<int, int> and checks what the owner can observe: outcome,
 * value, progress and the completion call. The work reports through State on the job's thread,
 * while the test reads the handle and, in some tests, a CompletionLog filled by the completion.
 * Work that has to stay alive uses waitForStop and ends on cancel or when the last handle is
 * dropped.
 */
#include "TarnwickCore/Support/Job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "Support/JobWait.h"

namespace tarnwick {
namespace {

using testing::CompletionLog;
using IntJob = Job<int, int>;

// Work that waits until its stop is requested, then answers cancelled.
JobOutcome waitForStop(IntJob::State& state) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // The predicate is never true and nothing notifies cv, so only the stop token ends the wait.
    // Without a stop request this blocks for good.
    cv.wait(lock, state.stopToken(), [] { return false; });
    return JobOutcome::cancelled();
}

// An exception's what() becomes the failure message, but bad_alloc, though a std::exception too,
// gets a fixed sentence, as does a thrown int.
TEST(JobShape, FailuresAreNotCancellations) {
    struct Case {
        std::string name;
        std::function<JobOutcome(IntJob::State&)> work;
        JobOutcome expected;
    };
    const std::vector<Case> cases = {
        {"succeeds",
         [](IntJob::State& s) {
             s.setValue(std::make_shared<const int>(7));
             return JobOutcome::succeeded();
         },
         JobOutcome::succeeded()},
        {"throws an exception",
         [](IntJob::State&) -> JobOutcome { throw std::runtime_error("disk on fire"); },
         JobOutcome::failed("disk on fire")},
        {"runs out of memory", [](IntJob::State&) -> JobOutcome { throw std::bad_alloc(); },
         JobOutcome::failed("There was not enough memory to finish.")},
        {"throws something else", [](IntJob::State&) -> JobOutcome { throw 42; },
         JobOutcome::failed("An internal error ended the work.")},
        {"answers cancelled", [](IntJob::State&) { return JobOutcome::cancelled(); },
         JobOutcome::cancelled()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompletionLog log;
        auto job = IntJob::start(c.work, log.recorder<std::shared_ptr<IntJob>>(nullptr));
        log.handleStored.count_down();
        EXPECT_EQ(log.waitForCall(), c.expected);
        EXPECT_EQ(job->wait(), c.expected);
        EXPECT_EQ(job->tryResult() != nullptr, c.expected.isSucceeded());
        EXPECT_TRUE(testing::waitForJobsToEnd());
    }
}

TEST(JobShape, TheCompletionRunsExactlyOnceOnTheJobThreadAfterTheValueIsVisible) {
    CompletionLog log;
    std::shared_ptr<IntJob> job;
    job = IntJob::start(
        [](IntJob::State& s) {
            s.setValue(std::make_shared<const int>(1));
            return JobOutcome::succeeded();
        },
        log.recorder(&job));
    // The job's thread can reach the completion before the result of start is assigned to job, so
    // this signal has to come after the assignment.
    log.handleStored.count_down();
    EXPECT_EQ(log.waitForCall(), JobOutcome::succeeded());
    job->cancel();  // after the end: changes nothing, calls nothing
    // Waiting for the job to end first makes the count final: a second, late call would show up in
    // it.
    EXPECT_TRUE(testing::waitForJobsToEnd());
    std::lock_guard lock(log.mutex);
    EXPECT_EQ(log.calls, 1);
    EXPECT_NE(log.thread, std::this_thread::get_id());
    EXPECT_TRUE(log.resultVisible);
    EXPECT_EQ(job->outcome(), JobOutcome::succeeded());
    EXPECT_EQ(*job->tryResult(), 1);
}

// An exception that leaves a thread's function ends the process through std::terminate, so the job
// has to catch what the completion throws.
TEST(JobShape, AThrowingCompletionLeavesThePublishedOutcome) {
    auto job = IntJob::start([](IntJob::State&) { return JobOutcome::succeeded(); },
                             [](const JobOutcome&) { throw std::runtime_error("careless"); });
    EXPECT_EQ(job->wait(), JobOutcome::succeeded());
    EXPECT_TRUE(testing::waitForJobsToEnd());
}

TEST(JobShape, LatestProgressIsTheNewestValue) {
    std::atomic<bool> published = false;
    auto job = IntJob::start([&](IntJob::State& s) {
        for (int i = 1; i <= 1000; ++i) s.publishProgress(i);
        // Set after the loop, so once the test sees true, the value 1000 is already in place.
        // waitForStop then keeps the job unfinished during the checks.
        published = true;
        return waitForStop(s);
    });
    EXPECT_FALSE(job->tryResult());
    while (!published) std::this_thread::yield();
    EXPECT_EQ(job->latestProgress(), 1000);
    EXPECT_FALSE(job->isFinished());
    job->cancel();
    EXPECT_EQ(job->wait(), JobOutcome::cancelled());
    EXPECT_EQ(job->latestProgress(), 1000);
    EXPECT_TRUE(testing::waitForJobsToEnd());
}

TEST(JobShape, DroppingTheLastHandleStopsTheWorkWithoutWaitingAndLeavesNoThread) {
    const int threadsBefore = testing::processThreadCount();
    CompletionLog log;
    auto held = std::make_shared<int>(5);  // what the work needs, held by its captures
    std::weak_ptr<int> watch = held;
    std::atomic<bool> running = false;
    {
        // log and running live outside this block because the thread still uses them after job is
        // gone. held is moved, not copied, so the test itself keeps no owner and watch can expire.
        auto job = IntJob::start(
            [held = std::move(held), &running](IntJob::State& s) {
                running = true;
                return waitForStop(s);
            },
            log.recorder<std::shared_ptr<IntJob>>(nullptr));
        log.handleStored.count_down();
        while (!running) std::this_thread::yield();
    }
    EXPECT_EQ(log.waitForCall(), JobOutcome::cancelled());
    EXPECT_TRUE(testing::waitForJobsToEnd());
    EXPECT_TRUE(watch.expired());  // the work's captures went with its thread
    EXPECT_LE(testing::waitForThreadCountAtMost(threadsBefore), threadsBefore);
}

}  // namespace
}  // namespace tarnwick

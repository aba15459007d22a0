// JobWait: waiting for background jobs and for conditions in tests,
// recording their completions and counting the process's threads, so that a
// test can prove that a dropped job left nothing running.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <latch>
#include <mutex>
#include <optional>
#include <thread>

#include "TarnwickCore/Support/Job.h"

namespace tarnwick::testing {

// Waits until no job thread is left (jobs::runningCount() == 0) or `patience`
// has passed; answers whether none is left. Without stopping anything: tests
// whose jobs read fixture data call it before the fixture goes away.
bool waitForJobsToEnd(std::chrono::milliseconds patience = std::chrono::seconds(20));

// Checks `condition` every few milliseconds until it holds or `patience` has
// passed; answers whether it held. For state that nothing announces, such as
// a count another thread keeps: a test asserts the answer, so that a wait
// that ran out fails instead of passing by having waited.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds patience = std::chrono::seconds(5));

// The number of threads of this process (the entries of /proc/self/task).
int processThreadCount();

// Waits until the process has at most `count` threads or `patience` has
// passed; answers the last count seen.
int waitForThreadCountAtMost(int count,
                             std::chrono::milliseconds patience = std::chrono::seconds(20));

// What a completion saw: how often it ran, on which thread, and the outcome.
struct CompletionLog {
    std::mutex mutex;
    std::condition_variable ran;
    int calls = 0;
    std::thread::id thread;
    std::optional<JobOutcome> outcome;
    bool resultVisible = false;
    // Counted down once the caller has stored the handle that `job` points
    // at, so that the completion never reads it while it is being assigned.
    std::latch handleStored{1};

    // A completion that records into this log; `job` is asked for its result.
    template <typename JobPointer>
    JobCompletion recorder(const JobPointer* job) {
        return [this, job](const JobOutcome& outcome) {
            handleStored.wait();
            std::lock_guard lock(mutex);
            ++calls;
            thread = std::this_thread::get_id();
            this->outcome = outcome;
            resultVisible = job && *job && (*job)->tryResult() != nullptr;
            ran.notify_all();
        };
    }
    JobOutcome waitForCall() {
        std::unique_lock lock(mutex);
        ran.wait(lock, [&] { return calls > 0; });
        return *outcome;
    }
};

}  // namespace tarnwick::testing

// JobWait: waiting for background jobs in tests, and counting the process's
// threads, so that a test can prove that a dropped job left nothing running.
#pragma once

#include <chrono>

namespace tarnwick::testing {

// Waits until no job thread is left (jobs::runningCount() == 0) or `patience`
// has passed; answers whether none is left. Without stopping anything: tests
// whose jobs read fixture data call it before the fixture goes away.
bool waitForJobsToEnd(std::chrono::milliseconds patience = std::chrono::seconds(20));

// The number of threads of this process (the entries of /proc/self/task).
int processThreadCount();

// Waits until the process has at most `count` threads or `patience` has
// passed; answers the last count seen.
int waitForThreadCountAtMost(int count,
                             std::chrono::milliseconds patience = std::chrono::seconds(20));

}  // namespace tarnwick::testing

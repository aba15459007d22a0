/*
 * Waits by polling: each wait tests its state, sleeps one short period and tests again until a
 * deadline. The deadlines use the steady clock, so a change of the system time neither shortens
 * nor lengthens a wait.
 */
#include "Support/JobWait.h"

#include <filesystem>
#include <thread>

#include "TarnwickCore/Support/Job.h"

namespace tarnwick::testing {

namespace {
constexpr auto kPollPeriod = std::chrono::milliseconds(5);
}

bool waitForJobsToEnd(std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (jobs::runningCount() != 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPollPeriod);
    }
    return true;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // The condition is tested before the deadline, so a patience of zero still gets one check, and
    // a condition that came true during the last sleep still counts.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPollPeriod);
    }
    return true;
}

int processThreadCount() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}

int waitForThreadCountAtMost(int count, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    int seen = processThreadCount();
    // Running out of time is not reported separately: the caller sees it by a result above
    // `count`.
    while (seen > count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kPollPeriod);
        seen = processThreadCount();
    }
    return seen;
}

}  // namespace tarnwick::testing

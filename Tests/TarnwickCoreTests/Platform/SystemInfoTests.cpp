/*
 * Checks the processor count against the number of processors online and against the calling
 * thread's affinity mask.
 */
#include "TarnwickCore/Platform/SystemInfo.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <thread>

namespace tarnwick {
namespace {

TEST(SystemInfoTests, ProcessorCountIsPositiveAndWithinTheOnlineCount) {
    const int count = platform::activeProcessorCount();
    EXPECT_GE(count, 1);
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (online > 0) {
        EXPECT_LE(count, online);
    }
}

TEST(SystemInfoTests, ProcessorCountFollowsTheThreadsAffinity) {
    // A thread pinned to one processor may use exactly one.
    int seen = 0;
    bool pinned = false;
    // The mask is changed in a thread of its own, since pid 0 means the calling thread; the test
    // runner keeps its mask.
    std::thread pinnedThread([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (::sched_getaffinity(0, sizeof set, &set) != 0) return;
        // Picks a processor from the current mask, because processor 0 may not be allowed here.
        int first = -1;
        for (int cpu = 0; cpu < CPU_SETSIZE && first < 0; ++cpu) {
            if (CPU_ISSET(cpu, &set)) first = cpu;
        }
        if (first < 0) return;
        CPU_ZERO(&set);
        CPU_SET(first, &set);
        if (::sched_setaffinity(0, sizeof set, &set) != 0) return;
        pinned = true;
        seen = platform::activeProcessorCount();
    });
    pinnedThread.join();
    // Each early return above leaves pinned false, so a refused change skips the test instead of
    // failing it.
    if (!pinned) GTEST_SKIP() << "cannot change this thread's processor affinity here";
    EXPECT_EQ(seen, 1);
}

}  // namespace
}  // namespace tarnwick

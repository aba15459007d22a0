#include "TarnwickCore/Platform/ThreadClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

namespace tarnwick::platform {
namespace {

// A thread that sleeps is asleep for at least as long as it sleeps, however
// busy the machine: the time it then waits for a processor counts as awake,
// on the wall clock as much as in the reading.
TEST(ThreadClockTests, TimeSpentSleepingIsWallTimeTheThreadWasNotAwake) {
    ThreadClock clock;
    const std::optional<ThreadClockReading> before = clock.read();
    if (!before) GTEST_SKIP() << "this system keeps no scheduler statistics";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::optional<ThreadClockReading> after = clock.read();
    ASSERT_TRUE(after.has_value());
    const std::int64_t wall = after->wallNanoseconds - before->wallNanoseconds;
    const std::int64_t awake = after->awakeNanoseconds - before->awakeNanoseconds;
    EXPECT_GE(wall, 20'000'000);
    EXPECT_GE(awake, 0);
    EXPECT_GE(wall - awake, 19'000'000) << "wall " << wall << " ns, awake " << awake << " ns";
}

// Each thread reads its own clocks, also through a clock another thread read
// first: a clock still bound to a thread that has ended would read nothing.
TEST(ThreadClockTests, AReadingIsOfTheThreadThatTakesIt) {
    ThreadClock clock;
    const std::optional<ThreadClockReading> first = clock.read();
    if (!first) GTEST_SKIP() << "this system keeps no scheduler statistics";
    std::optional<ThreadClockReading> other;
    std::thread([&] { other = clock.read(); }).join();
    const std::optional<ThreadClockReading> again = clock.read();
    ASSERT_TRUE(other.has_value());
    ASSERT_TRUE(again.has_value());
    EXPECT_GE(again->awakeNanoseconds, first->awakeNanoseconds);
    EXPECT_GE(again->wallNanoseconds, other->wallNanoseconds);
}

}  // namespace
}  // namespace tarnwick::platform

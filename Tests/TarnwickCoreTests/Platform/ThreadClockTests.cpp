#include "TarnwickCore/Platform/ThreadClock.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Support/TempDir.h"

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

// A file read back after the page cache let go of it is read from the
// storage, and counts; read again from the cache, it does not.
TEST(ThreadClockTests, OnlyReadsThatReachTheStorageCount) {
    testing::TempDir dir;
    struct statfs fs {};
    ASSERT_EQ(::statfs(dir.path().c_str(), &fs), 0);
    if (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC)
        GTEST_SKIP() << "the temporary folder lives in memory: nothing is read from a storage";
    constexpr std::int64_t kBytes = 1 << 20;
    dir.writeSize("cold", kBytes);
    const int fd = ::open((dir / "cold").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Written back first: the cache lets go only of pages the storage holds.
    ASSERT_EQ(::fdatasync(fd), 0);
    ASSERT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);

    ThreadClock clock;
    const std::optional<ThreadClockReading> before = clock.read();
    if (!before) GTEST_SKIP() << "this system keeps no scheduler statistics";
    if (before->storageReadBytes < 0) GTEST_SKIP() << "this system keeps no input statistics";
    std::vector<char> buffer(kBytes);
    const auto readAll = [&] {
        std::int64_t total = 0;
        for (ssize_t n; (n = ::pread(fd, buffer.data(), buffer.size(), total)) > 0;) total += n;
        return total;
    };
    ASSERT_EQ(readAll(), kBytes);
    const std::optional<ThreadClockReading> cold = clock.read();
    ASSERT_EQ(readAll(), kBytes);
    const std::optional<ThreadClockReading> warm = clock.read();
    ::close(fd);
    ASSERT_TRUE(cold.has_value());
    ASSERT_TRUE(warm.has_value());
    EXPECT_GE(cold->storageReadBytes - before->storageReadBytes, kBytes / 2);
    EXPECT_EQ(warm->storageReadBytes, cold->storageReadBytes);
}

}  // namespace
}  // namespace tarnwick::platform

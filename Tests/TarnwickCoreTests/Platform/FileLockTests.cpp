/*
 * Moves files aside and takes an exclusive lock on a path, using real files in a temporary
 * directory. The lock test needs a second thread because acquiring blocks: the waiter publishes
 * its thread id, the main thread watches procfs until that thread sits in flock, and only then is
 * the first lock released.
 */
#include "TarnwickCore/Platform/FileLock.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Support/JobWait.h"
#include "Support/TempDir.h"

namespace tarnwick::platform {
namespace {

std::string contentOf(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    std::stringstream content;
    content << stream.rdbuf();
    return content.str();
}

TEST(FileLockTest, MoveAsideNeverOverwritesAnEarlierCopy) {
    testing::TempDir temp;
    const std::string path = temp / "h.json";
    temp.write("h.json", "first");
    auto first = moveAside(path);
    ASSERT_TRUE(first.ok());
    temp.write("h.json", "second");
    auto second = moveAside(path);
    ASSERT_TRUE(second.ok());
    EXPECT_NE(*first, *second);
    EXPECT_EQ(contentOf(*first), "first");
    EXPECT_EQ(contentOf(*second), "second");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(moveAside(path).error(), ENOENT);
}

// Whether thread `tid` of this process is waiting in flock(2) now.
bool waitsInFlock(pid_t tid) {
    // The first field is the number of the system call the thread is blocked in. For a running
    // thread it is a word, so reading a number fails and the answer is false.
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    return static_cast<bool>(in >> number) && number == SYS_flock;
}

TEST(FileLockTest, ExcludesASecondHolderUntilReleased) {
    testing::TempDir temp;
    const std::string path = temp / "x.lock";
    auto first = FileLock::acquire(path);
    ASSERT_TRUE(first.ok());
    std::atomic<pid_t> waiterThread = 0;
    std::atomic<bool> returned = false;
    std::atomic<bool> acquired = false;
    std::thread waiter([&] {
        // Published before the blocking call; 0 means the thread has not started yet.
        waiterThread = ::gettid();
        auto second = FileLock::acquire(path);
        acquired = second.ok();
        returned = true;
    });
    // The waiter cannot hold the lock while the first holder lives: it
    // comes to wait for it in the kernel, and has not returned.
    EXPECT_TRUE(testing::waitUntil([&] {
        const pid_t tid = waiterThread.load();
        // A return also ends the wait, so a lock that does not exclude shows up in the checks
        // below.
        return returned.load() || (tid != 0 && waitsInFlock(tid));
    }));
    EXPECT_FALSE(returned.load());
    EXPECT_FALSE(acquired.load());
    { FileLock released = std::move(first).value(); }
    // The first lock must be gone before this join, or the waiter would stay blocked for good.
    waiter.join();
    EXPECT_TRUE(acquired.load());
    EXPECT_EQ(FileLock::acquire(temp / "missing/x.lock").error(), ENOENT);
}

}  // namespace
}  // namespace tarnwick::platform

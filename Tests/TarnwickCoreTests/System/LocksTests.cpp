/*
 * Exercises UnfairLock and AtomicFlag with real threads: mutual exclusion, release after a normal
 * return and after a throw, and a flag set on one thread being seen on another. Threads are joined
 * before their results are read, which is what lets some of those results live in plain variables.
 */
#include "TarnwickCore/System/Locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick {
namespace {

// Answers whether another thread can take the lock right now.
bool freeForOthers(UnfairLock& lock) {
    bool acquired = false;
    // The attempt needs its own thread because the caller may be the one holding the lock.
    // Whatever the probe acquires it releases itself, so the lock is left as it was found.
    std::thread probe([&] {
        acquired = lock.tryLock();
        if (acquired) lock.unlock();
    });
    probe.join();
    return acquired;
}

TEST(LocksTests, UnfairLockExcludesConcurrentWriters) {
    UnfairLock lock;
    std::uint64_t counter = 0;  // deliberately not atomic: only the lock protects it
    std::vector<std::thread> threads;
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes t while earlier threads
        // are still running.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Odd and even threads start on different forms and then alternate, so withLock
                // and lock_guard compete for the same lock.
                if ((i + t) % 2 == 0) {
                    lock.withLock([&] { ++counter; });
                } else {
                    std::lock_guard<UnfairLock> guard(lock);  // BasicLockable
                    ++counter;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // The expected total is 4 * 20000 = 80000; an increment lost to a race would leave it lower.
    EXPECT_EQ(counter, std::uint64_t{kThreads} * kRounds);
}

TEST(LocksTests, WithLockHandsBackTheBodysValueAndReleases) {
    UnfairLock lock;
    EXPECT_EQ(lock.withLock([] { return std::string("value"); }), "value");
    EXPECT_TRUE(freeForOthers(lock));

    int stored = 1;
    // The explicit int& return type keeps the lambda from returning a copy, so the write through
    // ref must show up in stored.
    int& ref = lock.withLock([&]() -> int& { return stored; });
    ref = 7;
    EXPECT_EQ(stored, 7);

    auto owned = lock.withLock([] { return std::make_unique<int>(3); });  // move-only values pass
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(*owned, 3);
}

TEST(LocksTests, WithLockReleasesWhenTheBodyThrows) {
    UnfairLock lock;
    EXPECT_THROW(lock.withLock([]() -> int { throw std::runtime_error("boom"); }),
                 std::runtime_error);
    EXPECT_TRUE(freeForOthers(lock));
}

TEST(LocksTests, TryLockFailsWhileAnotherThreadHoldsTheLock) {
    UnfairLock lock;
    lock.lock();
    EXPECT_FALSE(freeForOthers(lock));
    lock.unlock();
    EXPECT_TRUE(freeForOthers(lock));
}

TEST(LocksTests, AtomicFlagStoresAndReadsItsValue) {
    AtomicFlag cleared;
    EXPECT_FALSE(cleared.isSet());
    AtomicFlag flag(true);
    EXPECT_TRUE(flag.isSet());
    flag.reset();
    EXPECT_FALSE(flag.isSet());
    flag.set();
    // Setting a flag that is already set leaves it set.
    flag.set();
    EXPECT_TRUE(flag.isSet());
}

TEST(LocksTests, AtomicFlagTestAndSetHasExactlyOneWinner) {
    for (int round = 0; round < 50; ++round) {
        AtomicFlag claimed;
        std::atomic<int> winners{0};
        // Holds the threads back until all six exist, so that their testAndSet calls overlap as
        // much as possible.
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t) {
            threads.emplace_back([&] {
                while (!go.load()) std::this_thread::yield();
                // testAndSet answers the value before the call, so only the thread that found the
                // flag clear counts itself as winner.
                if (!claimed.testAndSet()) ++winners;
            });
        }
        go = true;
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(winners.load(), 1);
        EXPECT_TRUE(claimed.isSet());
    }
}

TEST(LocksTests, AtomicFlagSetOnOneThreadIsSeenOnAnother) {
    AtomicFlag cancel;
    // Lets the main thread wait until the worker has polled the clear flag at least once, so the
    // flag is set while the loop is really running.
    std::atomic<long> spins{0};
    std::thread worker([&] {
        while (!cancel.isSet()) ++spins;
    });
    while (spins.load() == 0) std::this_thread::yield();
    cancel.set();
    worker.join();  // would hang if the worker never saw the flag
    EXPECT_TRUE(cancel.isSet());
}

}  // namespace
}  // namespace tarnwick

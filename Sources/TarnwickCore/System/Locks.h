// Locks: `UnfairLock`, the plain mutual-exclusion lock of the scanner, the
// stores and the reclaim engines, and `AtomicFlag`, the shared flag used for
// cancellation and for "exactly once" claims.
#pragma once

#include <atomic>
#include <mutex>
#include <utility>

namespace tarnwick {

// A non-recursive lock (a std::mutex). Meets BasicLockable, so std::lock_guard
// and std::unique_lock work with it. Not copyable or movable: it stays where it
// was made for its whole life. Any thread may use it, but the thread that locked
// it must unlock it, and a holder must never take it again (no re-entry).
class UnfairLock {
  public:
    UnfairLock() = default;
    UnfairLock(const UnfairLock&) = delete;
    UnfairLock& operator=(const UnfairLock&) = delete;

    // Blocks until the lock is held by the calling thread.
    void lock() { mutex_.lock(); }
    // Releases the lock held by the calling thread.
    void unlock() { mutex_.unlock(); }
    // Takes the lock when it is free and answers true; answers false at once when
    // another thread holds it. Never call it while holding the lock yourself.
    [[nodiscard]] bool tryLock() { return mutex_.try_lock(); }

    // Runs `body` with the lock held and answers what `body` answers (references
    // included). When `body` throws, the lock is released and the exception
    // passes to the caller. `body` must not take this lock again.
    template <typename Body>
    decltype(auto) withLock(Body&& body) {
        std::lock_guard<std::mutex> guard(mutex_);
        return std::forward<Body>(body)();
    }

  private:
    std::mutex mutex_;
};

// A boolean shared between threads, for cancellation and run-once claims. Every
// operation is atomic and sequentially consistent, so a `set()` on one thread is
// seen by every later `isSet()`. Not copyable or movable. Any thread may call
// every member.
class AtomicFlag {
  public:
    // A flag with the given initial value.
    explicit AtomicFlag(bool initial = false) noexcept : value_(initial) {}
    AtomicFlag(const AtomicFlag&) = delete;
    AtomicFlag& operator=(const AtomicFlag&) = delete;

    // Stores true.
    void set() noexcept { value_.store(true); }
    // Stores false.
    void reset() noexcept { value_.store(false); }
    // The current value.
    [[nodiscard]] bool isSet() const noexcept { return value_.load(); }
    // Stores true and answers the value it had before, in one step: among threads
    // racing on a clear flag exactly one gets false (and so wins the claim).
    [[nodiscard]] bool testAndSet() noexcept { return value_.exchange(true); }

  private:
    std::atomic<bool> value_;
};

}  // namespace tarnwick

// ThreadClock: how much of the calling thread's time it spent awake.
//
// The scanner asks whether its workers wait on the storage: over a stretch of
// work, the wall time minus the time the thread was running or ready to run
// is the time it slept in the kernel, for a read from the disk (or a lock) to
// come back. The running time comes from the thread's processor clock, the
// time spent ready to run from its scheduler statistics
// (/proc/thread-self/schedstat); time spent waiting for a processor is not
// sleep, so a busy machine does not look like a slow disk. Beside the clocks,
// a reading carries the bytes the thread has had read from the storage
// (/proc/thread-self/io): a listing that needed them waited on the disk, even
// where the wait itself hardly shows as sleep (a virtual machine whose disk
// image the host keeps cached answers in microseconds, and spends the
// reads' cost on the processors).
#pragma once

#include <cstdint>
#include <optional>
#include <pthread.h>

namespace tarnwick::platform {

// One reading of a thread's clocks; only differences between two readings of
// the same thread mean anything.
struct ThreadClockReading {
    std::int64_t wallNanoseconds = 0;   // a steady clock
    std::int64_t awakeNanoseconds = 0;  // running or ready to run, since the thread started
    // Bytes read from the storage for the thread since it started (cached
    // data is not counted); -1 where the system does not tell.
    std::int64_t storageReadBytes = -1;

    bool operator==(const ThreadClockReading&) const = default;
};

// The clocks of the thread that reads them. Keeps the statistics file of the
// reading thread open between readings (one descriptor); a reading from
// another thread opens that thread's file instead. Not thread-safe: one
// thread reads at a time.
class ThreadClock final {
  public:
    ThreadClock() = default;
    ~ThreadClock();
    ThreadClock(const ThreadClock&) = delete;
    ThreadClock& operator=(const ThreadClock&) = delete;

    // A reading of the calling thread; absent where the system keeps no
    // scheduler statistics (then it stays absent for this clock). Without
    // the thread's input and output statistics its `storageReadBytes` is -1.
    [[nodiscard]] std::optional<ThreadClockReading> read();

  private:
    // The bytes read from the storage, from the thread's input and output
    // statistics; -1 when they cannot be read.
    std::int64_t storageReadBytes();

    int fd_ = -1;
    int ioFd_ = -1;  // /proc/thread-self/io, or -1
    pthread_t owner_{};
    bool unavailable_ = false;
};

}  // namespace tarnwick::platform

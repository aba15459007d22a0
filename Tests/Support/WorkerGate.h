// WorkerGate: worker threads wait at it until the test opens it; it opens
// when it goes, so that a failed test leaves no worker waiting.
#pragma once

#include <condition_variable>
#include <mutex>

namespace tarnwick::testing {

class WorkerGate {
  public:
    WorkerGate() = default;
    WorkerGate(const WorkerGate&) = delete;
    WorkerGate& operator=(const WorkerGate&) = delete;
    ~WorkerGate() { open(); }

    void wait() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

}  // namespace tarnwick::testing

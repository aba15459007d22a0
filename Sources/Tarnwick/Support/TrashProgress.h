// TrashProgress: how far one Trash request has come, and the switch that
// stops it. The request's worker counts; the GUI thread samples the counts
// on a timer (never a signal per item) and may cancel. Any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <stop_token>

namespace tarnwick {

class TrashProgress {
  public:
    // Where the request is: checking the items against the policy, waiting
    // for the user's answer, moving them, or done.
    enum class Stage { screening, asking, moving, finished };

    // The stage and the counts of it: items handled so far, of `total`.
    Stage stage() const { return stage_.load(std::memory_order_relaxed); }
    std::int64_t done() const { return done_.load(std::memory_order_relaxed); }
    std::int64_t total() const { return total_.load(std::memory_order_relaxed); }

    // Asks the request to stop: before the move nothing moves; during the
    // move it stops after the items being moved now.
    void cancel() { stop_.request_stop(); }
    bool isCancelled() const { return stop_.stop_requested(); }
    std::stop_token token() const { return stop_.get_token(); }

    // The worker's side: enters a stage of `total` items, counts handled ones.
    void enter(Stage stage, std::int64_t total) {
        done_.store(0, std::memory_order_relaxed);
        total_.store(total, std::memory_order_relaxed);
        stage_.store(stage, std::memory_order_relaxed);
    }
    void advance(std::int64_t count) { done_.fetch_add(count, std::memory_order_relaxed); }

  private:
    std::atomic<Stage> stage_{Stage::screening};
    std::atomic<std::int64_t> done_{0};
    std::atomic<std::int64_t> total_{0};
    std::stop_source stop_;
};

}  // namespace tarnwick

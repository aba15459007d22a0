// BackgroundTask: one kind of a screen's or service's blocking work, run off
// the GUI thread with its own stop handle and generation. `start(work, apply)`
// runs `work` on a pool thread and hands its result to `apply` on the GUI
// thread, but only while the receiver exists and no newer `start` or `stop`
// came in between: a late result of replaced or stopped work changes nothing.
// Replacing running work, stopping it or destroying the task never waits for
// the worker: the old worker sees its stop token and ends on its own.
//
// Long work (a scan, a search, a snapshot capture, a process launch, anything
// that may wait on the disk or another program) runs on `longWorkPool()`, a
// pool the application owns for it; short work (icons, previews) stays on
// QThreadPool::globalInstance(), so neither kind queues behind the other.
// Long work whose every answer counts (no newer start replaces it) goes
// through `runLongWork` instead, with the same guard on its owner.
#pragma once

#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

#include "Tarnwick/Support/GuiThread.h"

namespace tarnwick {

// The application's pool for long work: as many threads as processors, at
// least four, so that a few long jobs never starve each other. Made on first
// use; any thread may call it.
QThreadPool& longWorkPool();

// Runs long work that answers nobody (the answer travels inside `work`) on
// `longWorkPool()`. Any thread.
inline void runLongWork(std::function<void()> work) { longWorkPool().start(std::move(work)); }

// Long work each of whose answers counts (every open or launch the user asked
// for; no newer call replaces an older one): runs `work()` on `longWorkPool()`
// and then `apply(result)` on the GUI thread, unless `owner` has expired by
// then. `work` must not touch the owner. Call on the GUI thread.
template <typename Work, typename Apply>
void runLongWork(std::weak_ptr<const void> owner, Work work, Apply apply);

// A kind of background work owned by a GUI-thread object. GUI thread only
// (start, stop, isRunning, generation); `work` runs on a pool thread and must
// not touch the receiver.
class BackgroundTask {
  public:
    // Results are delivered on the GUI thread while `receiver` lives (it must
    // live on the GUI thread); the work runs on `pool` (default:
    // `longWorkPool()`).
    explicit BackgroundTask(QObject* receiver, QThreadPool* pool = nullptr);
    // Stops the current work without waiting for it.
    ~BackgroundTask();
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    // Stops the current work, if any, and starts `work(stopToken)`. When it
    // returns a value R, `apply(R)` runs later on the receiver's thread if
    // this is still the current work and the receiver exists; `work` returning void calls `apply()`.
    // An exception thrown by `work` is dropped with its result (the task then
    // counts as ended without an answer: `apply` never runs). Returns the new
    // generation.
    template <typename Work, typename Apply>
    std::uint64_t start(Work work, Apply apply);

    // Requests a stop of the current work and drops its result. Does nothing
    // when no work runs.
    void stop();
    // Whether started work has not delivered (or been dropped) yet.
    bool isRunning() const { return running_; }
    // Moves with every `start` and `stop`.
    std::uint64_t generation() const { return state_->generation.load(); }

  private:
    struct State {
        std::atomic<std::uint64_t> generation{0};
    };

    // Runs `job(stopToken)` on the pool; the closure it returns is invoked on
    // the receiver's thread when `generation` is still current.
    std::uint64_t launch(std::function<std::function<void()>(std::stop_token)> job);

    QPointer<QObject> receiver_;
    QThreadPool* pool_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::optional<std::stop_source> stop_;
    bool running_ = false;
};

template <typename Work, typename Apply>
std::uint64_t BackgroundTask::start(Work work, Apply apply) {
    using Result = std::invoke_result_t<Work&, std::stop_token>;
    return launch([work = std::move(work), apply = std::move(apply)](
                      std::stop_token token) mutable -> std::function<void()> {
        if constexpr (std::is_void_v<Result>) {
            work(token);
            return [apply = std::move(apply)]() mutable { apply(); };
        } else {
            auto shared = std::make_shared<Result>(work(token));
            return [apply = std::move(apply), shared]() mutable { apply(std::move(*shared)); };
        }
    });
}

template <typename Work, typename Apply>
void runLongWork(std::weak_ptr<const void> owner, Work work, Apply apply) {
    longWorkPool().start([owner, work = std::move(work), apply = std::move(apply)]() mutable {
        // The owner is checked on the GUI thread, where it ends.
        using Result = std::invoke_result_t<Work&>;
        if constexpr (std::is_void_v<Result>) {
            work();
            postToGuiThread([owner, apply = std::move(apply)]() mutable {
                if (!owner.expired()) apply();
            });
        } else {
            auto result = std::make_shared<Result>(work());
            postToGuiThread([owner, apply = std::move(apply), result]() mutable {
                if (!owner.expired()) apply(std::move(*result));
            });
        }
    });
}

}  // namespace tarnwick

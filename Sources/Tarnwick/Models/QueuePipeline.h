// QueuePipeline: one kind of the cleanup queue's background requests (the
// intake of a large batch, the pruning after a move, the Trash request of a
// large queue), taken one after another in the order made. The front request
// is worked on `longWorkPool()` over a snapshot of the queue's fields taken
// when its work starts; its answer lands on the GUI thread, where it is made
// again when the staleness test says that the fields moved meanwhile, and
// is otherwise installed. Then the request leaves, the next one starts, and
// only then does the request finish (its `done`), so that a `done` that makes
// another request queues it behind those already waiting.
//
// Work that throws (only a lack of memory can) is answered as a failure: the
// request leaves as if installed, with `fail` in place of `install`, so that
// no later request waits behind it for good.
//
// Threads: GUI thread only; the work runs on the pool and touches nothing
// but what it captured.
#pragma once

#include <QObject>

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "Tarnwick/Support/BackgroundTask.h"

namespace tarnwick {

// The queue's steps that run on a worker; the failure banners name them.
enum class QueueStep { intake, pruning, trashRequest };

// Runs on the worker before each step's work. The application sets none;
// tests hold a step there on a gate, or make it throw as a lack of memory
// would.
using QueueWorkerProbe = std::function<void(QueueStep)>;

// The staleness test of a request that is the queue as it was asked for:
// its answer never goes stale.
struct NeverStale {
    struct Stamp {};
    Stamp stamp() const { return {}; }
    bool isStale(const Stamp&) const { return false; }
};

// `Staleness` has `stamp()`, taken on the GUI thread when the work starts,
// and `isStale(stamp)`, asked when its answer lands: true makes the work
// again over the fields as they are then.
template <typename Request, typename Result, typename Staleness = NeverStale>
class QueuePipeline {
  public:
    // What the worker makes of the front request; captures its snapshot.
    using Work = std::function<Result()>;
    struct Steps {
        // GUI thread: the front request's work over the fields as they are
        // now. A request that is never stale may give its fields to the work.
        std::function<Work(Request&)> prepare;
        // GUI thread: a current answer, installed; the request has left.
        std::function<void(Request&, Result)> install;
        // GUI thread: the work threw (`reason` says why); the request has left.
        std::function<void(Request&, const std::string& reason)> fail;
        // GUI thread: the request is over (installed, failed or dropped),
        // after the next one started.
        std::function<void(Request&)> finish;
    };

    // What the owner's probe is when a step's work starts: asked then, never
    // kept, so that the probe is the owner's alone and may be set at any time.
    using ProbeSource = std::function<QueueWorkerProbe()>;

    // `receiver` owns the pipeline: no answer lands after it is gone.
    // `probe` is asked each time a step's work starts (none: no probe).
    QueuePipeline(QObject* receiver, QueueStep step, Staleness staleness, Steps steps, ProbeSource probe)
        : task_(receiver),
          step_(step),
          staleness_(std::move(staleness)),
          steps_(std::move(steps)),
          probe_(std::move(probe)) {}
    QueuePipeline(const QueuePipeline&) = delete;
    QueuePipeline& operator=(const QueuePipeline&) = delete;

    // Queues a request; its work starts at once when none is under way.
    void push(Request request) {
        requests_.push_back(std::move(request));
        if (requests_.size() == 1) start();
    }
    // Whether a request has not finished yet.
    bool busy() const { return !requests_.empty(); }
    // Drops every request not yet installed; each finishes, in order.
    void dropAll() {
        if (requests_.empty()) return;
        task_.stop();
        std::deque<Request> dropped = std::move(requests_);
        requests_.clear();
        for (Request& request : dropped) steps_.finish(request);
    }

  private:
    // The worker's answer: the result, or why the work threw.
    struct Answer {
        std::optional<Result> result;
        std::string failure;
    };

    void start() {
        if (requests_.empty()) return;
        typename Staleness::Stamp stamp = staleness_.stamp();
        task_.start(
            [work = steps_.prepare(requests_.front()), probe = probe_ ? probe_() : QueueWorkerProbe(),
             step = step_](std::stop_token) {
                Answer answer;
                try {
                    if (probe) probe(step);
                    answer.result.emplace(work());
                } catch (const std::bad_alloc&) {
                    answer.failure = "not enough memory";
                } catch (const std::exception& error) {
                    answer.failure = error.what();
                } catch (...) {
                    answer.failure = "an unexpected error";
                }
                return answer;
            },
            [this, stamp = std::move(stamp)](Answer answer) { land(stamp, std::move(answer)); });
    }

    void land(const typename Staleness::Stamp& stamp, Answer answer) {
        if (requests_.empty()) return;
        // A stale answer, failed or not, is never used: the work is made
        // again over the fields as they are now.
        if (staleness_.isStale(stamp)) {
            start();
            return;
        }
        Request request = std::move(requests_.front());
        requests_.pop_front();
        if (answer.result) {
            steps_.install(request, std::move(*answer.result));
        } else {
            steps_.fail(request, answer.failure);
        }
        // The next request starts before `finish`, which may make another one.
        if (!requests_.empty()) start();
        steps_.finish(request);
    }

    std::deque<Request> requests_;
    BackgroundTask task_;
    QueueStep step_;
    Staleness staleness_;
    Steps steps_;
    ProbeSource probe_;
};

}  // namespace tarnwick

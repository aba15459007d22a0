// Job: the one shape of every long engine job (a scan session, a measurement,
// a duplicate search, a space-saver run, the application discovery, a rule
// evaluation, the free-space monitor).
//
// Provides `JobOutcome` (succeeded, failed with a message, cancelled),
// `JobCompletion` (the callback that runs exactly once when a job ends),
// `JobState<T, P>` (what a job's thread and its handles share: the stop
// source, the newest progress value, the value the job leaves and its
// outcome), `Job<T, P>` (the handle: cancel, non-blocking `tryResult()` and
// `latestProgress()`, a blocking `wait()`) and `jobs::shutDownAll`, which a
// program's quit path calls to cancel every running job and wait for their
// threads with a deadline.
//
// The contract, the same for every job:
//   - Starting returns at once; the work runs on a thread of its own.
//   - The completion runs exactly once, on the job's thread, after the outcome
//     and the value are visible to `outcome()` and `tryResult()`; also after a
//     cancellation or a failure.
//   - Dropping the last handle requests a stop and never waits: the thread
//     ends in the background, holding (through the shared state and the
//     captures of its work) everything it reads.
//   - A failure is not a cancellation: an exception out of the work (out of
//     memory, a throwing callback, an internal error) ends the job as failed
//     with a message; a job ends as cancelled only when a stop was requested.
//   - Progress is sampled, never pushed: the job stores its newest value and a
//     timer on any thread reads it with `latestProgress()`.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

namespace tarnwick {

// How a job ended. Equality compares the kind and the message.
struct JobOutcome {
    enum class Kind : std::uint8_t {
        succeeded,  // the work ran to its end
        failed,     // the work could not go on; `message` says why
        cancelled,  // a stop was requested before the work ended
    };

    Kind kind = Kind::succeeded;
    std::string message;  // the user-facing reason of a failure; empty otherwise

    static JobOutcome succeeded() { return {Kind::succeeded, {}}; }
    static JobOutcome failed(std::string message) { return {Kind::failed, std::move(message)}; }
    static JobOutcome cancelled() { return {Kind::cancelled, {}}; }

    bool isSucceeded() const { return kind == Kind::succeeded; }
    bool isFailed() const { return kind == Kind::failed; }
    bool isCancelled() const { return kind == Kind::cancelled; }

    bool operator==(const JobOutcome&) const = default;
};

// Runs exactly once when a job ends, on the job's own thread (never on the
// thread that started it, except when no thread could be started at all).
// A Qt caller posts from here to its interface thread. An exception it throws
// is swallowed: the outcome has already been published.
using JobCompletion = std::function<void(const JobOutcome&)>;

namespace jobs {

// Requests a stop of every running job and waits until their threads have
// ended or `deadline` has passed; answers whether all of them ended. Jobs
// started afterwards begin with their stop already requested, so they end at
// once as cancelled. For a program's quit path, before static data goes away;
// any thread but a job's own.
bool shutDownAll(std::chrono::milliseconds deadline);

// The number of job threads that have not yet ended. Any thread.
[[nodiscard]] std::size_t runningCount();

}  // namespace jobs

// The part of a job's shared state that does not depend on its value type:
// the stop source, the outcome and the completion. Every member may be called
// from any thread.
class JobControl {
  public:
    JobControl() = default;
    virtual ~JobControl() = default;
    JobControl(const JobControl&) = delete;
    JobControl& operator=(const JobControl&) = delete;

    // The token the work watches; stopped by `requestStop`, by dropping the
    // last handle and by `jobs::shutDownAll`.
    [[nodiscard]] std::stop_token stopToken() const { return stop_.get_token(); }
    // Asks the work to stop. Idempotent; also after the end (then it does nothing).
    void requestStop() { stop_.request_stop(); }

    // The outcome once the job has ended, else absent. Never blocks.
    [[nodiscard]] std::optional<JobOutcome> outcome() const;
    // Whether the outcome is set.
    [[nodiscard]] bool isFinished() const { return outcome().has_value(); }
    // Waits for the outcome. It is set before the completion runs, so the
    // completion may still be running when this returns. Never call it from
    // the job's own thread (its completion or a progress callback).
    JobOutcome wait() const;

    // Starts `work` on a thread of its own, registered for
    // `jobs::shutDownAll`. The thread runs the work, turns an exception out of
    // it into a failed outcome, lets go of the work (and what it captured),
    // calls `willFinish`, publishes the outcome, runs `completion` and only
    // then leaves the registry. Call once per state.
    static void launch(std::shared_ptr<JobControl> control, JobCompletion completion,
                       std::function<JobOutcome()> work);

  protected:
    // Called once on the job's thread just before the outcome is published;
    // a subclass may adjust the outcome or end a stream of its own here. The
    // default does nothing. Must not throw.
    virtual void willFinish(JobOutcome& /*outcome*/) noexcept {}

    // Guards the outcome here and the values a subclass keeps.
    mutable std::mutex mutex_;

  private:
    void finish(JobOutcome outcome, const JobCompletion& completion) noexcept;

    mutable std::condition_variable finished_;
    std::optional<JobOutcome> outcome_;
    std::stop_source stop_;
};

// The state one job's thread shares with its handles: a `JobControl` plus the
// newest progress value (`P`) and the value the job leaves (`T`, shared and
// never copied). Every member may be called from any thread.
template <typename T, typename P>
class JobState : public JobControl {
  public:
    // Replaces the newest progress value.
    void publishProgress(P value) {
        std::lock_guard lock(mutex_);
        progress_ = std::move(value);
    }
    // The newest progress value; absent before the first one.
    [[nodiscard]] std::optional<P> latestProgress() const {
        std::lock_guard lock(mutex_);
        return progress_;
    }
    // Sets the value `tryResult()` hands out; the work calls it before it returns.
    void setValue(std::shared_ptr<const T> value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    // The value set so far (null when none).
    [[nodiscard]] std::shared_ptr<const T> value() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

  private:
    std::optional<P> progress_;
    std::shared_ptr<const T> value_;
};

// The handle of a running job. Hand it out as a std::shared_ptr: dropping the
// last one requests a stop and returns at once (the thread ends in the
// background). Every member may be called from any thread.
template <typename T, typename P>
class Job {
  public:
    using State = JobState<T, P>;
    // The work of a job: runs on the job's thread, watches the state's stop
    // token, may publish progress and set the value, and answers the outcome.
    using Work = std::function<JobOutcome(State& state)>;

    // Starts `work` at once on a thread of its own and answers its handle.
    static std::shared_ptr<Job> start(Work work, JobCompletion completion = {}) {
        auto state = std::make_shared<State>();
        std::shared_ptr<Job> job(new Job(state));
        launch(std::move(state), std::move(work), std::move(completion));
        return job;
    }

    virtual ~Job() { state_->requestStop(); }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Asks the work to stop; the outcome is then `cancelled` unless the work
    // had already ended. Idempotent; never blocks.
    void cancel() { state_->requestStop(); }
    // Whether the job has ended (its outcome is set).
    [[nodiscard]] bool isFinished() const { return state_->isFinished(); }
    // The outcome once ended, else absent. Never blocks.
    [[nodiscard]] std::optional<JobOutcome> outcome() const { return state_->outcome(); }
    // Waits for the outcome (see `JobControl::wait`). Not from the job's thread.
    JobOutcome wait() const { return state_->wait(); }
    // The value the job left once it has ended: null while it runs and when
    // it left none (each job says which outcomes leave a value). Never blocks;
    // the value is shared, never copied.
    [[nodiscard]] std::shared_ptr<const T> tryResult() const {
        return state_->isFinished() ? state_->value() : nullptr;
    }
    // The newest progress value; absent before the first. Never blocks for
    // longer than a copy; for a timer to sample.
    [[nodiscard]] std::optional<P> latestProgress() const { return state_->latestProgress(); }

  protected:
    explicit Job(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // Starts `work` over `state` (a `State` or a subclass of it).
    template <typename S>
    static void launch(std::shared_ptr<S> state, std::function<JobOutcome(S&)> work,
                       JobCompletion completion) {
        S& target = *state;
        JobControl::launch(std::move(state), std::move(completion),
                           [&target, work = std::move(work)] { return work(target); });
    }

    std::shared_ptr<State> state_;
};

}  // namespace tarnwick

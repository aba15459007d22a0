#include "TarnwickCore/Support/Job.h"

#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace tarnwick {

namespace {

constexpr const char* kOutOfMemoryMessage = "There was not enough memory to finish.";
constexpr const char* kInternalErrorMessage = "An internal error ended the work.";

// Every job thread that has not yet ended. Leaked on purpose: job threads
// leave it at their very end, which may come after static destructors have
// started to run.
class Registry {
  public:
    static Registry& shared() {
        static Registry& registry = *new Registry();
        return registry;
    }

    // Registers a thread about to start and answers its key. A job that
    // starts after a shutdown has its stop requested at once.
    std::uint64_t enter(const std::shared_ptr<JobControl>& control) {
        std::lock_guard lock(mutex_);
        // Keyed by a serial rather than the address: the address of an ended
        // job's state may be taken by a new one before the old thread leaves.
        const std::uint64_t key = ++lastKey_;
        running_.emplace(key, control);
        if (shutDown_) control->requestStop();
        return key;
    }

    void leave(std::uint64_t key) {
        {
            std::lock_guard lock(mutex_);
            running_.erase(key);
        }
        ended_.notify_all();
    }

    bool shutDownAll(std::chrono::milliseconds deadline) {
        std::unique_lock lock(mutex_);
        shutDown_ = true;
        for (auto& [key, weak] : running_) {
            if (auto control = weak.lock()) control->requestStop();
        }
        return ended_.wait_for(lock, deadline, [this] { return running_.empty(); });
    }

    std::size_t runningCount() const {
        std::lock_guard lock(mutex_);
        return running_.size();
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    std::unordered_map<std::uint64_t, std::weak_ptr<JobControl>> running_;
    std::uint64_t lastKey_ = 0;
    bool shutDown_ = false;
};

JobOutcome runCatching(const std::function<JobOutcome()>& work) noexcept {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return JobOutcome::failed(kOutOfMemoryMessage);
    } catch (const std::exception& error) {
        try {
            return JobOutcome::failed(error.what());
        } catch (...) {
            return JobOutcome::failed({});
        }
    } catch (...) {
        return JobOutcome::failed(kInternalErrorMessage);
    }
}

}  // namespace

namespace jobs {

bool shutDownAll(std::chrono::milliseconds deadline) {
    return Registry::shared().shutDownAll(deadline);
}

std::size_t runningCount() {
    return Registry::shared().runningCount();
}

}  // namespace jobs

std::optional<JobOutcome> JobControl::outcome() const {
    std::lock_guard lock(mutex_);
    return outcome_;
}

JobOutcome JobControl::wait() const {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return outcome_.has_value(); });
    return *outcome_;
}

void JobControl::finish(JobOutcome outcome, const JobCompletion& completion) noexcept {
    willFinish(outcome);
    {
        std::lock_guard lock(mutex_);
        outcome_ = outcome;
    }
    finished_.notify_all();
    if (!completion) return;
    try {
        completion(outcome);
    } catch (...) {
        // The outcome is published already; there is nobody left to tell.
    }
}

void JobControl::launch(std::shared_ptr<JobControl> control, JobCompletion completion,
                        std::function<JobOutcome()> work) {
    struct Payload {
        JobCompletion completion;
        std::function<JobOutcome()> work;
    };
    auto payload = std::make_unique<Payload>(Payload{std::move(completion), std::move(work)});
    Registry& registry = Registry::shared();
    const std::uint64_t key = registry.enter(control);
    try {
        std::thread([control, key, owned = payload.get()]() mutable noexcept {
            std::unique_ptr<Payload> payload(owned);
            JobOutcome outcome = runCatching(payload->work);
            payload->work = nullptr;  // what the work captured goes before the completion runs
            control->finish(std::move(outcome), payload->completion);
            payload.reset();
            control.reset();
            // The very last step: after it, nothing of this job is touched.
            Registry::shared().leave(key);
        }).detach();
        (void)payload.release();  // the thread owns it now
    } catch (const std::system_error& error) {
        // No thread: the completion has to run here, on the caller's thread.
        registry.leave(key);
        control->finish(
            JobOutcome::failed(std::string("Could not start the work: ") + error.what()),
            payload->completion);
    }
}

}  // namespace tarnwick

// SpaceSaversFakes: what the Space Savers tests put behind the screen model's
// seams: blocking engine calls that the test answers (the probe, the rule
// evaluation), fixed cloud roots, recording Trash and confirmation actions,
// and the helpers that wait for the model's queued results.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "Tarnwick/Models/SpaceSaversModel.h"
#include "Tarnwick/Support/GuiThread.h"

namespace tarnwick::testing {

// Calls of a blocking seam, each waiting on its worker until the test answers
// it or its stop token is stopped (then it answers `Answer{}`).
template <typename Request, typename Answer>
class BlockingCalls {
  public:
    Answer run(Request request, std::stop_token stop) {
        // Registered before the lock is taken: a token stopped already runs
        // the callback right here.
        std::stop_callback wake(stop, [this] {
            std::lock_guard lock(mutex_);
            changed_.notify_all();
        });
        std::unique_lock lock(mutex_);
        const std::size_t index = entries_.size();
        entries_.push_back(Entry{std::move(request), std::nullopt, false});
        changed_.notify_all();
        changed_.wait(lock, [&] { return entries_[index].answer.has_value() || stop.stop_requested(); });
        entries_[index].returned = true;
        changed_.notify_all();
        return entries_[index].answer.value_or(Answer{});
    }

    // Waits (at most 5 s) until `count` calls have come in.
    bool waitForCalls(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return entries_.size() >= count; });
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }
    Request request(std::size_t index) const {
        std::lock_guard lock(mutex_);
        return entries_[index].request;
    }
    // Answers call `index`, waiting (at most 5 s) for it to come in; false
    // when it never did.
    bool finish(std::size_t index, Answer answer) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(5), [&] { return entries_.size() > index; })) return false;
        entries_[index].answer = std::move(answer);
        changed_.notify_all();
        return true;
    }
    // Waits (at most 5 s) until call `index` has returned.
    bool waitUntilReturned(std::size_t index) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5),
                                 [&] { return index < entries_.size() && entries_[index].returned; });
    }

  private:
    struct Entry {
        Request request;
        std::optional<Answer> answer;
        bool returned = false;
    };
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Entry> entries_;
};

// One probe call: what it was asked and its partial-result handler.
struct ProbeCall {
    SpaceSaversModel::ProbeRequest request;
    std::function<void(FindingList)> partial;
};
using FakeProbe = BlockingCalls<ProbeCall, SpaceSaversModel::ProbeAnswer>;
using FakeRuleEvaluation = BlockingCalls<NodeRef, std::vector<RuleMatch>>;

// Runs the GUI thread's queued calls that are queued now, the model's
// results among them.
inline void flushGuiThread() {
    bool done = false;
    postToGuiThread([&done] { done = true; });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Lets every worker of `pool` end (at most 5 s), then runs what they queued.
inline bool settle(QThreadPool& pool) {
    const bool idle = pool.waitForDone(5000);
    flushGuiThread();
    return idle;
}

// Turns the event loop until `condition` holds, at most 5 s.
inline bool waitFor(const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 5000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A finding as the probe makes them.
inline SpaceSaverFinding finding(std::string id, SpaceSaverKind kind, std::vector<std::string> paths,
                                 std::int64_t reclaimable = 100,
                                 SpaceSaverAction action = SpaceSaverAction::trash(), bool sizeIsKnown = true) {
    return SpaceSaverFinding(id, kind, id + " title", id + " subtitle", "", std::move(paths), reclaimable,
                             reclaimable, reclaimable, 1, CleanupSafety::safe, std::move(action),
                             FileCategory::caches, sizeIsKnown);
}

}  // namespace tarnwick::testing

/*
 * Keeps simulated time and the timers' entries in one State, and runs due actions on the caller's
 * thread while advance moves time. singleShot and repeating add an entry and return a FakeTimer
 * that shares it; stopping that handle only clears the entry's active flag. advance drops cleared
 * entries, then fires the earliest due one, and repeats this until nothing is due up to its
 * target.
 */
#include "AppSupport/FakeClock.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tarnwick::testing {

struct FakeClock::State {
    struct Entry {
        Date due;
        Duration interval;
        bool repeating = false;
        bool active = true;
        std::uint64_t sequence = 0;
        std::function<void()> action;
    };
    Date now;
    std::uint64_t nextSequence = 0;
    std::vector<std::shared_ptr<Entry>> entries;
};

namespace {

class FakeTimer final : public ClockTimer {
public:
    explicit FakeTimer(std::shared_ptr<FakeClock::State::Entry> entry) : entry_(std::move(entry)) {}
    // Dropping the handle cancels the timer, so a caller has to keep it for as long as the action
    // should fire.
    ~FakeTimer() override { stop(); }
    void stop() override { entry_->active = false; }
    bool isActive() const override { return entry_->active; }

private:
    std::shared_ptr<FakeClock::State::Entry> entry_;
};

}  // namespace

FakeClock::FakeClock(Date start) : state_(std::make_shared<State>()) { state_->now = start; }
FakeClock::~FakeClock() = default;

Date FakeClock::defaultStart() {
    return Date(std::chrono::seconds(1709294400));  // 2024-03-01 12:00:00 UTC
}

Date FakeClock::now() const { return state_->now; }

std::unique_ptr<ClockTimer> FakeClock::singleShot(Duration delay, std::function<void()> action) {
    auto entry = std::make_shared<State::Entry>();
    entry->due = state_->now + std::max(delay, Duration(0));
    entry->action = std::move(action);
    entry->sequence = state_->nextSequence++;
    state_->entries.push_back(entry);
    return std::make_unique<FakeTimer>(entry);
}

std::unique_ptr<ClockTimer> FakeClock::repeating(Duration interval, std::function<void()> action) {
    auto entry = std::make_shared<State::Entry>();
    // A repeating timer with a zero interval would stay due for ever and advance would not end, so
    // the shortest is one tick.
    entry->interval = std::max(interval, Duration(1));
    entry->due = state_->now + entry->interval;
    entry->repeating = true;
    entry->action = std::move(action);
    entry->sequence = state_->nextSequence++;
    state_->entries.push_back(entry);
    return std::make_unique<FakeTimer>(entry);
}

void FakeClock::advance(Duration by) {
    const auto state = state_;  // an action may destroy the clock's owner's objects
    const Date target = state->now + std::max(by, Duration(0));
    for (;;) {
        std::erase_if(state->entries, [](const auto& entry) { return !entry->active; });
        std::shared_ptr<State::Entry> next;
        for (const auto& entry : state->entries) {
            if (entry->due > target) continue;
            if (!next || entry->due < next->due ||
                (entry->due == next->due && entry->sequence < next->sequence)) {
                next = entry;
            }
        }
        if (!next) break;
        state->now = std::max(state->now, next->due);
        if (next->repeating) {
            // Rescheduled before the action runs, so that a stop inside the action holds. From
            // time 0 with an interval of 10, advancing by 25 fires at 10 and 20 and leaves 30 due.
            // The new sequence number puts it behind timers already made for that time.
            next->due += next->interval;
            next->sequence = state->nextSequence++;
        } else {
            next->active = false;
        }
        auto action = next->action;  // the action may stop or destroy its own timer
        action();
    }
    state->now = target;
}

std::size_t FakeClock::activeTimers() const {
    // Stopped entries stay in the list until the next advance, so its size would count too many.
    return static_cast<std::size_t>(std::count_if(state_->entries.begin(), state_->entries.end(),
                                                  [](const auto& entry) { return entry->active; }));
}

}  // namespace tarnwick::testing

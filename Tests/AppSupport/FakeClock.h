// FakeClock: a Clock whose time moves only when a test advances it; due timers
// fire in the order of their due times, each seeing its own due time as now().
#pragma once

#include "Tarnwick/Services/Clock.h"

#include <cstddef>
#include <memory>

namespace tarnwick::testing {

class FakeClock final : public Clock {
public:
    // Starts at `start` (default 2024-03-01 12:00:00 UTC, a fixed date).
    explicit FakeClock(Date start = defaultStart());
    ~FakeClock() override;

    Date now() const override;
    std::unique_ptr<ClockTimer> singleShot(Duration delay, std::function<void()> action) override;
    std::unique_ptr<ClockTimer> repeating(Duration interval, std::function<void()> action) override;

    // Moves time forward by `by`, firing every timer that falls due on the way,
    // earliest first (timers due at the same time in the order they were made).
    // Timers made by a firing action fire in the same call when they fall due.
    void advance(Duration by);
    // Fires the timers due now without moving time (a zero delay is due now).
    void runDue() { advance(Duration(0)); }
    // How many timers are still running.
    std::size_t activeTimers() const;

    static Date defaultStart();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace tarnwick::testing

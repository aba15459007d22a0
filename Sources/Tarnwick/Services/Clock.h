// Clock: the application's source of time and timers, injected into models so
// that tests run their timings on a fake clock without sleeping.
#pragma once

#include "TarnwickCore/Support/Date.h"

#include <chrono>
#include <functional>
#include <memory>

namespace tarnwick {

// A running timer. Destroying the handle stops the timer; its action never
// runs after that. Touch it only on the thread that made it.
class ClockTimer {
public:
    virtual ~ClockTimer() = default;
    // Stops the timer; a stopped timer never fires again. Safe to call twice.
    virtual void stop() = 0;
    // True while the timer will still fire (a fired single-shot timer is inactive).
    virtual bool isActive() const = 0;
};

// Time and timers. Timers fire on the thread that made them (the GUI thread for
// the application's models); an action may stop or destroy its own timer.
class Clock {
public:
    using Duration = std::chrono::milliseconds;

    virtual ~Clock() = default;
    // The current wall-clock time.
    virtual Date now() const = 0;
    // Runs `action` once, `delay` from now.
    [[nodiscard]] virtual std::unique_ptr<ClockTimer> singleShot(Duration delay,
                                                                 std::function<void()> action) = 0;
    // Runs `action` every `interval` (the first time `interval` from now) until
    // the timer is stopped or destroyed. An interval below 1 ms counts as 1 ms.
    [[nodiscard]] virtual std::unique_ptr<ClockTimer> repeating(Duration interval,
                                                                std::function<void()> action) = 0;
};

// The real clock: the system time and QTimer (precise timers, so that short
// throttles keep their period). Timers need a running Qt event loop.
class SystemClock final : public Clock {
public:
    Date now() const override;
    std::unique_ptr<ClockTimer> singleShot(Duration delay, std::function<void()> action) override;
    std::unique_ptr<ClockTimer> repeating(Duration interval, std::function<void()> action) override;
};

}  // namespace tarnwick

/*
 * Backs the clock interface with the system time and QTimer. Each handle owns its QTimer, so
 * destroying the handle ends the timer and its connection together.
 */
#include "Tarnwick/Services/Clock.h"

#include <QTimer>

#include <algorithm>

namespace tarnwick {
namespace {

class QtClockTimer final : public ClockTimer {
public:
    QtClockTimer(Clock::Duration interval, bool repeating, std::function<void()> action)
        : action_(std::move(action)) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setSingleShot(!repeating);
        // A repeating QTimer at 0 ms would fire on every pass of the event loop and keep the
        // thread busy, hence the floor of 1. A single shot may use 0: it still fires from the
        // event loop, never inside this constructor. Negative values are raised to the same
        // floors.
        timer_.setInterval(repeating ? std::max<Clock::Duration>(interval, Clock::Duration(1))
                                     : std::max<Clock::Duration>(interval, Clock::Duration(0)));
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // Copy first: the action may destroy this handle.
            auto action = action_;
            action();
        });
        timer_.start();
    }

    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
    std::function<void()> action_;
};

}  // namespace

Date SystemClock::now() const { return std::chrono::system_clock::now(); }

std::unique_ptr<ClockTimer> SystemClock::singleShot(Duration delay, std::function<void()> action) {
    return std::make_unique<QtClockTimer>(delay, false, std::move(action));
}

std::unique_ptr<ClockTimer> SystemClock::repeating(Duration interval, std::function<void()> action) {
    return std::make_unique<QtClockTimer>(interval, true, std::move(action));
}

}  // namespace tarnwick

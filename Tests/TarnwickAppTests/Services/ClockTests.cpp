/*
 * Checks timer handles from two clocks. FakeClock is stepped by hand with advance, so the order
 * and the exact times of firing can be compared; SystemClock runs on the Qt event loop, so its
 * test waits for effects and compares counts. In both, the returned handle controls the timer:
 * stopping or destroying it ends the firing.
 */
#include "AppSupport/FakeClock.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;

TEST(FakeClockTest, FiresDueTimersInOrderOfTheirDueTimesAtThoseTimes) {
    FakeClock clock;
    const Date start = clock.now();
    std::vector<std::string> fired;
    // The returned action copies name, because the parameter is gone by the time a timer fires;
    // the clock is read at firing time, giving entries such as "tick@100".
    const auto record = [&](std::string name) {
        return [&, name] {
            fired.push_back(name + "@" + std::to_string((clock.now() - start) / 1ms));
        };
    };
    auto late = clock.singleShot(300ms, record("late"));
    auto tick = clock.repeating(100ms, record("tick"));
    auto early = clock.singleShot(150ms, record("early"));
    // One millisecond past the advance, so it has to be still active afterwards.
    auto never = clock.singleShot(301ms, record("never"));

    clock.advance(300ms);

    // Two timers fall due at 300 ms, and late, made before tick, comes first.
    EXPECT_EQ(fired, (std::vector<std::string>{"tick@100", "early@150", "tick@200", "late@300",
                                               "tick@300"}));
    EXPECT_EQ(clock.now() - start, 300ms);
    EXPECT_FALSE(late->isActive());
    EXPECT_TRUE(tick->isActive());
    EXPECT_TRUE(never->isActive());
}

TEST(FakeClockTest, StoppedAndDestroyedTimersNeverFire) {
    FakeClock clock;
    int fired = 0;
    auto stopped = clock.singleShot(10ms, [&] { ++fired; });
    stopped->stop();
    clock.singleShot(10ms, [&] { ++fired; }).reset();
    // Declared ahead of the assignment so the action can capture the handle it destroys.
    std::unique_ptr<ClockTimer> selfStopping;
    selfStopping = clock.repeating(10ms, [&] {
        ++fired;
        selfStopping.reset();  // an action may destroy its own timer
    });

    clock.advance(100ms);

    // Only the repeating timer counts, and once: left running, it would fire ten times in 100 ms.
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(clock.activeTimers(), 0u);
}

TEST(FakeClockTest, TimersMadeByAnActionFireInTheSameAdvanceWhenDue) {
    FakeClock clock;
    std::vector<int> fired;
    std::unique_ptr<ClockTimer> second;
    auto first = clock.singleShot(10ms, [&] {
        fired.push_back(1);
        // A zero delay makes it due at 10 ms, exactly where the advance ends. The handle lives
        // outside the action, or the new timer would be destroyed on return.
        second = clock.singleShot(0ms, [&] { fired.push_back(2); });
    });

    clock.advance(10ms);

    EXPECT_EQ(fired, (std::vector<int>{1, 2}));
}

TEST(SystemClockTest, TimersFireOnTheEventLoopAndStopWithTheirHandle) {
    SystemClock clock;
    int once = 0;
    int repeats = 0;
    auto single = clock.singleShot(1ms, [&] { ++once; });
    auto repeating = clock.repeating(1ms, [&] { ++repeats; });
    auto dropped = clock.singleShot(1ms, [&] { ADD_FAILURE() << "a destroyed timer fired"; });
    dropped.reset();

    EXPECT_TRUE(QTest::qWaitFor([&] { return once == 1 && repeats >= 3; }, 5000));
    repeating.reset();
    const int repeatsAtStop = repeats;
    // A sentinel timer made after the stop falls due no earlier than the
    // stopped one would next have fired: once it has fired, so would it.
    bool sentinel = false;
    auto marker = clock.singleShot(1ms, [&] { sentinel = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentinel; }, 5000));
    EXPECT_EQ(once, 1);
    EXPECT_EQ(repeats, repeatsAtStop);
    EXPECT_FALSE(single->isActive());
}

}  // namespace
}  // namespace tarnwick

/*
 * Checks the polling loop of SystemMonitor on a fake clock, with numbered readings that show which
 * ones reached the model. `start()` hands a priming reading to a worker thread and its answer is
 * not shown; 300 ms later comes the first reading to be applied, and then one follows per second.
 * Time moves only by `advance()`, and answers land when posted events are sent, so the tests
 * alternate the two steps. The last test starts the loop inside a whole AppModel and waits on the
 * monitor's own worker.
 */
#include "Tarnwick/Models/SystemMonitorModel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "AppModelFixture.h"
#include "AppSupport/FakeClock.h"

namespace tarnwick::testing {
namespace {

using namespace std::chrono_literals;

// Readings numbered from 1 (processor total and download rate carry the
// number); with `hold` set, each reading waits until the test releases it.
class FakeSampler {
  public:
    // Runs on a worker thread while the test thread calls the other methods, so the counters are
    // touched only under `mutex_`. The wait gives the mutex up, which lets `waitStarted()` and
    // `release()` get in while a reading is held.
    SystemSnapshot sample() {
        std::unique_lock lock(mutex_);
        const int number = ++started_;
        // Wakes a test blocked in `waitStarted()`. Held readings wait on the same condition
        // variable, hence notify_all: notify_one could pick a waiter whose condition is still
        // false.
        changed_.notify_all();
        changed_.wait(lock, [&] { return !hold_ || released_ >= number; });
        SystemSnapshot snapshot;
        snapshot.cpu = {double(number), 0, 100 - double(number), double(number)};
        snapshot.cpuBrand = "Fake CPU";
        snapshot.coreCount = 8;
        // Reading 2 gives 20 in and 40 out, so a history value can be traced back to its reading.
        snapshot.network = {double(number) * 10, double(number) * 20};
        snapshot.topProcesses = {{number, "p" + std::to_string(number), 1, 2}};
        return snapshot;
    }
    void hold() {
        std::lock_guard lock(mutex_);
        hold_ = true;
    }
    // `through` is a highest number, not a count: after `release(1)` reading 1 may finish and
    // reading 2 still waits.
    void release(int through) {
        std::lock_guard lock(mutex_);
        released_ = through;
        changed_.notify_all();
    }
    // Waits (at most 10 s) until reading `number` has begun.
    bool waitStarted(int number) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return started_ >= number; });
    }
    int started() {
        std::lock_guard lock(mutex_);
        return started_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int started_ = 0;
    int released_ = 0;
    bool hold_ = false;
};

class SystemMonitorModelTests : public ::testing::Test {
  protected:
    SystemMonitorModelTests() {
        // One thread runs the readings strictly one after another, so a reading queued behind a
        // held one gets its number only once that one has finished.
        worker.setMaxThreadCount(1);
        SystemMonitor::Services services;
        services.clock = clock;
        services.sample = [sampler = sampler] { return sampler->sample(); };
        services.worker = &worker;
        monitor = std::make_unique<SystemMonitor>(std::move(services));
    }
    ~SystemMonitorModelTests() override {
        // A reading still held would keep `waitForDone()` from ever returning, so the release
        // comes first. The limit is above any number a test reaches.
        sampler->release(1 << 30);
        worker.waitForDone();
    }

    // Lets every reading handed to the worker finish and delivers its answer.
    void deliver() {
        // The order matters: an answer is posted by the time the worker is idle, and the next line
        // then dispatches it on the test thread without an event loop. A timer set by that answer
        // still needs the clock to be advanced.
        worker.waitForDone();
        QCoreApplication::sendPostedEvents();
    }
    // Runs the loop from `start()` through its first applied reading.
    void runToFirstReading() {
        monitor->start();
        deliver();            // priming
        clock->advance(300ms);
        deliver();            // first reading
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeSampler> sampler = std::make_shared<FakeSampler>();
    QThreadPool worker;
    std::unique_ptr<SystemMonitor> monitor;
};

TEST_F(SystemMonitorModelTests, PrimesThenAppliesAReadingEverySecond) {
    EXPECT_FALSE(monitor->hasReceivedFirstSample());
    EXPECT_EQ(monitor->cpu(), CPUSample{});
    EXPECT_EQ(monitor->memory().pressure, MemoryPressure::unknown);
    QSignalSpy applied(monitor.get(), &SystemMonitor::sampleApplied);

    monitor->start();
    deliver();
    EXPECT_EQ(sampler->started(), 1);
    EXPECT_EQ(applied.count(), 0);  // the priming reading is not shown
    clock->advance(299ms);
    deliver();
    EXPECT_EQ(sampler->started(), 1);
    clock->advance(1ms);
    deliver();
    EXPECT_EQ(applied.count(), 1);
    EXPECT_TRUE(monitor->hasReceivedFirstSample());
    // 2, because reading 1 was spent on priming.
    EXPECT_EQ(monitor->cpu().totalPercent, 2);
    EXPECT_EQ(monitor->cpuBrand(), "Fake CPU");
    EXPECT_EQ(monitor->coreCount(), 8);
    EXPECT_EQ(monitor->cpuHistory(), std::vector<double>{2});
    EXPECT_EQ(monitor->networkInHistory(), std::vector<double>{20});
    EXPECT_EQ(monitor->networkOutHistory(), std::vector<double>{40});

    clock->advance(1s);
    deliver();
    EXPECT_EQ(applied.count(), 2);
    EXPECT_EQ(monitor->cpuHistory(), (std::vector<double>{2, 3}));
    EXPECT_EQ(monitor->topProcesses().front().name, "p3");
}

TEST_F(SystemMonitorModelTests, TwoStartsMakeOneLoop) {
    monitor->start();
    const SystemMonitor::PollTask first = monitor->pollTask();
    monitor->start();
    EXPECT_EQ(monitor->pollTask(), first);
    deliver();
    clock->advance(300ms);
    deliver();
    clock->advance(1s);
    deliver();
    // Priming and two readings, not twice that.
    EXPECT_EQ(sampler->started(), 3);
    EXPECT_EQ(monitor->cpuHistory().size(), 2u);
    EXPECT_EQ(clock->activeTimers(), 1u);
}

TEST_F(SystemMonitorModelTests, AStopAppliesNothingWhereverTheLoopIs) {
    // Where the loop stands when it is stopped: reading 1 held, the 300 ms timer pending, or
    // reading 2 held. `stopSource` is the last of these again, stopped through the handle in place
    // of `stop()`.
    enum class When { priming, waiting, reading, stopSource };
    for (const When when : {When::priming, When::waiting, When::reading, When::stopSource}) {
        SCOPED_TRACE(static_cast<int>(when));
        auto fresh = std::make_shared<FakeSampler>();
        SystemMonitor::Services services;
        services.clock = clock;
        services.sample = [fresh] { return fresh->sample(); };
        services.worker = &worker;
        SystemMonitor local(std::move(services));
        QSignalSpy applied(&local, &SystemMonitor::sampleApplied);
        fresh->hold();
        local.start();
        if (when == When::priming) {
            ASSERT_TRUE(fresh->waitStarted(1));
        } else {
            fresh->release(1);
            deliver();
            if (when != When::waiting) {
                clock->advance(300ms);
                ASSERT_TRUE(fresh->waitStarted(2));
            }
        }
        if (when == When::stopSource) {
            // The application's shut-down stops the handle itself.
            local.pollTask()->request_stop();
        } else {
            local.stop();
            EXPECT_EQ(local.pollTask(), nullptr);
        }
        // A held reading finishes only now, after the stop, so its answer arrives late and must be
        // ignored.
        fresh->release(100);
        deliver();
        // Longer than both the 300 ms and the one second wait, so a timer that outlived the stop
        // would fire here.
        clock->advance(5s);
        deliver();
        EXPECT_EQ(applied.count(), 0);
        EXPECT_FALSE(local.hasReceivedFirstSample());
        EXPECT_LE(fresh->started(), 2);
        EXPECT_EQ(clock->activeTimers(), 0u);
    }
}

TEST_F(SystemMonitorModelTests, StopAndStartDuringAReadingDropsIt) {
    runToFirstReading();
    sampler->hold();
    sampler->release(2);
    clock->advance(1s);
    ASSERT_TRUE(sampler->waitStarted(3));  // reading 3 is in flight
    // Both calls happen while reading 3 is held, so its answer comes when a newer loop is already
    // polling; asking just whether the monitor polls would let it in.
    monitor->stop();
    monitor->start();                      // primes with reading 4
    sampler->release(100);
    deliver();
    EXPECT_EQ(monitor->cpuHistory(), std::vector<double>{2});  // 3 dropped
    clock->advance(300ms);
    deliver();
    EXPECT_EQ(monitor->cpuHistory(), (std::vector<double>{2, 5}));
    EXPECT_EQ(clock->activeTimers(), 1u);
}

TEST_F(SystemMonitorModelTests, StopBeforeStartChangesNothing) {
    QSignalSpy task(monitor.get(), &SystemMonitor::pollTaskChanged);
    monitor->stop();
    EXPECT_EQ(task.count(), 0);
    EXPECT_EQ(sampler->started(), 0);
}

TEST_F(SystemMonitorModelTests, HistoriesKeepTheLastSixtyAndSurviveARestart) {
    runToFirstReading();
    for (int i = 0; i < 60; ++i) {
        clock->advance(1s);
        deliver();
    }
    // Readings 2 to 62 were applied: 61 of them, the last 60 kept.
    ASSERT_EQ(monitor->cpuHistory().size(), 60u);
    EXPECT_EQ(monitor->cpuHistory().front(), 3);
    EXPECT_EQ(monitor->cpuHistory().back(), 62);
    // This 60 is a rate, not a length: reading 3 is the oldest kept, and 3 * 20 = 60.
    EXPECT_EQ(monitor->networkOutHistory().front(), 60);
    EXPECT_EQ(monitor->networkOutHistory().size(), 60u);

    monitor->stop();
    EXPECT_EQ(monitor->cpuHistory().back(), 62);
    EXPECT_TRUE(monitor->hasReceivedFirstSample());
    monitor->start();
    deliver();
    clock->advance(300ms);
    deliver();
    EXPECT_EQ(monitor->cpuHistory().back(), 64);  // after the new priming reading 63
    EXPECT_EQ(monitor->cpuHistory().size(), 60u);
}

TEST_F(SystemMonitorModelTests, ANewScanKeepsPollingAndShutDownStopsIt) {
    monitor->start();
    monitor->stopWork(StopReason::newScan);
    EXPECT_TRUE(monitor->isPolling());
    monitor->stopWork(StopReason::shutDown);
    EXPECT_FALSE(monitor->isPolling());
    EXPECT_EQ(monitor->pollTask(), nullptr);
}

using SystemMonitorAppTests = AppModelFixture;

TEST_F(SystemMonitorAppTests, ShutDownStopsARunningLoop) {
    AppModel& app = makeModel();
    auto* monitor = app.screens().get<SystemMonitor>();
    ASSERT_NE(monitor, nullptr);
    monitor->start();
    // Taken before the shut-down, since the monitor drops its own handle when it stops.
    const SystemMonitor::PollTask task = monitor->pollTask();
    ASSERT_TRUE(task);
    app.shutDown();
    EXPECT_TRUE(task->stop_requested());
    EXPECT_FALSE(monitor->isPolling());
    // The reading in flight lands and is dropped; no timer follows it.
    SystemMonitor::samplingWorker().waitForDone();
    QCoreApplication::sendPostedEvents();
    // A timer left over would start another reading, which the second wait and dispatch would then
    // deliver to the model.
    clock->advance(5s);
    SystemMonitor::samplingWorker().waitForDone();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(monitor->hasReceivedFirstSample());
}

}  // namespace
}  // namespace tarnwick::testing

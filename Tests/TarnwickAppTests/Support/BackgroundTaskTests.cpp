#include "Tarnwick/Support/BackgroundTask.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThreadPool>

#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {
namespace {

// One worker thread, so that a job queued after another runs after it has
// returned (its delivery posted): the sentinel that shows a late result had
// its chance to land.
class BackgroundTaskTest : public ::testing::Test {
  protected:
    BackgroundTaskTest() { pool.setMaxThreadCount(1); }
    ~BackgroundTaskTest() override { pool.waitForDone(); }

    // Runs the event loop until everything the pool's earlier jobs posted to
    // the GUI thread has been delivered.
    void drain() {
        auto reached = std::make_shared<bool>(false);
        pool.start([reached] {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [reached] { *reached = true; },
                                      Qt::QueuedConnection);
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return *reached; }, 5000));
    }

    QThreadPool pool;
    QObject receiver;
};

TEST_F(BackgroundTaskTest, TheResultReachesTheGuiThread) {
    BackgroundTask task(&receiver, &pool);
    std::optional<int> applied;
    Qt::HANDLE appliedOn = nullptr;
    task.start([](std::stop_token) { return 42; },
               [&](int value) {
                   applied = value;
                   appliedOn = QThread::currentThreadId();
               });
    EXPECT_TRUE(task.isRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return applied.has_value(); }, 5000));
    EXPECT_EQ(*applied, 42);
    EXPECT_EQ(appliedOn, QCoreApplication::instance()->thread()->currentThreadId());
    EXPECT_FALSE(task.isRunning());
}

TEST_F(BackgroundTaskTest, VoidWorkCallsApplyWithoutAValue) {
    BackgroundTask task(&receiver, &pool);
    bool applied = false;
    task.start([](std::stop_token) {}, [&] { applied = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return applied; }, 5000));
}

// Each way of leaving running work behind; the old work's result must change nothing.
enum class Leave { newerStart, stop, receiverGone, taskGone };

class BackgroundTaskLateResult : public BackgroundTaskTest, public ::testing::WithParamInterface<Leave> {};

TEST_P(BackgroundTaskLateResult, ChangesNothing) {
    auto ownReceiver = std::make_unique<QObject>();
    auto task = std::make_unique<BackgroundTask>(ownReceiver.get(), &pool);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::vector<int> applied;
    bool sawStop = false;
    task->start(
        [released, &sawStop](std::stop_token token) {
            released.wait();
            sawStop = token.stop_requested();
            return 1;
        },
        [&](int value) { applied.push_back(value); });

    switch (GetParam()) {
        case Leave::newerStart:
            task->start([](std::stop_token) { return 2; }, [&](int value) { applied.push_back(value); });
            break;
        case Leave::stop:
            task->stop();
            EXPECT_FALSE(task->isRunning());
            break;
        case Leave::receiverGone:
            ownReceiver.reset();
            break;
        case Leave::taskGone:
            task.reset();
            break;
    }
    release.set_value();
    drain();
    if (GetParam() == Leave::newerStart) {
        EXPECT_EQ(applied, std::vector<int>{2});
        EXPECT_FALSE(task->isRunning());
    } else {
        EXPECT_TRUE(applied.empty());
    }
    EXPECT_EQ(sawStop, GetParam() != Leave::receiverGone);
}

INSTANTIATE_TEST_SUITE_P(Each, BackgroundTaskLateResult,
                         ::testing::Values(Leave::newerStart, Leave::stop, Leave::receiverGone, Leave::taskGone));

TEST_F(BackgroundTaskTest, ReplacingWorkThatNeverEndsByItselfDoesNotWaitForIt) {
    // Two threads: the first job blocks until its stop is requested; if
    // `start` waited for it, the test would never get past the second start.
    pool.setMaxThreadCount(2);
    BackgroundTask task(&receiver, &pool);
    std::atomic<bool> firstStopped = false;
    task.start(
        [&](std::stop_token token) {
            while (!token.stop_requested()) QThread::yieldCurrentThread();
            firstStopped = true;
        },
        [] { ADD_FAILURE() << "the replaced work delivered"; });
    bool second = false;
    task.start([](std::stop_token) {}, [&] { second = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return second && firstStopped; }, 5000));
}

TEST_F(BackgroundTaskTest, GenerationMovesWithEveryStartAndStop) {
    BackgroundTask task(&receiver, &pool);
    const std::uint64_t first = task.start([](std::stop_token) {}, [] {});
    EXPECT_EQ(task.generation(), first);
    task.stop();
    EXPECT_GT(task.generation(), first);
    drain();
}

}  // namespace
}  // namespace tarnwick

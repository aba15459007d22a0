/*
 * Checks how TrashActivity turns the progress of a Trash request into a row of text, on a fake
 * clock. `follow()` wraps the caller's callback in a completion that also carries the progress
 * object: the request reports through that object, a timer samples it into the shown text, and
 * calling the completion passes the result on and ends the activity if it is still the current
 * one. Cancelling goes the other way, setting a flag on the progress for the request to see.
 */
#include "Tarnwick/Models/TrashActivity.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "AppSupport/FakeClock.h"

namespace tarnwick {
namespace {

using testing::FakeClock;
using namespace std::chrono_literals;

// Members are initialised in the order declared, and it matters: `activity` needs `clock`,
// `completion` needs `activity`, and `progress` comes from `completion`. The callback holds
// `this`, so a copied fixture would still write to the original's `answers`.
struct ActivityFixture {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    TrashActivity activity{clock};
    std::vector<TrashResult> answers;
    TrashCompletion completion =
        activity.follow([this](TrashResult result) { answers.push_back(result); });
    TrashProgress& progress = *completion.progress();
};

TEST(TrashActivity, ShowsNothingForTheFirstSecond) {
    ActivityFixture f;
    f.progress.enter(TrashProgress::Stage::screening, 100);
    f.clock->advance(999ms);
    EXPECT_FALSE(f.activity.isShown());
    EXPECT_TRUE(f.activity.text().isEmpty());
    f.clock->advance(1ms);
    EXPECT_TRUE(f.activity.isShown());
    EXPECT_EQ(f.activity.text(), QStringLiteral("Checking 0 of 100 items\u2026"));
}

TEST(TrashActivity, SaysWhatTheRequestDoesAsTheTimerSamplesIt) {
    struct Case {
        const char* name;
        TrashProgress::Stage stage;
        std::int64_t done;
        std::int64_t total;
        QString text;
    };
    const Case cases[] = {
        {"screening", TrashProgress::Stage::screening, 12000, 100000,
         QStringLiteral("Checking 12,000 of 100,000 items\u2026")},
        {"moving", TrashProgress::Stage::moving, 3000, 100000,
         QStringLiteral("Moving 3,000 of 100,000 items to the Trash\u2026")},
        // The question is on screen: the question speaks, the row does not.
        {"asking", TrashProgress::Stage::asking, 0, 0, QString()},
    };
    ActivityFixture f;
    f.clock->advance(TrashActivity::kShowAfter);
    QSignalSpy changed(&f.activity, &TrashActivity::changed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.progress.enter(c.stage, c.total);
        f.progress.advance(c.done);
        f.clock->advance(TrashActivity::kSampleEvery);
        EXPECT_EQ(f.activity.text(), c.text);
        EXPECT_EQ(f.activity.isShown(), !c.text.isEmpty());
        // 3,000 in the second case, not 15,000: the 12,000 of the stage before does not carry
        // over.
        EXPECT_EQ(f.activity.done(), c.done);
        EXPECT_EQ(f.activity.total(), c.total);
    }
    // One change per case, though `enter()` and `advance()` both touched the progress: it is the
    // sample that announces.
    EXPECT_EQ(changed.count(), 3);
}

TEST(TrashActivity, CancelStopsTheRequestAndTheAnswerEndsTheActivity) {
    ActivityFixture f;
    f.progress.enter(TrashProgress::Stage::moving, 1000);
    f.clock->advance(TrashActivity::kShowAfter);
    ASSERT_TRUE(f.activity.canCancel());
    f.activity.cancel();
    EXPECT_TRUE(f.progress.isCancelled());
    // The text switches at once, with no clock step in between.
    EXPECT_EQ(f.activity.text(), QStringLiteral("Cancelling\u2026"));
    EXPECT_FALSE(f.activity.canCancel());

    TrashResult result;
    result.notTried = 744;
    f.completion(result);
    EXPECT_FALSE(f.activity.isShown());
    ASSERT_EQ(f.answers.size(), 1u);
    EXPECT_EQ(f.answers[0].notTried, 744u);
    // No timer is left running after the end.
    EXPECT_EQ(f.clock->activeTimers(), 0u);
}

TEST(TrashActivity, AReplacedRequestsLateAnswerLeavesTheNewerOneShown) {
    ActivityFixture f;
    TrashCompletion newer = f.activity.follow([](TrashResult) {});
    newer.progress()->enter(TrashProgress::Stage::moving, 10);
    f.clock->advance(TrashActivity::kShowAfter);
    ASSERT_TRUE(f.activity.isShown());
    // The older request still answers its own callback, but it no longer owns the row.
    f.completion(TrashResult{});
    EXPECT_EQ(f.answers.size(), 1u);
    EXPECT_TRUE(f.activity.isShown());
    f.activity.cancel();
    EXPECT_TRUE(newer.progress()->isCancelled());
    EXPECT_FALSE(f.progress.isCancelled());
}

}  // namespace
}  // namespace tarnwick

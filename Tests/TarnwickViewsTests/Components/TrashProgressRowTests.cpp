#include "Tarnwick/Views/Components/TrashProgressRow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "AppSupport/FakeClock.h"
#include "Tarnwick/Models/TrashActivity.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// The row follows its activity: hidden until a request has run a second,
// then its text and bar, and a Cancel that stops the request.
TEST(TrashProgressRow, ShowsTheRunningRequestAndCancelsIt) {
    auto clock = std::make_shared<testing::FakeClock>();
    TrashActivity activity(clock);
    TrashProgressRow row(activity);
    EXPECT_TRUE(row.isHidden());

    bool answered = false;
    TrashCompletion completion = activity.follow([&](TrashResult) { answered = true; });
    TrashProgress& progress = *completion.progress();
    progress.enter(TrashProgress::Stage::moving, 10000);
    progress.advance(3000);
    EXPECT_TRUE(row.isHidden());
    clock->advance(TrashActivity::kShowAfter);
    EXPECT_FALSE(row.isHidden());
    EXPECT_EQ(row.label()->text(),
              QStringLiteral("Moving 3,000 of 10,000 items to the Trash\u2026"));
    EXPECT_EQ(row.bar()->maximum(), 1000);
    EXPECT_EQ(row.bar()->value(), 300);
    EXPECT_EQ(row.cancelButton()->text(), QStringLiteral("Cancel"));
    ASSERT_TRUE(row.cancelButton()->isEnabled());

    row.cancelButton()->click();
    EXPECT_TRUE(progress.isCancelled());
    EXPECT_EQ(row.label()->text(), QStringLiteral("Cancelling\u2026"));
    EXPECT_FALSE(row.cancelButton()->isEnabled());

    completion(TrashResult{});
    EXPECT_TRUE(answered);
    EXPECT_TRUE(row.isHidden());
}

// Counts the paints a widget gets.
class PaintCount : public QObject {
  public:
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// A new figure of a shown row never paints the window in the middle of the
// activity's sample (a progress bar's own `setValue` would, with everything
// else waiting to be painted): the bar is painted with the window's next
// paint.
TEST(TrashProgressRow, ANewFigureIsPaintedWithTheWindowsNextPaintNotInTheSample) {
    auto clock = std::make_shared<testing::FakeClock>();
    TrashActivity activity(clock);
    TrashProgressRow row(activity);
    row.resize(600, 40);
    TrashCompletion completion = activity.follow([](TrashResult) {});
    TrashProgress& progress = *completion.progress();
    progress.enter(TrashProgress::Stage::moving, 10000);
    progress.advance(1000);
    row.show();
    clock->advance(TrashActivity::kShowAfter);
    ASSERT_FALSE(row.isHidden());
    QApplication::processEvents();
    PaintCount painted(row.bar());

    progress.advance(4000);
    clock->advance(TrashActivity::kSampleEvery);
    EXPECT_EQ(row.bar()->value(), 500);
    EXPECT_EQ(painted.paints, 0);
    QApplication::processEvents();
    EXPECT_GE(painted.paints, 1);
    completion(TrashResult{});
}

}  // namespace
}  // namespace tarnwick

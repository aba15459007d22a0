// Relative dates: the dash for no date, the text against the injected clock,
// read again at each drawing.
#include "Tarnwick/Views/Components/RelativeDateText.h"

#include <gtest/gtest.h>

#include "AppSupport/FakeClock.h"
#include "TarnwickCore/Support/DateFormatting.h"

namespace tarnwick {
namespace {

TEST(RelativeDateText, DashForNoDateAndTheClocksNowOtherwise) {
    auto clock = std::make_shared<testing::FakeClock>();
    RelativeDateText none(std::nullopt, clock);
    EXPECT_EQ(none.text(), QString::fromUtf8("—"));
    EXPECT_NE(none.text().toStdString(), DateFormatting::relativeString(std::nullopt, clock->now()));

    const Date then = clock->now();
    RelativeDateText view(then, clock);
    const QString before = view.text();
    EXPECT_EQ(before.toStdString(), DateFormatting::relativeString(then, clock->now()));
    clock->advance(std::chrono::hours(24 * 3));
    EXPECT_EQ(view.text().toStdString(), DateFormatting::relativeString(then, clock->now()));
    EXPECT_NE(view.text(), before);
}

}  // namespace
}  // namespace tarnwick

// The stepper row: it shows a value clamped into its range, steps from the
// shown value, and disables the button that would leave the range.
#include "Tarnwick/Views/Components/StepperRow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>

namespace tarnwick {
namespace {

// Checks a row that shows an integer, moves it by a fixed step inside a range and reports a move
// through valueStepped. Setting a value, exact or between steps, places it without a report, while
// stepBy and the two buttons start from what is shown and emit the signal. The default row here
// covers 2 to 8 in steps of 1, and other tests pass an empty formatter, which gives plain digits.
// It has to return the temporary directly: a QObject can be neither copied nor moved, so a named
// local would not compile.
StepperRow makeRow() { return StepperRow([](std::int64_t v) { return QStringLiteral("Depth: %1").arg(v); }, 2, 8, 1); }

TEST(StepperRowTest, StepsFromTheShownValueAndClampsIntoTheRange) {
    // The field shown is the value handed to setValue, before clamping, so it may lie outside the
    // range.
    struct Case {
        std::int64_t minimum, maximum, step, shown;
        int direction;
        std::optional<std::int64_t> stepped;  // none: nothing happens
    };
    const Case cases[] = {
        {2, 8, 1, 4, +1, 5},
        {2, 8, 1, 4, -1, 3},
        {10, 5000, 10, 50, +1, 60},
        {10, 5000, 10, 50, -1, 40},
        {10, 5000, 10, 4995, +1, 5000},       // clamped to the top
        {10, 5000, 10, 15, -1, 10},           // clamped to the bottom
        {1, 500, 1, 600, -1, 499},            // shown as 500: a step from there
        {1, 500, 1, 600, +1, std::nullopt},   // the way out of the range is closed
        {2, 8, 1, 8, +1, std::nullopt},
        {2, 8, 1, 2, -1, std::nullopt},
        {2, 8, 1, 0, -1, std::nullopt},
        {2, 8, 1, 0, +1, 3},                  // shown as 2
        {2, 8, 1, INT64_MAX, -1, 7},
        {2, 8, 1, INT64_MIN, +1, 3},
    };
    for (const Case& c : cases) {
        StepperRow row({}, c.minimum, c.maximum, c.step);
        // Clamping comes before the step. 600 in 1 to 500 becomes 500 and one step down gives 499;
        // INT64_MAX in 2 to 8 becomes 8 and then 7, whereas stepping first and clamping afterwards
        // would leave 8.
        row.setValue(c.shown);
        // Attached after setValue, so that the count covers the step alone.
        QSignalSpy stepped(&row, &StepperRow::valueStepped);
        row.stepBy(c.direction);
        if (c.stepped) {
            // Fatal on failure, because the next line reads the first recorded signal and needs it
            // to exist.
            ASSERT_EQ(stepped.count(), 1) << c.shown << " " << c.direction;
            EXPECT_EQ(stepped.at(0).at(0).value<std::int64_t>(), *c.stepped);
            EXPECT_EQ(row.value(), *c.stepped);
        } else {
            EXPECT_EQ(stepped.count(), 0) << c.shown << " " << c.direction;
            EXPECT_EQ(row.value(), std::clamp(c.shown, c.minimum, c.maximum));
        }
    }
}

TEST(StepperRowTest, ShowsAnOutOfRangeValueClampedWithoutReportingIt) {
    const std::pair<std::int64_t, QString> cases[] = {
        {12, QStringLiteral("Depth: 8")},
        {INT64_MAX, QStringLiteral("Depth: 8")},
        {-1, QStringLiteral("Depth: 2")},
        {INT64_MIN, QStringLiteral("Depth: 2")},
    };
    for (const auto& [given, shown] : cases) {
        StepperRow row = makeRow();
        QSignalSpy stepped(&row, &StepperRow::valueStepped);
        row.setValue(given);
        EXPECT_EQ(row.label()->text(), shown) << given;
        // The inputs above zero all lie over the top and the others under the bottom, so the sign
        // alone tells which bound is shown and which button stays open.
        EXPECT_EQ(row.value(), given > 0 ? 8 : 2);
        EXPECT_EQ(row.incrementButton()->isEnabled(), given < 0);
        EXPECT_EQ(row.decrementButton()->isEnabled(), given > 0);
        EXPECT_EQ(stepped.count(), 0);
    }
}

TEST(StepperRowTest, TheButtonsStepAndAreDisabledAtTheirBound) {
    StepperRow row = makeRow();
    // One below the top, so a single press reaches the bound and closes the button.
    row.setValue(7);
    QSignalSpy stepped(&row, &StepperRow::valueStepped);
    row.incrementButton()->click();
    EXPECT_EQ(row.label()->text(), QStringLiteral("Depth: 8"));
    EXPECT_FALSE(row.incrementButton()->isEnabled());
    row.incrementButton()->click();  // disabled: nothing
    EXPECT_EQ(stepped.count(), 1);
    // This adds nothing to the spy, so the count of 2 at the end is one press up and one press
    // down.
    row.setValue(3);
    row.decrementButton()->click();
    EXPECT_EQ(row.value(), 2);
    EXPECT_FALSE(row.decrementButton()->isEnabled());
    EXPECT_TRUE(row.incrementButton()->isEnabled());
    EXPECT_EQ(stepped.count(), 2);
}

TEST(StepperRowTest, AValueBetweenStepsShowsItsTextUntilAStepMovesToTheNeighbourStep) {
    struct Case {
        // The field lower is the step just below the true value: 20 stands for 25 when the step is
        // 10.
        std::int64_t minimum, maximum, step, lower;
        int direction;
        std::int64_t stepped;
    };
    const Case cases[] = {
        {0, 100, 1, 1, -1, 1},     // 1.5 down: 1
        {0, 100, 1, 1, +1, 2},     // 1.5 up: 2
        {0, 100, 1, 0, -1, 0},     // 0.5 down: 0, though the value read 0 already
        {0, 100, 10, 20, +1, 30},  // 25 up: 30
        {0, 25, 10, 20, +1, 25},   // clamped to the top
    };
    for (const Case& c : cases) {
        StepperRow row({}, c.minimum, c.maximum, c.step);
        // A step down lands on lower itself, and a step up on lower plus one step, clamped. From
        // 20 with step 10 that is 30, or 25 where the range ends at 25.
        row.setValueBetweenSteps(c.lower, QStringLiteral("exact"));
        EXPECT_EQ(row.label()->text(), QStringLiteral("exact"));
        EXPECT_TRUE(row.isBetweenSteps());
        EXPECT_EQ(row.value(), c.lower);
        EXPECT_FALSE(row.wasStepped());
        // Holds even for lower 0 at minimum 0: the true value is above the bound, so the way down
        // must stay open.
        EXPECT_TRUE((c.direction < 0 ? row.decrementButton() : row.incrementButton())->isEnabled());
        QSignalSpy stepped(&row, &StepperRow::valueStepped);
        row.stepBy(c.direction);
        ASSERT_EQ(stepped.count(), 1) << c.lower << " " << c.direction;
        EXPECT_EQ(stepped.at(0).at(0).value<std::int64_t>(), c.stepped);
        EXPECT_EQ(row.value(), c.stepped);
        EXPECT_EQ(row.label()->text(), QString::number(c.stepped));
        EXPECT_FALSE(row.isBetweenSteps());
        EXPECT_TRUE(row.wasStepped());
    }
    // Between steps at the top of the range only "−" is open.
    StepperRow top({}, 0, 5, 1);
    top.setValueBetweenSteps(5, QStringLiteral("5.5"));
    EXPECT_FALSE(top.incrementButton()->isEnabled());
    EXPECT_TRUE(top.decrementButton()->isEnabled());
}

TEST(StepperRowTest, SettingAValueForgetsTheStepsAndTheTextBetweenSteps) {
    StepperRow row = makeRow();
    row.setValue(4);
    row.incrementButton()->click();
    EXPECT_TRUE(row.wasStepped());
    // The press before this left the row marked as stepped, so the check below shows that the mark
    // is cleared.
    row.setValueBetweenSteps(3, QStringLiteral("Depth: 3.5"));
    EXPECT_FALSE(row.wasStepped());
    row.setValue(6);
    EXPECT_FALSE(row.wasStepped());
    EXPECT_FALSE(row.isBetweenSteps());
    EXPECT_EQ(row.label()->text(), QStringLiteral("Depth: 6"));
    // A press that cannot move the value is no step.
    row.setValue(8);
    row.incrementButton()->click();
    EXPECT_FALSE(row.wasStepped());
}

}  // namespace
}  // namespace tarnwick

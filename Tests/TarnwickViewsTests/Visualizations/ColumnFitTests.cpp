// Column widths for the width a table is given: ideals when they fit, a
// shared shrink towards the minimums, the minimums below them.
#include "Tarnwick/Views/Visualizations/ColumnFit.h"

#include <gtest/gtest.h>

#include <numeric>

namespace tarnwick {
namespace {

// One column that gives 100, one fixed, one that gives 50.
constexpr ColumnWidth kColumns[] = {{100, 200}, {60, 60}, {50, 100}};

TEST(ColumnFit, IdealsFitSharedShrinkOrMinimums) {
    const struct {
        int available;
        std::vector<int> widths;
    } cases[] = {
        {1000, {200, 60, 100}},  // more room than the ideals: the ideals
        {360, {200, 60, 100}},   // exactly the ideals
        {330, {180, 60, 90}},    // 30 short: two thirds from the first, one third from the last
        {211, {101, 60, 50}},    // 1 above the minimums
        {210, {100, 60, 50}},    // exactly the minimums
        {100, {100, 60, 50}},    // less: the minimums, and the table scrolls
        {0, {100, 60, 50}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fitColumns(kColumns, c.available), c.widths) << c.available;
    }
}

TEST(ColumnFit, BetweenTheSumsTheWidthsFillTheRoomExactlyAndStayInTheirBounds) {
    for (int available = 211; available < 360; ++available) {
        const std::vector<int> widths = fitColumns(kColumns, available);
        EXPECT_EQ(std::accumulate(widths.begin(), widths.end(), 0), available) << available;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            EXPECT_GE(widths[i], kColumns[i].minimum) << available;
            EXPECT_LE(widths[i], kColumns[i].ideal) << available;
        }
    }
}

TEST(ColumnFit, FixedColumnsAloneKeepTheirWidth) {
    constexpr ColumnWidth fixed[] = {{90, 90}, {56, 56}};
    EXPECT_EQ(fitColumns(fixed, 50), (std::vector<int>{90, 56}));
    EXPECT_TRUE(fitColumns({}, 500).empty());
}

}  // namespace
}  // namespace tarnwick

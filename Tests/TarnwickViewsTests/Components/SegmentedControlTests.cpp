// The segmented control: one current segment, a report only for a different
// segment, and quiet programmatic changes.
#include "Tarnwick/Views/Components/SegmentedControl.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace tarnwick {
namespace {

TEST(SegmentedControl, ReportsOnlyAChangeOfSegment) {
    SegmentedControl control;
    control.addSegment("Treemap", "square.grid.2x2", "Treemap");
    control.addSegment("Sunburst", "sunburst", "Sunburst");
    control.addSegment("List", {}, "List");
    control.show();
    // The spy is attached after the segments are added, so it counts only what follows.
    QSignalSpy chosen(&control, &SegmentedControl::segmentChosen);
    // The first segment becomes current without a call to setCurrentIndex.
    EXPECT_EQ(control.currentIndex(), 0);
    EXPECT_EQ(control.segment(2)->text(), "List");
    EXPECT_EQ(control.segment(1)->accessibleName(), "Sunburst");
    EXPECT_EQ(control.segment(1)->toolTip(), "Sunburst");

    QTest::mouseClick(control.segment(0), Qt::LeftButton);  // the current one
    EXPECT_EQ(chosen.count(), 0);
    // Clicking the current segment must not uncheck it, as a plain checkable button would do; one
    // segment stays chosen.
    EXPECT_TRUE(control.segment(0)->isChecked());

    QTest::mouseClick(control.segment(1), Qt::LeftButton);
    ASSERT_EQ(chosen.count(), 1);
    // The signal's first argument is the index of the new segment.
    EXPECT_EQ(chosen.at(0).at(0).toInt(), 1);
    QTest::mouseClick(control.segment(1), Qt::LeftButton);
    EXPECT_EQ(chosen.count(), 1);
    EXPECT_TRUE(control.segment(1)->isChecked());
    EXPECT_FALSE(control.segment(0)->isChecked());

    control.setCurrentIndex(2);  // the caller's state moved: no report
    EXPECT_EQ(chosen.count(), 1);
    EXPECT_TRUE(control.segment(2)->isChecked());
    // The click is compared with the index set by the program, so segment 2 already counts as
    // current and nothing is reported.
    QTest::mouseClick(control.segment(2), Qt::LeftButton);
    EXPECT_EQ(chosen.count(), 1);
    // Valid indexes here are 0 to 2; 7 is ignored and the current segment stays as it was.
    control.setCurrentIndex(7);
    EXPECT_EQ(control.currentIndex(), 2);
}

}  // namespace
}  // namespace tarnwick

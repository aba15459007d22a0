// The category legend: ordering with a fixed tie-break, the 1-pixel floor,
// the 8-row limit, the percent texts and the bar clipped at its edge.
#include "Tarnwick/Views/Components/CategoryLegend.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace tarnwick {
namespace {

using C = FileCategory;

// Counts of zero or below are dropped before layout, so a breakdown holding just 0 and -5 behaves
// like an empty one even with a positive total of 100.
TEST(CategoryLegend, EmptyOrNonPositiveInputDrawsNoSegmentsAndNoRows) {
    for (const CategoryBreakdown& breakdown :
         {CategoryBreakdown{}, CategoryBreakdown{{C::video, 0}, {C::audio, -5}}}) {
        CategoryLegend legend(breakdown, 100);
        EXPECT_TRUE(legend.entries().empty());
        EXPECT_TRUE(legend.rowTexts().empty());
        EXPECT_TRUE(legend.segmentRects().empty());
    }
}

TEST(CategoryLegend, ZeroTotalGivesOnePixelSegmentsAndZeroPercent) {
    CategoryLegend legend({{C::video, 500}, {C::audio, 300}}, 0);
    // Segment rectangles follow the widget's size, so it is set before they are read.
    legend.resize(300, 100);
    const auto rects = legend.segmentRects();
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_DOUBLE_EQ(rects[0].width(), 1);
    EXPECT_DOUBLE_EQ(rects[1].left(), 2);  // 1 + the 1-pixel gap
    for (const QStringList& row : legend.rowTexts()) EXPECT_EQ(row.last(), "0.0%");
}

TEST(CategoryLegend, TwelveCategoriesGiveTwelveSegmentsAndEightRows) {
    CategoryBreakdown breakdown;
    // Counts rise with the category number, from 1,000 to 1,110, so the largest-first order has to
    // turn the list round.
    for (int i = 0; i < 12; ++i) breakdown[static_cast<C>(i)] = 1000 + i * 10;
    CategoryLegend legend(breakdown, 20000);
    legend.resize(400, 200);
    // The limit of eight applies to the text rows alone; the bar keeps a segment for each
    // category.
    EXPECT_EQ(legend.segmentRects().size(), 12u);
    const auto rows = legend.rowTexts();
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0], (QStringList{"Logs", "1 KB", "5.5%"}));  // 1,110 bytes, the largest
}

TEST(CategoryLegend, OneByteStillGetsASliverAndLessThanATenthPercent) {
    // One byte of 1,000,000,000 would be far less than a pixel at width 200, so the floor widens
    // it to 1. Video is larger, which puts documents at index 1.
    CategoryLegend legend({{C::documents, 1}, {C::video, 500'000'000}}, 1'000'000'000);
    legend.resize(200, 100);
    const auto rects = legend.segmentRects();
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_DOUBLE_EQ(rects[1].width(), 1);
    EXPECT_EQ(legend.rowTexts()[1], (QStringList{"Documents", "1 byte", "<0.1%"}));
}

TEST(CategoryLegend, EqualCountsFollowTheCategoryNumber) {
    // The three tied entries are given as logs, audio, code and must come out as audio, code,
    // logs.
    const auto entries = legendEntries({{C::logs, 10}, {C::audio, 10}, {C::video, 20}, {C::code, 10}}, 50);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].category, C::video);
    EXPECT_EQ(entries[1].category, C::audio);
    EXPECT_EQ(entries[2].category, C::code);
    EXPECT_EQ(entries[3].category, C::logs);
}

TEST(CategoryLegend, SharesAboveOneAreClippedAtTheBarsEdge) {
    const auto entries = legendEntries({{C::video, 800}, {C::audio, 700}, {C::images, 600}}, 1000);
    EXPECT_DOUBLE_EQ(entries[0].share, 0.8);  // shares stay unclamped
    const QRectF bar(10, 2, 100, 8);
    const auto rects = legendSegments(entries, bar);
    // The third entry has no room left but keeps an empty rectangle, so rectangles and entries
    // still match by index.
    ASSERT_EQ(rects.size(), 3u);
    for (const QRectF& r : rects) EXPECT_LE(r.right(), bar.right());
    EXPECT_DOUBLE_EQ(rects[2].width(), 0);

    // Painted into a wider image: nothing right of the bar.
    QImage image(160, 12, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The painter is destroyed at the end of this block, which finishes the painting before
        // pixels are read.
        QPainter painter(&image);
        paintLegendBar(painter, bar, entries);
    }
    // The bar spans x 10 to 110; column 110 itself is not checked.
    for (int x = 111; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y) ASSERT_EQ(image.pixelColor(x, y), QColor(Qt::white)) << x;
    // Guards against the loop above passing because nothing was painted.
    EXPECT_NE(image.pixelColor(50, 6), QColor(Qt::white));

    // The share here is 1.5, yet the text stops at 100%.
    CategoryLegend legend({{C::video, 1500}}, 1000);
    EXPECT_EQ(legend.rowTexts()[0].last(), "100.0%");
}

}  // namespace
}  // namespace tarnwick

/*
 * Pins down the geometry of the icicle layout: a focus cell on top and one row per depth below it,
 * each child as wide as its share of the parent's size. Small trees are built in memory, laid out
 * through one helper, and the cells compared with rectangles worked out by hand. Cells come row by
 * row, which lets tests pick them by index. The hit test takes that same list and answers with a
 * pointer into it or null.
 */
#include "TarnwickCore/Layout/IcicleLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/TreeBuilder.h"

namespace tarnwick {
namespace {

using testing::nodeAt;
using testing::TreeBuilder;
using Item = IcicleLayout::Item;
using Options = IcicleLayout::Options;

NodeRef flatTree(const std::vector<std::int64_t>& sizes) {
    TreeBuilder b("/r");
    for (std::size_t i = 0; i < sizes.size(); ++i) b.file("f" + std::to_string(i), sizes[i]);
    return b.build();
}

std::vector<Item> lay(const NodeRef& focus, Rect rect, const Options& options = {},
                      const RemovedNodes& removed = RemovedNodes::none()) {
    return IcicleLayout::layout(focus, rect, SizeMode::apparent, options, removed);
}

TEST(IcicleLayoutTests, RowsRunDownFromTheRectWithGapsBetweenCells) {
    TreeBuilder b("/r");
    b.file("half/x", 50);
    b.file("q1", 25);
    b.file("q2", 25);
    NodeRef root = b.build();
    // Each level starts one row height plus gap, 22 + 1 = 23, below the last, and a child's slot
    // loses half the gap on every side. half gets 50/100 of 400: its slot from 0 to 200 becomes x
    // 0.5, width 199, y 23 + 0.5, height 22 - 1. x lies at 2 * 23 + 0.5 = 46.5 and follows q1 and
    // q2, since a row is finished before the next begins.
    const auto items = lay(root, {0, 0, 400, 0});  // the rect's height is not used
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].node.get(), root.get());
    EXPECT_EQ(items[0].rect, (Rect{0, 0, 400, 22}));  // the focus is not shrunk
    EXPECT_EQ(items[0].fraction, 1);
    EXPECT_EQ(items[1].node->name(), "half");
    EXPECT_EQ(items[1].rect, (Rect{0.5, 23.5, 199, 21}));
    EXPECT_EQ(items[1].fraction, 0.5);
    EXPECT_EQ(items[1].depth, 1);
    EXPECT_EQ(items[2].rect, (Rect{200.5, 23.5, 99, 21}));
    EXPECT_EQ(items[3].rect, (Rect{300.5, 23.5, 99, 21}));
    EXPECT_EQ(items[4].node->name(), "x");
    EXPECT_EQ(items[4].rect, (Rect{0.5, 46.5, 199, 21}));
    EXPECT_EQ(items[4].depth, 2);
    for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i].id, static_cast<std::int64_t>(i));
}

TEST(IcicleLayoutTests, NegativeGapPlacesRowsRowHeightApartWithoutShrinking) {
    NodeRef root = flatTree({1, 1});
    Options options;
    // A negative gap counts as 0: the children start at 5 + 22 = 27 and keep their full width of
    // 50.
    options.gap = -3;
    const auto items = lay(root, {10, 5, 100, 50}, options);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].rect, (Rect{10, 27, 50, 22}));
    EXPECT_EQ(items[2].rect, (Rect{60, 27, 50, 22}));
}

TEST(IcicleLayoutTests, DegenerateInputGivesNothingOrOnlyTheFocus) {
    TreeBuilder b("/r");
    b.file("a/x", 10);
    b.file("zero/z", 0);
    NodeRef root = b.build();
    Options noRow;
    noRow.rowHeight = 0;
    Options negativeDepth;
    negativeDepth.maxDepth = -1;
    Options noItems;
    noItems.maxItems = 0;
    Options depthZero;
    depthZero.maxDepth = 0;
    Options oneItem;
    oneItem.maxItems = 1;

    struct Case {
        const char* what;
        NodeRef focus;
        Rect rect;
        Options options;
        RemovedNodes removed;
        std::size_t count;
    };
    // Made outside the table: GCC 12 misplaces the backing array of an
    // initializer list nested in an array's aggregate initialization.
    const RemovedNodes removedX{nodeAt(root, "a/x")};
    // A count of 0 means that the input rules out even the focus; 1 means that the focus stands
    // but nothing is drawn below it.
    const Case cases[] = {
        {"no width", root, {0, 0, 0, 100}, {}, {}, 0},
        {"no row height", root, {0, 0, 100, 100}, noRow, {}, 0},
        {"negative depth", root, {0, 0, 100, 100}, negativeDepth, {}, 0},
        {"no items", root, {0, 0, 100, 100}, noItems, {}, 0},
        {"null focus", nullptr, {0, 0, 100, 100}, {}, {}, 0},
        {"depth 0", root, {0, 0, 100, 100}, depthZero, {}, 1},
        {"one item", root, {0, 0, 100, 100}, oneItem, {}, 1},
        {"no children", nodeAt(root, "a/x"), {0, 0, 100, 100}, {}, {}, 1},
        {"zero-sized children", nodeAt(root, "zero"), {0, 0, 100, 100}, {}, {}, 1},
        {"removed children",
         nodeAt(root, "a"),
         {0, 0, 100, 100},
         {},
         removedX,
         1},
    };
    for (const Case& c : cases) {
        const auto items = lay(c.focus, c.rect, c.options, c.removed);
        ASSERT_EQ(items.size(), c.count) << c.what;
        // The fraction is 1 even for the folder whose size is 0, where dividing the size by itself
        // would give no number.
        if (c.count == 1) {
            EXPECT_EQ(items[0].fraction, 1) << c.what;
        }
    }
}

TEST(IcicleLayoutTests, NarrowChildrenMergeIntoOneRemainderCell) {
    // Of 1000 units over a width of 100, the children get 99, 0.8 and 0.2. The last two are too
    // narrow and share one cell: x 99, width 1, fraction 10/1000.
    NodeRef root = flatTree({990, 8, 2});
    Options options;
    options.gap = 0;
    auto items = lay(root, {0, 0, 100, 10}, options);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].rect, (Rect{0, 22, 99, 22}));
    // This refers into items, so its checks have to come before items is assigned again.
    const Item& rest = items[2];
    EXPECT_TRUE(rest.isAggregate());
    EXPECT_EQ(rest.aggregatedCount, 2);
    EXPECT_DOUBLE_EQ(rest.fraction, 0.01);
    EXPECT_DOUBLE_EQ(rest.rect.x, 99);
    EXPECT_DOUBLE_EQ(rest.rect.width, 1);
    EXPECT_EQ(rest.depth, 1);

    // With the default gap of 1 the remainder shrinks to nothing and is left out.
    items = lay(root, {0, 0, 100, 10});
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FALSE(items[1].isAggregate());

    // With minWidth 0 every child gets a cell, however narrow.
    options.minWidth = 0;
    items = lay(root, {0, 0, 100, 10}, options);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_DOUBLE_EQ(items[3].rect.width, 0.2);
}

TEST(IcicleLayoutTests, AllNarrowChildrenBecomeOneCellAcrossTheSpan) {
    NodeRef root = flatTree({3, 2, 1});
    Options options;
    options.gap = 0;
    // 51 lies just above the widest child, so none keeps its own cell and the remainder covers 6/6
    // of the width.
    options.minWidth = 51;  // widths 50, 33.3 and 16.7
    const auto items = lay(root, {0, 0, 100, 10}, options);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[1].isAggregate());
    EXPECT_EQ(items[1].aggregatedCount, 3);
    EXPECT_DOUBLE_EQ(items[1].fraction, 1);
    EXPECT_EQ(items[1].rect, (Rect{0, 22, 100, 22}));
}

TEST(IcicleLayoutTests, ItemCapAndDepthLimit) {
    NodeRef root = flatTree({50, 40, 30, 20, 10});
    Options options;
    // The cap counts the focus, which leaves room for two children. It is reached before f4,
    // 10/150 of 100 = 6.7 wide, could become a remainder.
    options.maxItems = 3;
    options.minWidth = 10;  // the last child would form a remainder
    auto items = lay(root, {0, 0, 100, 10}, options);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].node->name(), "f0");
    EXPECT_EQ(items[2].node->name(), "f1");

    TreeBuilder b("/r");
    b.file("A/a/deep", 10);
    b.file("B", 5);
    NodeRef tree = b.build();
    // Goes back to the default cap and minimum width, so that the depth limit is what decides
    // here.
    options = {};
    options.maxDepth = 1;
    items = lay(tree, {0, 0, 100, 10}, options);
    std::vector<std::string> names;
    for (const Item& item : items) names.emplace_back(item.node->name());
    EXPECT_EQ(names, (std::vector<std::string>{"/r", "A", "B"}));
    options.maxDepth = 2;
    items = lay(tree, {0, 0, 100, 10}, options);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[3].node->name(), "a");
}

TEST(IcicleHitTestTests, FirstContainingCellOrNothing) {
    NodeRef root = flatTree({1, 1});
    // The children's cells run from x 0.5 to 49.5 and from 50.5 to 99.5, both from y 23.5 to 44.5,
    // and the focus ends at y 22. So x 50 and y 22.5 hit nothing.
    const auto items = lay(root, {0, 0, 100, 10});
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(IcicleLayout::hitTest({10, 10}, items), &items[0]);
    EXPECT_EQ(IcicleLayout::hitTest({10, 30}, items), &items[1]);
    EXPECT_EQ(IcicleLayout::hitTest({75, 30}, items), &items[2]);
    EXPECT_EQ(IcicleLayout::hitTest({50, 30}, items), nullptr);    // in the gap
    EXPECT_EQ(IcicleLayout::hitTest({10, 22.5}, items), nullptr);  // between rows
    EXPECT_EQ(IcicleLayout::hitTest({100, 10}, items), nullptr);   // maximum edge outside
    EXPECT_EQ(IcicleLayout::hitTest({0, 0}, {}), nullptr);
}

}  // namespace
}  // namespace tarnwick

/*
 * Checks the treemap from its ordering rule up to the finished picture. sizedChildren picks and
 * sorts the children of a folder, squarify divides a rectangle among plain numbers, and layout
 * combines the two with padding, folder insets, a depth limit and a remainder item for children
 * too small to draw. The result is a flat list in pre-order, a folder before its contents, which
 * the tests read by index and the hit test searches for the deepest item. Small cases compare
 * exact rectangles; large trees are checked for minimum cell size and for bytes that add up.
 */
#include "TarnwickCore/Layout/TreemapLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "Support/GeneratedTrees.h"
#include "Support/TreeBuilder.h"

namespace tarnwick {
namespace {

using testing::FileOptions;
using testing::nodeAt;
using testing::TreeBuilder;

// Keeps the order of the list, so one comparison checks both which children were chosen and how
// they were sorted.
std::vector<std::string> names(const std::vector<SizedChild>& children) {
    std::vector<std::string> out;
    for (const SizedChild& child : children) out.emplace_back(child.node->name());
    return out;
}

// ---------------------------------------------------------------------------
// The sized-children rule

TEST(SizedChildrenTests, DropsRemovedAndZeroValuedChildrenAndOrdersBySizeThenName) {
    TreeBuilder b("/r");
    b.file("big", 50);
    b.file("b", 20);
    b.file("a", 20);
    b.file("B", 20);  // upper case sorts before lower case: byte order, no folding
    b.file("empty", 0);
    b.file("gone", 99);
    // Children stay stored in the order they were added, so the sorted result has to come from
    // sizedChildren.
    NodeRef root = b.build(TreeBuilder::Order::insertion);
    RemovedNodes removed{nodeAt(root, "gone")};

    EXPECT_EQ(names(sizedChildren(*root, SizeMode::apparent, removed)),
              (std::vector<std::string>{"big", "B", "a", "b"}));
    // With nothing removed, "gone" leads with 99 bytes, which shows that its absence above came
    // from the removed set. "empty" is still missing, because a zero value is dropped regardless
    // of that set.
    EXPECT_EQ(names(sizedChildren(*root, SizeMode::apparent, RemovedNodes::none())),
              (std::vector<std::string>{"gone", "big", "B", "a", "b"}));
}

// The two sizes are chosen to disagree. By apparent size the order would be sparse, dense, hole;
// by allocated size dense leads with 4096, sparse follows with 10, and hole drops out at 0
// although it has 5 apparent bytes.
TEST(SizedChildrenTests, ValuesFollowTheSizeMode) {
    TreeBuilder b("/r");
    b.file("sparse", 1000, {.allocatedSize = 10});
    b.file("dense", 100, {.allocatedSize = 4096});
    b.file("hole", 5, {.allocatedSize = 0});
    NodeRef root = b.build();

    const auto allocated = sizedChildren(*root, SizeMode::allocated, RemovedNodes::none());
    ASSERT_EQ(names(allocated), (std::vector<std::string>{"dense", "sparse"}));
    EXPECT_EQ(allocated[0].value, 4096);
    EXPECT_EQ(allocated[1].value, 10);
}

// Removing a folder hides its contents even when the layout starts deeper down, so asking for the
// children of d/e gives nothing once d is removed. Removing one file inside takes out that file
// alone and leaves g.
TEST(SizedChildrenTests, RemovedNodeOrAncestorYieldsNoChildren) {
    TreeBuilder b("/r");
    b.file("d/e/f", 10);
    b.file("d/e/g", 10);
    NodeRef root = b.build();
    NodeRef e = nodeAt(root, "d/e");

    EXPECT_TRUE(sizedChildren(*e, SizeMode::apparent, RemovedNodes{e}).empty());
    EXPECT_TRUE(sizedChildren(*e, SizeMode::apparent, RemovedNodes{nodeAt(root, "d")}).empty());
    EXPECT_EQ(sizedChildren(*e, SizeMode::apparent, RemovedNodes{nodeAt(root, "d/e/f")}).size(),
              1u);
}

TEST(SizedChildrenTests, EqualValueAndEqualNameKeepTheGivenOrder) {
    // Two folders each holding an "x" of the same size: an explicit list of
    // both keeps the caller's order, whichever comes first.
    TreeBuilder b("/r");
    b.file("p/x", 7);
    b.file("q/x", 7);
    NodeRef root = b.build();
    // Plain pointers into the tree, which root keeps alive until the end of the test.
    const FileNode* px = nodeAt(root, "p/x").get();
    const FileNode* qx = nodeAt(root, "q/x").get();

    // The list is the reverse of the tree's own order. Only the name "x" and the size are
    // compared, not the path, so the two nodes tie, and a sort that did not keep ties in place
    // could swap them.
    std::vector<const FileNode*> list{qx, px};
    auto sized = sizedChildren(list, SizeMode::apparent, RemovedNodes::none());
    ASSERT_EQ(sized.size(), 2u);
    EXPECT_EQ(sized[0].node, qx);
    EXPECT_EQ(sized[1].node, px);
}

TEST(SizedChildrenTests, NamesCompareAfterCanonicalComposition) {
    // "é" precomposed and "e" + combining acute are the same name after
    // composition, so they tie and keep their stored order; "z" sorts before
    // both (U+00E9 > U+007A).
    TreeBuilder b("/r");
    // The letter x after the escape is not a hex digit, so it ends the escape. A letter from a to
    // f in its place would be read as part of the byte's value.
    b.file("e\xCC\x81x", 5);  // decomposed
    b.file("\xC3\xA9x", 5);   // precomposed
    b.file("z", 5);
    NodeRef root = b.build(TreeBuilder::Order::insertion);

    // Raw bytes would give another order: the decomposed name begins with a plain e, 0x65, and
    // would come before z, 0x7A. Finding z first shows that the names are composed before they are
    // compared.
    EXPECT_EQ(names(sizedChildren(*root, SizeMode::apparent, RemovedNodes::none())),
              (std::vector<std::string>{"z", "e\xCC\x81x", "\xC3\xA9x"}));
}

// ---------------------------------------------------------------------------
// Squarify

TEST(SquarifyTests, FourEqualValuesGiveTheQuadrantsInReadingOrder) {
    // Each value is worth a quarter of the 10,000 square units. One value alone in the first strip
    // would be a flat 100 x 25, two are perfect 50 x 50 squares, and a third would make the shapes
    // worse, so the strip closes after two. In a square area it runs along the top.
    const std::vector<double> values{1, 1, 1, 1};
    EXPECT_EQ(
        TreemapLayout::squarify(values, {0, 0, 100, 100}),
        (std::vector<Rect>{{0, 0, 50, 50}, {50, 0, 50, 50}, {0, 50, 50, 50}, {50, 50, 50, 50}}));
}

// When the values sum to zero or the area has no size, the result still has one rectangle per
// value, so callers can pair them by index. These rectangles are all zero, position included, even
// though the area starts at (5, 5).
TEST(SquarifyTests, DegenerateInputGivesOneZeroRectPerValue) {
    struct Case {
        std::vector<double> values;
        Rect rect;
    };
    const Case cases[] = {
        {{0, 0, 0}, {5, 5, 100, 100}},
        {{1, 2}, {5, 5, 0, 100}},
        {{1, 2}, {5, 5, 100, 0}},
        {{1}, {5, 5, -10, 100}},
    };
    for (const Case& c : cases) {
        const auto rects = TreemapLayout::squarify(c.values, c.rect);
        ASSERT_EQ(rects.size(), c.values.size());
        for (const Rect& r : rects) EXPECT_EQ(r, (Rect{0, 0, 0, 0}));
    }
    EXPECT_TRUE(TreemapLayout::squarify({}, {0, 0, 10, 10}).empty());
}

// Three checks together prove a tiling: each rectangle stays inside the area, no two overlap, and
// the areas add up to the whole. Inside, without overlap and with the full sum, there is no room
// for a gap.
TEST(SquarifyTests, RectanglesTileTheAreaInProportionToTheValues) {
    const std::vector<std::vector<double>> valueLists{
        {6, 6, 4, 3, 2, 2, 1},
        {1000, 1},
        {5, 4, 3, 2, 1, 1, 1, 1, 0.5},
        {1},
    };
    // The origin is not (0, 0), so a rectangle that forgets the offset falls outside the area.
    const Rect area{10, 20, 300, 170};
    for (const auto& values : valueLists) {
        const auto rects = TreemapLayout::squarify(values, area);
        ASSERT_EQ(rects.size(), values.size());
        double sum = 0;
        for (double v : values) sum += v;
        double covered = 0;
        for (std::size_t i = 0; i < rects.size(); ++i) {
            const Rect& r = rects[i];
            // In the first list the values sum to 24, so a value of 6 is due a quarter of 300 x
            // 170, or 12,750 square units.
            const double expected = values[i] / sum * area.width * area.height;
            EXPECT_NEAR(r.width * r.height, expected, 1e-6 * area.width * area.height);
            EXPECT_GE(r.minX(), area.minX() - 1e-9);
            EXPECT_GE(r.minY(), area.minY() - 1e-9);
            EXPECT_LE(r.maxX(), area.maxX() + 1e-9);
            EXPECT_LE(r.maxY(), area.maxY() + 1e-9);
            covered += r.width * r.height;
            for (std::size_t j = 0; j < i; ++j) {
                const Rect& o = rects[j];
                // ox and oy are the lengths shared along each axis. Neighbours that merely touch
                // share 0 on one of them, so an overlap needs both to be above the rounding
                // tolerance.
                const double ox = std::min(r.maxX(), o.maxX()) - std::max(r.minX(), o.minX());
                const double oy = std::min(r.maxY(), o.maxY()) - std::max(r.minY(), o.minY());
                EXPECT_FALSE(ox > 1e-9 && oy > 1e-9) << "rects " << i << " and " << j << " overlap";
            }
        }
        EXPECT_NEAR(covered, area.width * area.height, 1e-6);
    }
}

// ---------------------------------------------------------------------------
// Layout

TEST(TreemapLayoutTests, ExactPresetTilesTheRectWithoutRemainder) {
    TreeBuilder b("/r");
    for (const char* name : {"a", "b", "c", "d"}) b.file(name, 25);
    NodeRef root = b.build();

    // The exact preset adds no padding here, which is why the cells match the plain squarify
    // quadrants to the last digit.
    const auto items = TreemapLayout::layout(root, {0, 0, 100, 100}, TreemapConfiguration::exact(),
                                             RemovedNodes::none());
    ASSERT_EQ(items.size(), 4u);
    const Rect expected[] = {{0, 0, 50, 50}, {50, 0, 50, 50}, {0, 50, 50, 50}, {50, 50, 50, 50}};
    const char* expectedNames[] = {"a", "b", "c", "d"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(items[i].id, static_cast<std::int64_t>(i));
        EXPECT_EQ(items[i].node->name(), expectedNames[i]);
        EXPECT_EQ(items[i].parent.get(), root.get());
        EXPECT_EQ(items[i].rect, expected[i]);
        // Depth counts from 0 for the children of the laid-out node. In the sunburst the same
        // children have depth 1.
        EXPECT_EQ(items[i].depth, 0);
        EXPECT_EQ(items[i].value, 25);
        EXPECT_EQ(items[i].aggregatedCount, 0);
        EXPECT_FALSE(items[i].isAggregate());
    }
}

TEST(TreemapLayoutTests, SingleChildFillsTheRectShrunkByHalfThePadding) {
    TreeBuilder b("/r");
    b.file("only", 3);
    NodeRef root = b.build();
    const auto items = TreemapLayout::layout(root, {0, 0, 10, 10}, TreemapConfiguration::defaults(),
                                             RemovedNodes::none());
    ASSERT_EQ(items.size(), 1u);
    // The default padding of 1 takes half a unit from each side, so 10 x 10 becomes 9 x 9 at (0.5,
    // 0.5).
    EXPECT_EQ(items[0].rect, (Rect{0.5, 0.5, 9, 9}));

    // Padding never shrinks by more than half the rectangle's own side.
    TreemapConfiguration wide = TreemapConfiguration::defaults();
    // Half of this padding is 25 per side, more than the rect has. The shrink stops at half of
    // each side, 5 and 2, and leaves a rect without size at the centre instead of a negative one.
    wide.padding = 50;
    const auto squashed = TreemapLayout::layout(root, {0, 0, 10, 4}, wide, RemovedNodes::none());
    // The item is still returned at zero size. The test looks at its rectangle only, not at
    // whether it is a child or a remainder.
    ASSERT_EQ(squashed.size(), 1u);
    EXPECT_EQ(squashed[0].rect, (Rect{5, 2, 0, 0}));
}

TEST(TreemapLayoutTests, SmallChildrenMergeIntoARemainderItem) {
    TreeBuilder b("/r");
    b.file("large", 1000);
    b.file("tiny", 1);
    NodeRef root = b.build();

    // Threshold 2 / 100 * 1001 = 20.02: the child of value 1 is dropped.
    TreemapConfiguration config = TreemapConfiguration::defaults();
    auto items = TreemapLayout::layout(root, {0, 0, 10, 10}, config, RemovedNodes::none());
    // The remainder takes the place of the dropped child, so there are two items here too. It
    // keeps the child's byte and says how many children it stands for, even when that is just one.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].node->name(), "large");
    EXPECT_EQ(items[0].value, 1000);
    EXPECT_TRUE(items[1].isAggregate());
    EXPECT_EQ(items[1].id, 1);
    EXPECT_EQ(items[1].value, 1);
    EXPECT_EQ(items[1].aggregatedCount, 1);
    EXPECT_EQ(items[1].parent.get(), root.get());
    EXPECT_EQ(items[1].depth, 0);

    // Without the remainder the kept child fills the whole rect.
    config.aggregateRemainder = false;
    items = TreemapLayout::layout(root, {0, 0, 10, 10}, config, RemovedNodes::none());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].rect, (Rect{0.5, 0.5, 9, 9}));

    // The cut-off by area never drops the first child, however small the
    // rect.
    items = TreemapLayout::layout(root, {0, 0, 0.1, 0.1}, config, RemovedNodes::none());
    // In 0.01 square units the threshold would be 2 / 0.01 * 1001 = 200,200, far above the 1000 of
    // "large". The largest child is kept all the same, so a folder with content does not come out
    // empty.
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].node->name(), "large");

    // With the remainder shown, a cell thinner than 3 after the padding
    // merges whatever its size: here every byte is in one remainder.
    items = TreemapLayout::layout(root, {0, 0, 0.1, 0.1}, TreemapConfiguration::defaults(),
                                  RemovedNodes::none());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].isAggregate());
    EXPECT_EQ(items[0].value, 1001);
    EXPECT_EQ(items[0].aggregatedCount, 2);
}

// Each case must give an empty list: no room, nothing with a size, or nothing left after removal.
// A null node is accepted as well.
TEST(TreemapLayoutTests, DegenerateInputYieldsNoItems) {
    TreeBuilder b("/r");
    b.file("d/x", 10);
    b.file("zero/x", 0);
    b.folder("none");
    NodeRef root = b.build();
    NodeRef d = nodeAt(root, "d");
    const auto config = TreemapConfiguration::defaults();

    struct Case {
        const char* what;
        NodeRef node;
        Rect rect;
        RemovedNodes removed;
    };
    // "under a removed folder" lays out d while root, its parent, is the one removed. The removal
    // of an ancestor counts although the layout does not start there.
    const Case cases[] = {
        {"zero width", root, {0, 0, 0, 10}, {}},
        {"zero height", root, {0, 0, 10, 0}, {}},
        {"negative width", root, {0, 0, -5, 10}, {}},
        {"no children", nodeAt(root, "none"), {0, 0, 10, 10}, {}},
        {"only zero-sized children", nodeAt(root, "zero"), {0, 0, 10, 10}, {}},
        {"only removed children", d, {0, 0, 10, 10}, RemovedNodes{nodeAt(root, "d/x")}},
        {"node itself removed", d, {0, 0, 10, 10}, RemovedNodes{d}},
        {"under a removed folder", d, {0, 0, 10, 10}, RemovedNodes{root}},
        {"null node", nullptr, {0, 0, 10, 10}, {}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(TreemapLayout::layout(c.node, c.rect, config, c.removed).empty()) << c.what;
}

TEST(TreemapLayoutTests, RemovedChildLeavesNoGap) {
    TreeBuilder b("/r");
    b.file("a", 50);
    b.file("b", 50);
    b.file("c", 100);
    NodeRef root = b.build();
    const auto items = TreemapLayout::layout(root, {0, 0, 100, 100}, TreemapConfiguration::exact(),
                                             RemovedNodes{nodeAt(root, "c")});
    ASSERT_EQ(items.size(), 2u);
    // If the removed c still held its place, a and b would cover only half of the square, 5,000
    // square units. The full 10,000 shows that the shares are worked out again without it.
    EXPECT_EQ(
        items[0].rect.width * items[0].rect.height + items[1].rect.width * items[1].rect.height,
        10000);
}

// root: A (dir: a1 600, a2 200, sub (dir: s 100)), b 100, c 1
// exact preset with depth 2 in a 100 x 100 rect.
NodeRef nestedTree() {
    // A holds 900 of the 1001 bytes. On each level the sizes fall in the order the files are
    // added, so the layout returns A, b, c, and inside A a1, a2, sub.
    TreeBuilder b("/r");
    b.file("A/a1", 600);
    b.file("A/a2", 200);
    b.file("A/sub/s", 100);
    b.file("b", 100);
    b.file("c", 1);
    return b.build();
}

TEST(TreemapLayoutTests, DescendsInPreOrderWithinTheDepthLimit) {
    NodeRef root = nestedTree();
    TreemapConfiguration config = TreemapConfiguration::exact();
    // Low enough for A and sub to be opened at this size, so that the depth limit alone decides
    // what appears.
    config.minimumSideForRecursion = 5;

    struct Expected {
        const char* name;
        const char* parent;
        std::int64_t depth;
    };
    // Sets the depth limit on the shared config before each layout. A failed size check returns
    // from this lambda only, so the later calls still run.
    auto check = [&](std::int64_t maxDepth, std::vector<Expected> expected) {
        config.maximumDepth = maxDepth;
        const auto items =
            TreemapLayout::layout(root, {0, 0, 100, 100}, config, RemovedNodes::none());
        ASSERT_EQ(items.size(), expected.size()) << "depth " << maxDepth;
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].id, static_cast<std::int64_t>(i));
            EXPECT_EQ(items[i].node->name(), expected[i].name);
            EXPECT_EQ(items[i].parent->name(), expected[i].parent);
            EXPECT_EQ(items[i].depth, expected[i].depth);
        }
    };
    check(0, {{"A", "/r", 0}, {"b", "/r", 0}, {"c", "/r", 0}});
    check(1, {{"A", "/r", 0},
              {"a1", "A", 1},
              {"a2", "A", 1},
              {"sub", "A", 1},
              {"b", "/r", 0},
              {"c", "/r", 0}});
    // Pre-order puts s straight after sub and before b: a folder's whole subtree comes out before
    // its next sibling. With a limit of 2, the depths 0, 1 and 2 all appear.
    check(2, {{"A", "/r", 0},
              {"a1", "A", 1},
              {"a2", "A", 1},
              {"sub", "A", 1},
              {"s", "sub", 2},
              {"b", "/r", 0},
              {"c", "/r", 0}});
}

// The inset is taken from all four sides and the header from the top as well. With inset 2 and
// header 10, the children get the folder's width less 4 and its height less 2 + 10 + 2 = 14.
TEST(TreemapLayoutTests, ChildrenFillTheFolderRectMinusInsetAndHeader) {
    NodeRef root = nestedTree();
    TreemapConfiguration config = TreemapConfiguration::exact();
    config.maximumDepth = 1;
    config.inset = 2;
    config.headerHeight = 10;
    config.minimumSideForRecursion = 5;
    const auto items = TreemapLayout::layout(root, {0, 0, 100, 100}, config, RemovedNodes::none());
    ASSERT_GE(items.size(), 4u);
    const Rect folder = items[0].rect;
    ASSERT_EQ(items[0].node->name(), "A");
    // Starts inside out, so the first child sets all four bounds. The loop then collects the box
    // around A's children, which stand at indices 1 to 3 right after A itself.
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9, area = 0;
    for (std::size_t i = 1; i <= 3; ++i) {
        ASSERT_EQ(items[i].depth, 1);
        minX = std::min(minX, items[i].rect.minX());
        minY = std::min(minY, items[i].rect.minY());
        maxX = std::max(maxX, items[i].rect.maxX());
        maxY = std::max(maxY, items[i].rect.maxY());
        area += items[i].rect.width * items[i].rect.height;
    }
    EXPECT_DOUBLE_EQ(minX, folder.minX() + 2);
    EXPECT_DOUBLE_EQ(minY, folder.minY() + 2 + 10);
    EXPECT_NEAR(maxX, folder.maxX() - 2, 1e-9);
    EXPECT_NEAR(maxY, folder.maxY() - 2, 1e-9);
    // The box alone would not reveal a hole between the children. The sum of their areas matching
    // the inner rect rules that out.
    EXPECT_NEAR(area, (folder.width - 4) * (folder.height - 14), 1e-6);
}

TEST(TreemapLayoutTests, FolderIsOpenedOnlyWhenLargerThanTheMinimumSide) {
    NodeRef root = nestedTree();
    TreemapConfiguration config = TreemapConfiguration::exact();
    config.maximumDepth = 1;
    // Returns the deepest level in the result, or -1 when there are no items. A result of 1 means
    // that A was opened, 0 that it stayed closed.
    auto maxDepth = [&](Rect rect) {
        std::int64_t deepest = -1;
        for (const TreemapItem& item :
             TreemapLayout::layout(root, rect, config, RemovedNodes::none()))
            deepest = std::max(deepest, item.depth);
        return deepest;
    };
    // A (900 of 1001) gets the column (0, 0, ~90, 60) of a 100 x 60 rect.
    config.minimumSideForRecursion = 24;
    // A is about 89.9 wide and 60 high, both above 24, so its children are laid out.
    EXPECT_EQ(maxDepth({0, 0, 100, 60}), 1);
    // Not wider than the minimum side: closed.
    config.minimumSideForRecursion = 90;
    // The width of 89.9 is not above 90. One side that is too short keeps the folder closed,
    // whatever the other measures.
    EXPECT_EQ(maxDepth({0, 0, 100, 60}), 0);
    // The header counts against the height: 24 + 30 < 60 opens, 24 + 40 does not.
    config.minimumSideForRecursion = 24;
    config.headerHeight = 30;
    EXPECT_EQ(maxDepth({0, 0, 100, 60}), 1);
    config.headerHeight = 40;
    EXPECT_EQ(maxDepth({0, 0, 100, 60}), 0);
}

TEST(TreemapLayoutTests, RemainderComesAfterItsSiblingsSubtrees) {
    NodeRef root = nestedTree();
    TreemapConfiguration config = TreemapConfiguration::defaults();
    config.maximumDepth = 1;
    // The area due to c is 10,000 / 1001, about 10 square units, which is below 50. The next
    // smallest child, b, is due about 999 and stays.
    config.minimumArea = 50;  // c (1 of 1001 in 10,000 square units) is merged
    const auto items = TreemapLayout::layout(root, {0, 0, 100, 100}, config, RemovedNodes::none());
    ASSERT_FALSE(items.empty());
    const TreemapItem& last = items.back();
    EXPECT_TRUE(last.isAggregate());
    EXPECT_EQ(last.depth, 0);
    EXPECT_EQ(last.parent.get(), root.get());
    EXPECT_EQ(last.value, 1);
    EXPECT_EQ(last.aggregatedCount, 1);
    // Ids follow the output order, so the remainder's id is the last index. It comes after the
    // whole of A's subtree, not just after A and b.
    EXPECT_EQ(last.id, static_cast<std::int64_t>(items.size() - 1));
    // A's children come between A and b.
    EXPECT_EQ(items[0].node->name(), "A");
    EXPECT_EQ(items[1].depth, 1);
}

// The application's configuration: every child's cell at least 3 wide and
// high after the padding, and every level's items, the remainder included,
// carrying all of its folder's bytes.
TEST(TreemapLayoutTests, EveryDrawnCellIsThreeWideAndEveryByteIsInACell) {
    // Sizes of 100,000,000 / 1, / 2, / 3 and so on down to 33,333. They fall off slowly, so there
    // are cells of many sizes around the cut-off, where the merging has to decide.
    TreeBuilder b("/harmonic");
    for (int i = 0; i < 3000; ++i) b.file("f" + std::to_string(i), 100000000 / (i + 1));
    const NodeRef harmonic = b.build();
    const NodeRef million = testing::generatedTree(1000000);
    const NodeRef files = testing::wideFolder(100000, 4096);
    const NodeRef oneLarge = testing::wideFolder(100000, 4096, 1000000000000);
    // The fields are filled by position, so a change to their order in TreemapConfiguration would
    // silently change what this test checks.
    TreemapConfiguration config{1.5, 18, 3, 24, 28, 3, SizeMode::apparent, true};
    struct Case {
        const char* what;
        NodeRef node;
        Rect rect;
    };
    const Case cases[] = {
        {"million nodes, 1440 x 900", million, {0, 0, 1440, 900}},
        {"million nodes, 670 x 530", million, {0, 0, 670, 530}},
        {"harmonic sizes", harmonic, {0, 0, 1440, 900}},
        {"100,000 equal files", files, {0, 0, 1440, 900}},
        {"one large file among 99,999", oneLarge, {0, 0, 1440, 900}},
    };
    for (const Case& c : cases) {
        const auto items = TreemapLayout::layout(c.node, c.rect, config, RemovedNodes::none());
        ASSERT_FALSE(items.empty()) << c.what;
        // Sums the item values for each parent. A folder that was not opened has no items and so
        // no entry, while an opened one must come to exactly its own size, with the merged
        // children counted in the remainder.
        std::map<const FileNode*, std::int64_t> bytes;
        for (const TreemapItem& item : items) {
            bytes[item.parent.get()] += item.value;
            // A remainder keeps its true share, however thin: no child
            // that can be seen is hidden for it.
            if (item.isAggregate()) continue;
            EXPECT_GE(item.rect.width, 3) << c.what << " item " << item.id;
            EXPECT_GE(item.rect.height, 3) << c.what << " item " << item.id;
        }
        for (const auto& [parent, sum] : bytes) EXPECT_EQ(sum, parent->size()) << c.what;
    }
    // Each of 100,000 equal files gets 13 square units: one "smaller items"
    // cell holds them all. The one large file keeps all but a sliver.
    const auto wide = TreemapLayout::layout(files, {0, 0, 1440, 900}, config, RemovedNodes::none());
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_EQ(wide[0].aggregatedCount, 100000);
    // The large file stays a cell of its own, and the other 99,999 files share one remainder, as
    // in the sunburst.
    const auto large = TreemapLayout::layout(oneLarge, {0, 0, 1440, 900}, config, RemovedNodes::none());
    ASSERT_EQ(large.size(), 2u);
    EXPECT_EQ(large[1].aggregatedCount, 99999);
}

// A thin cell among wide ones joins the remainder and the level is placed
// again: d (a 40 x 1 strip under c) merges; its remainder keeps the strip
// rather than hide c. The explicit list keeps each kept child's own
// reference.
TEST(TreemapLayoutTests, AThinCellJoinsTheRemainderAndTheLevelIsPlacedAgain) {
    // The 1000 bytes fill 10,000 square units, 10 per byte. a takes a 100 x 50 strip along the
    // top, b a 60 x 50 block below it, and the 40 x 50 that is left is split into 49 for c and 1
    // for d, which the padding uses up.
    TreeBuilder b("/r");
    for (const auto& [name, size] : {std::pair{"a", 500}, {"b", 300}, {"c", 196}, {"d", 4}}) b.file(name, size);
    const NodeRef root = b.build();
    TreemapConfiguration config = TreemapConfiguration::defaults();
    // The threshold is 1 / 10,000 * 1000 = 0.1, so d with its 4 bytes passes. It can then be
    // merged only for being too thin.
    config.minimumArea = 1;  // the cut-off by area keeps every child
    const Rect rect{0, 0, 100, 100};
    // Listed with the smallest first, so the explicit overload has to sort too. Both overloads go
    // through the same checks in the loop below.
    const std::vector<NodeRef> children{nodeAt(root, "d"), nodeAt(root, "a"), nodeAt(root, "b"), nodeAt(root, "c")};
    for (const auto& items : {TreemapLayout::layout(root, rect, config, RemovedNodes::none()),
                              TreemapLayout::layout(children, root, rect, config, RemovedNodes::none())}) {
        std::vector<std::string> names;
        // A remainder has no node of its own, so its name must not be read; "+" stands for it in
        // the list.
        for (const TreemapItem& item : items) names.emplace_back(item.node ? item.node->name() : "+");
        EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "+"}));
        ASSERT_EQ(items.size(), 4u);
        // Compares the node itself, not its name, to show that c still refers to the right child
        // after sorting and merging.
        EXPECT_EQ(items[2].node.get(), nodeAt(root, "c").get());
        EXPECT_EQ(items[3].value, 4);
        EXPECT_EQ(items[3].aggregatedCount, 1);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_GE(std::min(items[i].rect.width, items[i].rect.height), 3);
    }
    // Without the remainder nothing is merged: d keeps its strip.
    config.aggregateRemainder = false;
    // The thin-cell rule works only when there is a remainder to take the bytes. Without one,
    // merging d would make it vanish from the picture.
    EXPECT_EQ(TreemapLayout::layout(root, rect, config, RemovedNodes::none()).size(), 4u);
}

// A cell is drawn only when it is at least 3 wide and high after the
// padding: in a 100 x 100 square, b's strip under a is its share of the
// height (b / 10 pixels), less the padding of 1. Thinner strips join the
// remainder, which keeps their bytes; a strip of exactly 3 stays.
TEST(TreemapLayoutTests, ACellUnderThreePixelsAfterPaddingJoinsTheRemainder) {
    const struct {
        std::int64_t b;  // of 1000 bytes in all
        double drawn;    // the strip's height after the padding
        bool merged;
    } cases[] = {
        {20, 1.0, true}, {25, 1.5, true}, {30, 2.0, true}, {35, 2.5, true}, {40, 3.0, false}, {60, 5.0, false},
    };
    for (const auto& c : cases) {
        // Adds the value of b to a failure message, as the cases have no names.
        SCOPED_TRACE(c.b);
        TreeBuilder builder("/r");
        builder.file("a", 1000 - c.b);
        builder.file("b", c.b);
        const NodeRef root = builder.build();
        const auto items =
            TreemapLayout::layout(root, Rect{0, 0, 100, 100}, TreemapConfiguration::defaults(), RemovedNodes::none());
        // There are two items in each case, because a merged b is replaced by a remainder. Only
        // the kind of the second item tells the cases apart.
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].node->name(), "a");
        EXPECT_EQ(items[1].isAggregate(), c.merged);
        EXPECT_EQ(items[1].value, c.b);
        // The height is the same whether b is drawn or merged: 20 bytes give 2 - 1 = 1, and 40
        // give 4 - 1 = 3. The remainder is not enlarged to the minimum of 3 that applies to
        // children.
        EXPECT_DOUBLE_EQ(items[1].rect.height, c.drawn);
    }
}

// Without a1, A falls from 900 to 300 bytes but is still the largest child, so it remains
// items[0]. Its cell shrinks to match, and a2 and sub fill it.
TEST(TreemapLayoutTests, RemovedNodesInsideADescendedFolderAreLeftOut) {
    NodeRef root = nestedTree();
    TreemapConfiguration config = TreemapConfiguration::exact();
    config.maximumDepth = 2;
    const auto items =
        TreemapLayout::layout(root, {0, 0, 100, 100}, config, RemovedNodes{nodeAt(root, "A/a1")});
    for (const TreemapItem& item : items) {
        // The exact preset gives no remainder here, so each item must have a node; the check also
        // guards the name read below.
        ASSERT_TRUE(item.node);
        EXPECT_NE(item.node->name(), "a1");
    }
    // A's remaining children share A's whole area.
    const TreemapItem& folder = items[0];
    ASSERT_EQ(folder.node->name(), "A");
    // Only depth 1 is added up. The file s at depth 2 lies inside sub, so counting it would cover
    // the same area twice.
    double area = 0;
    for (const TreemapItem& item : items)
        if (item.depth == 1) area += item.rect.width * item.rect.height;
    EXPECT_NEAR(area, folder.rect.width * folder.rect.height, 1e-6);
}

// The children may come from different folders and need no common parent. The usual rule still
// applies to them: b is dropped as removed, and a2 with 200 bytes goes before c with 1, although c
// was listed first.
TEST(TreemapLayoutTests, ExplicitChildrenUseTheGivenParentAndTheRule) {
    NodeRef root = nestedTree();
    std::vector<NodeRef> children{nodeAt(root, "c"), nodeAt(root, "A/a2"), nodeAt(root, "b")};
    const auto items =
        TreemapLayout::layout(children, nullptr, {0, 0, 10, 10}, TreemapConfiguration::exact(),
                              RemovedNodes{nodeAt(root, "b")});
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].node->name(), "a2");
    EXPECT_EQ(items[1].node->name(), "c");
    // The given parent is passed on as it is, here null, and not replaced by the real parent of
    // a2.
    EXPECT_EQ(items[0].parent, nullptr);
}

TEST(TreemapLayoutTests, DeepChainIsLaidOutWithoutRecursion) {
    // 20,000 nested folders, each the only child of the one above: every
    // level gets the whole rect, so the layout opens all of them.
    constexpr int kDepth = 20000;
    std::string path;
    for (int i = 0; i < kDepth; ++i) path += "d/";
    TreeBuilder b("/r");
    b.file(path + "leaf", 42);
    NodeRef root = b.build();
    TreemapConfiguration config = TreemapConfiguration::exact();
    // With no practical depth limit, the whole chain is opened. A layout that called itself once
    // per level could run out of stack here.
    config.maximumDepth = std::numeric_limits<std::int64_t>::max();
    const auto items = TreemapLayout::layout(root, {0, 0, 100, 100}, config, RemovedNodes::none());
    // One item for each of the 20,000 folders plus the leaf. Depth starts at 0, so the leaf's
    // depth equals the number of folders above it.
    ASSERT_EQ(items.size(), static_cast<std::size_t>(kDepth + 1));
    EXPECT_EQ(items.back().node->name(), "leaf");
    EXPECT_EQ(items.back().depth, kDepth);
    // The exact preset takes nothing off at any level, so the rect arrives unchanged after 20,000
    // steps.
    EXPECT_EQ(items.back().rect, (Rect{0, 0, 100, 100}));
}

TEST(TreemapLayoutTests, ItemsKeepTheTreeAlive) {
    // Declared outside the block so that the items outlive root, the test's own reference to the
    // tree. From then on, the references held by the items must keep the nodes and their parents
    // alive.
    std::vector<TreemapItem> items;
    {
        NodeRef root = nestedTree();
        items = TreemapLayout::layout(root, {0, 0, 100, 100}, TreemapConfiguration::exact(),
                                      RemovedNodes::none());
    }
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].node->name(), "A");  // read under AddressSanitizer
    EXPECT_EQ(items[0].parent->name(), "/r");
}

// ---------------------------------------------------------------------------
// Hit test

TEST(TreemapHitTestTests, FindsTheDeepestItemAndHonoursEdges) {
    // Inset 4 and padding 2 leave room for three kinds of point: the folder's rect starts at (1,
    // 1), so (0.2, 0.2) is in the padding, and one unit inside the folder's corner is still in its
    // margin, before its children begin.
    NodeRef root = nestedTree();
    TreemapConfiguration config = TreemapConfiguration::defaults();
    config.maximumDepth = 1;
    config.inset = 4;
    config.padding = 2;
    const auto items = TreemapLayout::layout(root, {0, 0, 100, 100}, config, RemovedNodes::none());
    ASSERT_GE(items.size(), 2u);
    const TreemapItem& folder = items[0];
    const TreemapItem& child = items[1];
    ASSERT_EQ(child.depth, 1);

    // Inside a descended folder's child: the child, not the folder.
    EXPECT_EQ(TreemapLayout::hitTest(items, child.rect.center()), &child);
    // In the folder's inset margin: the folder.
    EXPECT_EQ(TreemapLayout::hitTest(items, {folder.rect.minX() + 1, folder.rect.minY() + 1}),
              &folder);
    // In the padding at the very corner of the top level: nothing.
    EXPECT_EQ(TreemapLayout::hitTest(items, {0.2, 0.2}), nullptr);
    // An empty list is valid input and gives null.
    EXPECT_EQ(TreemapLayout::hitTest({}, {1, 1}), nullptr);
}

TEST(TreemapHitTestTests, SharedEdgeBelongsToTheRectWhoseMinimumEdgeItIs) {
    TreeBuilder b("/r");
    b.file("left", 50);
    b.file("right", 50);
    NodeRef root = b.build();
    // The two files get 50 x 50 each, side by side, so they share the edge at x = 50.
    const auto items = TreemapLayout::layout(root, {0, 0, 100, 50}, TreemapConfiguration::exact(),
                                             RemovedNodes::none());
    ASSERT_EQ(items.size(), 2u);
    ASSERT_EQ(items[0].rect, (Rect{0, 0, 50, 50}));
    // The point lies on the maximum edge of "left" and the minimum edge of "right". A rect
    // includes its minimum edges and excludes its maximum ones, so a point on a shared edge
    // belongs to one item, whatever the order of the list.
    const TreemapItem* hit = TreemapLayout::hitTest(items, {50, 10});
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->node->name(), "right");
    EXPECT_EQ(TreemapLayout::hitTest(items, {100, 10}), nullptr);  // maximum edge is outside
    EXPECT_EQ(TreemapLayout::hitTest(items, {0, 0})->node->name(), "left");
    // The same holds downwards: y = 50 is the maximum edge of both cells, so the point is outside.
    EXPECT_EQ(TreemapLayout::hitTest(items, {10, 50}), nullptr);
}

}  // namespace
}  // namespace tarnwick

// Node colours: the size bands and their edges, the depth levels, the folder
// and package rule, the aggregate grey in every mode, and colour keys that
// keep a translucent colour apart from an opaque one.
#include "Tarnwick/Views/Visualizations/NodeColor.h"

#include <gtest/gtest.h>

#include <QPalette>

#include <cmath>

#include "Support/TreeBuilder.h"
#include "Tarnwick/Views/Components/Palettes.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Theme.h"

namespace tarnwick {
namespace {

using testing::nodeAt;
using testing::TreeBuilder;

TEST(NodeColorTest, SizeIndexFollowsTheBands) {
    struct Case {
        double fraction;
        int index;
    };
    const Case cases[] = {
        {0, 0},    {0.001, 0}, {0.01, 1}, {0.1, 2},   {0.2, 3}, {0.3, 3},
        {0.5, 4},  {0.75, 5},  {1, 5},    {1.5, 5},   {-1, 0},  {std::nan(""), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(NodeColor::sizeIndex(c.fraction), c.index) << c.fraction;

    // Each band's lower edge: ((i - 0.5) / 5) ^ (1 / 0.35).
    for (int i = 1; i <= 5; ++i) {
        // For i = 1 the edge is 0.1^(1/0.35), about 0.0014, and for i = 5 it is about 0.74.
        // Testing a thousandth to either side keeps floating-point rounding at the exact edge out
        // of the result.
        const double edge = std::pow((i - 0.5) / 5.0, 1.0 / 0.35);
        EXPECT_EQ(NodeColor::sizeIndex(edge * 0.999), i - 1) << i;
        EXPECT_EQ(NodeColor::sizeIndex(edge * 1.001), i) << i;
    }
}

TEST(NodeColorTest, DepthLevelsBeyondTheLastShareIt) {
    const QPalette palette = lightPalette();
    TreeBuilder builder("/r");
    builder.file("f.txt", 10);
    const NodeRef root = builder.build();
    const FileNode* file = nodeAt(root, "f.txt").get();
    // Level 7 takes the last colour, index 7, and levels 8 and 9 repeat it instead of wrapping
    // round to index 0.
    const struct {
        std::int64_t level;
        int index;
    } cases[] = {{0, 0}, {7, 7}, {8, 7}, {9, 7}};
    for (const auto& c : cases) {
        EXPECT_EQ(NodeColor::color(file, c.level, 0.5, ColorMode::depth, palette),
                  NodeColor::depthPalette()[static_cast<std::size_t>(c.index)])
            << c.level;
    }
}

TEST(NodeColorTest, PalettesHoldTheExactFractions) {
    // QColor keeps 16 bits per channel and compares them, so this line fails if the palette is
    // built from the rounded #3b2aff. The name() check after it sees only 8 bits: 0.231 * 255 =
    // 58.9, which is 3b.
    EXPECT_EQ(NodeColor::depthPalette()[0], QColor::fromRgbF(0.231f, 0.165f, 1.0f));
    EXPECT_EQ(NodeColor::depthPalette()[0].name(), "#3b2aff");
    EXPECT_EQ(NodeColor::depthPalette()[7].name(), "#06b6d4");
    EXPECT_EQ(NodeColor::sizePalette()[0].name(), "#4cafbd");
    EXPECT_EQ(NodeColor::sizePalette()[5].name(), "#ef5350");
}

TEST(NodeColorTest, FoldersTakeTheirNamePackagesAndFilesTheirCategory) {
    const QPalette palette = lightPalette();
    TreeBuilder builder("/r");
    // The folder abc exists only as the parent of x.txt and is given no package flag, so its
    // colour comes from its name.
    builder.file("abc/x.txt", 10);
    builder.folder("Tool.app", FileNodeFlags::package, FileCategory::applications);
    builder.file("Tool.app/bin", 5);
    builder.file("movie.mp4", 50, {.category = FileCategory::video});
    const NodeRef root = builder.build();
    for (ColorMode mode : {ColorMode::category}) {
        EXPECT_EQ(NodeColor::color(nodeAt(root, "abc").get(), 0, 0.1, mode, palette).name(), "#4b5563");
        EXPECT_EQ(NodeColor::color(nodeAt(root, "Tool.app").get(), 0, 0.1, mode, palette),
                  categoryColor(FileCategory::applications));
        EXPECT_EQ(NodeColor::color(nodeAt(root, "movie.mp4").get(), 0, 0.1, mode, palette),
                  categoryColor(FileCategory::video));
    }
    EXPECT_EQ(NodeColor::categoryColor(*nodeAt(root, "abc")), Theme::dirColor("abc"));
}

TEST(NodeColorTest, AggregateIsTheSecondaryGreyInEveryMode) {
    for (const QPalette& palette : {lightPalette(), darkPalette()}) {
        const QColor grey = withOpacity(style::secondary(palette), 0.25);
        for (ColorMode mode : {ColorMode::category, ColorMode::depth, ColorMode::size}) {
            // A null node stands for the aggregate. Level 3 and fraction 0.9 would matter for a
            // real node in depth and size mode, and must have no effect here.
            EXPECT_EQ(NodeColor::color(nullptr, 3, 0.9, mode, palette), grey);
        }
    }
}

TEST(NodeColorTest, TranslucentAndOpaqueOfOneColourHaveDifferentKeys) {
    const QColor grey = withOpacity(style::secondary(lightPalette()), 0.25);
    QColor opaque = grey;
    opaque.setAlphaF(1);
    EXPECT_NE(NodeColor::bucketKey(grey), NodeColor::bucketKey(opaque));
    // The low 24 bits hold red, green and blue and the top byte holds alpha, so the two keys agree
    // under the mask and differ only above it.
    EXPECT_EQ(NodeColor::bucketKey(opaque) & 0xFFFFFFu, NodeColor::bucketKey(grey) & 0xFFFFFFu);
    EXPECT_EQ(NodeColor::bucketKey(QColor(0x12, 0x34, 0x56)), 0xFF123456u);
    EXPECT_EQ(NodeColor::bucketKey(NodeColor::depthPalette()[0]), NodeColor::bucketKey(NodeColor::depthPalette()[0]));
}

}  // namespace
}  // namespace tarnwick

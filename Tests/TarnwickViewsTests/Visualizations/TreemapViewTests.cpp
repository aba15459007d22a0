// Treemap: the picture built from a layout (labels, details, outlines,
// headers, fill order), the layout key and when it rebuilds, the clicks, and
// the aggregate card.
#include "AppSupport/QuietModel.h"
#include "Tarnwick/Views/Visualizations/TreemapView.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Tarnwick/Views/Components/Palettes.h"
#include "Tarnwick/Views/Components/ReadableColor.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Visualizations/NodeColor.h"
#include "Tarnwick/Views/Visualizations/NodeInteraction.h"
#include "Tarnwick/Views/Visualizations/NodeTooltip.h"
#include "Tarnwick/Views/Visualizations/CanvasGeometry.h"
#include "TarnwickViewsTests/Visualizations/VisualizationFixture.h"

namespace tarnwick {
namespace {

using testing::nodeAt;
using testing::TreeBuilder;

// Fields not passed in keep the defaults of `TreemapItem`. A test that nests cells has to set
// `parent` itself afterwards, since nothing here derives it from the node.
TreemapItem item(std::int64_t id, NodeRef node, Rect rect, std::int64_t depth = 0, std::int64_t value = 100) {
    TreemapItem result;
    result.id = id;
    result.node = std::move(node);
    result.rect = rect;
    result.depth = depth;
    result.value = value;
    return result;
}

// An aggregate stands for several files and so has no node. It starts at depth 0 with no parent,
// so a test that puts one inside a folder sets both by hand.
TreemapItem aggregate(std::int64_t id, Rect rect, std::int64_t count, std::int64_t value) {
    TreemapItem result = item(id, nullptr, rect, 0, value);
    result.aggregatedCount = count;
    return result;
}

// Hands cells with hand-placed rectangles straight to `buildTreemapPicture`, with no view, model
// or layout between, so each size limit can be hit exactly. A test that needs other inputs changes
// `inputs` before it calls `build`.
class TreemapPictureTest : public ::testing::Test {
  protected:
    // The three nodes differ in what the header rule looks at: `dir` is a folder with a child,
    // `empty` a folder without one, and `file` no folder at all.
    TreemapPictureTest() {
        TreeBuilder builder("/r");
        builder.file("dir/inner.mp4", 100, {.category = FileCategory::video});
        builder.folder("empty");
        builder.file("file.txt", 50);
        root = builder.build();
        dir = nodeAt(root, "dir");
        empty = nodeAt(root, "empty");
        file = nodeAt(root, "file.txt");
        // `inputs` keeps a pointer, so the palette has to live as long as the inputs do. Both are
        // members of the fixture.
        inputs.palette = &palette;
        // Set by hand and unrelated to the tree, whose files add up to 150.
        inputs.total = 1000;
    }

    TreemapPicture build(std::vector<TreemapItem> items) { return buildTreemapPicture(std::move(items), inputs, 1); }

    QPalette palette = lightPalette();
    TreemapPictureInputs inputs;
    NodeRef root, dir, empty, file;
};

// Both label limits and the detail limit are exclusive: a cell of exactly 40, 22 or 100 points
// misses out.
TEST_F(TreemapPictureTest, LabelsNeedMoreThan40By22AndDetailsMoreThan100) {
    struct Case {
        double width, height;
        bool label, detail;
    };
    // Each row lies on a limit or one point above it. 41 x 23 gets a name, while 40 x 23 and 41 x
    // 22 lose it by one side each; 101 wide adds the detail and 100 does not.
    const Case cases[] = {
        {41, 23, true, false}, {40, 23, false, false}, {41, 22, false, false},
        {101, 23, true, true}, {100, 23, true, false},
    };
    for (const Case& c : cases) {
        const TreemapPicture picture = build({item(0, file, {0, 0, c.width, c.height}, 0, 1234)});
        // Has to be an ASSERT: the lines below read `labels[0]`, which must not happen on an empty
        // list.
        ASSERT_EQ(picture.labels.size(), c.label ? 1u : 0u) << c.width << "x" << c.height;
        if (c.label) {
            EXPECT_EQ(picture.labels[0].text, "file.txt");
            EXPECT_EQ(picture.labels[0].detail.has_value(), c.detail) << c.width;
        }
    }
}

TEST_F(TreemapPictureTest, NoLabelAfterThe300thButEveryItemIsFilledAndOutlined) {
    std::vector<TreemapItem> items;
    // Cells of 50 x 30 are big enough for a label, so only the count can drop one. They are
    // stacked without overlap; the last, number 319, covers y from 9570 to 9600.
    for (int i = 0; i < 320; ++i) items.push_back(item(i, file, {0, i * 30.0, 50, 30}));
    const TreemapPicture picture = build(items);
    EXPECT_EQ(picture.labels.size(), 300u);
    // All the cells show the same node at the same depth, so they share one colour group.
    ASSERT_EQ(picture.colorGroups.size(), 1u);
    // The probe is the middle of the last cell, at y = 9585. It would miss if filling stopped
    // together with the labels.
    EXPECT_TRUE(picture.colorGroups[0].contains(QPointF(25, 319 * 30.0 + 15)));
    ASSERT_EQ(picture.outlined.size(), 320u);
    EXPECT_TRUE(picture.outlined.back().contains(QPointF(25, 319 * 30.0 + 15)));
}

// Cells of 3 points or less across either way are filled, not outlined; the
// cells between 1 and 3 points are the ones a looser rule would outline.
TEST_F(TreemapPictureTest, OutlinesOnlyAboveThreePoints) {
    // Both sides have to be above 3 points: 3.01 x 200 is outlined, while 50 x 3 is not, however
    // long its other side.
    const struct {
        double width, height;
        bool outlined;
    } cases[] = {
        {3, 50, false}, {50, 3, false}, {2, 2, false}, {1.5, 40, false}, {40, 2.9, false},
        {3.5, 3.5, true}, {3.01, 200, true},
    };
    for (const auto& c : cases) {
        const TreemapPicture picture = build({item(0, file, {0, 0, c.width, c.height})});
        EXPECT_EQ(!picture.outlined.empty(), c.outlined) << c.width << " x " << c.height;
        // Checked for each size, so that a cell left out of the picture altogether can't pass as
        // one that merely has no outline.
        EXPECT_EQ(picture.colorGroups.size(), 1u) << "filled either way";
    }
}

TEST_F(TreemapPictureTest, HeaderNeedsAFolderWithChildrenTallerThan24) {
    // One cell per reason: 25 tall is just above the limit, 24 is on it, the empty folder is tall
    // enough but has no children, and the last is a file. All of them are large enough for a
    // label, so label i belongs to item i.
    const TreemapPicture picture = build({item(0, dir, {0, 0, 200, 25}), item(1, dir, {0, 30, 200, 24}),
                                          item(2, empty, {0, 60, 200, 40}), item(3, file, {0, 110, 200, 40})});
    ASSERT_EQ(picture.labels.size(), 4u);
    EXPECT_TRUE(picture.labels[0].isHeader);
    EXPECT_FALSE(picture.labels[1].isHeader);
    EXPECT_FALSE(picture.labels[2].isHeader);
    EXPECT_FALSE(picture.labels[3].isHeader);
}

TEST_F(TreemapPictureTest, AggregatesAreLabelledGreyAndNeverHighlighted) {
    // Says yes to every node, so the empty `highlighted` list below can't come from a predicate
    // that matched nothing.
    inputs.isHighlighted = [](const NodeRef&) { return true; };
    // 120 x 40 is above the label limits, so the text can be checked.
    const TreemapPicture picture = build({aggregate(0, {0, 0, 120, 40}, 17, 5000)});
    ASSERT_EQ(picture.labels.size(), 1u);
    EXPECT_EQ(picture.labels[0].text, "17 smaller items");
    EXPECT_TRUE(picture.highlighted.empty());
    ASSERT_EQ(picture.colorGroups.size(), 1u);
    EXPECT_EQ(picture.colorGroups[0].color, NodeColor::aggregateColor(palette));
}

TEST_F(TreemapPictureTest, ShallowerFillsComeFirstSoChildrenStayVisible) {
    // The child comes after its folder, but its colour is met first through
    // an earlier sibling of the same colour at depth 0.
    const NodeRef inner = nodeAt(root, "dir/inner.mp4");
    // The sibling comes from a second tree because it needs the same category as the inner file
    // while lying outside `dir`.
    TreeBuilder other("/o");
    other.file("clip.mp4", 10, {.category = FileCategory::video});
    const NodeRef otherRoot = other.build();
    const NodeRef clip = nodeAt(otherRoot, "clip.mp4");
    // In order, the cells are video at depth 0, folder at depth 0 and video at depth 1. Grouping
    // by colour alone would put both videos in the first group, and the folder's fill, painted
    // after it, would cover the inner file.
    const TreemapPicture picture = build({item(0, clip, {0, 0, 50, 50}, 0), item(1, dir, {50, 0, 100, 100}, 0),
                                          item(2, inner, {60, 10, 80, 80}, 1)});
    // Three groups for two colours: depth counts as well as colour.
    ASSERT_EQ(picture.colorGroups.size(), 3u);
    for (std::size_t i = 1; i < picture.colorGroups.size(); ++i) {
        EXPECT_LE(picture.colorGroups[i - 1].depth, picture.colorGroups[i].depth);
    }
    EXPECT_EQ(picture.colorGroups.back().color, categoryColor(FileCategory::video));
    // The point lies in the inner file's cell, which spans x 60 to 140 and y 10 to 90, and not in
    // the clip's, so the last group is the one drawn over the folder.
    EXPECT_TRUE(picture.colorGroups.back().contains(QPointF(100, 50)));
}

// The outlines go through a layer laid over the fills; at either pixel ratio
// the cell's edge is drawn darker than its inside, in the cell's own place,
// and nothing lands outside the cells.
TEST_F(TreemapPictureTest, RenderedOutlinesDarkenTheEdgeAtEitherPixelRatio) {
    // The cell spans x 10 to 70 and y 10 to 50 of a 100 x 80 image, which leaves bare space on
    // every side to probe.
    const TreemapPicture picture = build({item(0, file, {10, 10, 60, 40})});
    for (const qreal ratio : {1.0, 2.0}) {
        // The image gets `ratio` times the pixels, and the device pixel ratio set next lets the
        // painter go on working in points. At 2 it has 200 x 160 pixels for the same 100 x 80
        // points.
        QImage image(QSize(100, 80) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        // A clear background makes alpha tell drawn pixels from untouched ones.
        image.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the image is read.
            QPainter painter(&image);
            paintTreemapPicture(painter, picture, false);
        }
        // `pixelColor` counts device pixels, so the point is scaled first: (40, 30) is read at
        // (80, 60) when the ratio is 2.
        const auto at = [&](QPointF point) { return image.pixelColor((point * ratio).toPoint()); };
        const QColor inside = at({40, 30});
        // 10.2 rounds to pixel column 10 at ratio 1, and 20.4 to column 20 at ratio 2. Both are
        // the first column inside the cell's left edge.
        const QColor edge = at({10.2, 30});
        EXPECT_EQ(inside.alpha(), 255) << ratio;
        EXPECT_LT(edge.lightness(), inside.lightness()) << ratio;
        // x = 85 is right of the cell, which ends at 70, and y = 60 in the next check is below its
        // end at 50. An outline layer that was shifted or scaled wrongly would leave ink there.
        EXPECT_EQ(at({85, 30}).alpha(), 0) << ratio;
        EXPECT_EQ(at({40, 60}).alpha(), 0) << ratio;
    }
}

// Every fill a label can sit on, in both looks: each category, folder,
// depth and size colour, and the aggregate grey over the window; the label
// colour (names and sizes alike) reaches 4.5 : 1 on it.
TEST(TreemapLabelColourTest, EveryPaletteFillGetsAReadableNameAndSize) {
    std::vector<QColor> fills;
    for (const FileCategory category : allFileCategories()) fills.push_back(categoryColor(category));
    // Folder colours are looked up by name, so a handful of names serves as a sample.
    for (const char* name : {"src", "Documents", "node_modules", "Photos", ".cache", "build", "x"})
        fills.push_back(Theme::dirColor(name));
    for (const QColor& color : NodeColor::depthPalette()) fills.push_back(color);
    for (const QColor& color : NodeColor::sizePalette()) fills.push_back(color);
    // The list of fills is the same for both looks; what lies behind them and the aggregate grey
    // depend on the palette.
    for (const QPalette& palette : {lightPalette(), darkPalette()}) {
        std::vector<QColor> shown;
        // Contrast has to be measured on the colour that is seen, so each fill is first laid over
        // the window's colour.
        for (const QColor& fill : fills) shown.push_back(composited(fill, palette.color(QPalette::Window)));
        shown.push_back(composited(NodeColor::aggregateColor(palette), palette.color(QPalette::Window)));
        // The highlight tint over a fill.
        shown.push_back(composited(withOpacity(Theme::highlight(), kTreemapHighlightOpacity), shown.front()));
        for (const QColor& fill : shown) {
            EXPECT_GE(contrastRatio(labelColorOn(fill), fill), 4.5) << fill.name().toStdString();
        }
    }
    // Dark text on light fills, light text on dark ones.
    EXPECT_EQ(labelColorOn(categoryColor(FileCategory::audio)), QColor(Qt::black));  // pink
    EXPECT_EQ(labelColorOn(categoryColor(FileCategory::system)), QColor(Qt::white));  // slate
}

// The fill a label is chosen against is what shows under it: its cell over
// the window, a translucent aggregate over its folder's cell, and the
// highlight tint of a matched folder over everything inside it.
TEST_F(TreemapPictureTest, ALabelsFillIsWhatShowsUnderIt) {
    TreemapItem folder = item(0, dir, {0, 0, 300, 200});
    TreemapItem inner = item(1, nodeAt(root, "dir/inner.mp4"), {4, 22, 200, 100}, 1);
    // The parent link ties this cell to the folder under it; without it, the tint expected on this
    // label would have nothing to come from.
    inner.parent = dir;
    TreemapItem rest = aggregate(2, {210, 22, 80, 100}, 3, 40);
    rest.depth = 1;
    rest.parent = dir;
    // Matches the folder alone, yet all three labels below are expected to carry the tint: the
    // highlight reaches what lies inside the matched folder.
    inputs.isHighlighted = [this](const NodeRef& node) { return node.get() == dir.get(); };
    const TreemapPicture picture = build({folder, inner, rest});
    ASSERT_EQ(picture.labels.size(), 3u);
    const QColor tint = withOpacity(Theme::highlight(), kTreemapHighlightOpacity);
    const QColor folderFill = NodeColor::categoryColor(*dir);
    EXPECT_EQ(picture.labels[0].fill, composited(tint, folderFill));
    // The folder's colour has no part here, because the file's own fill hides it.
    EXPECT_EQ(picture.labels[1].fill, composited(tint, categoryColor(FileCategory::video)));
    // The order of the layers matters: the grey goes over the folder first and the tint over the
    // result.
    EXPECT_EQ(picture.labels[2].fill,
              composited(tint, composited(NodeColor::aggregateColor(palette), folderFill)));
}

// Drawn on a light fill the name is dark, on a dark fill light, and its
// strokes reach 4.5 : 1 against the fill in the rendered pixels.
TEST_F(TreemapPictureTest, RenderedNamesContrastWithTheirOwnFill) {
    TreeBuilder builder("/c");
    builder.file("song.mp3", 100, {.category = FileCategory::audio});
    builder.file("core.sys", 100, {.category = FileCategory::system});
    const NodeRef tree = builder.build();
    for (const char* name : {"song.mp3", "core.sys"}) {
        const TreemapPicture picture = build({item(0, nodeAt(tree, name), {0, 0, 200, 40})});
        // Twice the pixels give the strokes more full-strength pixels to find. The image is 400 x
        // 80 pixels, and the cell fills all of it.
        QImage image(QSize(200, 40) * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        // The label's fill is worked out over the window's colour, so the image has to start from
        // that same colour for the last check to hold.
        image.fill(palette.color(QPalette::Window));
        {
            QPainter painter(&image);
            paintTreemapPicture(painter, picture, true);
        }
        // Device pixel (300, 60) is point (150, 30): inside the cell, clear of the name.
        const QColor fill = image.pixelColor(300, 60);  // below the label
        // 1 is the ratio of two equal colours, the lowest there is.
        double best = 1;
        // The loops run over device pixels: rows 4 to 35 and columns 10 to 119, roughly points 2
        // to 18 and 5 to 60, where the name stands. The best pixel counts, because smoothed edges
        // of the strokes blend into the fill and would pull down an average.
        for (int y = 4; y < 36; ++y) {
            for (int x = 10; x < 120; ++x) best = std::max(best, contrastRatio(image.pixelColor(x, y), fill));
        }
        EXPECT_GE(best, 4.5) << name;
        // Ties the colour the label was chosen against to the one painted.
        EXPECT_EQ(picture.labels[0].fill, fill) << name;
    }
}

// A name longer than its cell is elided, not cut at the cell's edge: the
// last pixels of ink stay clear of the right margin the name keeps.
TEST_F(TreemapPictureTest, ANameLongerThanItsCellIsElidedInsideItsMargin) {
    TreeBuilder builder("/e");
    builder.file("a very long file name that goes on and on so that it has to be elided.pdf", 100,
                 {.category = FileCategory::documents});
    const NodeRef tree = builder.build();
    const TreemapPicture picture =
        build({item(0, nodeAt(tree, "a very long file name that goes on and on so that it has to be elided.pdf"),
                    {0, 0, 90, 40})});
    ASSERT_EQ(picture.labels.size(), 1u);
    // No pixel ratio is set, so pixels and points are the same and the margin can be checked
    // directly in columns.
    QImage image(QSize(90, 40), QImage::Format_ARGB32_Premultiplied);
    image.fill(palette.color(QPalette::Window));
    {
        QPainter painter(&image);
        paintTreemapPicture(painter, picture, true);
    }
    const QColor fill = picture.labels[0].fill;
    // Stays -1 if no ink is found, which the first check below rejects.
    int lastInk = -1;
    for (int y = 2; y < 18; ++y) {
        for (int x = 0; x < 90; ++x) {
            // A looser limit than the 4.5 asked of readable text, so that blended pixels at the
            // end of a stroke count as ink too.
            if (contrastRatio(image.pixelColor(x, y), fill) > 2.0) lastInk = std::max(lastInk, x);
        }
    }
    EXPECT_GT(lastInk, 40);       // the name is drawn
    EXPECT_LT(lastInk, 90 - 4);   // and ends inside its margin
}

// Runs a real view on the fixture's model. Changes go in through the model or the mouse, and
// `revision` and `pictureRenders` tell how often the view laid out and how often it rendered.
class TreemapViewTest : public testing::VisualizationFixture {
  protected:
    TreemapViewTest() {
        TreeBuilder builder("/scan");
        builder.file("big/movie.mp4", 600'000, {.category = FileCategory::video});
        builder.file("big/notes.txt", 200'000, {.category = FileCategory::documents});
        builder.file("song.mp3", 150'000, {.category = FileCategory::audio});
        builder.folder("vacant");
        show(builder);
    }

    // The view gets its size before the rebuild is flushed, because the layout depends on it. It
    // comes back at revision 1, or at 0 if it is too small to lay out. The double-click interval
    // of a minute keeps a single click from taking effect within a test, unless the test shortens
    // it.
    std::unique_ptr<TreemapView> makeView(int width = 400, int height = 300) {
        auto view = std::make_unique<TreemapView>(context, parts(), root);
        view->resize(width, height);
        view->show();
        view->flushRebuild();
        view->setDoubleClickInterval(60'000);
        return view;
    }

    // Asks the view for the rectangle, so it works only after a layout.
    QPoint centreOf(const TreemapView& view, const std::string& relative) {
        const auto rect = view.rectFor(node(relative).get());
        EXPECT_TRUE(rect.has_value()) << relative;
        return rect ? rect->center().toPoint() : QPoint();
    }
};

TEST_F(TreemapViewTest, KeyHasTheScanTheFocusAndTheChangeCounter) {
    auto view = makeView();
    // Given out of alphabetical order on purpose: the key lists them as `node,xcode`, so equal
    // sets give equal keys.
    model->navigation().setEnabledFilters({"xcode", "node"});
    const QString expected = QStringLiteral("%1:%2|640x480|apparent|4|category|node,xcode|%3")
                                 .arg(root->scanSerial())
                                 .arg(reinterpret_cast<quintptr>(root.get()))
                                 .arg(model->cleanup().removedNodesChangeCount());
    // Fractions are cut off, not rounded: 640.7 gives 640. Resizing by less than a point can
    // therefore leave the key as it was.
    EXPECT_EQ(view->layoutKey(QSizeF(640.7, 480.2)), expected);
}

TEST_F(TreemapViewTest, IdenticalTreesOfTwoScansGiveDifferentKeys) {
    // Both trees have the same path, name and size, so nothing in their contents can tell the keys
    // apart.
    auto build = [] {
        TreeBuilder builder("/same");
        builder.file("a", 10);
        return builder;
    };
    TreeBuilder first = build();
    show(first);
    TreemapView one(context, parts(), root);
    // Taken while the first tree is the one shown, before `show` replaces `root`.
    const QString firstKey = one.layoutKey(QSizeF(100, 100));
    TreeBuilder second = build();
    show(second);
    TreemapView two(context, parts(), root);
    EXPECT_NE(two.layoutKey(QSizeF(100, 100)), firstKey);
}

TEST_F(TreemapViewTest, TooSmallKeepsTheEmptyPictureNineByNineLaysOut) {
    // One short side is enough to stop the layout, however long the other is. The flush in
    // `makeView` has already run, so revision 0 means that the layout was refused, not that it is
    // still to come.
    auto thin = makeView(8, 500);
    EXPECT_EQ(thin->revision(), 0);
    EXPECT_TRUE(thin->currentPicture().items.empty());
    auto tiny = makeView(9, 9);
    EXPECT_EQ(tiny->revision(), 1);
    EXPECT_FALSE(tiny->currentPicture().items.empty());
}

TEST_F(TreemapViewTest, LabelsRepaintWithoutARebuildAColourModeRebuilds) {
    auto view = makeView();
    view->picture();
    // Read after a first `picture()` call, so the initial render is already in the count.
    const int renders = view->pictureRenders();
    model->mirrors().setShowLabels(false);
    view->flushRebuild();
    view->picture();
    // Flushing doesn't force a layout: with only the labels changed the revision stays at 1, while
    // the next `picture()` renders once more.
    EXPECT_EQ(view->revision(), 1);
    EXPECT_EQ(view->pictureRenders(), renders + 1);

    model->mirrors().setColorMode(ColorMode::size);
    EXPECT_TRUE(view->rebuildPending());
    view->flushRebuild();
    EXPECT_EQ(view->revision(), 2);
}

// The event loop's rebuild lays out, builds and renders on a worker: the
// same items and the same pixels as the GUI thread's, the old picture kept
// until the new one arrives; with a filter enabled it runs on the GUI
// thread, which alone may ask the highlight index.
TEST_F(TreemapViewTest, AnEventLoopRebuildIsMadeOnAWorkerAsOnTheGuiThread) {
    auto view = makeView();
    // A copy, because the rebuild replaces the view's own picture.
    const TreemapPicture before = view->currentPicture();
    const QImage rendered = view->picture().toImage();
    const int renders = view->pictureRenders();

    // There and back again: the changes ask for a rebuild, but the settings end up as they were,
    // so the result can be compared item by item and pixel by pixel.
    model->mirrors().setColorMode(ColorMode::size);
    model->mirrors().setColorMode(ColorMode::category);
    ASSERT_TRUE(view->rebuildPending());
    // Waits on the event loop instead of calling `flushRebuild`, which would do the work at once.
    // Revision 2 also shows that the two changes led to a single rebuild.
    ASSERT_TRUE(waitUntil([&] { return view->revision() == 2; }));
    EXPECT_FALSE(view->rebuildPending());
    ASSERT_EQ(view->currentPicture().items.size(), before.items.size());
    for (std::size_t i = 0; i < before.items.size(); ++i) {
        EXPECT_EQ(view->currentPicture().items[i].node, before.items[i].node) << i;
        EXPECT_EQ(toQRectF(view->currentPicture().items[i].rect), toQRectF(before.items[i].rect)) << i;
    }
    EXPECT_EQ(view->currentPicture().revision, 2);
    // Already one higher before `picture()` is called: the new picture arrives rendered. The same
    // count after the call shows that nothing was rendered again.
    EXPECT_EQ(view->pictureRenders(), renders + 1);
    EXPECT_EQ(view->picture().toImage(), rendered);
    EXPECT_EQ(view->pictureRenders(), renders + 1);

    model->navigation().setEnabledFilters({"node"});
    model->mirrors().setColorMode(ColorMode::depth);
    // Running the timers that are due is enough here, since there is no worker to wait for.
    drainDueTimers();
    EXPECT_EQ(view->revision(), 3);
    EXPECT_FALSE(view->rebuildPending());
}

TEST_F(TreemapViewTest, ARemovalRelaysOutWithoutTheItem) {
    auto view = makeView();
    // Makes sure the file had a cell to begin with, so that its absence later is due to the
    // removal.
    ASSERT_TRUE(view->rectFor(node("song.mp3").get()).has_value());
    testing::trashThroughModel(*model, node("song.mp3"));
    view->flushRebuild();
    EXPECT_EQ(view->revision(), 2);
    EXPECT_FALSE(view->rectFor(node("song.mp3").get()).has_value());
}

// The aggregate grey and the colours under the labels come from the palette and are stored in the
// picture, so a repaint alone would keep the old ones.
TEST_F(TreemapViewTest, APaletteChangeRebuilds) {
    auto view = makeView();
    view->setPalette(darkPalette());
    view->flushRebuild();
    EXPECT_EQ(view->revision(), 2);
}

TEST_F(TreemapViewTest, ARenderedFolderShowsItsChildsColourAtTheChildsCentre) {
    // With labels on, a stroke of the name could lie on the one pixel that is read.
    model->mirrors().setShowLabels(false);
    auto view = makeView();
    const QPoint centre = centreOf(*view, "big/movie.mp4");
    const QImage image = view->picture().toImage();
    const QColor seen = image.pixelColor(centre * image.devicePixelRatio());
    const QColor expected = categoryColor(FileCategory::video);
    // A difference of 2 per channel leaves room for rounding in the drawing.
    EXPECT_NEAR(seen.red(), expected.red(), 2);
    EXPECT_NEAR(seen.green(), expected.green(), 2);
    EXPECT_NEAR(seen.blue(), expected.blue(), 2);
}

TEST_F(TreemapViewTest, DoubleClickDrillsAFolderAndSelectsAFile) {
    auto view = makeView();
    // On a file a double click only selects; the focus stays at the root.
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, centreOf(*view, "song.mp3"));
    EXPECT_EQ(model->navigation().selection(), node("song.mp3"));
    EXPECT_EQ(model->navigation().focus(), root);
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, centreOf(*view, "big/movie.mp4"));
    // The deepest item is the file inside the folder: it is selected.
    EXPECT_EQ(model->navigation().selection(), node("big/movie.mp4"));
    const QRectF big = *view->rectFor(node("big").get());
    // Inside the folder's margin, outside its children.
    const QPoint margin(static_cast<int>(std::floor(big.left() + 1.2)), static_cast<int>(std::floor(big.top() + 1.2)));
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, margin);
    EXPECT_EQ(model->navigation().focus(), node("big"));
}

TEST_F(TreemapViewTest, SingleClickSelectsAfterTheIntervalEmptySpaceClears) {
    auto view = makeView();
    view->setDoubleClickInterval(60'000);
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, centreOf(*view, "song.mp3"));
    EXPECT_EQ(model->navigation().selection(), nullptr);  // still waiting for a second click
    // With no interval the click takes effect on a later turn of the event loop, which `waitUntil`
    // runs.
    view->setDoubleClickInterval(0);
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, centreOf(*view, "song.mp3"));
    EXPECT_TRUE(waitUntil([&] { return model->navigation().selection() == node("song.mp3"); }));
    // The left edge lies in the padding, outside every item (a null point
    // would mean the centre to QTest).
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(0, 1));
    EXPECT_TRUE(waitUntil([&] { return model->navigation().selection() == nullptr; }));
}

// One file of 1,000,000 bytes beside 300 of 40 bytes in a 200 x 200 view. By its share of the
// 1,012,000 bytes, a small file would get about 1.6 of the 40,000 square points, so the small ones
// are gathered into an aggregate.
class TreemapAggregateTest : public testing::VisualizationFixture {
  protected:
    TreemapAggregateTest() {
        TreeBuilder builder("/many");
        builder.file("huge.bin", 1'000'000);
        for (int i = 0; i < 300; ++i) builder.file("small" + std::to_string(i), 40);
        show(builder);
        view = std::make_unique<TreemapView>(context, parts(), root);
        view->resize(200, 200);
        view->show();
        view->flushRebuild();
        view->setDoubleClickInterval(0);
        // Where the aggregate lands is up to the layout, so its centre is looked up. `spot` stays
        // empty if there is none, and the test checks that first.
        for (const TreemapItem& each : view->currentPicture().items) {
            if (each.isAggregate()) spot = toCentre(each.rect);
        }
    }
    static QPoint toCentre(const Rect& rect) { return QPointF(rect.midX(), rect.midY()).toPoint(); }

    std::unique_ptr<TreemapView> view;
    std::optional<QPoint> spot;
};

TEST_F(TreemapAggregateTest, ShowsTheCardAndIgnoresClicks) {
    ASSERT_TRUE(spot.has_value());
    // Something else is selected beforehand, so that a click which selected or cleared anything
    // would show.
    model->navigation().setSelection(node("huge.bin"));
    hover(view.get(), *spot);
    EXPECT_TRUE(view->hoveringAggregate());
    EXPECT_EQ(view->hovered(), nullptr);
    ASSERT_TRUE(view->aggregateCard()->isVisibleTo(view.get()));
    EXPECT_EQ(view->aggregateCard()->countText(), "300 smaller items");
    // 300 files of 40 bytes make 12,000 bytes, shown in units of 1000.
    EXPECT_EQ(view->aggregateCard()->sizeText(), "12 KB");
    EXPECT_FALSE(view->interaction()->tooltip()->isVisibleTo(view.get()));

    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, *spot);
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, *spot);
    // A single click takes effect through a timer, so the checks below would prove nothing before
    // it has run.
    drainDueTimers();
    EXPECT_EQ(model->navigation().selection(), node("huge.bin"));
    EXPECT_EQ(model->navigation().focus(), root);
}

}  // namespace
}  // namespace tarnwick

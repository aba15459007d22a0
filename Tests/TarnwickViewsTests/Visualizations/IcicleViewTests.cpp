// Icicle: the picture built from a layout (labels, colour groups, content
// height), the layout key and when it rebuilds, the clicks, and the hover
// card of a scrolled view.
#include "AppSupport/QuietModel.h"
#include "Tarnwick/Views/Visualizations/IcicleView.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QTest>

#include "Tarnwick/Views/Components/Palettes.h"
#include "Tarnwick/Views/Components/ReadableColor.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Visualizations/NodeColor.h"
#include "Tarnwick/Views/Visualizations/NodeInteraction.h"
#include "Tarnwick/Views/Visualizations/NodeTooltip.h"
#include "Support/GeneratedTrees.h"
#include "Tarnwick/Views/Visualizations/CanvasGeometry.h"
#include "TarnwickViewsTests/Visualizations/VisualizationFixture.h"

namespace tarnwick {
namespace {

using testing::nodeAt;
using testing::TreeBuilder;

// Makes a layout item by hand, so that a picture test chooses its exact rectangle without running
// the layout. The aggregated count stays at its default, which is what tells a cell from an
// aggregate here.
IcicleLayout::Item cell(std::int64_t id, NodeRef node, Rect rect, std::int64_t depth = 1, double fraction = 0.5) {
    IcicleLayout::Item result;
    result.id = id;
    result.node = std::move(node);
    result.rect = rect;
    result.depth = depth;
    result.fraction = fraction;
    return result;
}

// An aggregate has no node, only a count, and its label is made from that count: 12 gives "12 more
// items".
IcicleLayout::Item aggregate(std::int64_t id, Rect rect, std::int64_t count) {
    IcicleLayout::Item result = cell(id, nullptr, rect);
    result.aggregatedCount = count;
    return result;
}

class IciclePictureTest : public ::testing::Test {
  protected:
    // The inputs keep the address of the fixture's palette, not a copy. A test that changes the
    // palette in place therefore changes the next build without setting the inputs again.
    IciclePictureTest() {
        TreeBuilder builder("/r");
        builder.file("clip.mp4", 100, {.category = FileCategory::video});
        root = builder.build();
        clip = nodeAt(root, "clip.mp4");
        inputs.palette = &palette;
    }

    // Takes the items by value and moves them on, so a caller's vector stays usable after a build.
    IciclePicture build(std::vector<IcicleLayout::Item> items) {
        return buildIciclePicture(std::move(items), inputs, 1);
    }

    QPalette palette = lightPalette();
    IciclePictureInputs inputs;
    NodeRef root, clip;
};

// Checks each label threshold from both sides: a node is labelled at 47 points but not at 46, an
// aggregate at 61 but not at 60.
TEST_F(IciclePictureTest, LabelWidthsForNodesAndAggregates) {
    struct Case {
        bool isAggregate;
        double width;
        bool labelled;
    };
    const Case cases[] = {{false, 47, true}, {false, 46, false}, {true, 61, true}, {true, 60, false}};
    for (const Case& c : cases) {
        const Rect rect{0, 27, c.width, 26};
        const IciclePicture picture = build({c.isAggregate ? aggregate(1, rect, 12) : cell(1, clip, rect)});
        // Has to be an ASSERT: the text check below reads the first label, which must exist by
        // then.
        ASSERT_EQ(picture.labels.size(), c.labelled ? 1u : 0u) << c.isAggregate << " " << c.width;
        if (c.labelled) {
            EXPECT_EQ(picture.labels[0].text, c.isAggregate ? "12 more items" : "clip.mp4");
        }
    }
}

TEST_F(IciclePictureTest, OnlyTheFirst300AreLabelledButEveryCellIsFilled) {
    std::vector<IcicleLayout::Item> items;
    // Rows are 27 apart, 26 of height and 1 of gap. At 50 wide each cell is above the 46 point
    // limit, so only the cap of 300 can take a label away.
    for (int i = 0; i < 320; ++i) items.push_back(cell(i, clip, {0, i * 27.0, 50, 26}));
    const IciclePicture picture = build(items);
    EXPECT_EQ(picture.labels.size(), 300u);
    // Labels go to the items in their order, so the last one is on item 299, at 8073.
    EXPECT_EQ(picture.labels.back().rect.top(), 299 * 27.0);
    ASSERT_EQ(picture.colorGroups.size(), 1u);
    // All the cells share one colour and so one path. The middle of the last cell, (25, 8626),
    // lies in it although that cell has no label.
    EXPECT_TRUE(picture.colorGroups[0].path.contains(QPointF(25, 319 * 27.0 + 13)));
    // The last row starts at 8613; its height of 26 and a margin of 8 below it make 8647.
    EXPECT_DOUBLE_EQ(picture.contentHeight, 319 * 27.0 + 26 + 8);
}

// Colour groups must be told apart by opacity as well as by red, green and blue. Grouping by the
// three channels alone would merge these two cells and paint one of them in the other's colour.
TEST_F(IciclePictureTest, ATranslucentAggregateAndAnOpaqueCellOfTheSameRgbKeepTheirColours) {
    // The palette's text is the video colour, so the aggregate grey has the
    // video colour's red, green and blue at a lower opacity.
    const QColor video = categoryColor(FileCategory::video);
    palette.setColor(QPalette::WindowText, video);
    // Groups come in the order their colours are first met, so the aggregate is group 0 and the
    // video cell group 1.
    const IciclePicture picture = build({aggregate(1, {0, 27, 100, 26}, 3), cell(2, clip, {100, 27, 100, 26})});
    ASSERT_EQ(picture.colorGroups.size(), 2u);
    EXPECT_LT(picture.colorGroups[0].color.alpha(), 255);
    EXPECT_EQ(picture.colorGroups[1].color, video);
    EXPECT_TRUE(picture.colorGroups[1].path.contains(QPointF(150, 40)));

    // As painted: the opaque cell in its own colour.
    QImage image(220, 60, QImage::Format_ARGB32_Premultiplied);
    // Starts from full transparency, so the alpha read back below comes from the painted cells
    // alone.
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter painter(&image);
        paintIciclePicture(painter, picture, false);
    }
    EXPECT_EQ(image.pixelColor(150, 40).rgba(), video.rgba());
    EXPECT_LT(image.pixelColor(50, 40).alpha(), 255);
}

// Each label is drawn on what shows under it (its cell over the window, the
// highlight tint over a matched cell) in the colour that reads best there,
// at least 4.5 : 1 in either look.
TEST_F(IciclePictureTest, LabelsReadAgainstTheirOwnFillInBothLooks) {
    for (const QPalette& look : {lightPalette(), darkPalette()}) {
        palette = look;
        // Clears the predicate that the previous look left behind; otherwise the dark pass would
        // start with its cells already tinted.
        inputs.isHighlighted = {};
        IciclePicture picture = build({cell(1, clip, {0, 0, 100, 26}), aggregate(2, {100, 0, 100, 26}, 4)});
        ASSERT_EQ(picture.labels.size(), 2u);
        const QColor window = look.color(QPalette::Window);
        EXPECT_EQ(picture.labels[0].fill, composited(categoryColor(FileCategory::video), window));
        EXPECT_EQ(picture.labels[1].fill, composited(NodeColor::aggregateColor(look), window));
        inputs.isHighlighted = [](const NodeRef&) { return true; };
        picture = build({cell(1, clip, {0, 0, 100, 26})});
        // The order of the layers matters: the cell goes over the window first, then the tint at
        // 0.42 over that result.
        EXPECT_EQ(picture.labels[0].fill, composited(withOpacity(Theme::highlight(), 0.42),
                                                     composited(categoryColor(FileCategory::video), window)));
        // The second build has no aggregate, so the aggregate's fill is worked out again here. The
        // first fill is now the tinted cell's.
        for (const QColor& fill : {picture.labels[0].fill, composited(NodeColor::aggregateColor(look), window)}) {
            EXPECT_GE(contrastRatio(labelColorOn(fill), fill), 4.5);
        }
    }
}

TEST_F(IciclePictureTest, HighlightsNodesOnlyWhileAskedAndNeverAggregates) {
    EXPECT_TRUE(build({cell(1, clip, {0, 0, 100, 26})}).highlight.isEmpty());
    inputs.isHighlighted = [](const NodeRef&) { return true; };
    // The predicate says yes to whatever it is given, so it is the builder that must leave the
    // aggregate out.
    const IciclePicture picture = build({cell(1, clip, {0, 0, 100, 26}), aggregate(2, {100, 0, 100, 26}, 4)});
    EXPECT_TRUE(picture.highlight.contains(QPointF(50, 13)));
    EXPECT_FALSE(picture.highlight.contains(QPointF(150, 13)));
}

TEST(IcicleOptionsTest, RowDepthFollowsTheTreemapDepth) {
    // The cases fit four rows more than the treemap depth, up to 10: 4 gives 8, while 7 would give
    // 11 and is held at 10.
    const std::pair<int, std::int64_t> cases[] = {{0, 4}, {4, 8}, {7, 10}, {9, 10}};
    for (const auto& [depth, rows] : cases) {
        const IcicleLayout::Options options = icicleOptions(depth);
        EXPECT_EQ(options.maxDepth, rows) << depth;
        EXPECT_EQ(options.rowHeight, 26);
        EXPECT_EQ(options.maxItems, 4000);
        // A cell may lose a gap on both sides and must still keep 3 points.
        EXPECT_EQ(options.minWidth, 2 * options.gap + 3);
    }
}

// Every cell drawn keeps at least 3 points after the gap, on a tree of a
// million nodes and a folder of 100,000 files.
TEST(IcicleOptionsTest, EveryDrawnCellIsThreeWide) {
    const NodeRef trees[] = {testing::generatedTree(1000000), testing::wideFolder(100000, 4096),
                             testing::wideFolder(100000, 4096, 1000000000000)};
    for (const NodeRef& tree : trees) {
        for (double width : {1440.0, 670.0}) {
            const auto items = IcicleLayout::layout(tree, {0, 0, width, 1}, SizeMode::apparent, icicleOptions(3),
                                                    RemovedNodes::none());
            // Without this a layout of the root alone would pass the loop below, since the root is
            // as wide as the view.
            ASSERT_GT(items.size(), 1u);
            for (const auto& item : items) EXPECT_GE(item.rect.width, 3) << width << " item " << item.id;
        }
    }
}

class IcicleViewTest : public testing::VisualizationFixture {
  protected:
    // By size, big holds 800,000 of 950,000 and song.mp3 the rest, so both get cells wide enough
    // to click. The folder vacant adds nothing to the total.
    IcicleViewTest() {
        TreeBuilder builder("/scan");
        builder.file("big/movie.mp4", 600'000, {.category = FileCategory::video});
        builder.file("big/notes.txt", 200'000, {.category = FileCategory::documents});
        builder.file("song.mp3", 150'000, {.category = FileCategory::audio});
        builder.folder("vacant");
        show(builder);
    }

    // Flushes the first rebuild, so tests start at revision 1 with a picture in place. The
    // interval of a minute keeps the single click inside a double click from acting by itself on a
    // slow machine.
    std::unique_ptr<IcicleView> makeView(int width = 400, int height = 300) {
        auto view = std::make_unique<IcicleView>(context, parts(), root);
        view->resize(width, height);
        view->show();
        view->canvas()->flushRebuild();
        view->canvas()->setDoubleClickInterval(60'000);
        return view;
    }

    // An empty path stands for the root. A missing cell is reported with EXPECT, because a
    // function that returns a value can't use ASSERT, and the null point is returned.
    QPoint centreOf(const IcicleView& view, const std::string& relative) {
        const auto rect = view.canvas()->rectFor(relative.empty() ? root.get() : node(relative).get());
        EXPECT_TRUE(rect.has_value()) << relative;
        return rect ? rect->center().toPoint() : QPoint();
    }
};

TEST_F(IcicleViewTest, KeyHasTheScanTheWidthTheModesTheFiltersAndTheChangeCounter) {
    auto view = makeView();
    const QString head = QStringLiteral("%1:%2").arg(root->scanSerial()).arg(reinterpret_cast<quintptr>(root.get()));
    const QString counter = QString::number(model->cleanup().removedNodesChangeCount());
    EXPECT_EQ(view->canvas()->layoutKey(QSizeF(812.7, 300)), head + "|812|apparent|category|4||" + counter);
    model->navigation().setEnabledFilters({"node", "build"});
    // The width is cut to whole points and the height has no part in the key: 300 has become 900,
    // yet only the filters differ. They are listed in sorted order, not as they were given.
    EXPECT_EQ(view->canvas()->layoutKey(QSizeF(812.7, 900)),
              head + "|812|apparent|category|4|build,node|" + counter);
}

TEST_F(IcicleViewTest, AChildlessFocusIsOneRowLabelledOnlyAboveFortySixPoints) {
    TreeBuilder builder("/lone");
    builder.folder("nothing");
    show(builder);
    model->navigation().setFocus(node("nothing"));
    for (const auto& [width, labelled] : {std::pair{400, true}, std::pair{46, false}}) {
        IcicleView view(context, parts(), model->navigation().focus());
        // A scroll bar would take part of the width, and the row is expected to be exactly as wide
        // as the view.
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.resize(width, 300);
        view.show();
        view.canvas()->flushRebuild();
        const IciclePicture& picture = view.canvas()->currentPicture();
        ASSERT_EQ(picture.items.size(), 1u);
        EXPECT_EQ(picture.items[0].rect.height, 26);
        EXPECT_EQ(picture.items[0].rect.width, width);
        EXPECT_DOUBLE_EQ(picture.contentHeight, 34);
        EXPECT_EQ(picture.labels.size(), labelled ? 1u : 0u) << width;
    }
}

TEST_F(IcicleViewTest, SixteenWideKeepsTheDrawingAndTheHover) {
    auto view = makeView();
    const auto before = view->canvas()->currentPicture().items.size();
    hover(view->canvas(), centreOf(*view, "song.mp3"));
    ASSERT_EQ(view->canvas()->hovered(), node("song.mp3"));
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->resize(16, 300);
    view->canvas()->flushRebuild();
    // Still the first build: a canvas this narrow keeps its last picture instead of laying out
    // again.
    EXPECT_EQ(view->canvas()->revision(), 1);
    EXPECT_EQ(view->canvas()->currentPicture().items.size(), before);
    EXPECT_EQ(view->canvas()->hovered(), node("song.mp3"));
}

TEST_F(IcicleViewTest, LabelsOffRepaintsWithoutARebuild) {
    auto view = makeView();
    // Renders the picture before the count is taken, so the one render counted later is due to the
    // labels.
    view->canvas()->picture();
    const int renders = view->canvas()->pictureRenders();
    model->mirrors().setShowLabels(false);
    view->canvas()->flushRebuild();
    view->canvas()->picture();
    EXPECT_EQ(view->canvas()->revision(), 1);
    EXPECT_EQ(view->canvas()->pictureRenders(), renders + 1);
    // The labels stay in the picture's data; the setting only decides whether they are drawn.
    EXPECT_FALSE(view->canvas()->currentPicture().labels.empty());
}

// A rebuild on a worker gives the rows of the GUI thread's and a picture
// rendered at the height the view then fits the canvas to.
TEST_F(IcicleViewTest, AnEventLoopRebuildIsMadeOnAWorkerAsOnTheGuiThread) {
    auto view = makeView();
    // A copy, since the rebuild replaces the canvas's current picture.
    const IciclePicture before = view->canvas()->currentPicture();
    const QImage rendered = view->canvas()->picture().toImage();
    const int renders = view->canvas()->pictureRenders();

    // Going to another mode and back asks for a rebuild whose result must equal the first picture,
    // so the two can be compared.
    model->mirrors().setColorMode(ColorMode::size);
    model->mirrors().setColorMode(ColorMode::category);
    ASSERT_TRUE(waitUntil([&] { return view->canvas()->revision() == 2; }));
    EXPECT_FALSE(view->canvas()->rebuildPending());
    ASSERT_EQ(view->canvas()->currentPicture().items.size(), before.items.size());
    for (std::size_t i = 0; i < before.items.size(); ++i) {
        EXPECT_EQ(toQRectF(view->canvas()->currentPicture().items[i].rect), toQRectF(before.items[i].rect)) << i;
    }
    // Counted before the picture is asked for: the new render already came with the rebuild.
    EXPECT_EQ(view->canvas()->pictureRenders(), renders + 1);
    EXPECT_EQ(view->canvas()->picture().toImage(), rendered);
    // Asking for the picture caused no further render, so the one delivered had the height the
    // canvas needs.
    EXPECT_EQ(view->canvas()->pictureRenders(), renders + 1);
}

TEST_F(IcicleViewTest, ARemovalRebuildsWithoutTheItem) {
    auto view = makeView();
    ASSERT_TRUE(view->canvas()->rectFor(node("song.mp3").get()).has_value());
    testing::trashThroughModel(*model, node("song.mp3"));
    view->canvas()->flushRebuild();
    // One rebuild after the first, made by the flush.
    EXPECT_EQ(view->canvas()->revision(), 2);
    EXPECT_FALSE(view->canvas()->rectFor(node("song.mp3").get()).has_value());
}

TEST_F(IcicleViewTest, ClicksSelectClearAndDrill) {
    auto view = makeView();
    IcicleCanvas* canvas = view->canvas();
    // With no interval a single click takes effect as soon as its timer runs, which the waits
    // below allow for.
    canvas->setDoubleClickInterval(0);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, centreOf(*view, "song.mp3"));
    ASSERT_TRUE(waitUntil([&] { return model->navigation().selection() == node("song.mp3"); }));
    // Below the rows: a gap clears the selection.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(10, 250));
    ASSERT_TRUE(waitUntil([&] { return model->navigation().selection() == nullptr; }));

    // A double click on a file does nothing; on the focus row it drills the
    // focus (which clears the selection).
    canvas->setDoubleClickInterval(60'000);
    QTest::mouseDClick(canvas, Qt::LeftButton, {}, centreOf(*view, "song.mp3"));
    EXPECT_EQ(model->navigation().selection(), nullptr);
    // Selects again, so that the cleared selection below can only come from the drill.
    model->navigation().setSelection(node("song.mp3"));
    QTest::mouseDClick(canvas, Qt::LeftButton, {}, centreOf(*view, ""));
    EXPECT_EQ(model->navigation().selection(), nullptr);
    // The root was already the focus, so drilling into it leaves the focus where it was.
    EXPECT_EQ(model->navigation().focus(), root);
    QTest::mouseDClick(canvas, Qt::LeftButton, {}, centreOf(*view, "big"));
    EXPECT_EQ(model->navigation().focus(), node("big"));
}

class IcicleAggregateTest : public testing::VisualizationFixture {};

TEST_F(IcicleAggregateTest, AnAggregateClickKeepsTheSelection) {
    TreeBuilder builder("/many");
    builder.file("huge.bin", 1'000'000);
    // Each small file would get about 0.27 of the 300 points (1,000 of 1,100,000 bytes), too
    // narrow to draw. Together they have about 27, enough for an aggregate.
    for (int i = 0; i < 100; ++i) builder.file("small" + std::to_string(i), 1000);
    show(builder);
    IcicleView view(context, parts(), root);
    view.resize(300, 200);
    view.show();
    view.canvas()->flushRebuild();
    view.canvas()->setDoubleClickInterval(0);
    std::optional<QPoint> spot;
    for (const IcicleLayout::Item& each : view.canvas()->currentPicture().items) {
        if (each.isAggregate()) spot = QPointF(each.rect.midX(), each.rect.midY()).toPoint();
    }
    ASSERT_TRUE(spot.has_value());
    model->navigation().setSelection(node("huge.bin"));
    hover(view.canvas(), *spot);
    EXPECT_TRUE(view.canvas()->hoveringAggregate());
    QTest::mouseClick(view.canvas(), Qt::LeftButton, {}, *spot);
    // Runs the click's timer, already due at interval 0. Otherwise the selection might look kept
    // only because the click had not acted yet.
    drainDueTimers();
    EXPECT_EQ(model->navigation().selection(), node("huge.bin"));
}

TEST_F(IcicleAggregateTest, TheCardOfAScrolledViewFollowsThePointerInTheViewport) {
    // A chain of folders deeper than the rows drawn.
    TreeBuilder builder("/deep");
    std::string path;
    for (int depth = 0; depth < 40; ++depth) path += "d" + std::to_string(depth) + "/";
    builder.file(path + "leaf.bin", 1000);
    show(builder);
    // Depth 7 gives 10 levels under the root, so 11 rows: ten steps of 27, a last row of 26 and
    // the margin of 8 make 304.
    model->mirrors().setTreemapDepth(7);
    // Eleven rows, 304 high, in a view 200 high (tall enough for the card).
    IcicleView view(context, parts(), root);
    view.resize(1000, 200);
    view.show();
    view.canvas()->flushRebuild();
    QCoreApplication::processEvents();
    // 304 of content in 200 of view leaves about 104 to scroll, enough for the 100 set next.
    ASSERT_GE(view.verticalScrollBar()->maximum(), 100);
    view.verticalScrollBar()->setValue(100);
    const int offset = view.verticalScrollBar()->value();
    // The pointer at viewport (10, 10) is at content (10, 10 + offset).
    hover(view.canvas(), QPointF(10, 10 + offset));
    ASSERT_TRUE(view.canvas()->hovered());
    NodeTooltip* card = view.canvas()->interaction()->tooltip();
    ASSERT_TRUE(card->isVisibleTo(&view));
    // The card belongs to the viewport and not to the canvas, so its position has to be in
    // viewport coordinates.
    EXPECT_EQ(card->parentWidget(), view.viewport());
    // The card sits 16 right of and below the pointer at (10, 10). Placed by content coordinates
    // it would be at y 126 with the view scrolled by 100.
    EXPECT_EQ(card->pos(), QPoint(26, 26));
}

}  // namespace
}  // namespace tarnwick

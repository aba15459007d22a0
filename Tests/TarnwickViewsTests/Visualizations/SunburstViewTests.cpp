// Sunburst: the key, the size guards, the square it lays out in, the ring
// count, the path converter against the hit test, the rendered picture
// (each arc in its colour, neighbours of one colour still outlined), and the
// clicks (drill, select, back from the centre, clear from the corner).
#include "Tarnwick/Views/Visualizations/SunburstView.h"

#include <gtest/gtest.h>

#include <limits>

#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>

#include "Tarnwick/Views/Components/Palettes.h"
#include "Tarnwick/Views/Visualizations/CanvasGeometry.h"
#include "Tarnwick/Views/Visualizations/NodeColor.h"
#include "TarnwickViewsTests/Visualizations/VisualizationFixture.h"

namespace tarnwick {
namespace {

using testing::TreeBuilder;

class SunburstViewTest : public testing::VisualizationFixture {
  protected:
    // Sizes add up to 850,000, with docs at 500,000. The file deep.txt lies on the third ring, so
    // the pictures have nested arcs as well as neighbours.
    SunburstViewTest() {
        TreeBuilder builder("/scan");
        builder.file("docs/a/deep.txt", 300'000);
        builder.file("docs/b.pdf", 200'000);
        builder.file("music.mp3", 250'000);
        builder.file("notes.txt", 100'000);
        show(builder);
    }

    std::unique_ptr<SunburstView> makeView(int width = 400, int height = 400) {
        auto view = std::make_unique<SunburstView>(context, parts(), model->navigation().focus());
        view->resize(width, height);
        view->show();
        // Runs the pending rebuild now, so that currentPicture() is filled when the view is
        // returned.
        view->flushRebuild();
        // A single click waits this long for a second one. A minute keeps it from taking effect
        // during a test; tests of single clicks set the interval to 0.
        view->setDoubleClickInterval(60'000);
        return view;
    }

    // The middle of the arc of `relative`.
    static QPointF middleOf(const SunburstLayout::Arc& arc, QPointF centre) {
        const double angle = (arc.startAngle + arc.endAngle) / 2;
        const double radius = (arc.innerRadius + arc.outerRadius) / 2;
        return {centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle)};
    }
    // Gives the middle of the item's arc in whole view coordinates, for use as a click position.
    // It reads the current picture, so after a change of focus the view must be rebuilt first. A
    // missing arc fails the test and yields (0, 0).
    QPoint pointOn(const SunburstView& view, const std::string& relative) {
        for (const auto& arc : view.currentPicture().arcs) {
            if (arc.node == node(relative)) return middleOf(arc, view.currentPicture().rect.center()).toPoint();
        }
        ADD_FAILURE() << "no arc for " << relative;
        return {};
    }
};

TEST_F(SunburstViewTest, KeyPutsColourModeBeforeDepth) {
    auto view = makeView();
    model->navigation().setEnabledFilters({"xcode", "node"});
    // The size is cut to whole numbers, 800.9 to 800, and the filters appear sorted whatever order
    // they were given in. The root's serial and address and the count of removals are part of the
    // key, so a new scan or a move changes it too.
    const QString expected = QStringLiteral("%1:%2|800x600|apparent|category|4|node,xcode|%3")
                                 .arg(root->scanSerial())
                                 .arg(reinterpret_cast<quintptr>(root.get()))
                                 .arg(model->cleanup().removedNodesChangeCount());
    EXPECT_EQ(view->layoutKey(QSizeF(800.9, 600.1)), expected);
}

TEST_F(SunburstViewTest, FortyPointsDoNotLayOutFortyOneMakeASquareOf17) {
    // The smaller side decides: a width of 40 prevents the layout even with a height of 500.
    EXPECT_EQ(makeView(40, 500)->revision(), 0);
    auto view = makeView(41, 41);
    EXPECT_EQ(view->revision(), 1);
    // 12 points are kept free on each side, and 41 - 24 = 17.
    EXPECT_EQ(view->currentPicture().rect, QRectF(12, 12, 17, 17));
}

TEST_F(SunburstViewTest, RingsFollowTheTreemapDepth) {
    // Rings are the depth plus 3, held to 3..8, so depth 4 gives 7 and depth 9 gives 8. The two
    // extreme values check that the limit also holds where adding 3 to the largest integer would
    // overflow.
    const struct {
        std::int64_t depth, rings;
    } cases[] = {{0, 3},
                 {1, 4},
                 {4, 7},
                 {5, 8},
                 {9, 8},
                 {std::numeric_limits<std::int64_t>::max(), 8},
                 {std::numeric_limits<std::int64_t>::min(), 3}};
    for (const auto& c : cases) EXPECT_EQ(sunburstOptions(c.depth).maxDepth, c.rings) << c.depth;
}

TEST_F(SunburstViewTest, EveryArcsMiddleIsInsideItsPathAndHitsIt) {
    auto view = makeView();
    const SunburstPicture& picture = view->currentPicture();
    ASSERT_GE(picture.arcs.size(), 5u);
    const Rect rect{picture.rect.x(), picture.rect.y(), picture.rect.width(), picture.rect.height()};
    for (const auto& arc : picture.arcs) {
        const QPointF middle = middleOf(arc, picture.rect.center());
        // The path needs the options that the picture was laid out with. 4 is the depth that the
        // key test above finds in a view made this way.
        const QPainterPath path = toQPainterPath(SunburstLayout::path(arc, rect, sunburstOptions(4)));
        EXPECT_TRUE(path.contains(middle)) << arc.id;
        const SunburstLayout::Arc* hit = SunburstLayout::hitTest(toPoint(middle), rect, picture.arcs);
        ASSERT_NE(hit, nullptr) << arc.id;
        EXPECT_EQ(hit->id, arc.id);
    }
}

TEST_F(SunburstViewTest, DoubleClickDrillsAFolderAndIgnoresAFile) {
    auto view = makeView();
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, pointOn(*view, "notes.txt"));
    // The first click of the pair must not select the file. With the interval of a minute it is
    // still waiting here, and the double click has to leave nothing behind.
    EXPECT_EQ(model->navigation().selection(), nullptr);
    EXPECT_EQ(model->navigation().focus(), root);
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, pointOn(*view, "docs"));
    EXPECT_EQ(model->navigation().focus(), node("docs"));
}

TEST_F(SunburstViewTest, CentreGoesBackBelowTheRootCornerClears) {
    auto view = makeView();
    view->setDoubleClickInterval(0);
    const QPoint centre = view->currentPicture().rect.center().toPoint();

    // At the root the centre does nothing, and offers nothing.
    EXPECT_EQ(view->centerLines().size(), 2);
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre);
    // Lets the delayed click run out before the check. Without this, an unchanged focus could
    // merely mean that the click had not been handled yet.
    drainDueTimers();
    EXPECT_EQ(model->navigation().focus(), root);

    model->navigation().drill(node("docs"));
    // The view keeps the focus it was given, so a drill through the model has to be passed on and
    // the picture rebuilt before the centre offers the way back.
    view->setFocusNode(model->navigation().focus());
    view->flushRebuild();
    ASSERT_EQ(view->centerLines().size(), 3);
    EXPECT_EQ(view->centerLines()[2], "Click to go back");
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre);
    // The click takes effect from a timer even with an interval of 0, so the test waits for the
    // result.
    EXPECT_TRUE(waitUntil([&] { return model->navigation().focus() == root; }));

    view->setFocusNode(model->navigation().focus());
    view->flushRebuild();
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, pointOn(*view, "music.mp3"));
    EXPECT_TRUE(waitUntil([&] { return model->navigation().selection() == node("music.mp3"); }));
    // (2, 2) lies in the 12 point margin outside the circle. An item was selected just before, so
    // the clearing can be seen.
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(waitUntil([&] { return model->navigation().selection() == nullptr; }));
}

TEST_F(SunburstViewTest, CentreShowsZeroBytesForAnEmptyFocus) {
    TreeBuilder builder("/void");
    builder.folder("nothing");
    // Must come before makeView(), which takes the focus from the model as it stands at that
    // moment.
    show(builder);
    auto view = makeView();
    EXPECT_TRUE(view->currentPicture().arcs.empty());
    ASSERT_GE(view->centerLines().size(), 2);
    EXPECT_EQ(view->centerLines()[1], "0 bytes");
}

// A picture where arcs of one colour touch across two parents (y.mp4 and
// x.mp4 on the second ring) and a document lies between two videos of one
// parent (x.mp4, z.txt, w.mp4).
class SunburstPictureTest : public testing::VisualizationFixture {
  protected:
    // p adds up to 285,000, so q, p and n.txt follow each other in falling size on the first ring.
    // The smallest arc, w.mp4, is 15,000 of 1,085,000, or about 5 degrees.
    SunburstPictureTest() {
        TreeBuilder builder("/scan");
        builder.file("q/y.mp4", 700'000, {.category = FileCategory::video});
        builder.file("p/x.mp4", 250'000, {.category = FileCategory::video});
        builder.file("p/z.txt", 20'000, {.category = FileCategory::documents});
        builder.file("p/w.mp4", 15'000, {.category = FileCategory::video});
        builder.file("n.txt", 100'000, {.category = FileCategory::documents});
        show(builder);
    }

    // The square that a 400 by 400 view would use: 400 less 12 on each side.
    static constexpr Rect kRect{12, 12, 376, 376};

    SunburstPicture build(ColorMode mode) const {
        SunburstPictureInputs inputs;
        inputs.colorMode = mode;
        inputs.options = sunburstOptions(4);
        inputs.palette = &palette;
        auto arcs = SunburstLayout::layout(root, kRect, SizeMode::apparent, inputs.options, RemovedNodes());
        return buildSunburstPicture(std::move(arcs), kRect, inputs, 1);
    }

    // The painter works in points and the image stores size times ratio pixels, so callers
    // multiply a point by ratio before they read a pixel. The transparent fill lets a test tell a
    // painted pixel from one left untouched.
    static QImage render(const SunburstPicture& picture, qreal ratio) {
        QImage image(QSize(400, 400) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintSunburstPicture(painter, picture);
        return image;
    }

    static QPointF pointAt(double radius, double angle) {
        return toQPointF(Path::pointOnCircle(kRect.center(), radius, angle));
    }

    // Returns a reference into the picture, which must therefore outlive it. After a failed search
    // the first arc is returned, so the picture must hold at least one.
    const SunburstLayout::Arc& arcOf(const SunburstPicture& picture, const std::string& relative) const {
        for (const auto& arc : picture.arcs) {
            if (arc.node == node(relative)) return arc;
        }
        ADD_FAILURE() << "no arc for " << relative;
        return picture.arcs.front();
    }

    QPalette palette = lightPalette();
};

TEST_F(SunburstPictureTest, EveryArcShowsItsOwnColourAtItsMiddle) {
    for (const ColorMode mode : {ColorMode::category, ColorMode::depth, ColorMode::size}) {
        const SunburstPicture picture = build(mode);
        // Three arcs on the first ring, q, p and n.txt, and four files on the second.
        ASSERT_EQ(picture.arcs.size(), 7u);
        for (const qreal ratio : {1.0, 2.0}) {
            const QImage image = render(picture, ratio);
            for (const auto& arc : picture.arcs) {
                const double middle = (arc.innerRadius + arc.outerRadius) / 2;
                // Clear of the outline on either side (w.mp4, the smallest,
                // is about six points wide here).
                ASSERT_GE((arc.endAngle - arc.startAngle) * middle, 4) << arc.id;
                // Arc depths start at 1 on the first ring but colour levels start at 0, hence the
                // minus one.
                const QColor expected =
                    NodeColor::color(arc.node.get(), arc.depth - 1, arc.fraction, mode, palette);
                const QPoint pixel = (pointAt(middle, (arc.startAngle + arc.endAngle) / 2) * ratio).toPoint();
                const QColor shown = image.pixelColor(pixel);
                EXPECT_NEAR(shown.red(), expected.red(), 3) << arc.node->name() << " " << ratio;
                EXPECT_NEAR(shown.green(), expected.green(), 3) << arc.node->name() << " " << ratio;
                EXPECT_NEAR(shown.blue(), expected.blue(), 3) << arc.node->name() << " " << ratio;
                EXPECT_EQ(shown.alpha(), 255) << arc.node->name() << " " << ratio;
            }
        }
    }
}

TEST_F(SunburstPictureTest, NeighboursOfOneColourKeepTheEdgeBetweenThem) {
    const SunburstPicture picture = build(ColorMode::category);
    const SunburstLayout::Arc& first = arcOf(picture, "q/y.mp4");
    const SunburstLayout::Arc& second = arcOf(picture, "p/x.mp4");
    // The two arcs must share this angle, or the pixels measured below would not lie on an edge
    // between them.
    ASSERT_DOUBLE_EQ(first.endAngle, second.startAngle);
    const double middle = (first.innerRadius + first.outerRadius) / 2;
    for (const qreal ratio : {1.0, 2.0}) {
        const QImage image = render(picture, ratio);
        const auto lightness = [&](QPointF point) { return image.pixelColor((point * ratio).toPoint()).lightness(); };
        // The darkest pixel across the edge, against the fill four points to
        // either side of it.
        int edge = 255;
        // Five samples half a device pixel apart, so the outline is found even if rounding shifts
        // it. Dividing by the radius turns a distance along the arc into an angle; at ratio 2 the
        // samples cover half a point to either side.
        for (int step = -2; step <= 2; ++step) {
            edge = std::min(edge, lightness(pointAt(middle, first.endAngle + step * 0.5 / ratio / middle)));
        }
        EXPECT_LT(edge, lightness(pointAt(middle, first.endAngle - 4 / middle))) << ratio;
        EXPECT_LT(edge, lightness(pointAt(middle, first.endAngle + 4 / middle))) << ratio;
    }
    // Each edge once: the first ring closes the circle (three edges), the
    // second runs unbroken from y.mp4 to w.mp4 (five).
    EXPECT_EQ(picture.outlineEdges.size(), 8u);
}

}  // namespace
}  // namespace tarnwick

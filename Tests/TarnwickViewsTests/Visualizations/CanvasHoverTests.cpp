// The canvases' pointer feedback: hovering over items paints the overlay
// over the cached picture and never renders the picture again, in every
// canvas (treemap, icicle, sunburst).
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "Tarnwick/Views/Visualizations/IcicleView.h"
#include "Tarnwick/Views/Visualizations/SunburstView.h"
#include "Tarnwick/Views/Visualizations/TreemapView.h"
#include "TarnwickViewsTests/Visualizations/VisualizationFixture.h"

namespace tarnwick {
namespace {

using testing::TreeBuilder;

class CanvasHoverTest : public testing::VisualizationFixture {
  protected:
    // The files add up to 1,000,000 bytes and the smallest is a twentieth of that, so each canvas
    // has several items to hover over.
    CanvasHoverTest() {
        TreeBuilder builder("/scan");
        builder.file("big/movie.mp4", 600'000, {.category = FileCategory::video});
        builder.file("big/notes.txt", 200'000, {.category = FileCategory::documents});
        builder.file("song.mp3", 150'000, {.category = FileCategory::audio});
        builder.file("photo.jpg", 50'000, {.category = FileCategory::images});
        show(builder);
    }
};

// One canvas under test: the widget to show, the canvas in it, and the
// points of its items to move over.
struct HoverCase {
    const char* name;
    // The widget is made only when its case runs, so each canvas starts with no renders and no
    // hovered item.
    std::function<std::unique_ptr<QWidget>()> make;
    // The treemap and the sunburst are canvases themselves, while the icicle view holds its canvas
    // inside.
    std::function<VisualizationCanvas*(QWidget*)> canvas;
    // The points are read from the current picture, so this may be called only after the canvas
    // has built it.
    std::function<std::vector<QPointF>(QWidget*)> itemPoints;
};

TEST_F(CanvasHoverTest, HoverRepaintsTheOverlayAndNeverRendersThePicture) {
    const auto treemapPoints = [](QWidget* widget) {
        std::vector<QPointF> points;
        for (const TreemapItem& item : static_cast<TreemapView*>(widget)->currentPicture().items)
            points.push_back({item.rect.center().x, item.rect.center().y});
        return points;
    };
    const auto iciclePoints = [](QWidget* widget) {
        std::vector<QPointF> points;
        for (const auto& item : static_cast<IcicleView*>(widget)->canvas()->currentPicture().items)
            points.push_back({item.rect.center().x, item.rect.center().y});
        return points;
    };
    const auto sunburstPoints = [](QWidget* widget) {
        auto* view = static_cast<SunburstView*>(widget);
        std::vector<QPointF> points;
        const QPointF centre = view->currentPicture().rect.center();
        for (const auto& arc : view->currentPicture().arcs) {
            // The middle of an arc's angles and radii lies on the arc itself, which the centre of
            // its bounding box need not. With angles -0.5 to 0.5 and radii 20 to 40 the point is
            // 30 to the right of the centre.
            const double angle = (arc.startAngle + arc.endAngle) / 2;
            const double radius = (arc.innerRadius + arc.outerRadius) / 2;
            points.push_back(centre + QPointF(std::cos(angle), std::sin(angle)) * radius);
        }
        return points;
    };
    const HoverCase cases[] = {
        {"treemap", [this] { return std::make_unique<TreemapView>(context, parts(), root); },
         [](QWidget* w) -> VisualizationCanvas* { return static_cast<TreemapView*>(w); }, treemapPoints},
        {"icicle", [this] { return std::make_unique<IcicleView>(context, parts(), root); },
         [](QWidget* w) -> VisualizationCanvas* { return static_cast<IcicleView*>(w)->canvas(); }, iciclePoints},
        {"sunburst", [this] { return std::make_unique<SunburstView>(context, parts(), root); },
         [](QWidget* w) -> VisualizationCanvas* { return static_cast<SunburstView*>(w); }, sunburstPoints},
    };
    for (const HoverCase& c : cases) {
        std::unique_ptr<QWidget> widget = c.make();
        widget->resize(400, 300);
        widget->show();
        VisualizationCanvas* canvas = c.canvas(widget.get());
        // Builds the pending picture now, so that the grab below paints the items and the points
        // can be read from them.
        canvas->flushRebuild();
        const QImage before = canvas->grab().toImage();
        const int renders = canvas->pictureRenders();
        // The first grab renders the picture once, and this is the count that hovering must not
        // raise.
        ASSERT_EQ(renders, 1) << c.name;

        const std::vector<QPointF> points = c.itemPoints(widget.get());
        ASSERT_GE(points.size(), 3u) << c.name;
        int hovered = 0;
        for (const QPointF& point : points) {
            hover(canvas, point);
            // Not every point has to hit an item, so the hits are counted and the overlay is
            // checked only where there is one.
            if (canvas->hovered()) ++hovered;
            const QImage now = canvas->grab().toImage();
            // The overlay shows: the hovered item is drawn lighter.
            if (canvas->hovered()) {
                // The grabbed image is in device pixels and the point is not: at a ratio of 2 the
                // point (50, 30) is the pixel (100, 60).
                const QPoint pixel = (point * now.devicePixelRatio()).toPoint();
                EXPECT_NE(now.pixel(pixel), before.pixel(pixel)) << c.name;
            }
        }
        EXPECT_GE(hovered, 3) << c.name;
        // The pointer also moves away from the last item, to (1, 299) on a canvas 300 high, and
        // one more paint follows, so that the count covers this change too.
        hover(canvas, QPointF(1, canvas->height() - 1));
        canvas->grab();
        EXPECT_EQ(canvas->pictureRenders(), renders) << c.name;
    }
}

}  // namespace
}  // namespace tarnwick

// SunburstView: the focused folder as rings around an empty centre, from the
// engine's sunburst layout: the focus's children on the first ring, theirs
// on the next, each sweeping its share of its parent's angle. The centre
// names the focus and its size and, below the scan root, offers going back.
//
// `buildSunburstPicture` turns the arcs into the drawing (colour groups,
// outline, highlight) as a pure function; the view renders it once per
// revision and paints hover, selection and the centre label over it. The
// arcs are drawn as polygons whose chords stay within a tenth of a point of
// the circles.
#pragma once

#include <QLineF>
#include <QPainterPath>
#include <QPolygonF>
#include <QStringList>
#include <QRectF>

#include <functional>
#include <optional>
#include <vector>

#include "Tarnwick/Models/ModelTypes.h"
#include "Tarnwick/Views/Visualizations/TreemapView.h"
#include "Tarnwick/Views/Visualizations/VisualizationCanvas.h"
#include "TarnwickCore/Layout/SunburstLayout.h"

namespace tarnwick {

// One fill of the sunburst: the arcs of one colour key.
struct ArcGroup {
    QColor color;
    // The group's arcs as polygons, neighbours in one ring joined into one:
    // the raster engine's cost follows the rows each shape spans, so a run
    // of thin arcs filled at once costs about what one of them does.
    std::vector<QPolygonF> fills;
};

struct SunburstPicture {
    // Arcs never overlap, so the groups' order does not show.
    std::vector<ArcGroup> colorGroups;
    // The outline of all arcs, each line once, as a stroke of their union
    // draws it: for each run of touching arcs in a ring its outer and inner
    // arc (`outlineArcs`, open polylines) and the radial edges at its ends
    // and between its arcs (`outlineEdges`).
    std::vector<QPolygonF> outlineArcs;
    std::vector<QLineF> outlineEdges;
    // The arcs an enabled filter matches, one polygon each.
    std::vector<QPolygonF> highlighted;
    std::vector<SunburstLayout::Arc> arcs;
    QRectF rect;
    std::int64_t revision = 0;
};

struct SunburstPictureInputs {
    ColorMode colorMode = ColorMode::category;
    SunburstLayout::Options options;
    const QPalette* palette = nullptr;
    // Whether an enabled filter matches; empty when no filter is enabled.
    std::function<bool(const NodeRef&)> isHighlighted;
};

// The sunburst's options for a treemap depth: rings = depth + 3 within 3-8,
// centre 0.18, ring gap 1, sweeps of at least 0.4 degrees, 3000 arcs, the
// first arc at twelve o'clock.
SunburstLayout::Options sunburstOptions(std::int64_t treemapDepth);

SunburstPicture buildSunburstPicture(std::vector<SunburstLayout::Arc> arcs, Rect rect,
                                     const SunburstPictureInputs& inputs, std::int64_t revision);

void paintSunburstPicture(QPainter& painter, const SunburstPicture& picture);

class SunburstView : public VisualizationCanvas {
    Q_OBJECT
  public:
    SunburstView(AppContext& context, const VisualizationParts& parts, NodeRef focus, QWidget* parent = nullptr);
    ~SunburstView() override;

    QString layoutKey(QSizeF size) const override;
    const SunburstPicture& currentPicture() const { return picture_; }
    // Whether `point` lies in the empty centre disc.
    bool isInCenter(QPointF point) const;
    // The centre's lines as drawn now (name, size and, below the root, the
    // way back).
    QStringList centerLines() const;

  protected:
    bool rebuild(QSizeF size) override;
    PictureWork prepareRebuild(QSizeF size) override;
    void adoptPicture(PreparedPicture& prepared) override;
    void paintPicture(QPainter& painter) override;
    void paintOverlay(QPainter& painter) override;
    Hit hitTest(QPointF point) const override;
    void releasePicture() override;
    void singleClick(QPointF point) override;
    void doubleClick(QPointF point) override;

  private:
    // What one picture is built from, taken on the GUI thread and safe to
    // read on a worker (the removed set's snapshot, the names, the palette).
    struct Build;
    // The inputs of a picture for `size`; none when the size is too small.
    std::optional<Build> prepareBuild(QSizeF size) const;
    // The picture of `build`; any thread.
    static SunburstPicture buildPicture(const Build& build, std::int64_t revision);

    const SunburstLayout::Arc* arcFor(const FileNode* node) const;

    SunburstPicture picture_;
};

}  // namespace tarnwick

// IcicleView: the focused folder as one full-width row with its descendants
// in rows below, one row per depth, each child as wide as its share of its
// parent. The rows scroll vertically when they are taller than the view.
//
// `buildIciclePicture` turns a layout into the drawing (colour groups,
// outline and highlight paths, labels) as a pure function; the canvas renders
// it once per revision or labels change and paints the selection and the
// hovered cell over the cached pixmap.
#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QScrollArea>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "Tarnwick/Models/ModelTypes.h"
#include "Tarnwick/Views/Visualizations/TreemapView.h"
#include "Tarnwick/Views/Visualizations/VisualizationCanvas.h"
#include "TarnwickCore/Layout/IcicleLayout.h"

class QPalette;

namespace tarnwick {

struct IcicleLabel {
    QString text;
    QRectF rect;
    // The opaque colour the label is drawn on: the cell's fill over the
    // window, with the highlight tint when a filter matches the cell. The
    // label's own colour is chosen against it.
    QColor fill;
};

// What the main canvas draws, and the items behind it.
struct IciclePicture {
    // One fill per colour key (alpha included), in the colour of its first cell.
    std::vector<ColorGroup> colorGroups;
    // The cells (inset, before rounding) of each colour group, in the same
    // order: painting them one by one is many times faster than filling the
    // groups' paths, which the raster engine handles as one large shape.
    std::vector<std::vector<QRectF>> groupCells;
    QPainterPath outline;
    QPainterPath highlight;
    std::vector<IcicleLabel> labels;
    std::vector<IcicleLayout::Item> items;
    // The height of the drawn rows plus a margin of 8.
    double contentHeight = 0;
    std::int64_t revision = 0;
};

struct IciclePictureInputs {
    ColorMode colorMode = ColorMode::category;
    // For the aggregate grey and the window behind the cells.
    const QPalette* palette = nullptr;
    // The name people see.
    std::function<QString(const FileNode&)> displayName;
    // Whether an enabled filter matches; empty when no filter is enabled.
    std::function<bool(const NodeRef&)> isHighlighted;
};

// The most labels one picture carries.
inline constexpr std::size_t kIcicleMaxLabels = 300;
// Rows are this high, one point apart.
inline constexpr double kIcicleRowHeight = 26;

// The layout options for a treemap depth: rows down to depth + 4, kept
// within 4 to 10, 26 high, one point apart, cells at least 5 wide (3 after
// the gap, narrower ones merge), 4000 cells at most.
IcicleLayout::Options icicleOptions(int treemapDepth);

IciclePicture buildIciclePicture(std::vector<IcicleLayout::Item> items, const IciclePictureInputs& inputs,
                                 std::int64_t revision);

// Renders the picture's main layer (fills, outlines, highlight, labels when
// `showLabels`, each in white or black, whichever reads better on its fill).
void paintIciclePicture(QPainter& painter, const IciclePicture& picture, bool showLabels);

// The scrolled content: W wide (the viewport's width) and max(H, content
// height) high; hover and clicks are in its own coordinates, the hover card
// lives on the viewport.
class IcicleCanvas : public VisualizationCanvas {
    Q_OBJECT
  public:
    IcicleCanvas(AppContext& context, const VisualizationParts& parts, NodeRef focus, QWidget* cardHost,
                 QWidget* parent = nullptr);
    ~IcicleCanvas() override;

    // "<serial>:<focus>|<W>|<size mode>|<colour mode>|<depth>|<filters>|<removed changes>".
    QString layoutKey(QSizeF size) const override;
    const IciclePicture& currentPicture() const { return picture_; }
    // The rectangle of the first item showing `node` (identity), if any.
    std::optional<QRectF> rectFor(const FileNode* node) const;

  signals:
    // A rebuild produced a new picture (its content height may differ).
    void pictureRebuilt();

  protected:
    bool rebuild(QSizeF size) override;
    PictureWork prepareRebuild(QSizeF size) override;
    void adoptPicture(PreparedPicture& prepared) override;
    void paintPicture(QPainter& painter) override;
    void paintOverlay(QPainter& painter) override;
    Hit hitTest(QPointF point) const override;
    void releasePicture() override;
    void doubleClick(QPointF point) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // What one picture is built from, taken on the GUI thread and safe to
    // read on a worker (the removed set's snapshot, the names, the palette).
    struct Build;
    // The inputs of a picture for `size`; none when the size is too small.
    std::optional<Build> prepareBuild(QSizeF size) const;
    // The picture of `build`; any thread.
    static IciclePicture buildPicture(const Build& build, std::int64_t revision);

    IciclePicture picture_;
};

class IcicleView : public QScrollArea {
    Q_OBJECT
  public:
    IcicleView(AppContext& context, const VisualizationParts& parts, NodeRef focus, QWidget* parent = nullptr);
    ~IcicleView() override;

    IcicleCanvas* canvas() const { return canvas_; }
    // Shows another folder.
    void setFocusNode(NodeRef focus);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void fitCanvas();

    IcicleCanvas* canvas_;
};

}  // namespace tarnwick

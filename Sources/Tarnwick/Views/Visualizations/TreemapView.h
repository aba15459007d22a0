// TreemapView: the focused folder as nested, squarified rectangles from the
// engine's treemap layout, coloured by the colour mode, outlined, labelled,
// highlighted where a filter matches, with the selection and the hovered item
// outlined on top and a card for a merged "smaller items" rectangle.
//
// `buildTreemapPicture` turns a layout into the drawing (colour groups,
// outline and highlight paths, labels) as a pure function; the view renders
// it once per revision or labels change and paints the pointer feedback over
// the cached pixmap.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "Tarnwick/Models/ModelTypes.h"
#include "Tarnwick/Views/Visualizations/VisualizationCanvas.h"
#include "TarnwickCore/Layout/TreemapLayout.h"

class QPalette;

namespace tarnwick {

class AggregateCard;

// One fill of the picture: the shapes of one colour key at one depth.
struct ColorGroup {
    QColor color;
    QPainterPath path;
    std::int64_t depth = 0;
};

// One fill of the treemap: the rounded cells of one colour key at one depth.
// Each cell is filled on its own: the raster engine fills many small shapes
// far faster than one path that holds them all.
struct CellGroup {
    QColor color;
    std::vector<QRectF> cells;
    std::int64_t depth = 0;
    // Whether a cell of the group covers `point`.
    bool contains(QPointF point) const;
};

// Paints what `paint` draws within `bounds` (with the painter's transform)
// as one layer laid over at `opacity`. Opaque shapes in a layer, blended
// once, cost a fraction of many translucent ones: the raster engine hands
// every large batch of translucent pixels to its thread pool and waits.
void paintThroughLayer(QPainter& painter, qreal opacity, const QRectF& bounds,
                       const std::function<void(QPainter&)>& paint);

// Fills the shapes `draw` draws (with the painter it is given, whose brush is
// set and pen cleared) in `color`; a translucent colour goes through one
// layer, so the shapes must not overlap. `bounds` holds them all.
void fillShapes(QPainter& painter, const QColor& color, const QRectF& bounds,
                const std::function<void(QPainter&)>& draw);

// The treemap cells' corner radius.
inline constexpr qreal kTreemapCellRadius = 3;

struct TreemapLabel {
    QString text;
    std::optional<QString> detail;
    QRectF rect;
    bool isHeader = false;
    // The opaque colour the label is drawn on: the cell's fill over its
    // folder's (the window's at the top level), with the highlight tint of
    // every highlighted cell that covers it. The label's own colour is
    // chosen against it.
    QColor fill;
};

// What the main canvas draws, and the items behind it.
struct TreemapPicture {
    // Fill order: shallower depths first, so a folder never covers the items
    // laid out inside it.
    std::vector<CellGroup> colorGroups;
    // The cells outlined (wider and taller than 3 points), in layout order.
    std::vector<QRectF> outlined;
    // The cells an enabled filter matches, in layout order.
    std::vector<QRectF> highlighted;
    std::vector<TreemapLabel> labels;
    std::vector<TreemapItem> items;
    std::int64_t revision = 0;
};

// What the picture depends on beside the items.
struct TreemapPictureInputs {
    ColorMode colorMode = ColorMode::category;
    // The focus's size under the size mode (taken as at least 1).
    std::int64_t total = 1;
    // For the aggregate grey and the window behind the cells.
    const QPalette* palette = nullptr;
    // The name people see.
    std::function<QString(const FileNode&)> displayName;
    // Whether an enabled filter matches; empty when no filter is enabled.
    std::function<bool(const NodeRef&)> isHighlighted;
};

// The most labels one picture carries.
inline constexpr std::size_t kTreemapMaxLabels = 300;

TreemapPicture buildTreemapPicture(std::vector<TreemapItem> items, const TreemapPictureInputs& inputs,
                                   std::int64_t revision);

// The opacity of the highlight tint over the cells a filter matches.
inline constexpr qreal kTreemapHighlightOpacity = 0.42;

// Renders the picture's main layer (fills, outlines, highlight, labels when
// `showLabels`, each in white or black, whichever reads better on its fill).
void paintTreemapPicture(QPainter& painter, const TreemapPicture& picture, bool showLabels);

class TreemapView : public VisualizationCanvas {
    Q_OBJECT
  public:
    TreemapView(AppContext& context, const VisualizationParts& parts, NodeRef focus, QWidget* parent = nullptr);
    ~TreemapView() override;

    QString layoutKey(QSizeF size) const override;
    const TreemapPicture& currentPicture() const { return picture_; }
    // The rectangle of the first item showing `node` (identity), if any.
    std::optional<QRectF> rectFor(const FileNode* node) const;
    // The aggregate card, shown while a merged item is hovered.
    AggregateCard* aggregateCard() const { return aggregateCard_; }

  protected:
    bool rebuild(QSizeF size) override;
    PictureWork prepareRebuild(QSizeF size) override;
    void adoptPicture(PreparedPicture& prepared) override;
    void paintPicture(QPainter& painter) override;
    void paintOverlay(QPainter& painter) override;
    Hit hitTest(QPointF point) const override;
    void releasePicture() override;
    void hoverChanged() override;

  private:
    // What one picture is built from, taken on the GUI thread and safe to
    // read on a worker (the removed set's snapshot, the names, the palette).
    struct Build;
    // The inputs of a picture for `size`; none when the size is too small.
    std::optional<Build> prepareBuild(QSizeF size) const;
    // The picture of `build`; any thread.
    static TreemapPicture buildPicture(const Build& build, std::int64_t revision);

    TreemapPicture picture_;
    AggregateCard* aggregateCard_;
};

}  // namespace tarnwick

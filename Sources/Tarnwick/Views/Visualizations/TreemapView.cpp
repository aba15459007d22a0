/*
 * Turns laid-out rectangles into a treemap drawing and paints it, with selection, hover and an
 * aggregate card on top. `prepareBuild` gathers the inputs, and `buildPicture` runs the layout and
 * hands its items to `buildTreemapPicture`, which sorts them into colour groups, outlines,
 * highlights and labels. That happens directly in `rebuild`, or in the closure `prepareRebuild`
 * returns, whose result `adoptPicture` swaps in. Both ways end in `picture_`, which painting, the
 * overlay and hit testing read, so pointer and selection refer to the cells of the picture held
 * there.
 */
#include "Tarnwick/Views/Visualizations/TreemapView.h"

#include <QFontMetricsF>
#include <QImage>
#include <QtMath>
#include <QPainter>
#include <QPalette>
#include <QStringList>

#include <algorithm>
#include <unordered_map>


#include "Tarnwick/Models/CleanupQueue.h"
#include "Tarnwick/Models/NavigationModel.h"
#include "Tarnwick/Models/SettingsMirrors.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Components/ReadableColor.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Visualizations/CanvasGeometry.h"
#include "Tarnwick/Views/Visualizations/NodeColor.h"
#include "Tarnwick/Views/Visualizations/NodeInteraction.h"
#include "Tarnwick/Views/Visualizations/NodeRows.h"
#include "Tarnwick/Views/Visualizations/NodeTooltip.h"
#include "TarnwickCore/Support/ByteFormatter.h"

namespace tarnwick {

namespace {

// Draws the rounded cells one by one with the painter's pen and brush. One
// path holding them all, or even batches of a hundred, costs several times
// more: the rasterizer's work grows faster than the number of shapes.
void drawRoundedCells(QPainter& painter, const std::vector<QRectF>& cells) {
    for (const QRectF& cell : cells)
        painter.drawRoundedRect(cell, kTreemapCellRadius, kTreemapCellRadius);
}

// The union starts from a null rectangle, which does not stretch the result towards the origin. An
// empty list therefore gives empty bounds, and `paintThroughLayer` then draws nothing.
QRectF boundsOf(const std::vector<QRectF>& cells) {
    QRectF bounds;
    for (const QRectF& cell : cells) bounds |= cell;
    return bounds;
}

}  // namespace

// Paints into a transparent image first and lays that over the target once, so shapes that overlap
// inside `paint` do not darken each other. `bounds` is in the painter's own coordinates, before
// its transform; whatever `paint` draws beyond it and the margin is cut off. `paint` is not called
// when nothing would be visible.
void paintThroughLayer(QPainter& painter, qreal opacity, const QRectF& bounds,
                       const std::function<void(QPainter&)>& paint) {
    QPaintDevice* device = painter.device();
    if (device == nullptr || bounds.isEmpty()) return;
    const qreal ratio = device->devicePixelRatioF();
    const QRectF deviceArea(0, 0, device->width() / ratio, device->height() / ratio);
    // Two points of margin for pens and antialiasing.
    const QRect area =
        painter.transform().mapRect(bounds).adjusted(-2, -2, 2, 2).intersected(deviceArea).toAlignedRect();
    if (area.isEmpty()) return;
    // The image is sized in device pixels: an area of 100 by 50 points at ratio 2 needs 200 by 100
    // pixels. Rounding up keeps a partial last pixel.
    QImage layer(QSize(qCeil(area.width() * ratio), qCeil(area.height() * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    // An image that cannot be allocated is null; the layer is then left out.
    if (layer.isNull()) return;
    // Set before a painter opens on the image, so that `paint` can go on working in points.
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the image is read below.
        QPainter layerPainter(&layer);
        // With the combining flag, a point goes through the target's transform first and is then
        // shifted by the area's corner. A point mapped to (110, 60) lands at (10, 10) in a layer
        // whose area starts at (100, 50).
        layerPainter.translate(-area.topLeft());
        layerPainter.setTransform(painter.transform(), true);
        paint(layerPainter);
    }
    painter.save();
    // The layer's content already carries the transform, so drawing it with the transform still
    // set would apply it twice.
    painter.resetTransform();
    // Multiplying keeps an opacity the caller has set: 0.5 on the painter and 0.35 here give
    // 0.175.
    painter.setOpacity(painter.opacity() * opacity);
    painter.drawImage(QPointF(area.topLeft()), layer);
    painter.restore();
}

// Calls `draw` with the brush set and no pen, either on the painter itself or on a layer. `bounds`
// matters for translucent colours alone and must then cover what `draw` fills.
void fillShapes(QPainter& painter, const QColor& color, const QRectF& bounds,
                const std::function<void(QPainter&)>& draw) {
    if (color.alpha() == 255) {
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        draw(painter);
        painter.restore();
        return;
    }
    QColor opaque = color;
    opaque.setAlpha(255);
    paintThroughLayer(painter, color.alphaF(), bounds, [&](QPainter& layer) {
        // A new painter does not inherit render hints, so edges would turn jagged without copying
        // this one.
        layer.setRenderHint(QPainter::Antialiasing, painter.testRenderHint(QPainter::Antialiasing));
        layer.setPen(Qt::NoPen);
        layer.setBrush(opaque);
        draw(layer);
    });
}

// Tests against the rounded outline, so a point in a cell's cut-off corner does not count as
// inside.
bool CellGroup::contains(QPointF point) const {
    return std::any_of(cells.begin(), cells.end(), [&](const QRectF& cell) {
        return roundedCellPath(cell, kTreemapCellRadius).contains(point);
    });
}

// Makes one pass over the items and fills each part of the picture from it. The items must be in
// pre-order, as label colours build on what the parent's cell has already stored.
TreemapPicture buildTreemapPicture(std::vector<TreemapItem> items, const TreemapPictureInputs& inputs,
                                   std::int64_t revision) {
    TreemapPicture picture;
    picture.revision = revision;
    // At least 1, so an empty focus does not cause a division by zero. With a total of 200, an
    // item of 50 has a share of 0.25.
    const double total = static_cast<double>(std::max<std::int64_t>(inputs.total, 1));
    // An empty function must not be called, so its presence is checked once here.
    const bool highlighting = static_cast<bool>(inputs.isHighlighted);
    QPalette fallback;
    const QPalette& palette = inputs.palette != nullptr ? *inputs.palette : fallback;

    // One group per depth and colour key; groups are sorted by depth at the end.
    NodeColorGroups grouping(NodeColorGroups::Split::byDepthAndKey);
    std::vector<CellGroup> groups;
    // What each folder cell shows, for the cells drawn inside it: its fill
    // over what lies under it, and how many highlight tints cover it (the
    // tints are laid over all fills). Items come in pre-order, so a folder
    // is always met before its children.
    struct Under {
        QColor fill;
        int tints = 0;
    };
    // Keyed by raw pointers, which stay valid because the items are neither changed nor moved
    // until the loop is over.
    std::unordered_map<const FileNode*, Under> under;
    const Under window{palette.color(QPalette::Window), 0};
    const QColor tint = withOpacity(Theme::highlight(), kTreemapHighlightOpacity);

    for (const TreemapItem& item : items) {
        const QRectF rect = toQRectF(item.rect);
        const QColor color = NodeColor::color(item.node.get(), item.depth,
                                              static_cast<double>(item.value) / total, inputs.colorMode,
                                              palette);
        const bool highlighted = item.node && highlighting && inputs.isHighlighted(item.node);
        if (highlighted) picture.highlighted.push_back(rect);
        // Starts from the bare window, which also serves a deeper item whose parent has no entry.
        // This is a copy, so raising `tints` below leaves the parent's count alone for its other
        // children.
        Under shown = window;
        if (item.depth > 0) {
            if (auto found = under.find(item.parent.get()); found != under.end()) shown = found->second;
        }
        shown.fill = composited(color, shown.fill);
        if (highlighted) ++shown.tints;
        // A named-files entry is not stored, so it cannot replace what the folder's own cell
        // recorded under the same node.
        if (item.node && item.node->isDirectory() && !item.namedFiles)
            under[item.node.get()] = shown;

        grouping.in(groups, color, item.depth, [&] { return CellGroup{color, {}, item.depth}; }).cells.push_back(rect);

        // Cells of 3 points or less on either side get a fill but no outline.
        if (rect.width() > 3 && rect.height() > 3) picture.outlined.push_back(rect);

        // Goes on rather than stopping: items past the label limit still need their fills,
        // highlights and outlines.
        if (picture.labels.size() >= kTreemapMaxLabels) continue;
        if (!(rect.width() > 40 && rect.height() > 22)) continue;
        std::optional<QString> detail;
        // A cell 60 points wide can have a name but no size. Above 100 the size is offered, and
        // painting decides whether it fits beside the name.
        if (rect.width() > 100) detail = utf8Text(ByteFormatter::compact(item.value));
        QColor labelFill = shown.fill;
        // Follows the painting order, fills first and tints after. A matching file in a matching
        // folder has two tints over its fill, and the label's ink is chosen for that result.
        for (int i = 0; i < shown.tints; ++i) labelFill = composited(tint, labelFill);
        if (item.namedFiles) {
            picture.labels.push_back(
                {utf8Text(namedFilesTitle(item.aggregatedCount)), detail, rect, false, labelFill});
        } else if (item.node) {
            // A folder 24 points high or less, or one without children, is labelled in the plain
            // style.
            const bool header = item.node->isDirectory() && item.node->childCount() > 0 && rect.height() > 24;
            picture.labels.push_back({inputs.displayName ? inputs.displayName(*item.node)
                                                         : utf8Text(item.node->name()),
                                      detail, rect, header, labelFill});
        } else {
            picture.labels.push_back(
                {QStringLiteral("%1 smaller items").arg(item.aggregatedCount), detail, rect, false, labelFill});
        }
    }
    // Shallow groups come first, so children are painted over their folders. The stable sort keeps
    // groups of one depth in the order they were first met.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const CellGroup& a, const CellGroup& b) { return a.depth < b.depth; });
    picture.colorGroups = std::move(groups);
    picture.items = std::move(items);
    return picture;
}

// The order counts: fills, outlines, highlights, then labels, so that neither tints nor borders
// cover the text.
void paintTreemapPicture(QPainter& painter, const TreemapPicture& picture, bool showLabels) {
    painter.save();
    // Cell by cell rather than one path per group: the raster engine
    // rasterizes a path holding thousands of shapes many times over. Cells
    // of one group never overlap, siblings are padded apart and children
    // inset, so no two outlines overlap either; translucent colours are
    // drawn opaque into a layer laid over at their opacity, which shows what
    // one translucent path would.
    painter.setRenderHint(QPainter::Antialiasing);
    for (const CellGroup& group : picture.colorGroups) {
        fillShapes(painter, group.color, boundsOf(group.cells),
                   [&](QPainter& target) { drawRoundedCells(target, group.cells); });
    }
    paintThroughLayer(painter, 0.35, boundsOf(picture.outlined), [&](QPainter& layer) {
        layer.setRenderHint(QPainter::Antialiasing);
        layer.setPen(QPen(Qt::black, 0.75));
        layer.setBrush(Qt::NoBrush);
        drawRoundedCells(layer, picture.outlined);
    });
    if (!picture.highlighted.empty()) {
        fillShapes(painter, withOpacity(Theme::highlight(), kTreemapHighlightOpacity), boundsOf(picture.highlighted),
                   [&](QPainter& target) { drawRoundedCells(target, picture.highlighted); });
        // `fillShapes` leaves the painter's own pen and brush as they were, so both are set here
        // for the border.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Theme::highlight(), 1.5));
        drawRoundedCells(painter, picture.highlighted);
    }
    if (showLabels) {
        const QFont headerFont = style::font(11, QFont::DemiBold);
        const QFont plainFont = style::font(10.5, QFont::Medium);
        const QFont detailFont = style::font(10);
        const QFontMetricsF headerMetrics(headerFont);
        const QFontMetricsF plainMetrics(plainFont);
        const QFontMetricsF detailMetrics(detailFont);
        for (const TreemapLabel& label : picture.labels) {
            const QFontMetricsF& metrics = label.isHeader ? headerMetrics : plainMetrics;
            const qreal nameWidth = std::min(metrics.horizontalAdvance(label.text), label.rect.width() - 8);
            std::optional<QString> detail;
            if (label.detail && label.rect.width() > 100) {
                const qreal detailWidth = std::min(detailMetrics.horizontalAdvance(*label.detail), 90.0);
                // A 200-point cell with a 90-point name and a 50-point size has 60 points left and
                // shows both. With a 140-point name 10 are left, and the size is dropped.
                if (label.rect.width() - nameWidth - detailWidth > 18) detail = label.detail;
            }
            painter.save();
            painter.setClipRect(label.rect.adjusted(1, 1, -1, -1));
            const qreal centre = label.rect.top() + 9;
            // Names and sizes in the full label colour: the size's smaller,
            // lighter strokes antialiased in a quieter shade read below
            // 4.5 : 1 on mid-tone fills.
            const QColor ink = labelColorOn(label.fill);
            painter.setFont(label.isHeader ? headerFont : plainFont);
            painter.setPen(ink);
            // A name the cell cannot hold is elided in its middle, keeping
            // its start and its extension; a detail is only drawn where the
            // whole name fits beside it.
            const qreal room = label.rect.width() - 10;
            const QString name = metrics.horizontalAdvance(label.text) <= room
                                     ? label.text
                                     : metrics.elidedText(label.text, Qt::ElideMiddle, std::max<qreal>(0, room));
            // The name is already cut to fit, so the very wide box just keeps the text layout from
            // limiting it again.
            painter.drawText(QRectF(label.rect.left() + 5, centre - 10, 100000, 20),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
            if (detail) {
                painter.setFont(detailFont);
                painter.setPen(ink);
                // The box is 90 points wide, the same cap the fit test uses, and ends 5 points
                // inside the cell's right edge.
                painter.drawText(QRectF(label.rect.right() - 5 - 90, centre - 10, 90, 20),
                                 Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, *detail);
            }
            painter.restore();
        }
    }
    painter.restore();
}

TreemapView::TreemapView(AppContext& context, const VisualizationParts& parts, NodeRef focus, QWidget* parent)
    : VisualizationCanvas(context, parts, std::move(focus), parent) {
    // Owned by the view as its Qt parent. It also hides as soon as a menu opens, without waiting
    // for the next hover change.
    aggregateCard_ = new AggregateCard(this);
    aggregateCard_->hide();
    connect(interaction(), &NodeInteraction::menuOpened, aggregateCard_, &QWidget::hide);
    followShowLabels();
}

TreemapView::~TreemapView() = default;

// Sizes are cut to whole points, so widths of 640.2 and 640.9 give the same key.
QString TreemapView::layoutKey(QSizeF size) const {
    return composeKey({QStringLiteral("%1x%2")
                           .arg(static_cast<qint64>(size.width()))
                           .arg(static_cast<qint64>(size.height())),
                       sizeModeField(), QString::number(parts().mirrors.treemapDepth()), colorModeField(), filtersField()});
}

struct TreemapView::Build {
    NodeRef focus;
    Rect bounds;
    TreemapConfiguration configuration;
    RemovedNodes::Snapshot removed;
    TreemapPictureInputs inputs;  // without the palette, which is `colours`
    QPalette colours;
};

// The negated comparisons also turn away a NaN size.
std::optional<TreemapView::Build> TreemapView::prepareBuild(QSizeF size) const {
    if (!(size.width() > 8) || !(size.height() > 8)) return std::nullopt;
    Build build{focusNode(), Rect{0, 0, size.width(), size.height()}, parts().measure.treemapConfiguration(),
                parts().cleanup.removedNodesSnapshot(), {}, palette()};
    build.inputs.colorMode = parts().mirrors.colorMode();
    build.inputs.total = parts().measure.size(*focusNode());
    // The name function is captured by value, so the closure does not reach back into the view.
    build.inputs.displayName = [names = parts().measure.displayNames()](const FileNode& node) {
        return utf8Text(names(node));
    };
    return build;
}

// Works from `build` alone, without a view, which lets the prepared closure run it later.
TreemapPicture TreemapView::buildPicture(const Build& build, std::int64_t revision) {
    TreemapPictureInputs inputs = build.inputs;
    // Set on a local copy at the last moment: a `Build` gets moved into closures, and a pointer to
    // its own palette taken earlier would still point at the old object.
    inputs.palette = &build.colours;
    return buildTreemapPicture(
        TreemapLayout::layout(build.focus, build.bounds, build.configuration, RemovedNodes::orNone(build.removed)),
        inputs, revision);
}

// Returns false for a size that is too small and leaves the current picture in place.
bool TreemapView::rebuild(QSizeF size) {
    std::optional<Build> build = prepareBuild(size);
    if (!build) return false;
    // Has to be set before `buildPicture` copies the inputs.
    build->inputs.isHighlighted = highlightTest();
    picture_ = buildPicture(*build, nextRevision());
    return true;
}

namespace {

struct PreparedTreemap final : VisualizationCanvas::PreparedPicture {
    TreemapPicture picture;
    void paint(QPainter& painter, bool showLabels) const override {
        paintTreemapPicture(painter, picture, showLabels);
    }
};

}  // namespace

VisualizationCanvas::PictureWork TreemapView::prepareRebuild(QSizeF size) {
    std::optional<Build> build = prepareBuild(size);
    if (!build) return {};
    // The closure owns its inputs and does not capture the view; the revision is passed in when it
    // runs.
    return [build = std::move(*build)](std::int64_t revision) -> std::unique_ptr<PreparedPicture> {
        auto prepared = std::make_unique<PreparedTreemap>();
        prepared->picture = buildPicture(build, revision);
        return prepared;
    };
}

// `prepared` must come from this class's `prepareRebuild`, as the cast is unchecked. The swap
// leaves the previous picture in `prepared`, to be freed along with it.
void TreemapView::adoptPicture(PreparedPicture& prepared) {
    std::swap(picture_, static_cast<PreparedTreemap&>(prepared).picture);
}

void TreemapView::paintPicture(QPainter& painter) {
    // Revision 0 stands for no picture, so nothing is drawn.
    if (picture_.revision == 0) return;
    paintTreemapPicture(painter, picture_, showLabels());
}

// Gives nothing when no item of the current picture shows the node.
std::optional<QRectF> TreemapView::rectFor(const FileNode* node) const {
    const TreemapItem* item = firstShowing<TreemapItem>(picture_.items, node);
    if (item == nullptr) return std::nullopt;
    return toQRectF(item->rect);
}

void TreemapView::paintOverlay(QPainter& painter) {
    // The selection: a node, or a folder's named-files entry.
    std::optional<QRectF> selected = rectFor(parts().navigation.selection().get());
    if (!selected) {
        if (const TreemapItem* item = namedFilesItem<TreemapItem>(
                picture_.items, parts().navigation.namedFilesSelection().get()))
            selected = toQRectF(item->rect);
    }
    if (selected) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Theme::accentEnd(), 2));
        painter.drawPath(roundedCellPath(*selected, kTreemapCellRadius));
    }
    // Drawn after the selection, so on a cell that is both, the hover tint and edge lie on top.
    auto hoverShape = [&](const QRectF& rect) {
        const QPainterPath shape = roundedCellPath(rect, kTreemapCellRadius);
        painter.fillPath(shape, QColor::fromRgbF(1, 1, 1, 0.14f));
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.55f), 1.25));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
    };
    if (const auto hoveredRect = rectFor(hovered().get())) hoverShape(*hoveredRect);
    // An aggregate cannot be looked up by a hovered node, so it is found by the pointer's
    // position.
    if (hoveringAggregate() && hoverPoint()) {
        if (const TreemapItem* item = TreemapLayout::hitTest(picture_.items, toPoint(*hoverPoint()));
            item != nullptr && item->isAggregate()) {
            hoverShape(toQRectF(item->rect));
        }
    }
}

VisualizationCanvas::Hit TreemapView::hitTest(QPointF point) const {
    return hitOf(TreemapLayout::hitTest(picture_.items, toPoint(point)));
}

void TreemapView::releasePicture() {
    picture_ = TreemapPicture{};
    // The card's numbers belong to an item of the picture just dropped.
    aggregateCard_->hide();
}

// Keeps the aggregate card in step with the pointer. Each way out without an aggregate under the
// pointer hides the card, so it cannot stay up with old numbers.
void TreemapView::hoverChanged() {
    if (!hoveringAggregate() || !hoverPoint() || interaction()->openMenu() != nullptr) {
        aggregateCard_->hide();
        return;
    }
    const TreemapItem* item = TreemapLayout::hitTest(picture_.items, toPoint(*hoverPoint()));
    if (item == nullptr || !item->isAggregate()) {
        aggregateCard_->hide();
        return;
    }
    // Content and position are set before the card is shown, so it does not appear with the
    // previous values.
    aggregateCard_->setAggregate(item->aggregatedCount, item->value);
    const QPointF origin = hoverCardOrigin(*hoverPoint(), QSizeF(size()),
                                           QSizeF(AggregateCard::kWidth, AggregateCard::kHeight));
    aggregateCard_->move(origin.toPoint());
    aggregateCard_->show();
    aggregateCard_->raise();
}

}  // namespace tarnwick

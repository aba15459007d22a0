#include "Tarnwick/Views/Visualizations/SunburstView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/HighlightFilter.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Visualizations/CanvasGeometry.h"
#include "Tarnwick/Views/Visualizations/NodeColor.h"
#include "TarnwickCore/Support/ByteFormatter.h"

namespace tarnwick {

SunburstLayout::Options sunburstOptions(std::int64_t treemapDepth) {
    SunburstLayout::Options options;
    options.maxDepth = std::clamp<std::int64_t>(treemapDepth + 3, 3, 8);
    options.innerRadiusFraction = 0.18;
    options.ringGap = 1;
    options.minSweepDegrees = 0.4;
    options.maxArcs = 3000;
    options.startAngleDegrees = -90;
    return options;
}

SunburstPicture buildSunburstPicture(std::vector<SunburstLayout::Arc> arcs, Rect rect,
                                     const SunburstPictureInputs& inputs, std::int64_t revision) {
    SunburstPicture picture;
    picture.revision = revision;
    picture.rect = toQRectF(rect);
    QPalette fallback;
    const QPalette& palette = inputs.palette != nullptr ? *inputs.palette : fallback;
    std::unordered_map<std::uint32_t, std::size_t> groupIndex;
    std::unordered_map<QRgb, std::uint32_t> keyCache;
    picture.shapes.reserve(arcs.size());
    for (const SunburstLayout::Arc& arc : arcs) {
        const std::size_t index = picture.shapes.size();
        picture.shapes.push_back(toQPainterPath(SunburstLayout::path(arc, rect, inputs.options)));
        const QColor color =
            NodeColor::color(arc.node.get(), arc.depth - 1, arc.fraction, inputs.colorMode, palette);
        const QRgb rgba = color.rgba();
        auto cached = keyCache.find(rgba);
        const std::uint32_t key = cached != keyCache.end()
                                      ? cached->second
                                      : keyCache.emplace(rgba, NodeColor::bucketKey(color)).first->second;
        auto [slot, inserted] = groupIndex.try_emplace(key, picture.colorGroups.size());
        if (inserted) picture.colorGroups.push_back(ArcGroup{color, {}});
        picture.colorGroups[slot->second].members.push_back(index);
        if (arc.node && inputs.isHighlighted && inputs.isHighlighted(arc.node)) picture.highlighted.push_back(index);
    }
    picture.arcs = std::move(arcs);
    return picture;
}

void paintSunburstPicture(QPainter& painter, const SunburstPicture& picture) {
    painter.save();
    // Arc by arc rather than one path per group (the raster engine
    // rasterizes a path holding thousands of shapes many times over);
    // translucent fills and the outline go through one layer each.
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = picture.rect;
    for (const ArcGroup& group : picture.colorGroups) {
        fillShapes(painter, group.color, bounds, [&](QPainter& target) {
            for (const std::size_t index : group.members) target.drawPath(picture.shapes[index]);
        });
    }
    paintThroughLayer(painter, 0.25, bounds, [&](QPainter& layer) {
        layer.setRenderHint(QPainter::Antialiasing);
        layer.setPen(QPen(Qt::black, 0.5));
        layer.setBrush(Qt::NoBrush);
        for (const QPainterPath& shape : picture.shapes) layer.drawPath(shape);
    });
    if (!picture.highlighted.empty()) {
        fillShapes(painter, withOpacity(Theme::highlight(), 0.45), bounds, [&](QPainter& target) {
            for (const std::size_t index : picture.highlighted) target.drawPath(picture.shapes[index]);
        });
    }
    painter.restore();
}

SunburstView::SunburstView(AppContext& context, NodeRef focus, QWidget* parent)
    : VisualizationCanvas(context, std::move(focus), parent) {
    // The centre label follows the focus's size and name without a rebuild.
    connect(&model(), &AppModel::bootVolumeChanged, this, qOverload<>(&QWidget::update));
}

SunburstView::~SunburstView() = default;

QString SunburstView::layoutKey(QSizeF size) const {
    return composeKey({QStringLiteral("%1x%2")
                           .arg(static_cast<qint64>(size.width()))
                           .arg(static_cast<qint64>(size.height())),
                       sizeModeField(), colorModeField(), QString::number(model().mirrors().treemapDepth()), filtersField()});
}

bool SunburstView::rebuild(QSizeF size) {
    if (!(size.width() > 40 && size.height() > 40)) return false;
    const std::int64_t revision = nextRevision();
    const double side = std::min(size.width(), size.height()) - 24;
    const Rect rect{(size.width() - side) / 2, (size.height() - side) / 2, side, side};
    SunburstPictureInputs inputs;
    inputs.colorMode = model().mirrors().colorMode();
    inputs.options = sunburstOptions(model().mirrors().treemapDepth());
    const QPalette currentPalette = palette();
    inputs.palette = &currentPalette;
    AppModel* app = &model();
    if (!model().enabledFilters().empty()) {
        inputs.isHighlighted = [app](const NodeRef& node) { return app->highlightIndex().isHighlighted(node); };
    }
    std::vector<SunburstLayout::Arc> arcs =
        SunburstLayout::layout(focusNode(), rect, model().mirrors().sizeMode(), inputs.options, model().cleanup().removedNodes());
    picture_ = buildSunburstPicture(std::move(arcs), rect, inputs, revision);
    return true;
}

void SunburstView::paintPicture(QPainter& painter) {
    if (picture_.revision == 0) return;
    paintSunburstPicture(painter, picture_);
}

const SunburstLayout::Arc* SunburstView::arcFor(const FileNode* node) const {
    if (node == nullptr) return nullptr;
    for (const SunburstLayout::Arc& arc : picture_.arcs) {
        if (arc.node.get() == node) return &arc;
    }
    return nullptr;
}

bool SunburstView::isInCenter(QPointF point) const {
    const QRectF& rect = picture_.rect;
    if (rect.isEmpty()) return false;
    const QPointF centre = rect.center();
    const double distance = std::hypot(point.x() - centre.x(), point.y() - centre.y());
    return distance <= std::min(rect.width(), rect.height()) * 0.5 * 0.18;
}

QStringList SunburstView::centerLines() const {
    QStringList lines;
    const NodeRef& focus = focusNode();
    if (!focus) return lines;
    lines << utf8Text(model().displayName(*focus));
    lines << utf8Text(ByteFormatter::string(model().size(*focus), "0 bytes"));
    const NodeRef root = model().scanRoot();
    if (model().focus() && root && model().focus().get() != root.get()) lines << QStringLiteral("Click to go back");
    return lines;
}

void SunburstView::paintOverlay(QPainter& painter) {
    const SunburstLayout::Options options = sunburstOptions(model().mirrors().treemapDepth());
    const Rect rect{picture_.rect.x(), picture_.rect.y(), picture_.rect.width(), picture_.rect.height()};
    if (const SunburstLayout::Arc* selected = arcFor(model().selection().get())) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Theme::accentEnd(), 2));
        painter.drawPath(toQPainterPath(SunburstLayout::path(*selected, rect, options)));
    }
    if (const SunburstLayout::Arc* hoveredArc = arcFor(hovered().get())) {
        const QPainterPath shape = toQPainterPath(SunburstLayout::path(*hoveredArc, rect, options));
        painter.fillPath(shape, QColor::fromRgbF(1, 1, 1, 0.18f));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.6f), 1.25));
        painter.drawPath(shape);
    }

    // The centre label.
    const QStringList lines = centerLines();
    if (lines.isEmpty() || picture_.rect.isEmpty()) return;
    const qreal width = std::max(picture_.rect.width() * 0.3, 60.0);
    const QFont nameFont = style::font(13, QFont::DemiBold);
    const QFont sizeFont = style::font(17, QFont::Bold);
    const QFont backFont = style::font(9);
    const qreal nameHeight = QFontMetricsF(nameFont).height();
    const qreal sizeHeight = QFontMetricsF(sizeFont).height();
    const qreal backHeight = lines.size() > 2 ? QFontMetricsF(backFont).height() + 2 : 0;
    const qreal total = nameHeight + 2 + sizeHeight + backHeight;
    const QPointF centre = picture_.rect.center();
    qreal y = centre.y() - total / 2;
    painter.setPen(style::primary(palette()));
    painter.setFont(nameFont);
    painter.drawText(QRectF(centre.x() - width / 2, y, width, nameHeight), Qt::AlignCenter,
                     QFontMetricsF(nameFont).elidedText(lines[0], Qt::ElideMiddle, width));
    y += nameHeight + 2;
    painter.setPen(Theme::accentEnd());
    painter.setFont(sizeFont);
    painter.drawText(QRectF(centre.x() - width / 2, y, width, sizeHeight), Qt::AlignCenter,
                     QFontMetricsF(sizeFont).elidedText(lines[1], Qt::ElideRight, width));
    y += sizeHeight + 2;
    if (lines.size() > 2) {
        painter.setPen(style::tertiary(palette()));
        painter.setFont(backFont);
        painter.drawText(QRectF(centre.x() - width / 2, y, width, backHeight), Qt::AlignCenter, lines[2]);
    }
}

VisualizationCanvas::Hit SunburstView::hitTest(QPointF point) const {
    const Rect rect{picture_.rect.x(), picture_.rect.y(), picture_.rect.width(), picture_.rect.height()};
    const SunburstLayout::Arc* arc = SunburstLayout::hitTest(toPoint(point), rect, picture_.arcs);
    if (arc == nullptr) return {};
    return {arc->node, arc->isAggregate(), arc->id};
}

void SunburstView::releasePicture() { picture_ = SunburstPicture{}; }

void SunburstView::singleClick(QPointF point) {
    const Hit hit = hitTest(point);
    if (hit.aggregate) return;
    if (hit.node) {
        model().setSelection(hit.node);
    } else if (isInCenter(point)) {
        model().goBack();
    } else if (model().selection()) {
        model().setSelection(nullptr);
    }
}

void SunburstView::doubleClick(QPointF point) {
    const Hit hit = hitTest(point);
    if (hit.node && hit.node->isDirectory()) model().drill(hit.node);
}

}  // namespace tarnwick

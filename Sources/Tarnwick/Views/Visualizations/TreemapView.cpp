#include "Tarnwick/Views/Visualizations/TreemapView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QStringList>

#include <algorithm>

#include <map>
#include <unordered_map>

#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/HighlightFilter.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Visualizations/CanvasGeometry.h"
#include "Tarnwick/Views/Visualizations/NodeColor.h"
#include "Tarnwick/Views/Visualizations/NodeTooltip.h"
#include "TarnwickCore/Support/ByteFormatter.h"

namespace tarnwick {

namespace {

constexpr qreal kRadius = 3;

QPainterPath roundedRect(const QRectF& rect) {
    QPainterPath path;
    path.addRoundedRect(rect, kRadius, kRadius);
    return path;
}

void addRounded(QPainterPath& path, const QRectF& rect) { path.addRoundedRect(rect, kRadius, kRadius); }

}  // namespace

TreemapPicture buildTreemapPicture(std::vector<TreemapItem> items, const TreemapPictureInputs& inputs,
                                   std::int64_t revision) {
    TreemapPicture picture;
    picture.revision = revision;
    const double total = static_cast<double>(std::max<std::int64_t>(inputs.total, 1));
    const bool highlighting = static_cast<bool>(inputs.isHighlighted);
    QPalette fallback;
    const QPalette& palette = inputs.palette != nullptr ? *inputs.palette : fallback;

    // (depth, colour key) -> group index; groups are sorted by depth at the end.
    std::map<std::pair<std::int64_t, std::uint32_t>, std::size_t> groupIndex;
    std::unordered_map<QRgb, std::uint32_t> keyCache;
    std::vector<ColorGroup> groups;

    for (const TreemapItem& item : items) {
        const QRectF rect = toQRectF(item.rect);
        const QColor color = NodeColor::color(item.node.get(), item.depth,
                                              static_cast<double>(item.value) / total, inputs.colorMode,
                                              palette);
        if (item.node && highlighting && inputs.isHighlighted(item.node)) addRounded(picture.highlightPath, rect);

        const QRgb rgba = color.rgba();
        auto cached = keyCache.find(rgba);
        const std::uint32_t key =
            cached != keyCache.end() ? cached->second : keyCache.emplace(rgba, NodeColor::bucketKey(color)).first->second;
        auto [slot, inserted] = groupIndex.try_emplace({item.depth, key}, groups.size());
        if (inserted) groups.push_back(ColorGroup{color, QPainterPath(), item.depth});
        addRounded(groups[slot->second].path, rect);

        if (rect.width() > 3 && rect.height() > 3) addRounded(picture.strokePath, rect);

        if (picture.labels.size() >= kTreemapMaxLabels) continue;
        if (!(rect.width() > 40 && rect.height() > 22)) continue;
        std::optional<QString> detail;
        if (rect.width() > 100) detail = utf8Text(ByteFormatter::compact(item.value));
        if (item.node) {
            const bool header = item.node->isDirectory() && item.node->childCount() > 0 && rect.height() > 24;
            picture.labels.push_back({inputs.displayName ? inputs.displayName(*item.node)
                                                         : utf8Text(item.node->name()),
                                      detail, rect, header});
        } else {
            picture.labels.push_back(
                {QStringLiteral("%1 smaller items").arg(item.aggregatedCount), detail, rect, false});
        }
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const ColorGroup& a, const ColorGroup& b) { return a.depth < b.depth; });
    picture.colorGroups = std::move(groups);
    picture.items = std::move(items);
    return picture;
}

void paintColorGroups(QPainter& painter, const std::vector<ColorGroup>& groups) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const ColorGroup& group : groups) {
        painter.setBrush(group.color);
        painter.drawPath(group.path);
    }
    painter.setBrush(Qt::NoBrush);
}

void paintTreemapPicture(QPainter& painter, const TreemapPicture& picture, bool showLabels) {
    painter.save();
    paintColorGroups(painter, picture.colorGroups);
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.35f), 0.75));
    painter.drawPath(picture.strokePath);
    if (!picture.highlightPath.isEmpty()) {
        painter.fillPath(picture.highlightPath, withOpacity(Theme::highlight(), 0.42));
        painter.setPen(QPen(Theme::highlight(), 1.5));
        painter.drawPath(picture.highlightPath);
    }
    if (showLabels) {
        const QFont headerFont = style::font(11, QFont::DemiBold);
        const QFont plainFont = style::font(10.5, QFont::Medium);
        const QFont detailFont = style::font(10);
        const QFontMetricsF headerMetrics(headerFont);
        const QFontMetricsF plainMetrics(plainFont);
        const QFontMetricsF detailMetrics(detailFont);
        const QColor nameColor = QColor::fromRgbF(1, 1, 1, 0.95f);
        const QColor detailColor = QColor::fromRgbF(1, 1, 1, 0.8f);
        for (const TreemapLabel& label : picture.labels) {
            const QFontMetricsF& metrics = label.isHeader ? headerMetrics : plainMetrics;
            const qreal nameWidth = std::min(metrics.horizontalAdvance(label.text), label.rect.width() - 8);
            std::optional<QString> detail;
            if (label.detail && label.rect.width() > 100) {
                const qreal detailWidth = std::min(detailMetrics.horizontalAdvance(*label.detail), 90.0);
                if (label.rect.width() - nameWidth - detailWidth > 18) detail = label.detail;
            }
            painter.save();
            painter.setClipRect(label.rect.adjusted(1, 1, -1, -1));
            const qreal centre = label.rect.top() + 9;
            painter.setFont(label.isHeader ? headerFont : plainFont);
            painter.setPen(nameColor);
            // The name ends in an ellipsis where the cell (or the detail
            // beside it) cuts it short, rather than stopping mid-letter.
            const qreal room = label.rect.width() - 10 - (detail ? detailMetrics.horizontalAdvance(*detail) + 8 : 0);
            painter.drawText(QRectF(label.rect.left() + 5, centre - 10, std::max<qreal>(room, 0) + 2, 20),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             metrics.elidedText(label.text, Qt::ElideRight, std::max<qreal>(room, 0)));
            if (detail) {
                painter.setFont(detailFont);
                painter.setPen(detailColor);
                painter.drawText(QRectF(label.rect.right() - 5 - 90, centre - 10, 90, 20),
                                 Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, *detail);
            }
            painter.restore();
        }
    }
    painter.restore();
}

TreemapView::TreemapView(AppContext& context, NodeRef focus, QWidget* parent)
    : VisualizationCanvas(context, std::move(focus), parent), showLabels_(model().showLabels()) {
    aggregateCard_ = new AggregateCard(this);
    aggregateCard_->hide();
    connect(&model(), &AppModel::showLabelsChanged, this, [this] {
        if (showLabels_ == model().showLabels()) return;
        showLabels_ = model().showLabels();
        invalidatePicture();
    });
}

TreemapView::~TreemapView() = default;

QString TreemapView::layoutKey(QSizeF size) const {
    return composeKey({QStringLiteral("%1x%2")
                           .arg(static_cast<qint64>(size.width()))
                           .arg(static_cast<qint64>(size.height())),
                       sizeModeField(), QString::number(model().treemapDepth()), colorModeField(), filtersField()});
}

bool TreemapView::rebuild(QSizeF size) {
    if (!(size.width() > 8) || !(size.height() > 8)) return false;
    const std::int64_t revision = nextRevision();
    TreemapConfiguration configuration = model().treemapConfiguration();
    configuration.sizeMode = model().sizeMode();
    std::vector<TreemapItem> items = TreemapLayout::layout(
        focusNode(), Rect{0, 0, size.width(), size.height()}, configuration, model().removedNodes());

    TreemapPictureInputs inputs;
    inputs.colorMode = model().colorMode();
    inputs.total = model().size(*focusNode());
    const QPalette currentPalette = palette();
    inputs.palette = &currentPalette;
    AppModel* app = &model();
    inputs.displayName = [app](const FileNode& node) { return utf8Text(app->displayName(node)); };
    if (!model().enabledFilters().empty()) {
        inputs.isHighlighted = [app](const NodeRef& node) { return app->highlightIndex().isHighlighted(node); };
    }
    picture_ = buildTreemapPicture(std::move(items), inputs, revision);
    return true;
}

void TreemapView::paintPicture(QPainter& painter) {
    if (picture_.revision == 0) return;
    paintTreemapPicture(painter, picture_, showLabels_);
}

std::optional<QRectF> TreemapView::rectFor(const FileNode* node) const {
    if (node == nullptr) return std::nullopt;
    for (const TreemapItem& item : picture_.items) {
        if (item.node.get() == node) return toQRectF(item.rect);
    }
    return std::nullopt;
}

void TreemapView::paintOverlay(QPainter& painter) {
    if (const auto selected = rectFor(model().selection().get())) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Theme::accentEnd(), 2));
        painter.drawPath(roundedRect(*selected));
    }
    auto hoverShape = [&](const QRectF& rect) {
        const QPainterPath shape = roundedRect(rect);
        painter.fillPath(shape, QColor::fromRgbF(1, 1, 1, 0.14f));
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.55f), 1.25));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
    };
    if (const auto hoveredRect = rectFor(hovered().get())) hoverShape(*hoveredRect);
    if (hoveringAggregate() && hoverPoint()) {
        if (const TreemapItem* item = TreemapLayout::hitTest(picture_.items, toPoint(*hoverPoint()));
            item != nullptr && item->isAggregate()) {
            hoverShape(toQRectF(item->rect));
        }
    }
}

VisualizationCanvas::Hit TreemapView::hitTest(QPointF point) const {
    const TreemapItem* item = TreemapLayout::hitTest(picture_.items, toPoint(point));
    if (item == nullptr) return {};
    return {item->node, item->isAggregate(), item->id};
}

void TreemapView::releasePicture() {
    picture_ = TreemapPicture{};
    aggregateCard_->hide();
}

void TreemapView::hoverChanged() {
    if (!hoveringAggregate() || !hoverPoint()) {
        aggregateCard_->hide();
        return;
    }
    const TreemapItem* item = TreemapLayout::hitTest(picture_.items, toPoint(*hoverPoint()));
    if (item == nullptr || !item->isAggregate()) {
        aggregateCard_->hide();
        return;
    }
    aggregateCard_->setAggregate(item->aggregatedCount, item->value);
    const QPointF origin = hoverCardOrigin(*hoverPoint(), QSizeF(size()),
                                           QSizeF(AggregateCard::kWidth, AggregateCard::kHeight));
    aggregateCard_->move(origin.toPoint());
    aggregateCard_->show();
    aggregateCard_->raise();
}

}  // namespace tarnwick

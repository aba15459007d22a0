/*
 * Lays out a folder and its descendants as rows of cells, draws them, and keeps the scrolled
 * canvas as tall as the rows need. prepareBuild gathers the settings, buildPicture runs the layout
 * on them, and buildIciclePicture turns the items into colour groups, paths and labels. The result
 * becomes picture_ either directly in rebuild or by way of prepareRebuild and adoptPicture;
 * painting, hit testing and the overlay all read that member. Storing a picture is followed by
 * pictureRebuilt, on which IcicleView::fitCanvas resizes the canvas from it, so picture_ has to be
 * in place before the signal goes out.
 */
#include "Tarnwick/Views/Visualizations/IcicleView.h"

#include <QPainter>
#include <QPalette>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "Tarnwick/Models/CleanupQueue.h"
#include "Tarnwick/Models/NavigationModel.h"
#include "Tarnwick/Models/SettingsMirrors.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Components/ReadableColor.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Visualizations/CanvasGeometry.h"
#include "Tarnwick/Views/Visualizations/NodeColor.h"
#include "Tarnwick/Views/Visualizations/NodeRows.h"

namespace tarnwick {

namespace {

constexpr qreal kIcicleCellRadius = 2;
constexpr double kNodeLabelWidth = 46;
constexpr double kAggregateLabelWidth = 60;
constexpr double kContentMargin = 8;
// Used for the painted tint and for the label fill computed from it; if the two differed, a
// label's colour would be chosen against a shade that is not on screen.
constexpr qreal kHighlightOpacity = 0.42;

}  // namespace

IcicleLayout::Options icicleOptions(int treemapDepth) {
    IcicleLayout::Options options;
    // The sum is made in 64 bits, so a depth near the int limit cannot overflow before the clamp.
    // A depth of 3 gives 7, 0 or less gives 4, and 6 or more gives 10.
    options.maxDepth = std::clamp<std::int64_t>(static_cast<std::int64_t>(treemapDepth) + 4, 4, 10);
    options.rowHeight = kIcicleRowHeight;
    options.gap = 1;
    // A cell must keep 3 points after the gap to be seen and pointed at.
    options.minWidth = 2 * options.gap + 3;
    options.maxItems = 4000;
    return options;
}

// One pass fills the groups, paths and labels together, so the order of the items decides the
// group numbers and which cells are labelled once kIcicleMaxLabels is reached.
IciclePicture buildIciclePicture(std::vector<IcicleLayout::Item> items, const IciclePictureInputs& inputs,
                                 std::int64_t revision) {
    IciclePicture picture;
    picture.revision = revision;
    const bool highlighting = static_cast<bool>(inputs.isHighlighted);
    QPalette fallback;
    const QPalette& palette = inputs.palette != nullptr ? *inputs.palette : fallback;

    NodeColorGroups grouping(NodeColorGroups::Split::byKey);
    double bottom = 0;
    bool any = false;
    for (const IcicleLayout::Item& item : items) {
        const QRectF rect = toQRectF(item.rect);
        bottom = any ? std::max(bottom, rect.bottom()) : rect.bottom();
        any = true;
        // The inset leaves room for the outline: its 0.5 wide stroke reaches 0.25 past this shape
        // and so stays inside the cell's rectangle.
        const QRectF inset = rect.adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath shape = roundedCellPath(inset, kIcicleCellRadius);
        // The focus row and its children both take the first depth colour.
        const QColor color = NodeColor::color(item.node.get(), item.depth - 1, item.fraction, inputs.colorMode,
                                              palette);
        const auto [group, opened] = grouping.slot(color);
        // A new group's number equals the current size of both vectors, so each must grow by one
        // entry before it is indexed below.
        if (opened) {
            picture.colorGroups.push_back(ColorGroup{color, QPainterPath(), 0});
            picture.groupCells.emplace_back();
        }
        picture.colorGroups[group].path.addPath(shape);
        picture.groupCells[group].push_back(inset);
        picture.outline.addPath(shape);

        QColor fill = composited(color, palette.color(QPalette::Window));
        // Tested before the node, so a named-files entry gets its title and no highlight whether
        // or not it also carries a node.
        if (item.namedFiles) {
            if (rect.width() > kNodeLabelWidth && picture.labels.size() < kIcicleMaxLabels)
                picture.labels.push_back(
                    {utf8Text(namedFilesTitle(item.aggregatedCount)), rect, fill});
        } else if (item.node) {
            if (highlighting && inputs.isHighlighted(item.node)) {
                picture.highlight.addPath(shape);
                fill = composited(withOpacity(Theme::highlight(), kHighlightOpacity), fill);
            }
            // The width must exceed the limit, so a cell exactly 46 wide stays blank. The tint
            // above does not depend on the label limit.
            if (rect.width() > kNodeLabelWidth && picture.labels.size() < kIcicleMaxLabels) {
                picture.labels.push_back({inputs.displayName ? inputs.displayName(*item.node)
                                                             : utf8Text(item.node->name()),
                                          rect, fill});
            }
        } else if (rect.width() > kAggregateLabelWidth &&
                   picture.labels.size() < kIcicleMaxLabels) {
            picture.labels.push_back({QStringLiteral("%1 more items").arg(item.aggregatedCount), rect, fill});
        }
    }
    // Without items this is just the margin, 8; a lowest edge at 100 gives 108.
    picture.contentHeight = (any ? bottom : 0) + kContentMargin;
    picture.items = std::move(items);
    return picture;
}

void paintIciclePicture(QPainter& painter, const IciclePicture& picture, bool showLabels) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Going group by group sets the brush once per colour. The second test keeps the index valid
    // if the two vectors differ in length.
    for (std::size_t i = 0; i < picture.colorGroups.size() && i < picture.groupCells.size(); ++i) {
        painter.setBrush(picture.colorGroups[i].color);
        for (const QRectF& cell : picture.groupCells[i])
            painter.drawRoundedRect(cell, kIcicleCellRadius, kIcicleCellRadius);
    }
    // Without clearing the brush, drawPath would fill the whole outline with the last group's
    // colour.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.28f), 0.5));
    painter.drawPath(picture.outline);
    if (!picture.highlight.isEmpty()) painter.fillPath(picture.highlight, withOpacity(Theme::highlight(), kHighlightOpacity));
    if (showLabels) {
        painter.setFont(style::font(10.5, QFont::Medium));
        for (const IcicleLabel& label : picture.labels) {
            painter.save();
            painter.setPen(labelColorOn(label.fill));
            // Cut at the cell's edge, without an ellipsis.
            painter.setClipRect(label.rect.adjusted(1, 0, -1, 0));
            // The box is far wider than a cell so that the clip alone ends the text, which starts
            // 5 units in from the left edge.
            painter.drawText(QRectF(label.rect.left() + 5, label.rect.top(), 100000, label.rect.height()),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label.text);
            painter.restore();
        }
    }
    painter.restore();
}

IcicleCanvas::IcicleCanvas(AppContext& context, const VisualizationParts& parts, NodeRef focus, QWidget* cardHost,
                           QWidget* parent)
    : VisualizationCanvas(context, parts, std::move(focus), cardHost, parent) {
    followShowLabels();
}

IcicleCanvas::~IcicleCanvas() = default;

// The width is cut to whole units, so 812.2 and 812.9 give the same key. A change of height is
// handled in resizeEvent instead.
QString IcicleCanvas::layoutKey(QSizeF size) const {
    // The height is not part of the key: the rows do not depend on it.
    return composeKey({QString::number(static_cast<qint64>(size.width())), sizeModeField(), colorModeField(),
                       QString::number(parts().mirrors.treemapDepth()), filtersField()});
}

struct IcicleCanvas::Build {
    NodeRef focus;
    double width;
    SizeMode sizeMode;
    IcicleLayout::Options options;
    RemovedNodes::Snapshot removed;
    // Its palette pointer stays null here, because a pointer to the member below would dangle once
    // the Build is moved into a closure.
    IciclePictureInputs inputs;  // without the palette, which is `colours`
    QPalette colours;
};

std::optional<IcicleCanvas::Build> IcicleCanvas::prepareBuild(QSizeF size) const {
    // Written as a negation so that a NaN width is refused too, along with 16 and less.
    if (!(size.width() > 16)) return std::nullopt;
    Build build{focusNode(), size.width(), parts().mirrors.sizeMode(), icicleOptions(parts().mirrors.treemapDepth()),
                parts().cleanup.removedNodesSnapshot(), {}, palette()};
    build.inputs.colorMode = parts().mirrors.colorMode();
    // The closure owns the value displayNames() returned, so a later call on another thread does
    // not go back to parts().
    build.inputs.displayName = [names = parts().measure.displayNames()](const FileNode& node) {
        return utf8Text(names(node));
    };
    return build;
}

IciclePicture IcicleCanvas::buildPicture(const Build& build, std::int64_t revision) {
    IciclePictureInputs inputs = build.inputs;
    // Set on a local copy and only for this call; the finished picture holds no pointer to the
    // palette.
    inputs.palette = &build.colours;
    // The rectangle's height of 1 is a filler, since row heights come from the options and not
    // from the space available.
    return buildIciclePicture(IcicleLayout::layout(build.focus, Rect{0, 0, build.width, 1}, build.sizeMode,
                                                   build.options, RemovedNodes::orNone(build.removed)),
                              inputs, revision);
}

bool IcicleCanvas::rebuild(QSizeF size) {
    std::optional<Build> build = prepareBuild(size);
    if (!build) return false;
    build->inputs.isHighlighted = highlightTest();
    picture_ = buildPicture(*build, nextRevision());
    emit pictureRebuilt();
    return true;
}

namespace {

struct PreparedIcicle final : VisualizationCanvas::PreparedPicture {
    IciclePicture picture;
    double visibleHeight = 0;
    void paint(QPainter& painter, bool showLabels) const override {
        paintIciclePicture(painter, picture, showLabels);
    }
    // The view fits the canvas to the rows, or to what is visible of it.
    QSizeF canvasSize(QSizeF current) const override {
        // Follows the same height rule as IcicleView::fitCanvas. If the two differed, adopting the
        // picture would give the canvas another height than it was prepared for, and resizeEvent
        // would invalidate it.
        return {current.width(), std::max(visibleHeight, std::ceil(picture.contentHeight))};
    }
};

}  // namespace

VisualizationCanvas::PictureWork IcicleCanvas::prepareRebuild(QSizeF size) {
    std::optional<Build> build = prepareBuild(size);
    if (!build) return {};
    const QWidget* viewport = parentWidget();
    // Read now and captured as a number, because the returned closure may run on a worker, where
    // widgets must not be touched.
    const double visibleHeight = viewport != nullptr ? viewport->height() : size.height();
    return [build = std::move(*build), visibleHeight](std::int64_t revision) -> std::unique_ptr<PreparedPicture> {
        auto prepared = std::make_unique<PreparedIcicle>();
        prepared->picture = buildPicture(build, revision);
        prepared->visibleHeight = visibleHeight;
        return prepared;
    };
}

void IcicleCanvas::adoptPicture(PreparedPicture& prepared) {
    // The cast relies on prepared coming from this class's prepareRebuild. Swapping avoids copying
    // the items and paths, and the previous picture goes away together with prepared.
    std::swap(picture_, static_cast<PreparedIcicle&>(prepared).picture);
    emit pictureRebuilt();
}

void IcicleCanvas::paintPicture(QPainter& painter) {
    // Revision 0 marks the default-constructed picture, present before the first build and after
    // releasePicture.
    if (picture_.revision == 0) return;
    paintIciclePicture(painter, picture_, showLabels());
}

std::optional<QRectF> IcicleCanvas::rectFor(const FileNode* node) const {
    const IcicleLayout::Item* item = firstShowing<IcicleLayout::Item>(picture_.items, node);
    if (item == nullptr) return std::nullopt;
    return toQRectF(item->rect);
}

void IcicleCanvas::paintOverlay(QPainter& painter) {
    // The selection: a node, or a folder's named-files entry.
    std::optional<QRectF> selected = rectFor(parts().navigation.selection().get());
    if (!selected) {
        if (const auto* item = namedFilesItem<IcicleLayout::Item>(
                picture_.items, parts().navigation.namedFilesSelection().get()))
            selected = toQRectF(item->rect);
    }
    // The named-files entry was looked up only if the selected node had no rectangle, so at most
    // one cell is framed.
    if (selected) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Theme::accentEnd(), 2));
        painter.drawPath(roundedCellPath(*selected, kIcicleCellRadius));
    }
    // Drawn after the selection, so the light veil and thin frame lie on top when both fall on the
    // same cell.
    if (const auto hoveredRect = rectFor(hovered().get())) {
        const QPainterPath shape = roundedCellPath(*hoveredRect, kIcicleCellRadius);
        painter.fillPath(shape, QColor::fromRgbF(1, 1, 1, 0.16f));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.55f), 1));
        painter.drawPath(shape);
    }
}

VisualizationCanvas::Hit IcicleCanvas::hitTest(QPointF point) const {
    return hitOf(IcicleLayout::hitTest(toPoint(point), picture_.items));
}

// This also puts the revision back to 0, so paintPicture draws nothing until the next build. No
// signal goes out, so the canvas keeps its height.
void IcicleCanvas::releasePicture() { picture_ = IciclePicture{}; }

void IcicleCanvas::doubleClick(QPointF point) {
    // Only a folder acts on a double click (the focus row drills the focus);
    // a file, an aggregate or a gap does nothing.
    const Hit hit = hitTest(point);
    // The named-files entry opens nothing: a double click selects it.
    if (hit.namedFilesOf) return parts().navigation.setNamedFilesSelection(hit.namedFilesOf);
    if (hit.node && hit.node->isDirectory()) parts().navigation.drill(hit.node);
}

// A new width needs no call here, because it is part of layoutKey.
void IcicleCanvas::resizeEvent(QResizeEvent* event) {
    VisualizationCanvas::resizeEvent(event);
    // A new height keeps the rows but needs a pixmap of the new size.
    if (event->oldSize().height() != event->size().height()) invalidatePicture();
}

IcicleView::IcicleView(AppContext& context, const VisualizationParts& parts, NodeRef focus, QWidget* parent)
    : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    // Leaves the canvas size to fitCanvas; otherwise the scroll area would resize the canvas to
    // the viewport itself.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    canvas_ = new IcicleCanvas(context, parts, std::move(focus), viewport());
    setWidget(canvas_);
    connect(canvas_, &IcicleCanvas::pictureRebuilt, this, &IcicleView::fitCanvas);
    fitCanvas();
}

IcicleView::~IcicleView() = default;

void IcicleView::setFocusNode(NodeRef focus) { canvas_->setFocusNode(std::move(focus)); }

// Qt delivers the viewport's resizes here, so a vertical scroll bar that appears and narrows it
// also leads to a refit.
void IcicleView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    fitCanvas();
}

void IcicleView::fitCanvas() {
    const QSize visible = viewport()->size();
    // Rounded up so that the last fraction stays reachable: content of 347.4 gives 348 in a
    // viewport 300 high, and 500 in one 500 high.
    const int height = std::max(visible.height(),
                                static_cast<int>(std::ceil(canvas_->currentPicture().contentHeight)));
    // Resizing to an unchanged size sends no resize event, which ends the chain of rebuild, signal
    // and fit.
    canvas_->resize(visible.width(), height);
}

}  // namespace tarnwick

/*
 * Draws a folder tree as rings of arcs around a centre label and turns clicks on them into
 * selection, drilling and going back. `prepareBuild` gathers the inputs, `buildPicture` lays out
 * the arcs and `buildSunburstPicture` turns them into polygons and lines grouped for painting;
 * `rebuild` does this at once, while `prepareRebuild` returns it as work whose result
 * `adoptPicture` takes over. The finished `picture_` also keeps its arcs and rect, from which hit
 * tests, the overlay and the centre disc are read, so these agree with what is painted.
 */
#include "Tarnwick/Views/Visualizations/SunburstView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "Tarnwick/Models/CleanupQueue.h"
#include "Tarnwick/Models/EnvironmentModel.h"
#include "Tarnwick/Models/NavigationModel.h"
#include "Tarnwick/Models/ScanRoad.h"
#include "Tarnwick/Models/SettingsMirrors.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Components/ReadableColor.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Visualizations/CanvasGeometry.h"
#include "Tarnwick/Views/Visualizations/NodeColor.h"
#include "TarnwickCore/Support/ByteFormatter.h"

namespace tarnwick {

// A treemap depth of 2 gives 5 rings; 9 is clamped to 5 and gives 8, and a negative depth gives 3.
SunburstLayout::Options sunburstOptions(std::int64_t treemapDepth) {
    SunburstLayout::Options options;
    // Clamped before the rings are added, so that no depth overflows.
    options.maxDepth = std::clamp<std::int64_t>(treemapDepth, 0, 5) + 3;
    // `isInCenter` uses the same 0.18 as a number of its own: the two have to change together, or
    // the clickable disc no longer matches the hole.
    options.innerRadiusFraction = 0.18;
    options.ringGap = 1;
    options.minSweepDegrees = 0.4;
    options.maxArcs = 3000;
    options.startAngleDegrees = -90;
    return options;
}

namespace {

// What an arc's outline (`SunburstLayout::path`) bounds: its outer arc from
// `start` to `end`, the straight edge in, its inner arc back, closed.
struct RingSegment {
    Point center;
    double inner = 0;
    double outer = 0;
    double start = 0;
    double end = 0;
};

// The segment of an engine outline: its first arc is the outer, its second
// the inner one. None for an empty outline (an arc too thin to draw).
std::optional<RingSegment> ringSegment(const Path& path) {
    const PathElement* steps[2] = {nullptr, nullptr};
    int found = 0;
    for (const PathElement& e : path.elements()) {
        if (e.kind == PathElement::Kind::arc && found < 2) steps[found++] = &e;
    }
    if (found < 2) return std::nullopt;
    // The angles come from the outer arc, which runs forwards; the inner arc runs back, so its
    // start and end are swapped.
    return RingSegment{steps[0]->center, steps[1]->radius, steps[0]->radius, steps[0]->startAngle,
                       steps[0]->endAngle};
}

QPolygonF polygonOf(const RingSegment& segment) {
    QPolygonF polygon;
    appendArcPoints(polygon, segment.center, segment.outer, segment.start, segment.end - segment.start);
    // Backwards from the end, with a negative sweep, so that the polygon goes once around the
    // segment instead of crossing itself.
    appendArcPoints(polygon, segment.center, segment.inner, segment.end, segment.start - segment.end);
    return polygon;
}

QLineF radialEdge(const RingSegment& segment, double angle) {
    return {toQPointF(Path::pointOnCircle(segment.center, segment.inner, angle)),
            toQPointF(Path::pointOnCircle(segment.center, segment.outer, angle))};
}

// The tolerance is relative for values above 1 and absolute below: 2e-7 for a radius of 200, 1e-9
// for an angle of 0.5. An exact comparison would break a run at a mere rounding difference.
bool sameValue(double a, double b) { return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(a)); }

// Whether `next` continues `run` in the same ring: the same radii and its
// start where the run ends.
bool continues(const RingSegment& run, const RingSegment& next) {
    return sameValue(run.inner, next.inner) && sameValue(run.outer, next.outer) && sameValue(run.end, next.start);
}

// In radians, like the angles of the outlines, whereas the layout options give theirs in degrees.
constexpr double kFullTurn = 2 * std::numbers::pi;

}  // namespace

// Goes through the arcs once and joins neighbours into runs, so that a shared edge is drawn once
// and touching arcs of one colour become one shape. Arcs are joined only when they follow each
// other in `arcs`, so the list has to keep each ring together and in the order of its angles. An
// empty `isHighlighted` means that nothing is highlighted, and a null palette stands for the
// default one.
SunburstPicture buildSunburstPicture(std::vector<SunburstLayout::Arc> arcs, Rect rect,
                                     const SunburstPictureInputs& inputs, std::int64_t revision) {
    SunburstPicture picture;
    picture.revision = revision;
    picture.rect = toQRectF(rect);
    QPalette fallback;
    const QPalette& palette = inputs.palette != nullptr ? *inputs.palette : fallback;
    NodeColorGroups grouping(NodeColorGroups::Split::byKey);

    // The run of touching arcs being outlined, the run of touching arcs of
    // one colour being filled, and where the current ring's first run starts
    // (a ring that closes the circle ends on that same edge).
    std::optional<RingSegment> outlineRun;
    std::optional<RingSegment> fillRun;
    std::size_t fillGroup = 0;
    std::int64_t ringDepth = -1;
    double ringStart = 0;
    // Draws the run's outer and inner line in one piece and closes it with an edge at its end.
    // Arcs 0 to 1, 1 to 2 and 2 to 2.5 give two lines from 0 to 2.5 and edges at 0, 1, 2 and 2.5;
    // the first three were added as each arc began.
    const auto endOutlineRun = [&] {
        if (!outlineRun) return;
        QPolygonF outerArc;
        appendArcPoints(outerArc, outlineRun->center, outlineRun->outer, outlineRun->start,
                        outlineRun->end - outlineRun->start);
        QPolygonF innerArc;
        appendArcPoints(innerArc, outlineRun->center, outlineRun->inner, outlineRun->start,
                        outlineRun->end - outlineRun->start);
        picture.outlineArcs.push_back(std::move(outerArc));
        picture.outlineArcs.push_back(std::move(innerArc));
        // In a full ring from 0 to 2 pi the last edge is the first one again. Drawn twice, it
        // would come out stronger than the others under antialiasing.
        if (!sameValue(outlineRun->end, ringStart + kFullTurn)) {
            picture.outlineEdges.push_back(radialEdge(*outlineRun, outlineRun->end));
        }
        outlineRun.reset();
    };
    const auto endFillRun = [&] {
        if (!fillRun) return;
        picture.colorGroups[fillGroup].fills.push_back(polygonOf(*fillRun));
        fillRun.reset();
    };

    for (const SunburstLayout::Arc& arc : arcs) {
        const QColor color =
            NodeColor::color(arc.node.get(), arc.depth - 1, arc.fraction, inputs.colorMode, palette);
        const auto [group, opened] = grouping.slot(color);
        // The group's number is used as the index into `colorGroups`, so a new group has to be
        // added in the same step, even if its arc turns out to have nothing to draw.
        if (opened) picture.colorGroups.push_back(ArcGroup{color, {}});

        const std::optional<RingSegment> segment =
            ringSegment(SunburstLayout::path(arc, rect, inputs.options));
        if (!segment) {
            // Nothing to draw: the runs on either side do not touch.
            endOutlineRun();
            endFillRun();
            continue;
        }
        // Each highlighted arc keeps a shape of its own; these are not joined into runs.
        if (arc.node && inputs.isHighlighted && inputs.isHighlighted(arc.node)) {
            picture.highlighted.push_back(polygonOf(*segment));
        }

        const bool touches = outlineRun && continues(*outlineRun, *segment);
        if (touches) {
            picture.outlineEdges.push_back(radialEdge(*segment, segment->start));
            outlineRun->end = segment->end;
        } else {
            // Ends the old run before `ringStart` moves on, because the closing edge is tested
            // against the start of the run's own ring.
            endOutlineRun();
            if (arc.depth != ringDepth) {
                ringDepth = arc.depth;
                ringStart = segment->start;
            }
            outlineRun = segment;
            picture.outlineEdges.push_back(radialEdge(*segment, segment->start));
        }
        // Two red arcs and a blue one that touch give two fills. Joining the red ones also avoids
        // the faint seam that antialiasing leaves between two shapes with a common edge.
        if (touches && fillRun && fillGroup == group) {
            fillRun->end = segment->end;
        } else {
            // Has to come before `fillGroup` changes, as the ended run is stored under the old
            // group.
            endFillRun();
            fillRun = segment;
            fillGroup = group;
        }
    }
    endOutlineRun();
    endFillRun();
    // Moved only now, since the loop above still reads the arcs.
    picture.arcs = std::move(arcs);
    return picture;
}

void paintSunburstPicture(QPainter& painter, const SunburstPicture& picture) {
    painter.save();
    // Shape by shape rather than one path per group (the raster engine
    // rasterizes a path holding thousands of shapes many times over);
    // translucent fills and the outline go through one layer each.
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = picture.rect;
    for (const ArcGroup& group : picture.colorGroups) {
        // A group stays empty when all arcs of its colour were too thin to draw.
        if (group.fills.empty()) continue;
        fillShapes(painter, group.color, bounds, [&](QPainter& target) {
            for (const QPolygonF& fill : group.fills) target.drawPolygon(fill);
        });
    }
    if (!picture.outlineArcs.empty() || !picture.outlineEdges.empty()) {
        // The lines are drawn in full black and the layer as a whole is faded to a quarter, so
        // places where edges meet arcs do not get darker. The flat caps keep the edges from
        // reaching past the radii.
        paintThroughLayer(painter, 0.25, bounds, [&](QPainter& layer) {
            layer.setRenderHint(QPainter::Antialiasing);
            layer.setPen(QPen(Qt::black, 0.5, Qt::SolidLine, Qt::FlatCap));
            layer.setBrush(Qt::NoBrush);
            for (const QPolygonF& line : picture.outlineArcs) layer.drawPolyline(line);
            layer.drawLines(picture.outlineEdges.data(), static_cast<int>(picture.outlineEdges.size()));
        });
    }
    if (!picture.highlighted.empty()) {
        fillShapes(painter, withOpacity(Theme::highlight(), 0.45), bounds, [&](QPainter& target) {
            for (const QPolygonF& shape : picture.highlighted) target.drawPolygon(shape);
        });
    }
    painter.restore();
}

SunburstView::SunburstView(AppContext& context, const VisualizationParts& parts, NodeRef focus, QWidget* parent)
    : VisualizationCanvas(context, parts, std::move(focus), parent) {
    // The centre label follows the focus's size and name without a rebuild.
    connect(&parts.environment, &EnvironmentModel::bootVolumeChanged, this, qOverload<>(&QWidget::update));
}

SunburstView::~SunburstView() = default;

// Sizes are cut to whole units: 640.7 by 480.2 reads as "640x480", so a change within one unit
// leaves the key as it was.
QString SunburstView::layoutKey(QSizeF size) const {
    return composeKey({QStringLiteral("%1x%2")
                           .arg(static_cast<qint64>(size.width()))
                           .arg(static_cast<qint64>(size.height())),
                       sizeModeField(), colorModeField(), QString::number(parts().mirrors.treemapDepth()), filtersField()});
}

// Everything a picture is made from, held by value, so that it can be built without reading the
// widget. The palette pointer is left out because the build is moved about, and the pointer would
// still name the old place.
struct SunburstView::Build {
    NodeRef focus;
    Rect rect;
    SizeMode sizeMode;
    RemovedNodes::Snapshot removed;
    SunburstPictureInputs inputs;  // without the palette, which is `colours`
    QPalette colours;
};

std::optional<SunburstView::Build> SunburstView::prepareBuild(QSizeF size) const {
    // Both sides have to be above 40, which also keeps the side below positive after 24 is taken
    // off.
    if (!(size.width() > 40 && size.height() > 40)) return std::nullopt;
    // A centred square with at least 12 free on each side: 640 by 480 gives a side of 456 at (92,
    // 12).
    const double side = std::min(size.width(), size.height()) - 24;
    // The inputs whole before the build is made of them: GCC 12 at -O3 took
    // the function of inputs left empty in the build and filled later for
    // possibly unset (-Wmaybe-uninitialized).
    SunburstPictureInputs inputs;
    inputs.colorMode = parts().mirrors.colorMode();
    inputs.options = sunburstOptions(parts().mirrors.treemapDepth());
    return Build{focusNode(), Rect{(size.width() - side) / 2, (size.height() - side) / 2, side, side},
                 parts().mirrors.sizeMode(), parts().cleanup.removedNodesSnapshot(), std::move(inputs), palette()};
}

SunburstPicture SunburstView::buildPicture(const Build& build, std::int64_t revision) {
    SunburstPictureInputs inputs = build.inputs;
    // Set on a copy and only here, where the build no longer moves, so the pointer holds for the
    // whole call below.
    inputs.palette = &build.colours;
    // The layout and the outlines are given the same rect and options; with different ones the
    // shapes would not fit the arcs.
    return buildSunburstPicture(SunburstLayout::layout(build.focus, build.rect, build.sizeMode, inputs.options,
                                                       RemovedNodes::orNone(build.removed)),
                                build.rect, inputs, revision);
}

bool SunburstView::rebuild(QSizeF size) {
    std::optional<Build> build = prepareBuild(size);
    // Too small a size leaves the old picture in place and uses up no revision.
    if (!build) return false;
    // Added only on this path. The work of `prepareRebuild` leaves the test empty and so yields no
    // highlighted shapes.
    build->inputs.isHighlighted = highlightTest();
    picture_ = buildPicture(*build, nextRevision());
    return true;
}

namespace {

struct PreparedSunburst final : VisualizationCanvas::PreparedPicture {
    SunburstPicture picture;
    void paint(QPainter& painter, bool) const override { paintSunburstPicture(painter, picture); }
};

}  // namespace

VisualizationCanvas::PictureWork SunburstView::prepareRebuild(QSizeF size) {
    std::optional<Build> build = prepareBuild(size);
    if (!build) return {};
    // Captures the build and not the view, so running it touches no widget state. The revision is
    // passed in when the work runs.
    return [build = std::move(*build)](std::int64_t revision) -> std::unique_ptr<PreparedPicture> {
        auto prepared = std::make_unique<PreparedSunburst>();
        prepared->picture = buildPicture(build, revision);
        return prepared;
    };
}

void SunburstView::adoptPicture(PreparedPicture& prepared) {
    // The cast relies on `prepared` coming from this view's `prepareRebuild`. After the swap the
    // old picture goes away together with `prepared`.
    std::swap(picture_, static_cast<PreparedSunburst&>(prepared).picture);
}

void SunburstView::paintPicture(QPainter& painter) {
    // Revision 0 stands for no picture, so a built one has to carry another number.
    if (picture_.revision == 0) return;
    paintSunburstPicture(painter, picture_);
}

const SunburstLayout::Arc* SunburstView::arcFor(const FileNode* node) const {
    return firstShowing<SunburstLayout::Arc>(picture_.arcs, node);
}

bool SunburstView::isInCenter(QPointF point) const {
    const QRectF& rect = picture_.rect;
    if (rect.isEmpty()) return false;
    const QPointF centre = rect.center();
    const double distance = std::hypot(point.x() - centre.x(), point.y() - centre.y());
    // With a side of 456 the disc reaches 228 * 0.18 = 41.04 from the centre. An empty rect was
    // ruled out above, or its own centre point would count as a hit.
    return distance <= std::min(rect.width(), rect.height()) * 0.5 * 0.18;
}

// Gives no lines without a focus, otherwise the name and the size, and a third line only while the
// navigation's focus is set and is not the scan root. `paintOverlay` relies on this order and on
// the first two coming together.
QStringList SunburstView::centerLines() const {
    QStringList lines;
    const NodeRef& focus = focusNode();
    if (!focus) return lines;
    lines << utf8Text(parts().measure.displayName(*focus));
    lines << utf8Text(ByteFormatter::string(parts().measure.size(*focus), "0 bytes"));
    const NodeRef root = parts().scanRoad.scanRoot();
    if (parts().navigation.focus() && root && parts().navigation.focus().get() != root.get()) lines << QStringLiteral("Click to go back");
    return lines;
}

void SunburstView::paintOverlay(QPainter& painter) {
    const SunburstLayout::Options options = sunburstOptions(parts().mirrors.treemapDepth());
    // The rect of the painted picture and not the present widget size, so that the outlines lie on
    // the arcs as drawn.
    const Rect rect{picture_.rect.x(), picture_.rect.y(), picture_.rect.width(), picture_.rect.height()};
    // The selection: a node, or a folder's named-files entry.
    const SunburstLayout::Arc* selected = arcFor(parts().navigation.selection().get());
    // The named-files entry is looked up only if no arc shows the selected node.
    if (selected == nullptr)
        selected = namedFilesItem<SunburstLayout::Arc>(
            picture_.arcs, parts().navigation.namedFilesSelection().get());
    if (selected != nullptr) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Theme::accentEnd(), 2));
        painter.drawPath(toQPainterPath(SunburstLayout::path(*selected, rect, options)));
    }
    // Painted after the selection, so that both stay visible when the pointer is on the selected
    // arc.
    if (const SunburstLayout::Arc* hoveredArc = arcFor(hovered().get())) {
        const QPainterPath shape = toQPainterPath(SunburstLayout::path(*hoveredArc, rect, options));
        painter.fillPath(shape, QColor::fromRgbF(1, 1, 1, 0.18f));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.6f), 1.25));
        painter.drawPath(shape);
    }

    // The centre label, kept inside the empty disc so that it is always read
    // against the window: each line as wide as the disc's chord at the
    // line's edge farthest from the centre, less a margin.
    const QStringList lines = centerLines();
    if (lines.isEmpty() || picture_.rect.isEmpty()) return;
    const QFont nameFont = style::font(13, QFont::DemiBold);
    const QFont sizeFont = style::font(17, QFont::Bold);
    const QFont backFont = style::font(9);
    const qreal nameHeight = QFontMetricsF(nameFont).height();
    const qreal sizeHeight = QFontMetricsF(sizeFont).height();
    // Includes the gap of 2 above the third line, so the block is centred on two lines when there
    // is no third.
    const qreal backHeight = lines.size() > 2 ? QFontMetricsF(backFont).height() + 2 : 0;
    const qreal total = nameHeight + 2 + sizeHeight + backHeight;
    const QPointF centre = picture_.rect.center();
    const qreal hole = std::min(picture_.rect.width(), picture_.rect.height()) * 0.5 * options.innerRadiusFraction;
    // With a hole of 41 and a line whose far edge is 20 from the centre, the chord is 2 *
    // sqrt(1681 - 400), about 71.6, which leaves 67.6. A line that reaches past the disc gets a
    // width of 0, and the inner bound keeps the root from a negative number.
    const auto widthAt = [&](qreal top, qreal height) {
        const qreal reach = std::max(std::abs(top - centre.y()), std::abs(top + height - centre.y()));
        return std::max<qreal>(2 * std::sqrt(std::max<qreal>(hole * hole - reach * reach, 0)) - 4, 0);
    };
    const auto drawLine = [&](const QFont& font, const QColor& color, qreal top, qreal height, const QString& text,
                              Qt::TextElideMode elide) {
        const qreal width = widthAt(top, height);
        painter.setPen(color);
        painter.setFont(font);
        painter.drawText(QRectF(centre.x() - width / 2, top, width, height), Qt::AlignCenter,
                         QFontMetricsF(font).elidedText(text, elide, width));
    };
    qreal y = centre.y() - total / 2;
    drawLine(nameFont, style::primary(palette()), y, nameHeight, lines[0], Qt::ElideMiddle);
    y += nameHeight + 2;
    drawLine(sizeFont, readableTextColor(Theme::accentEnd(), palette()), y, sizeHeight, lines[1], Qt::ElideRight);
    y += sizeHeight + 2;
    if (lines.size() > 2) {
        drawLine(backFont, readableTextColor(style::tertiary(palette()), palette()), y, backHeight, lines[2],
                 Qt::ElideRight);
    }
}

VisualizationCanvas::Hit SunburstView::hitTest(QPointF point) const {
    const Rect rect{picture_.rect.x(), picture_.rect.y(), picture_.rect.width(), picture_.rect.height()};
    return hitOf(SunburstLayout::hitTest(toPoint(point), rect, picture_.arcs));
}

void SunburstView::releasePicture() { picture_ = SunburstPicture{}; }

void SunburstView::singleClick(QPointF point) {
    const Hit hit = hitTest(point);
    // Leaves before the last branch, so a click on merged items keeps the selection.
    if (hit.aggregate) return;
    if (hit.namedFilesOf) {
        parts().navigation.setNamedFilesSelection(hit.namedFilesOf);
    } else if (hit.node) {
        parts().navigation.setSelection(hit.node);
    } else if (isInCenter(point)) {
        parts().navigation.goBack();
    } else if (parts().navigation.selection()) {
        parts().navigation.setSelection(nullptr);
    }
}

void SunburstView::doubleClick(QPointF point) {
    const Hit hit = hitTest(point);
    // The named-files entry opens nothing: a double click selects it.
    if (hit.namedFilesOf) return parts().navigation.setNamedFilesSelection(hit.namedFilesOf);
    // Only a directory is opened; a double click on a file changes nothing here.
    if (hit.node && hit.node->isDirectory()) parts().navigation.drill(hit.node);
}

}  // namespace tarnwick
